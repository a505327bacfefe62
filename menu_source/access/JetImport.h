#pragma once

#include "sqlite/SqliteHandles.h"

#include <chrono>
#include <string>

namespace quorelly {

// Copies the user tables of an Access file into a new read-only in-memory
// SQLite database, so the statements run on it unchanged. The file is read by
// the quorelly-jet-import helper in a child process under a time limit: the
// reader may loop or crash on a damaged file, and that must end in an error
// here, never in a hang or crash of the caller. Throws, naming the file.
SqliteDb ImportAccessDatabase(const std::string& path);

// Where the helper is: by default beside the running executable, in the
// directory above it (a program built in a subdirectory of the build tree) or
// in the installed programs' helper folder (../libexec/quorelly from bin).
void SetAccessImportHelper(std::string path);
// The time limit of one copy; zero restores the default, which grows with the
// file's size.
void SetAccessImportTimeLimit(std::chrono::milliseconds limit);

} // namespace quorelly

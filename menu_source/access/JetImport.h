#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace quorelly {

// An Access file that passed the checks made before the reader sees it.
struct AccessFile {
    std::string path;     // as the user named it, for messages
    std::string absolute; // so the reader never searches for the file
    int64_t size;
    // The file held open by the caller, which the reader then reads instead
    // of looking the name up again; -1 for none.
    int fd = -1;
};

// The cheap checks: the header, a known version, a whole number of pages.
// Throws, naming the file.
AccessFile CheckAccessFile(const std::string& path);

// What the reader made of the named tables.
struct AccessCopy {
    std::vector<std::string> tablesRead; // as the file spells them
    std::string image;                   // a serialized SQLite database; empty when no table was found
};

// Copies the named tables of the Access file (matched as SQL matches names,
// ignoring ASCII case) into a serialized SQLite database; no other table is
// read. The file is read by the quorelly-jet-import helper in a child process
// under a time limit: the reader may loop or crash on a damaged file, and that
// must end in an error here, never in a hang or crash of the caller. Throws,
// naming the file.
AccessCopy ImportAccessTables(const AccessFile& file, const std::vector<std::string>& tables);

// Every user table of the Access file, each with its columns and primary
// key and without a row, as ImportAccessTables copies tables: only the
// file's catalog and the tables' definitions are read.
AccessCopy ImportAccessDefinitions(const AccessFile& file);

// Where the helper is: by default beside the running executable, in the
// directory above it (a program built in a subdirectory of the build tree) or
// in the installed programs' helper folder (../libexec/quorelly from bin).
void SetAccessImportHelper(std::string path);
// The time limit of one copy; zero restores the default, which grows with the
// file's size.
void SetAccessImportTimeLimit(std::chrono::milliseconds limit);

} // namespace quorelly

#pragma once

#include <chrono>
#include <string>

struct sqlite3;

// The kinds of file a menu database may be, told apart by their first bytes,
// never by the file's name. SQLiteWal: an SQLite database in WAL mode.
enum class DatabaseFormat { SQLite, SQLiteWal, Access };

// Reads the header of the file. Throws, naming the file, when it is empty,
// unreadable or neither an SQLite nor an Access (Jet 3, Jet 4, ACE) file.
DatabaseFormat SniffDatabaseFormat(const std::string& path);

// Copies the user tables of an Access file into a new read-only in-memory
// SQLite database, so the statements run on it unchanged. The file is read by
// the quorelly-jet-import helper in a child process under a time limit: the
// reader may loop or crash on a damaged file, and that must end in an error
// here, never in a hang or crash of the caller. Throws, naming the file.
// The caller owns the returned handle (sqlite3_close_v2).
sqlite3* ImportAccessDatabase(const std::string& path);

// Where the helper is: by default beside the running executable or in the
// directory above it (a program built in a subdirectory of the build tree).
void SetAccessImportHelper(std::string path);
// The time limit of one copy; zero restores the default, which grows with the
// file's size.
void SetAccessImportTimeLimit(std::chrono::milliseconds limit);

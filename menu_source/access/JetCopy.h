#pragma once

#include <span>
#include <string>
#include <vector>

struct sqlite3;

namespace quorelly {

// Copies the named user tables of the Access file, given as its bytes (which
// the reader may use as its buffer), with their rows in storage
// order and their indexes, into the SQLite database; no other table is read.
// A name matches as SQL matches an unquoted name: ignoring ASCII case. A name
// the file does not hold is no error: the statements report the missing
// table. Integers stay integers, text is UTF-8, NULL stays NULL. Returns the
// tables it read, as the file spells them. Throws std::runtime_error with the
// reason when the file cannot be read or is found damaged. Runs only in the
// helper process: the reader it uses may loop or crash on a damaged file.
std::vector<std::string> CopyAccessTables(std::span<unsigned char> file, const std::vector<std::string>& tables,
                                          sqlite3* target);

// Creates every user table of the Access file in the SQLite database, with
// its columns and primary key and without a row: only the catalog and the
// tables' definitions are read, never a data page of a table. Returns the
// tables as the file spells them. Throws like CopyAccessTables, and like it
// runs only in the helper process.
std::vector<std::string> DefineAccessTables(std::span<unsigned char> file, sqlite3* target);

} // namespace quorelly

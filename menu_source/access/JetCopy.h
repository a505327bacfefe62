#pragma once

#include <string>

struct sqlite3;

namespace quorelly {

// Copies every user table of the Access file, with its rows in storage order
// and its indexes, into the SQLite database. Integers stay integers, text is
// UTF-8, NULL stays NULL. Throws std::runtime_error with the reason when the
// file cannot be read or is found damaged. Runs only in the helper process:
// the reader it uses may loop or crash on a damaged file.
void CopyAccessTables(const std::string& absolutePath, sqlite3* target);

} // namespace quorelly

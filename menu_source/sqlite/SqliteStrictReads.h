#pragma once

// A file layer over the system's for menu files read in place. SQLite takes
// a read of its main file that comes back short as the file's end and fills
// the rest with zeros, so a file cut while it is read, or a network share
// that returns less than it was asked, would give a menu with rows missing
// or text zeroed and no error. Through this layer such a read fails.

namespace quorelly {

// The layer's name for sqlite3_open_v2, registered on first use over the
// default layer of that moment.
const char* SqliteStrictReads();

} // namespace quorelly

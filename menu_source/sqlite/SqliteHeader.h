#pragma once

#include "menu_source/FileFormat.h"

#include <cstring>

namespace quorelly {

inline bool IsSQLiteHeader(const FileHeader& header)
{
    return header.length >= 16 && std::memcmp(header.bytes, "SQLite format 3", 16) == 0;
}

// Bytes 18 and 19 of an SQLite header are 2 in WAL mode.
inline bool IsSQLiteWalHeader(const FileHeader& header)
{
    return IsSQLiteHeader(header) && header.length >= 20 && (header.bytes[18] == 2 || header.bytes[19] == 2);
}

} // namespace quorelly

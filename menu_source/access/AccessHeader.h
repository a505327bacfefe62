#pragma once

#include "menu_source/FileFormat.h"

#include <cstring>

namespace quorelly {

// Page 0 of every Jet and ACE file: a page type and version stamp, then the
// engine's name; the byte at 0x14 tells the format version.
inline bool IsAccessHeader(const FileHeader& header)
{
    static const unsigned char kStart[4] = {0x00, 0x01, 0x00, 0x00};
    return header.length > 0x14 && std::memcmp(header.bytes, kStart, 4) == 0
        && (std::memcmp(header.bytes + 4, "Standard Jet DB", 16) == 0
            || std::memcmp(header.bytes + 4, "Standard ACE DB", 16) == 0);
}

} // namespace quorelly

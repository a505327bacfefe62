#pragma once

#include <cstdint>

namespace quorelly {

// The unsigned value of count bytes (at most 8), least significant first.
inline uint64_t LittleEndian(const unsigned char* bytes, int count)
{
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

} // namespace quorelly

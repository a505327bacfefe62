#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorelly {

// A 16-bit digest of an id. The parent search compares digests, many at a
// time, and an id itself only where its digest matches: half the bytes of
// the ids to read, and at a million nodes the difference between reading
// them from the core's own cache and from the shared one.
inline uint16_t IdDigest(int32_t id)
{
    // Fibonacci hashing: neighbouring ids get far-apart digests, so ids that
    // grow one by one collide no more often than random ones.
    return static_cast<uint16_t>((static_cast<uint32_t>(id) * 0x9E3779B1u) >> 16);
}

// The position of the first of count digests equal to digest, or count when none is.
using DigestScan = size_t (*)(const uint16_t* digests, size_t count, uint16_t digest);

// One digest at a time: runs everywhere, and is what the others must agree with.
size_t FirstEqualDigestPlain(const uint16_t* digests, size_t count, uint16_t digest);

struct NamedDigestScan {
    const char* name;
    DigestScan scan;
};

// The scans this processor runs, slowest first: the plain one everywhere,
// SSE2 on x86-64, AVX2 where the processor and the system have it.
const std::vector<NamedDigestScan>& AvailableDigestScans();

// The last of them.
DigestScan FastestDigestScan();

} // namespace quorelly

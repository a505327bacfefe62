#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorelly {

// The position of the first of count ids equal to id, or count when none is.
using IdScan = size_t (*)(const int32_t* ids, size_t count, int32_t id);

// One id at a time: runs everywhere, and is what the others must agree with.
size_t FirstEqualIdPlain(const int32_t* ids, size_t count, int32_t id);

struct NamedIdScan {
    const char* name;
    IdScan scan;
};

// The scans this processor runs, slowest first: the plain one everywhere,
// SSE2 on x86-64, AVX2 where the processor and the system have it.
const std::vector<NamedIdScan>& AvailableIdScans();

// The last of them.
IdScan FastestIdScan();

} // namespace quorelly

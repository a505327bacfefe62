#pragma once

#include <cstdint>

namespace quorelly {

// The most address space the helper may take for a file of this size: room
// for the file, its copy and the reader's lists, with a floor for the
// program itself. A genuine file needs a fraction of it.
uint64_t HelperMemoryLimit(uint64_t fileSize);

// Sets the limit on the helper's address space. From then on an allocation
// that fails ends the helper at once with an error frame on output that
// names the limit, rather than in a crash somewhere in the reader. Without
// effect under the address sanitizer, which reserves terabytes of address
// space and replaces the allocator.
void LimitHelperMemory(uint64_t limit, int output);

} // namespace quorelly

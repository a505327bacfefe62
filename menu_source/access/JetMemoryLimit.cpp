#include "menu_source/access/JetMemoryLimit.h"

#include "menu_source/AddressSanitizer.h"
#include "menu_source/access/JetImportFrame.h"

#include <cstddef>
#include <cstring>
#include <string>

#include <sys/resource.h>
#include <unistd.h>


namespace quorelly {
namespace {

constexpr uint64_t kFloor = uint64_t{256} << 20;
constexpr uint64_t kPerFileByte = 8;

#if !QUORELLY_ADDRESS_SANITIZER
// The frame to write when memory runs out, made while there still is some.
int reportTo = -1;
char report[256];
size_t reportSize = 0;
#endif

} // namespace

uint64_t HelperMemoryLimit(uint64_t fileSize) { return kFloor + kPerFileByte * fileSize; }

#if QUORELLY_ADDRESS_SANITIZER
void LimitHelperMemory(uint64_t, int) {}
#else
void LimitHelperMemory(uint64_t limit, int output)
{
    using namespace jet_import_frame;
    const std::string why = "the Access reader reached its memory limit of " + std::to_string(limit >> 20)
        + " MB; the file is probably damaged";
    std::memcpy(report, kMagic, sizeof kMagic);
    report[sizeof kMagic] = kError;
    uint64_t length = why.size();
    for (size_t i = 0; i < 8; ++i, length >>= 8)
        report[sizeof kMagic + 1 + i] = static_cast<char>(length & 0xff);
    std::memcpy(report + kHeaderSize, why.data(), why.size());
    reportSize = kHeaderSize + why.size();
    reportTo = output;

    const rlimit value{limit, limit};
    ::setrlimit(RLIMIT_AS, &value);
}
#endif

} // namespace quorelly

#if !QUORELLY_ADDRESS_SANITIZER
// The helper's allocations, through the C library's own allocator; once the
// limit is set, a failure is the limit (or a request no limit would grant).
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);

namespace {
[[noreturn, gnu::cold]] void ReportLimit()
{
    [[maybe_unused]] const ssize_t written = ::write(quorelly::reportTo, quorelly::report, quorelly::reportSize);
    ::_exit(1);
}

// Every allocation of the reader pays for this check, so it is the least it
// can be: the C library's malloc and calloc return nothing only when they
// fail, asked for nothing too; realloc returns nothing when asked for nothing.
inline void* Checked(void* block)
{
    if (!block && quorelly::reportTo >= 0) [[unlikely]]
        ReportLimit();
    return block;
}
} // namespace

void* malloc(size_t size) { return Checked(__libc_malloc(size)); }
void* calloc(size_t count, size_t size) { return Checked(__libc_calloc(count, size)); }
void* realloc(void* block, size_t size)
{
    void* const moved = __libc_realloc(block, size);
    return size == 0 ? moved : Checked(moved);
}
}
#endif

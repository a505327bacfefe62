#include "menu_source/access/JetSandbox.h"

#include "menu_source/access/JetFilter.h"
#include "menu_source/access/JetFilterProgram.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>

#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quorelly {
namespace {

[[noreturn]] void Fail(const std::string& what, int error)
{
    throw std::runtime_error("the Access reader cannot lock itself down (" + what + ": " + std::strerror(error) + ")");
}

// The file system rights Landlock knows, by the version the kernel speaks;
// handling them all with no rule to grant any takes every one away.
uint64_t FileRights(long abi)
{
    uint64_t rights = (uint64_t{1} << 13) - 1; // version 1: executing, reading, writing, making, removing
    if (abi >= 2)
        rights |= uint64_t{1} << 13; // linking and renaming across folders
    if (abi >= 3)
        rights |= uint64_t{1} << 14; // truncating
    if (abi >= 5)
        rights |= uint64_t{1} << 15; // device controls
    return rights;
}

// A second wall behind the filter. A kernel without Landlock keeps the
// filter alone.
void TakeAwayFileSystem()
{
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1)
        return;
    landlock_ruleset_attr attributes{};
    attributes.handled_access_fs = FileRights(abi);
    const long ruleset = ::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0);
    if (ruleset < 0)
        Fail("Landlock", errno);
    const long restricted = ::syscall(SYS_landlock_restrict_self, ruleset, 0);
    const int error = errno;
    ::close(static_cast<int>(ruleset));
    if (restricted != 0)
        Fail("Landlock", error);
}

// The filter as built (JetFilter.h), with this helper's own output and
// process id in place of the stand-ins.
void InstallFilter(int output)
{
    std::array<sock_filter, std::size(jet_filter::kProgram)> program{};
    std::copy(std::begin(jet_filter::kProgram), std::end(jet_filter::kProgram), program.begin());
    for (const size_t at : jet_filter::kOutputAt)
        program[at].k = static_cast<uint32_t>(output);
    for (const size_t at : jet_filter::kProcessAt)
        program[at].k = static_cast<uint32_t>(::getpid());
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
        Fail("seccomp", errno);
}

} // namespace

void LockDown(int output)
{
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        Fail("no new privileges", errno);
    TakeAwayFileSystem();
    InstallFilter(output);
}

} // namespace quorelly

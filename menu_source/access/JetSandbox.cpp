#include "menu_source/access/JetSandbox.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include <linux/landlock.h>
#include <seccomp.h>
#include <sys/mman.h>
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

struct FilterReleaser {
    void operator()(void* filter) const { seccomp_release(filter); }
};

void Allow(scmp_filter_ctx filter, int call)
{
    if (const int rc = seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0); rc != 0)
        Fail("seccomp", -rc);
}

template <typename... Conditions>
void AllowWhen(scmp_filter_ctx filter, int call, Conditions... conditions)
{
    if (const int rc = seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, sizeof...(conditions), conditions...); rc != 0)
        Fail("seccomp", -rc);
}

void InstallFilter(int output)
{
    const std::unique_ptr<void, FilterReleaser> filter(seccomp_init(SCMP_ACT_KILL_PROCESS));
    if (!filter)
        Fail("seccomp", ENOMEM);
    scmp_filter_ctx f = filter.get();
    // Writing: the output and the standard streams (the reader's warnings),
    // which the parent set up; nothing else is open.
    for (const int fd : {output, 1, 2})
        AllowWhen(f, SCMP_SYS(write), SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(fd)));
    // Memory, never executable: the allocator's mappings and heap.
    const auto notExecutable = SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0);
    AllowWhen(f, SCMP_SYS(mmap), notExecutable);
    AllowWhen(f, SCMP_SYS(mprotect), notExecutable);
    for (const int call : {SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(brk), SCMP_SYS(madvise)})
        Allow(f, call);
    // Time, and the memory size the sort of the reader's lists asks for.
    for (const int call : {SCMP_SYS(clock_gettime), SCMP_SYS(gettimeofday), SCMP_SYS(time), SCMP_SYS(sysinfo)})
        Allow(f, call);
    // The one-time set-ups of a first exception and the like wake waiters
    // on a word of this process's memory.
    Allow(f, SCMP_SYS(futex));
    // Ending: by returning, or by aborting on a failed check, which signals
    // this process alone.
    for (const int call : {SCMP_SYS(exit), SCMP_SYS(exit_group), SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigprocmask),
                           SCMP_SYS(getpid), SCMP_SYS(gettid)})
        Allow(f, call);
    AllowWhen(f, SCMP_SYS(tgkill), SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(::getpid())));
    if (const int rc = seccomp_load(f); rc != 0)
        Fail("seccomp", -rc);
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

// quorelly-jet-filter-build HEADER: builds the Access helper's system-call
// filter with libseccomp and writes it to HEADER as a program for the
// kernel, with the places of the stand-ins (JetFilter.h says why). Runs
// while the helper is built, for the machine it is built on.

#include "menu_source/access/JetFilter.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <linux/filter.h>
#include <seccomp.h>
#include <sys/mman.h>

namespace {

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "quorelly-jet-filter-build: %s\n", what.c_str());
    std::exit(1);
}

void Check(int rc, const char* what)
{
    if (rc != 0)
        Fail(std::string(what) + ": " + std::strerror(-rc));
}

struct FilterReleaser {
    void operator()(void* filter) const { seccomp_release(filter); }
};
using Filter = std::unique_ptr<void, FilterReleaser>;

void Allow(scmp_filter_ctx filter, int call) { Check(seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0), "seccomp"); }

template <typename... Conditions>
void AllowWhen(scmp_filter_ctx filter, int call, Conditions... conditions)
{
    Check(seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, sizeof...(conditions), conditions...), "seccomp");
}

// What decoding needs; anything else kills the process. A condition names
// the argument by its place (0 is the first).
Filter Build()
{
    using namespace quorelly::jet_filter;
    Filter filter(seccomp_init(SCMP_ACT_KILL_PROCESS));
    if (!filter)
        Fail("seccomp: out of memory");
    scmp_filter_ctx f = filter.get();
    // Writing: the output and the standard streams (the reader's warnings),
    // which the parent set up; nothing else is open.
    for (const scmp_datum_t fd : {scmp_datum_t{kOutputStandIn}, scmp_datum_t{1}, scmp_datum_t{2}})
        AllowWhen(f, SCMP_SYS(write), scmp_arg_cmp{0, SCMP_CMP_EQ, fd, 0});
    // Memory, never executable: the allocator's mappings and heap.
    const scmp_arg_cmp notExecutable{2, SCMP_CMP_MASKED_EQ, PROT_EXEC, 0};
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
    AllowWhen(f, SCMP_SYS(tgkill), scmp_arg_cmp{0, SCMP_CMP_EQ, kProcessStandIn, 0});
    return filter;
}

std::vector<sock_filter> Program(scmp_filter_ctx filter)
{
    const std::unique_ptr<FILE, decltype(&std::fclose)> scratch(std::tmpfile(), &std::fclose);
    if (!scratch)
        Fail(std::string("no scratch file: ") + std::strerror(errno));
    Check(seccomp_export_bpf(filter, fileno(scratch.get())), "seccomp");
    std::vector<sock_filter> program(BPF_MAXINSNS + 1);
    std::rewind(scratch.get());
    program.resize(std::fread(program.data(), sizeof(sock_filter), program.size(), scratch.get()));
    if (program.empty() || program.size() > BPF_MAXINSNS)
        Fail("the filter has " + std::to_string(program.size()) + " instructions");
    return program;
}

// Where the program compares with the stand-in; a stand-in anywhere else
// would be patched wrongly, so it fails the build.
std::string Places(const std::vector<sock_filter>& program, uint32_t standIn)
{
    std::string places;
    for (size_t i = 0; i < program.size(); ++i) {
        if (program[i].k != standIn)
            continue;
        if (program[i].code != (BPF_JMP | BPF_JEQ | BPF_K))
            Fail("a stand-in outside a comparison, at instruction " + std::to_string(i));
        places += (places.empty() ? "" : ", ") + std::to_string(i);
    }
    if (places.empty())
        Fail("a stand-in that the filter never compares with");
    return places;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        Fail("usage: quorelly-jet-filter-build HEADER");
    const Filter filter = Build();
    const std::vector<sock_filter> program = Program(filter.get());

    std::string text = "// Made by quorelly-jet-filter-build from jet_filter_build.cpp; not to be edited.\n"
                       "#pragma once\n\n#include <cstddef>\n\n#include <linux/filter.h>\n\n"
                       "namespace quorelly::jet_filter {\n\ninline constexpr sock_filter kProgram[] = {\n";
    for (const sock_filter& op : program) {
        char line[64];
        std::snprintf(line, sizeof line, "    {0x%04x, %u, %u, 0x%08x},\n", op.code, op.jt, op.jf, op.k);
        text += line;
    }
    text += "};\ninline constexpr size_t kOutputAt[] = {" + Places(program, quorelly::jet_filter::kOutputStandIn)
        + "};\ninline constexpr size_t kProcessAt[] = {" + Places(program, quorelly::jet_filter::kProcessStandIn)
        + "};\n\n} // namespace quorelly::jet_filter\n";

    FILE* out = std::fopen(argv[1], "w");
    if (!out || std::fputs(text.c_str(), out) < 0 || std::fclose(out) != 0)
        Fail(std::string("cannot write ") + argv[1]);
    return 0;
}

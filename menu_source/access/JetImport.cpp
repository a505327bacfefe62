#include "menu_source/access/JetImport.h"

#include "menu_source/FileFormat.h"
#include "menu_source/Quoted.h"
#include "menu_source/SourceErrors.h"
#include "menu_source/UniqueFd.h"
#include "menu_source/access/AccessHeader.h"
#include "menu_source/access/JetImportFrame.h"
#include "menu_source/access/LittleEndian.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorelly {
namespace {

constexpr char kHelperName[] = "quorelly-jet-import";

// Long enough for a genuine file of any size a menu comes in, short enough
// that a reader caught in a loop on a damaged file ends in an error soon.
constexpr std::chrono::milliseconds kBaseTimeLimit{10000};
constexpr std::chrono::milliseconds kTimePerMiB{250};

std::mutex settingsMutex;
std::string helperOverride;
std::chrono::milliseconds timeLimitOverride{0};

// Every open error names the file.
// A reason that blames the file says so in its kind too.
[[noreturn]] void Fail(const std::string& path, const std::string& why)
{
    const bool damaged = why.starts_with(kAccessDamaged) || why.ends_with("the file is probably damaged");
    FailToOpen(path, why, damaged ? ErrorKind::DamagedFile : ErrorKind::CannotOpen);
}

// Jet 3 files have 2 KiB pages; Jet 4 and every ACE version 4 KiB. Versions
// past ACE 16 are not known to the reader.
long PageSize(unsigned version) { return version == 0 ? 2048 : 4096; }
constexpr unsigned kLastKnownVersion = 0x06;

// Beside the running executable, in the folder above it (a program built in a
// subfolder of the build tree), or where an installed program's helpers are.
std::string FindHelper()
{
    {
        std::lock_guard lock(settingsMutex);
        if (!helperOverride.empty())
            return helperOverride;
    }
    char exe[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0)
        return {};
    std::string dir(exe, static_cast<size_t>(length));
    const auto slash = dir.rfind('/');
    if (slash == std::string::npos)
        return {};
    dir.resize(slash);
    const std::string candidates[] = {
        dir,
        dir.substr(0, dir.rfind('/')),
        dir + "/" QUORELLY_LIBEXEC_FROM_BIN,
    };
    for (const std::string& folder : candidates) {
        const std::string candidate = folder + "/" + kHelperName;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

std::chrono::milliseconds TimeLimit(int64_t fileSize)
{
    {
        std::lock_guard lock(settingsMutex);
        if (timeLimitOverride.count() > 0)
            return timeLimitOverride;
    }
    return kBaseTimeLimit + kTimePerMiB * (fileSize >> 20);
}

std::string Seconds(std::chrono::milliseconds limit)
{
    const auto tenths = (limit.count() + 50) / 100;
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10)
        text.append(1, '.').append(1, static_cast<char>('0' + tenths % 10));
    return text.append(" s");
}

// The child, until it has been waited for: killed if the parent gives up.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Wait(nullptr);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Waits until the child has ended or the deadline has passed; then kills
    // it. Returns false when the deadline stopped it.
    bool WaitUntil(std::chrono::steady_clock::time_point deadline, int& status)
    {
        for (;;) {
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_ || (done < 0 && errno != EINTR)) {
                pid_ = -1;
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ::kill(pid_, SIGKILL);
        Wait(&status);
        return false;
    }

private:
    void Wait(int* status)
    {
        int ignored = 0;
        while (::waitpid(pid_, status ? status : &ignored, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    pid_t pid_;
};

struct SpawnSettings {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSettings()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSettings()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
};

// Starts the reader on the file, its standard output into the pipe's write end.
pid_t SpawnReader(const AccessFile& file, const std::string& helper, const char* mode,
                  const std::vector<std::string>& tables, int output)
{
    SpawnSettings spawn;
    posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&spawn.actions, output, 1);
    // The reader's own warnings about a damaged file are no message for the user.
    posix_spawn_file_actions_addopen(&spawn.actions, 2, "/dev/null", O_WRONLY, 0);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&spawn.attributes, &none);
    posix_spawnattr_setsigdefault(&spawn.attributes, &all);
    posix_spawnattr_setflags(&spawn.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // Every argument is its own word: no shell ever sees them.
    // An open file goes to the reader as its descriptor 3.
    if (file.fd >= 0)
        posix_spawn_file_actions_adddup2(&spawn.actions, file.fd, 3);
    std::vector<std::string> args{helper};
    if (mode)
        args.emplace_back(mode);
    args.push_back(file.fd >= 0 ? std::string("/dev/fd/3") : file.absolute);
    args.insert(args.end(), tables.begin(), tables.end());
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, helper.c_str(), &spawn.actions, &spawn.attributes, argv.data(), environ);
    if (spawned != 0)
        Fail(file.path, "cannot start the Access reader " + Quoted(helper) + ": " + std::strerror(spawned));
    return pid;
}

// Everything the reader writes until it closes its output; false when the
// deadline came first.
bool ReadUntil(const std::string& path, int input, std::chrono::steady_clock::time_point deadline, size_t maxOutput,
               std::string& output)
{
    char buffer[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{input, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), INT_MAX)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            Fail(path, std::strerror(errno));
        if (ready == 0)
            continue;
        const ssize_t got = ::read(input, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return true;
        output.append(buffer, static_cast<size_t>(got));
        if (output.size() > maxOutput)
            Fail(path, "the Access reader produced far more data than the file holds; the file is probably damaged");
    }
}

// The frames the output holds, in order; none when it is not a sequence of
// whole frames.
struct Frame {
    char kind;
    std::string_view payload;
};

std::vector<Frame> SplitFrames(std::string_view output)
{
    using namespace jet_import_frame;
    std::vector<Frame> frames;
    while (!output.empty()) {
        if (output.size() < kHeaderSize || std::memcmp(output.data(), kMagic, sizeof kMagic) != 0)
            return {};
        const auto* header = reinterpret_cast<const unsigned char*>(output.data());
        const uint64_t length = LittleEndian(header + sizeof kMagic + 1, 8);
        if (length > output.size() - kHeaderSize)
            return {};
        frames.push_back({output[sizeof kMagic], output.substr(kHeaderSize, length)});
        output.remove_prefix(kHeaderSize + length);
    }
    return frames;
}

// The reader's frames: the copy, or the reason it could not make one.
AccessCopy Decode(const std::string& path, const std::string& output, int status)
{
    // The reader's system-call filter kills it with this signal.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS)
        Fail(path, "the Access file is damaged: the Access reader was stopped for trying something a reader never needs");
    if (WIFSIGNALED(status))
        Fail(path, "the Access reader stopped on signal " + std::to_string(WTERMSIG(status)) + " ("
                       + strsignal(WTERMSIG(status)) + "); the file is probably damaged");

    using namespace jet_import_frame;
    const std::vector<Frame> frames = SplitFrames(output);
    if (frames.size() == 1 && frames[0].kind == kError)
        Fail(path, std::string(frames[0].payload));
    const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (frames.size() != 2 || frames[0].kind != kTablesRead || frames[1].kind != kDatabase || exitCode != 0)
        Fail(path, "the Access reader failed (exit code " + std::to_string(exitCode) + ") without saying why");

    AccessCopy copy;
    std::string_view names = frames[0].payload;
    for (size_t end; (end = names.find('\n')) != std::string_view::npos; names.remove_prefix(end + 1))
        copy.tablesRead.emplace_back(names.substr(0, end));
    copy.image = frames[1].payload;
    return copy;
}

} // namespace

void SetAccessImportHelper(std::string path)
{
    std::lock_guard lock(settingsMutex);
    helperOverride = std::move(path);
}

void SetAccessImportTimeLimit(std::chrono::milliseconds limit)
{
    std::lock_guard lock(settingsMutex);
    timeLimitOverride = limit;
}

// What is cheap to check is checked here, before the reader sees the file.
AccessFile CheckAccessFile(const std::string& path)
{
    const FileHeader header = ReadFileHeader(path);
    if (!IsAccessHeader(header))
        Fail(path, "not an Access file");
    const unsigned version = header.bytes[0x14];
    if (version > kLastKnownVersion)
        Fail(path, "unsupported Access file version " + std::to_string(version));

    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        Fail(path, std::strerror(errno));
    const long pageSize = PageSize(version);
    if (st.st_size < 2 * pageSize)
        Fail(path, "the Access file is damaged: it is " + std::to_string(st.st_size) + " bytes long, shorter than the "
                       + std::to_string(2 * pageSize) + " bytes of its first two pages");
    if (st.st_size % pageSize != 0)
        Fail(path, "the Access file is damaged: its size (" + std::to_string(st.st_size)
                       + " bytes) is not a whole number of " + std::to_string(pageSize) + "-byte pages");

    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        Fail(path, std::strerror(errno));
    AccessFile file{path, resolved, st.st_size};
    std::free(resolved);
    return file;
}

namespace {

// Runs the reader: with a mode ("--define") or on the named tables.
AccessCopy RunReader(const AccessFile& file, const char* mode, const std::vector<std::string>& tables)
{
    const std::string& path = file.path;
    const std::string helper = FindHelper();
    if (helper.empty())
        Fail(path, std::string("the Access reader ") + kHelperName
                       + " was found neither beside the program nor in its " QUORELLY_LIBEXEC_FROM_BIN);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        Fail(path, std::strerror(errno));
    UniqueFd readEnd(pipeFds[0]);
    UniqueFd writeEnd(pipeFds[1]);

    const std::chrono::milliseconds limit = TimeLimit(file.size);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    Child child(SpawnReader(file, helper, mode, tables, writeEnd.Get()));
    writeEnd.Reset();

    // The copy is at most a few times the file's size; more is a runaway.
    const size_t maxOutput = static_cast<size_t>(file.size) * 8 + (size_t{64} << 20);
    std::string output;
    const bool ended = ReadUntil(path, readEnd.Get(), deadline, maxOutput, output);
    readEnd.Reset();
    int status = 0;
    if (!ended || !child.WaitUntil(deadline, status))
        Fail(path, "reading the Access file took longer than " + Seconds(limit) + "; the file is probably damaged");
    return Decode(path, output, status);
}

} // namespace

AccessCopy ImportAccessTables(const AccessFile& file, const std::vector<std::string>& tables)
{
    for (const std::string& table : tables)
        if (!IsTableNameArgument(table))
            Fail(file.path, "no table of an Access file can be named " + Quoted(table));
    return RunReader(file, nullptr, tables);
}

AccessCopy ImportAccessDefinitions(const AccessFile& file) { return RunReader(file, "--define", {}); }

} // namespace quorelly

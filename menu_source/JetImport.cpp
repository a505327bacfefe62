/*
 * Tells menu database files apart by their first bytes and turns an Access file into an in-memory
 * SQLite database. The import checks the header and size, starts a helper process on the file,
 * collects its standard output through a pipe, checks the frame around that output and hands the
 * payload to SQLite. One deadline covers both reading the pipe and waiting for the helper to end.
 * Errors found on the way are thrown by Fail, so descriptors, spawn settings and the child belong
 * to objects whose destructors release them.
 */
#include "menu_source/JetImport.h"

#include "menu_source/JetImportFrame.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr char kHelperName[] = "quorelly-jet-import";

// Long enough for a genuine file of any size a menu comes in, short enough
// that a reader caught in a loop on a damaged file ends in an error soon.
constexpr std::chrono::milliseconds kBaseTimeLimit{10000};
constexpr std::chrono::milliseconds kTimePerMiB{250};

// Guards the two overrides below. Readers copy a value out under the lock and let go of it before
// any file or process work.
std::mutex settingsMutex;
std::string helperOverride;
// Zero means no override. TimeLimit tests for a count above zero, so a negative value leaves the
// default in force too.
std::chrono::milliseconds timeLimitOverride{0};

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Callers rely on this never returning: the code after a call goes on as if the check had passed.
[[noreturn]] void Fail(const std::string& path, const std::string& why)
{
    throw std::runtime_error("Cannot open database " + Quoted(path) + ": " + why);
}

// Owns one file descriptor, -1 for none. It cannot be copied, because two owners would close the
// same number twice, and the second close could hit a descriptor opened in between.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    void Reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// The length tells how many bytes were really read; the rest stay zero. Check it before looking at
// the bytes, or the padding of a short file passes for content.
struct Header {
    unsigned char bytes[32]{};
    size_t length = 0;
};

Header ReadHeader(const std::string& path)
{
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0)
        Fail(path, std::strerror(errno));
    Header header;
    // A read may return less than was asked for, so this goes on until the buffer is full or the
    // file ends. A file under 32 bytes is no error here, it just gives a smaller length.
    while (header.length < sizeof header.bytes) {
        const ssize_t got = ::read(fd.Get(), header.bytes + header.length, sizeof header.bytes - header.length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            Fail(path, std::strerror(errno));
        if (got == 0)
            break;
        header.length += static_cast<size_t>(got);
    }
    return header;
}

bool IsSQLite(const Header& header)
{
    // The 16 bytes are the 15 characters and the literal's closing NUL, which belongs to the
    // signature.
    return header.length >= 16 && std::memcmp(header.bytes, "SQLite format 3", 16) == 0;
}

// Page 0 of every Jet and ACE file: a page type and version stamp, then the
// engine's name; the byte at 0x14 tells the format version.
bool IsAccess(const Header& header)
{
    static const unsigned char kStart[4] = {0x00, 0x01, 0x00, 0x00};
    // A length above 0x14 covers the name in bytes 4 to 19 and the version in byte 20, which
    // ImportAccessDatabase reads without a length check of its own.
    return header.length > 0x14 && std::memcmp(header.bytes, kStart, 4) == 0
        && (std::memcmp(header.bytes + 4, "Standard Jet DB", 16) == 0
            || std::memcmp(header.bytes + 4, "Standard ACE DB", 16) == 0);
}

// Jet 3 files have 2 KiB pages; Jet 4 and every ACE version 4 KiB. Versions
// past ACE 16 are not known to the reader.
long PageSize(unsigned version) { return version == 0 ? 2048 : 4096; }
constexpr unsigned kLastKnownVersion = 0x06;

// An override is returned as it stands, without the X_OK test. Otherwise each pass cuts one
// component off the executable's path: for /b/sub/app it tries /b/sub and then /b. An empty result
// means not found.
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
    // readlink writes no closing NUL, so the string is built from the returned length.
    std::string dir(exe, static_cast<size_t>(length));
    for (int up = 0; up < 2; ++up) {
        const auto slash = dir.rfind('/');
        if (slash == std::string::npos)
            break;
        dir.resize(slash);
        const std::string candidate = dir + "/" + kHelperName;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// The shift counts whole MiB, so a file of 10 MiB gets 10000 + 250 * 10 = 12500 ms, and one under
// 1 MiB gets the base alone.
std::chrono::milliseconds TimeLimit(off_t fileSize)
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
    // Rounds to the nearest tenth and drops a zero tenth: 12340 ms gives 123 and "12.3 s", 10000
    // ms gives 100 and "10 s".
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
        // A pid above zero means the child has not been reaped. The wait after the kill keeps it
        // from staying behind as a zombie.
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
            // A waitpid error other than EINTR also counts as ended, and status then keeps the
            // caller's value. Clearing the pid matters: once reaped, the number may go to another
            // process, which the destructor would kill.
            if (done == pid_ || (done < 0 && errno != EINTR)) {
                pid_ = -1;
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ::kill(pid_, SIGKILL);
        // Blocks only briefly, since SIGKILL cannot be caught or ignored.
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

// Pairs each init with its destroy, so the settings are released even when a failed spawn throws.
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

// Starts at the highest byte, so the result does not depend on the machine's byte order: bytes 01
// 02 followed by zeros give (2 << 8) | 1 = 513.
uint64_t LittleEndian64(const unsigned char* bytes)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

// The output must hold at least the frame header, or the subtraction wraps around; the caller's
// frame check ensures that. The payload is copied, and the caller owns the returned handle.
sqlite3* DatabaseFromImage(const std::string& path, const std::string& output)
{
    const size_t size = output.size() - jet_import_frame::kHeaderSize;
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(raw);
        Fail(path, "out of memory");
    }
    // The buffer must come from SQLite's allocator because FREEONCLOSE makes SQLite free it, even
    // when deserializing fails. At least one byte is asked for, since a request for zero returns
    // null and would look like a lack of memory.
    auto* image = static_cast<unsigned char*>(sqlite3_malloc64(std::max<size_t>(size, 1)));
    if (!image) {
        sqlite3_close_v2(raw);
        Fail(path, "out of memory");
    }
    std::memcpy(image, output.data() + jet_import_frame::kHeaderSize, size);
    // Read-only like an SQLite menu file: nothing may change the copy either.
    const int rc = sqlite3_deserialize(raw, "main", image, static_cast<sqlite3_int64>(size),
                                       static_cast<sqlite3_int64>(size),
                                       SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY);
    char* err = nullptr;
    // Deserializing does not examine the image. Reading the schema does, so a broken copy fails
    // here and not in the caller's first statement.
    if (rc != SQLITE_OK
        || sqlite3_exec(raw, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &err) != SQLITE_OK) {
        const std::string why = err ? err : sqlite3_errmsg(raw);
        sqlite3_free(err);
        sqlite3_close_v2(raw);
        Fail(path, "the copy of the Access file is unusable: " + why);
    }
    return raw;
}

} // namespace

// A header that matches SQLite but ends before byte 19 is reported as plain SQLite, since the WAL
// marks cannot be read.
DatabaseFormat SniffDatabaseFormat(const std::string& path)
{
    const Header header = ReadHeader(path);
    if (header.length == 0)
        Fail(path, "the file is empty, not a menu database");
    // Bytes 18 and 19 of an SQLite header are 2 in WAL mode.
    if (IsSQLite(header))
        return header.length >= 20 && (header.bytes[18] == 2 || header.bytes[19] == 2) ? DatabaseFormat::SQLiteWal
                                                                                         : DatabaseFormat::SQLite;
    if (IsAccess(header))
        return DatabaseFormat::Access;
    Fail(path, "not a menu database (neither SQLite nor Access)");
}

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

sqlite3* ImportAccessDatabase(const std::string& path)
{
    const Header header = ReadHeader(path);
    if (!IsAccess(header))
        Fail(path, "not a menu database (neither SQLite nor Access)");
    const unsigned version = header.bytes[0x14];
    if (version > kLastKnownVersion)
        Fail(path, "unsupported Access file version " + std::to_string(version));

    // What is cheap to check is checked here, before the reader sees the file.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        Fail(path, std::strerror(errno));
    const long pageSize = PageSize(version);
    // With version 0, a file of 5000 bytes fails because 5000 % 2048 leaves 904. At least two
    // pages are required, which also turns away a file holding nothing but page 0.
    if (st.st_size % pageSize != 0 || st.st_size < 2 * pageSize)
        Fail(path, "the Access file is damaged: its size (" + std::to_string(st.st_size)
                       + " bytes) is not a whole number of " + std::to_string(pageSize) + "-byte pages");

    // An absolute name, so the reader never searches for the file.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        Fail(path, std::strerror(errno));
    const std::string absolute(resolved);
    std::free(resolved);

    const std::string helper = FindHelper();
    if (helper.empty())
        Fail(path, std::string("the Access reader ") + kHelperName + " was not found beside the program");

    int pipeFds[2];
    // Close-on-exec keeps both ends out of other programs started meanwhile. The helper still gets
    // its output, because the copy made as descriptor 1 does not carry the flag.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        Fail(path, std::strerror(errno));
    Descriptor readEnd(pipeFds[0]);
    Descriptor writeEnd(pipeFds[1]);

    SpawnSettings spawn;
    posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&spawn.actions, writeEnd.Get(), 1);
    // The reader's own warnings about a damaged file are no message for the user.
    posix_spawn_file_actions_addopen(&spawn.actions, 2, "/dev/null", O_WRONLY, 0);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // A blocked or ignored signal would be inherited through the exec. The helper starts with none
    // blocked and all at their defaults, whatever the calling program has set up.
    posix_spawnattr_setsigmask(&spawn.attributes, &none);
    posix_spawnattr_setsigdefault(&spawn.attributes, &all);
    posix_spawnattr_setflags(&spawn.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::string helperArg = helper;
    std::string fileArg = absolute;
    // No shell is involved, so spaces and quotes in either path reach the helper unchanged.
    char* argv[] = {helperArg.data(), fileArg.data(), nullptr};
    const std::chrono::milliseconds limit = TimeLimit(st.st_size);
    // Taken before the spawn, so the helper's start counts against the limit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, helper.c_str(), &spawn.actions, &spawn.attributes, argv, environ);
    // posix_spawn returns the error number itself and does not report it through errno.
    if (spawned != 0)
        Fail(path, "cannot start the Access reader " + Quoted(helper) + ": " + std::strerror(spawned));
    // From here on, any exception kills and reaps the helper.
    Child child(pid);
    // While the parent holds a write end, the pipe never reports its end, and the loop below would
    // run into the deadline even after the helper had finished.
    writeEnd.Reset();

    // The copy is at most a few times the file's size; more is a runaway.
    const size_t maxOutput = static_cast<size_t>(st.st_size) * 8 + (size_t{64} << 20);
    std::string output;
    bool timedOut = false;
    char buffer[65536];
    // The pipe is drained before the child is waited for: a helper with more output than the pipe
    // holds would block in its write and never exit.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{readEnd.Get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), INT_MAX)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            Fail(path, std::strerror(errno));
        if (ready == 0)
            continue;
        const ssize_t got = ::read(readEnd.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // A read error ends the loop like the end of the data; output cut short by it fails the
        // length check in the frame.
        if (got <= 0)
            break;
        output.append(buffer, static_cast<size_t>(got));
        if (output.size() > maxOutput)
            Fail(path, "the Access reader produced far more data than the file holds; the file is probably damaged");
    }
    readEnd.Reset();
    int status = 0;
    // After a timeout in the loop WaitUntil is skipped, and the destructor of child does the
    // killing when Fail throws.
    if (timedOut || !child.WaitUntil(deadline, status))
        Fail(path, "reading the Access file took longer than " + Seconds(limit) + "; the file is probably damaged");

    if (WIFSIGNALED(status))
        Fail(path, "the Access reader stopped on signal " + std::to_string(WTERMSIG(status)) + " ("
                       + strsignal(WTERMSIG(status)) + "); the file is probably damaged");

    using namespace jet_import_frame;
    // The frame is the magic, one kind byte, the payload length in eight bytes and the payload.
    // The length must match exactly, so a copy cut off midway is not taken for a whole one.
    const bool framed = output.size() >= kHeaderSize && std::memcmp(output.data(), kMagic, sizeof kMagic) == 0
        && LittleEndian64(reinterpret_cast<const unsigned char*>(output.data()) + sizeof kMagic + 1)
            == output.size() - kHeaderSize;
    const char kind = framed ? output[sizeof kMagic] : 0;
    // Comes before the exit code check, so the helper's own message wins over the general one.
    if (kind == kError)
        Fail(path, output.substr(kHeaderSize));
    const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // A complete database frame is still refused when the helper exits with a code other than 0.
    if (kind != kDatabase || exitCode != 0)
        Fail(path, "the Access reader failed (exit code " + std::to_string(exitCode) + ") without saying why");
    return DatabaseFromImage(path, output);
}

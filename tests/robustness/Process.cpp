/*
 * Forks child processes that talk to the test through pipes. A lock holder sends one byte once its
 * transaction has been tried, then waits for its release pipe to close; a worker without root's
 * rights sends back its result text and reports success by its exit code.
 */
#include "tests/robustness/Process.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorelly {

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// End of file comes only once every write end is closed, so the caller closes its own first.
std::string ReadAll(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return text;
        text.append(buffer, static_cast<size_t>(got));
    }
}

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

} // namespace

ExclusiveLock::ExclusiveLock(const std::string& path, const std::string& pragmas)
{
    int ready[2];
    int release[2];
    // Close-on-exec keeps a program started meanwhile from inheriting the release end, which would
    // keep the holder waiting.
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0)
        return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        // A fresh connection in the child; nothing of the parent's is used.
        sqlite3* db = nullptr;
        char ok = 0;
        const std::string sql = pragmas + "BEGIN EXCLUSIVE; CREATE TABLE held_by_writer (x)";
        if (sqlite3_open(path.c_str(), &db) == SQLITE_OK
            && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK)
            ok = 1;
        (void)!::write(ready[1], &ok, 1);
        char wait;
        (void)!::read(release[0], &wait, 1);
        // Rolled back, as a writer that changed its mind: the journal goes.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char ok = 0;
    // Blocks until the holder reports; one that dies first gives end of file, so held_ stays
    // false.
    held_ = ::read(ready[0], &ok, 1) == 1 && ok == 1;
    ::close(ready[0]);
}

ExclusiveLock::~ExclusiveLock()
{
    // Closing must come before the wait, or both processes would wait for each other.
    if (release_ >= 0)
        ::close(release_);
    if (pid_ > 0)
        ::waitpid(pid_, nullptr, 0);
}

std::optional<std::string> RunWithoutRoot(const std::function<std::string()>& work)
{
    if (::geteuid() != 0)
        return work();
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe[0]);
        // The user id goes last: changing the groups needs root's rights.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0)
            ::_exit(3);
        const std::string text = work();
        (void)!::write(pipe[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipe[1]);
    // Read before waiting: a text larger than the pipe's buffer would block the child's write.
    const std::string text = ReadAll(pipe[0]);
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (ExitCode(status) != 0)
        return std::nullopt;
    return text;
}

} // namespace quorelly

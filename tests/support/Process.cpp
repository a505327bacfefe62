/*
 * Runs work in forked children and talks to them over pipes. RunProcess executes a program and
 * collects both its outputs until they close or the time is up; ExclusiveLock keeps a child inside
 * an SQLite transaction until the parent closes a pipe; RunWithoutRoot sends a function's text
 * back from a child with fewer rights. End of file on a pipe is the signal that the other side has
 * finished.
 */
#include "tests/support/Process.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorelly {

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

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

// A child ended by a signal, such as the SIGKILL at the time limit, gives -1.
int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

} // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessSettings& settings)
{
    const std::chrono::seconds limit = settings.limit;
    int out[2];
    int err[2];
    // Close-on-exec leaves the program only the copies dup2 puts on 1 and 2, which do not carry
    // the flag.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // execvp finds the end of the arguments by this null. The pointers lead into argv's strings,
    // which must stay unchanged until the fork.
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // Failures before the program runs show as exit codes: 125 for a limit, 126 for the
        // directory, 127 for execvp. _exit keeps the child from running the parent's exit handlers
        // or flushing its copied buffers.
        if (!settings.workDir.empty() && ::chdir(settings.workDir.c_str()) != 0)
            ::_exit(126);
        for (const std::string& name : settings.unset)
            ::unsetenv(name.c_str());
        for (const auto& [name, value] : settings.set)
            ::setenv(name.c_str(), value.c_str(), 1);
        const auto cap = [](int resource, unsigned long long bytes) {
            const rlimit to{bytes, bytes};
            if (bytes && ::setrlimit(resource, &to) != 0)
                ::_exit(125);
        };
        cap(RLIMIT_AS, settings.addressSpace);
        if (settings.fileSize) {
            // A write past the limit then fails with EFBIG instead of a signal.
            ::signal(SIGXFSZ, SIG_IGN);
            // An ignored signal stays ignored across exec, so the program inherits the setting.
            cap(RLIMIT_FSIZE, settings.fileSize);
        }
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    ProcessResult result;
    // Both pipes are watched together: reading one to its end first could block forever once the
    // program fills the other.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    bool killed = false;
    while (open > 0) {
        // Worked out anew each round, so a program that keeps printing does not extend its time.
        const auto left = limit - (std::chrono::steady_clock::now() - start);
        if (left <= std::chrono::seconds(0)) {
            ::kill(pid, SIGKILL);
            killed = true;
            // Does not wait for end of file, as a descendant of the killed program may still hold
            // the pipes open.
            break;
        }
        if (::poll(fds, 2, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count())) < 0
            && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // A hang-up is read too: bytes may remain in the pipe, and only the read of 0 closes
            // it.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else {
                ::close(fds[i].fd);
                // poll skips negative descriptors, so the other pipe can go on alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& f : fds)
        if (f.fd >= 0)
            ::close(f.fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    result.exitCode = ExitCode(status);
    if (killed)
        ADD_FAILURE() << argv[0] << " did not end within " << limit.count() << " s";
    return result;
}

ExclusiveLock::ExclusiveLock(const std::string& path, const std::string& pragmas)
{
    int ready[2];
    int release[2];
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
        // Blocks until the parent closes its end, which also happens if the parent dies, so the
        // holder does not outlive it.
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
    // Waits for the child's byte, so the lock is held or has failed when the constructor returns.
    // A child that dies early gives end of file and false.
    held_ = ::read(ready[0], &ok, 1) == 1 && ok == 1;
    ::close(ready[0]);
}

ExclusiveLock::~ExclusiveLock()
{
    // Closed before the wait: the child ends only after this, so the other order would hang.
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
        // The user id goes last, since without root the process could no longer change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0)
            ::_exit(3);
        const std::string text = work();
        (void)!::write(pipe[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipe[1]);
    // Read before waitpid, because a child with more text than the pipe holds cannot exit until
    // someone reads.
    const std::string text = ReadAll(pipe[0]);
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (ExitCode(status) != 0)
        return std::nullopt;
    return text;
}

} // namespace quorelly

#pragma once

// Child processes for the tests: programs run and waited for, a writer
// holding a lock, work done without root's rights.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorelly {

struct ProcessResult {
    int exitCode = -1; // -1 when it did not exit normally
    std::string out;
    std::string err;
    std::chrono::milliseconds elapsed{};
};

// What a program is run with besides its arguments.
struct ProcessSettings {
    std::chrono::seconds limit{120}; // then it is killed, with a test failure
    std::string workDir;             // empty: this process's
    std::vector<std::string> unset;  // environment variables it does not get
    std::vector<std::pair<std::string, std::string>> set; // and those it gets with these values
    // Limits it runs under, in bytes (0: none): its address space, and the
    // size of a file it writes (a write past it fails as on a full disk).
    unsigned long long addressSpace = 0;
    unsigned long long fileSize = 0;
};

// Runs a program (looked up in PATH unless a path) and waits for it.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessSettings& settings = {});

// Another process holding an exclusive lock on an SQLite database, with a
// write in progress, until the object goes. pragmas run before the write.
class ExclusiveLock {
public:
    explicit ExclusiveLock(const std::string& path, const std::string& pragmas = "");
    ~ExclusiveLock();
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;
    bool Held() const { return held_; }

private:
    int pid_ = -1;
    int release_ = -1; // closing it lets the holder end
    bool held_ = false;
};

// Runs work in a child process that has given up root's rights (as nobody),
// and returns what work returned; none when the rights cannot be dropped.
// Without root's rights to start with, runs work here.
std::optional<std::string> RunWithoutRoot(const std::function<std::string()>& work);

} // namespace quorelly

#pragma once

#include "tests/support/Process.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorelly {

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

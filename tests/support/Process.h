#pragma once

#include <chrono>
#include <string>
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
};

// Runs a program (looked up in PATH unless a path) and waits for it.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessSettings& settings = {});

} // namespace quorelly

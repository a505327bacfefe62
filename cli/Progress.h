#pragma once

#include <chrono>
#include <string>

namespace quorelly {

// Progress of a long bench on standard error: a live bar on a terminal, a
// line per finished step otherwise. Quiet for the first second, so short runs
// print nothing.
class Progress {
public:
    explicit Progress(long long totalSteps);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // One step done; label says what is running.
    void Step(const std::string& label);
    // Steps counted in the total that will not come (a strategy left out).
    void Drop(long long steps) { total_ -= steps; }
    // A stage finished (a pair, a database); reported off a terminal.
    void Note(const std::string& text);
    // Removes the bar.
    void Finish();

private:
    using Clock = std::chrono::steady_clock;
    bool Due() const;

    long long total_;
    long long done_ = 0;
    bool terminal_;
    bool barShown_ = false;
    Clock::time_point start_;
    Clock::time_point lastDraw_{};
};

} // namespace quorelly

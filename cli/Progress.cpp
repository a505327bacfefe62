/*
 * Counts the steps of a long run and reports them on standard error in one of two ways, chosen at
 * construction by whether that stream is a terminal. On a terminal, Step redraws one line in place
 * and Finish erases it; elsewhere, Note prints whole lines.
 */
#include "cli/Progress.h"

#include <cstdio>
#include <unistd.h>

namespace quorelly {

namespace {
constexpr auto kQuietFor = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr int kBarWidth = 30;
} // namespace

Progress::Progress(long long totalSteps) : total_(totalSteps), terminal_(::isatty(STDERR_FILENO) == 1), start_(Clock::now())
{
}

Progress::~Progress() { Finish(); }

bool Progress::Due() const { return Clock::now() - start_ >= kQuietFor; }

void Progress::Step(const std::string& label)
{
    ++done_;
    if (!terminal_ || !Due())
        return;
    const Clock::time_point now = Clock::now();
    // The last step skips the throttle, so the bar can end full.
    if (barShown_ && now - lastDraw_ < kRedrawEvery && done_ < total_)
        return;
    lastDraw_ = now;
    const double fraction = total_ > 0 ? static_cast<double>(done_) / static_cast<double>(total_) : 1.0;
    // Rounds down: 45 of 100 steps give 13.5, so 13 '#' and 17 dots.
    const int filled = static_cast<int>(fraction * kBarWidth);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(kBarWidth, '.');
    // \033[K clears what a longer previous label left behind.
    std::fprintf(stderr, "\r[%s] %3d%%  %s\033[K", bar.c_str(), static_cast<int>(fraction * 100), label.c_str());
    std::fflush(stderr);
    barShown_ = true;
}

void Progress::Note(const std::string& text)
{
    if (terminal_ || !Due())
        return;
    std::fprintf(stderr, "quorelly-cli: %s (%lld of %lld loads done)\n", text.c_str(), done_, total_);
    std::fflush(stderr);
}

void Progress::Finish()
{
    // A second call, such as the destructor's after an explicit Finish, prints nothing.
    if (!barShown_)
        return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    barShown_ = false;
}

} // namespace quorelly

#pragma once

#include <csignal>
#include <stdexcept>

namespace quorelly {

// Ctrl-C: the user stopped the run, so nothing measured is reported.
class Interrupted : public std::runtime_error {
public:
    Interrupted() : std::runtime_error("Interrupted") {}
};

// While it lives, Ctrl-C (and SIGTERM) only mark the run as interrupted, so
// that what it made can be removed on the way out; a second one ends the
// process at once. The previous handlers come back with the object's end.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    // Throws "Interrupted" once a signal came.
    static void ThrowIfInterrupted();

private:
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
};

} // namespace quorelly

/*
 * Turns SIGINT and SIGTERM into a flag: the handler does nothing but set it, and
 * ThrowIfInterrupted raises the exception later, in ordinary code.
 */
#include "cli/Interrupt.h"

#include <stdexcept>

namespace quorelly {

namespace {

volatile std::sig_atomic_t interrupted = 0;

extern "C" void MarkInterrupted(int) { interrupted = 1; }

} // namespace

InterruptGuard::InterruptGuard()
{
    // Cleared before the handlers go in, so a signal from an earlier guard's time cannot stop this
    // run.
    interrupted = 0;
    struct sigaction action {};
    action.sa_handler = MarkInterrupted;
    sigemptyset(&action.sa_mask);
    // The default action again for the second signal.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, &previousInt_);
    sigaction(SIGTERM, &action, &previousTerm_);
}

InterruptGuard::~InterruptGuard()
{
    sigaction(SIGINT, &previousInt_, nullptr);
    sigaction(SIGTERM, &previousTerm_, nullptr);
}

void InterruptGuard::ThrowIfInterrupted()
{
    if (interrupted)
        throw Interrupted();
}

} // namespace quorelly

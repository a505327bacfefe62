// The message of a load a stalled server ended.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace quorelly {

// "the server 'SERVER' has not answered for 1 s; the load was stopped", as
// the window shows it (with a full stop) or the command line prints it, the
// server named by settings that include what.
inline testing::AssertionResult IsStallError(const std::string& error, const std::string& what)
{
    const std::string head = "the server '";
    const std::string tail = "' has not answered for 1 s; the load was stopped";
    const size_t start = error.find(head);
    const size_t end = error.find(tail);
    if (start == std::string::npos || end == std::string::npos || end < start + head.size())
        return testing::AssertionFailure() << "not a stall: " << error;
    const std::string before = error.substr(0, start);
    const std::string after = error.substr(end + tail.size());
    if ((before != "" && before != "quorelly-cli: ") || (after != "" && after != "." && after != ".\n"))
        return testing::AssertionFailure() << "more than a stall: " << error;
    const std::string server = error.substr(start + head.size(), end - start - head.size());
    if (server.find(what) == std::string::npos)
        return testing::AssertionFailure() << "the server is named without '" << what << "': " << error;
    return testing::AssertionSuccess();
}

} // namespace quorelly

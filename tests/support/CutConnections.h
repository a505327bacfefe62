#pragma once

// Loads through a FaultProxy that cuts the connection at byte after byte of
// a server's answers, for every strategy and layout: each load must end with
// the exact tree or a clear error, and the next load be exact. Failures are
// test failures; the counts come back as lines for the record.

#include "tests/support/FaultProxy.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace quorelly {

struct CutConnectionSetup {
    int serverPort = 0;                              // where the proxy relays to, on 127.0.0.1
    std::function<std::string(int port)> sourceVia;  // the data source through a port, its stall time set
    std::string direct;                              // the same without the proxy: the healthy path
    int stallSeconds = 1;                            // the stall time the sources were given
    std::string secret;                              // a password no message may show
    std::string name;                                // the source, in the lines
    std::set<std::string> without;                   // strategies the source lacks ("recursive")
    std::vector<FaultProxy::Fault> faults{FaultProxy::Fault::Close, FaultProxy::Fault::Reset, FaultProxy::Fault::Stall};
};

// "<name>, <layout>, <strategy>, <fault>: N trials, N exact, N errors" per line.
std::string RunCutConnectionTrials(const CutConnectionSetup& setup);

} // namespace quorelly

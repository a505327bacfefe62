#pragma once

#include "menu_source/postgresql/PgHandles.h"
#include "tests/support/TestDb.h"

#include <string>

namespace quorelly {

// A menu on the suite's server whose tables are read through a gate: every
// statement of a load first waits for an advisory lock the test holds. Stop()
// finds the backend waiting there, stops it with SIGSTOP and opens the gate,
// so the load is left with a server process that never answers, its socket
// open. The backend goes on (SIGCONT) when the object goes.
class StalledBackend {
public:
    explicit StalledBackend(int items = 3);
    ~StalledBackend();
    StalledBackend(const StalledBackend&) = delete;
    StalledBackend& operator=(const StalledBackend&) = delete;

    // The data source, with a stall time of its own (URI parameters).
    std::string Uri(const std::string& parameters) const;
    // The menu's database, for sources that reach it another way.
    const TestDb& Db() const { return db_; }
    // Waits (up to 30 s) for a load to reach the gate, stops its backend and
    // opens the gate; returns the backend's pid, 0 when none came.
    int Stop();
    // Lets the stopped backend go on.
    void Resume();
    // Whether the backend is still connected after it went on, within 10 s.
    bool StillConnected() const;

private:
    long long key_;
    TestDb db_;
    PgConn gatekeeper_;
    int stopped_ = 0;
};

} // namespace quorelly

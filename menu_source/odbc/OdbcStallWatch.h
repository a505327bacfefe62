#pragma once

// A driver that cannot time a call itself (one that takes no query timeout,
// or times it on a server that is stopped and hears nothing) would wait for
// ever. The watch shuts the connection's own sockets under a call that has
// waited the stall time: the driver's read fails, the call returns, and the
// connection is given up.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace quorelly {

// A socket the process holds, by descriptor and inode, so that a descriptor
// closed and reused for something else is never touched.
struct SocketId {
    int fd;
    ino_t inode;

    bool operator==(const SocketId&) const = default;
};

// The sockets the process holds now.
std::vector<SocketId> OpenSockets();

// The sockets of after that are not in before: those a connection opened.
std::vector<SocketId> NewSockets(const std::vector<SocketId>& before, const std::vector<SocketId>& after);

class OdbcStallWatch {
public:
    OdbcStallWatch(std::chrono::seconds limit, std::vector<SocketId> sockets);
    ~OdbcStallWatch();
    OdbcStallWatch(const OdbcStallWatch&) = delete;
    OdbcStallWatch& operator=(const OdbcStallWatch&) = delete;

    // Around every call that may wait for the server; two stores, no lock.
    void Begin(std::chrono::steady_clock::time_point now) noexcept
    {
        since_.store(now.time_since_epoch().count(), std::memory_order_relaxed);
    }
    void End() noexcept { since_.store(0, std::memory_order_relaxed); }

    // Whether the sockets were shut under a call.
    bool Tripped() const noexcept { return tripped_.load(std::memory_order_acquire); }

private:
    void Run();

    const std::chrono::steady_clock::duration limit_;
    const std::vector<SocketId> sockets_;
    std::atomic<std::chrono::steady_clock::rep> since_{0}; // 0: no call
    std::atomic<bool> tripped_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace quorelly

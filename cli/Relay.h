#pragma once

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace quorelly {

// A TCP relay on 127.0.0.1 that puts a network's distance between a client
// and a server: the bench's loads connect to it instead of the server.
//
// Every chunk read from either side is held for half the round trip, counted
// from when the relay read it, and then written to the other side: the same
// delay each way, as on a symmetric link. Chunks keep their order in each
// direction. The TCP handshake a real link would need costs one round trip:
// a chunk's half round trip starts no earlier than one round trip after the
// relay accepted the connection, as if the client's connect had returned
// then. Both sockets of a connection set TCP_NODELAY, and the threads that
// hold chunks keep their timer slack at its least and sleep to absolute
// times on the monotonic clock, ending each sleep early by how late the
// sleeps before it woke.
//
// Round trips are counted per connection as the handshake plus every turn
// of the talk from client-to-server to server-to-client: a request and its
// answer, however many chunks each takes, count one.
//
// Bounds: at most kMaxConnections at once, 4 MiB held per direction (the
// sender waits beyond), each hold at most half of kMaxRoundTrip; every loop
// ends at its socket's end, at a cut or when the relay goes.
class Relay {
public:
    // Listens on 127.0.0.1, on a port the system picks, and relays every
    // connection to host:port (resolved once, here); throws when the address
    // cannot be resolved or the relay cannot listen. A round trip of zero
    // relays at once, still counting.
    Relay(const std::string& host, const std::string& port, std::chrono::nanoseconds roundTrip);
    // Cuts every connection still open.
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    int Port() const { return port_; }
    std::chrono::nanoseconds RoundTrip() const { return roundTrip_; }

    // Over every connection so far.
    long long RoundTrips() const { return roundTrips_.load(); }
    long long Connections() const { return connections_.load(); }

    // Connections open at once; one more is refused (closed at once).
    static constexpr int kMaxConnections = 32;
    // The longest round trip the relay holds chunks for.
    static constexpr std::chrono::seconds kMaxRoundTrip{10};

    class Link; // one relayed connection

private:
    void AcceptLoop();
    void Reap(bool all);

    std::chrono::nanoseconds roundTrip_;
    std::string target_; // host:port, for messages
    std::shared_ptr<struct RelayAddress> upstream_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<long long> roundTrips_{0};
    std::atomic<long long> connections_{0};
    std::mutex linksMutex_;
    std::list<std::unique_ptr<Link>> links_;
    std::thread acceptor_;
};

} // namespace quorelly

#pragma once

// A TCP proxy on 127.0.0.1 in front of a server that breaks the server's
// answers on purpose: once it has passed on the k-th byte the server sent
// (counted over every connection since it was armed), it closes the
// connection, resets it, or stops passing anything on while holding it open.

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace quorelly {

class FaultProxy {
public:
    enum class Fault { None, Close, Reset, Stall };

    // Listens on a port the system picks and relays to 127.0.0.1:serverPort.
    explicit FaultProxy(int serverPort);
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    int Port() const { return port_; }

    // From now on, the fault strikes once the server's bytes reach
    // afterByte; Fault::None relays everything. Drops the connections of an
    // earlier trial.
    void Arm(Fault fault, long long afterByte);
    // The server's bytes passed on since Arm, and whether the fault struck.
    long long ServerBytes() const { return serverBytes_.load(); }
    bool Struck() const { return struck_.load(); }

private:
    struct Pair {
        int client = -1;
        int server = -1;
        bool stalled = false;
    };
    void Loop();
    void Accept();
    // Relays what is there from one side; false when the pair is done.
    bool Pass(Pair& pair, bool fromServer);
    static void Drop(Pair& pair, bool reset);

    int serverPort_;
    int listenFd_ = -1;
    int port_ = 0;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::mutex mutex_;
    std::vector<Pair> pairs_;
    long long generation_ = 0; // each Arm's pairs are a new generation
    Fault fault_ = Fault::None;
    long long afterByte_ = 0;
    std::atomic<long long> serverBytes_{0};
    std::atomic<bool> struck_{false};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace quorelly

#include "cli/Relay.h"

#include "menu_source/UniqueFd.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>

namespace quorelly {

// steady_clock is CLOCK_MONOTONIC, the clock the sleeps are set on.
using Clock = std::chrono::steady_clock;

struct RelayAddress {
    std::vector<std::vector<unsigned char>> addresses; // sockaddr bytes, in resolver order
    std::vector<int> families;
};

namespace {

constexpr size_t kChunkBytes = 64 * 1024;
// A side that sends faster than the other reads waits once this much is held.
constexpr size_t kMaxHeldBytes = 4 * 1024 * 1024;
constexpr int kConnectTimeoutMs = 10000;
constexpr int kAcceptPollMs = 100;
// A wake-up later than this is a stall of the machine, not the sleep's margin.
constexpr long long kMaxWakeLateNs = 500000;

// How late sleeps end on this machine: learnt by every relay of the process,
// so a new one starts from what the last one learnt.
std::atomic<long long> wakeLateNs{0};

std::string Why() { return std::strerror(errno); }

// The default slack of 50 µs would be most of a short hold.
void LeastTimerSlack() { ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

void SleepUntil(Clock::time_point due)
{
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count();
    timespec at{};
    at.tv_sec = static_cast<time_t>(since / 1000000000);
    at.tv_nsec = static_cast<long>(since % 1000000000);
    // Interrupted sleeps resume to the same absolute time.
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

void NoDelay(int fd)
{
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool SendAll(int fd, const std::vector<char>& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// A blocking socket connected within the timeout, or none.
UniqueFd ConnectTo(const RelayAddress& upstream, std::string& why)
{
    for (size_t i = 0; i < upstream.addresses.size(); ++i) {
        UniqueFd fd(::socket(upstream.families[i], SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (fd.Get() < 0) {
            why = Why();
            continue;
        }
        const auto* address = reinterpret_cast<const sockaddr*>(upstream.addresses[i].data());
        const auto length = static_cast<socklen_t>(upstream.addresses[i].size());
        if (::connect(fd.Get(), address, length) != 0) {
            if (errno != EINPROGRESS) {
                why = Why();
                continue;
            }
            pollfd wait{fd.Get(), POLLOUT, 0};
            int ready;
            while ((ready = ::poll(&wait, 1, kConnectTimeoutMs)) < 0 && errno == EINTR) {
            }
            int error = 0;
            socklen_t size = sizeof error;
            if (ready <= 0) {
                why = ready == 0 ? "timed out" : Why();
                continue;
            }
            if (::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
                why = std::strerror(error ? error : errno);
                continue;
            }
        }
        ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
        return fd;
    }
    return UniqueFd();
}

} // namespace

// One relayed connection: per direction a reader that stamps each chunk with
// its delivery time and a writer that sleeps until then.
class Relay::Link {
public:
    Link(UniqueFd client, UniqueFd server, Clock::time_point accepted, std::chrono::nanoseconds roundTrip,
         std::atomic<long long>& roundTrips)
        : client_(std::move(client)), server_(std::move(server)), roundTrips_(roundTrips)
    {
        // As if the client's connect had returned one round trip after the
        // relay took the connection: nothing leaves before that.
        const Clock::time_point open = accepted + roundTrip;
        const auto half = roundTrip / 2;
        toServer_.from = client_.Get();
        toServer_.to = server_.Get();
        toClient_.from = server_.Get();
        toClient_.to = client_.Get();
        for (Direction* direction : {&toServer_, &toClient_}) {
            direction->notBefore = open;
            direction->hold = half;
        }
        threads_[0] = std::thread([this] { Read(toServer_, false); });
        threads_[1] = std::thread([this] { Write(toServer_); });
        threads_[2] = std::thread([this] { Read(toClient_, true); });
        threads_[3] = std::thread([this] { Write(toClient_); });
    }

    ~Link()
    {
        Cut();
        for (std::thread& thread : threads_)
            thread.join();
    }

    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    bool Done() const { return finished_.load() == 4; }

    // Ends both directions at once, dropping what is held.
    void Cut()
    {
        for (Direction* direction : {&toServer_, &toClient_}) {
            const std::lock_guard lock(direction->mutex);
            direction->cut = true;
            direction->changed.notify_all();
        }
        ::shutdown(client_.Get(), SHUT_RDWR);
        ::shutdown(server_.Get(), SHUT_RDWR);
    }

private:
    struct Chunk {
        Clock::time_point due;
        std::vector<char> bytes;
        bool end = false; // the sending side finished: pass its end on
    };

    struct Direction {
        int from = -1;
        int to = -1;
        Clock::time_point notBefore;
        std::chrono::nanoseconds hold{};
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<Chunk> chunks;
        size_t heldBytes = 0;
        bool cut = false;
        // The receiving side is gone: what its sender still sends is read
        // and dropped, so that the sockets close without unread bytes, which
        // would reset them and lose what the other direction still holds.
        bool discard = false;
        bool writing = false; // a chunk is being sent: the next must wait its turn
    };

    enum Talk { None, ToServer, ToClient };

    // With the direction's lock held.
    static void Discard(Direction& direction)
    {
        direction.discard = true;
        direction.chunks.clear();
        direction.heldBytes = 0;
        direction.changed.notify_all();
    }

    // Ends at the sending side's end, an error or a cut.
    void Read(Direction& direction, bool toClient)
    {
        for (;;) {
            std::vector<char> bytes(kChunkBytes);
            ssize_t n;
            while ((n = ::recv(direction.from, bytes.data(), bytes.size(), 0)) < 0 && errno == EINTR) {
            }
            const Clock::time_point due = std::max(Clock::now(), direction.notBefore) + direction.hold;
            if (n > 0) {
                // A turn of the talk towards the client closes a round trip.
                if (!toClient)
                    talk_.store(ToServer);
                else if (talk_.exchange(ToClient) == ToServer)
                    ++roundTrips_;
            }
            std::unique_lock lock(direction.mutex);
            if (n > 0 && direction.discard)
                continue;
            if (n <= 0 || direction.cut) {
                direction.chunks.push_back({due, {}, true});
                direction.changed.notify_all();
                break;
            }
            bytes.resize(static_cast<size_t>(n));
            // Nothing to hold and nothing ahead of it: sent from here, which
            // spares the hand-over to the writer that would otherwise be
            // the relay's whole cost at a round trip of zero.
            if (direction.chunks.empty() && !direction.writing && due <= Clock::now()) {
                direction.writing = true;
                lock.unlock();
                const bool sent = SendAll(direction.to, bytes);
                lock.lock();
                direction.writing = false;
                if (!sent)
                    Discard(direction);
                continue;
            }
            direction.heldBytes += bytes.size();
            direction.chunks.push_back({due, std::move(bytes), false});
            direction.changed.notify_all();
            direction.changed.wait(
                lock, [&] { return direction.heldBytes < kMaxHeldBytes || direction.cut || direction.discard; });
        }
        ++finished_;
    }

    // Ends after passing on the end, at a failed write or at a cut.
    void Write(Direction& direction)
    {
        LeastTimerSlack();
        for (;;) {
            Chunk chunk;
            {
                std::unique_lock lock(direction.mutex);
                direction.changed.wait(lock, [&] { return !direction.chunks.empty() || direction.cut; });
                if (direction.cut)
                    break;
                chunk = std::move(direction.chunks.front());
                direction.chunks.pop_front();
                direction.heldBytes -= chunk.bytes.size();
                direction.writing = true;
                direction.changed.notify_all();
            }
            // Woken late by the kernel's usual margin, learnt from the
            // sleeps so far, a chunk would pay it twice per round trip.
            const auto early = std::chrono::nanoseconds(std::min<long long>(wakeLateNs.load(), direction.hold.count()));
            const Clock::time_point target = chunk.due - early;
            if (target > Clock::now()) {
                SleepUntil(target);
                const long long late = std::chrono::nanoseconds(Clock::now() - target).count();
                const long long learnt = wakeLateNs.load();
                wakeLateNs.store(learnt + (std::min(late, kMaxWakeLateNs) - learnt) / 8);
            }
            if (chunk.end) {
                ::shutdown(direction.to, SHUT_WR);
                break;
            }
            const bool sent = SendAll(direction.to, chunk.bytes);
            const std::lock_guard lock(direction.mutex);
            direction.writing = false;
            if (!sent) {
                Discard(direction);
                break;
            }
        }
        ++finished_;
    }

    UniqueFd client_;
    UniqueFd server_;
    std::atomic<long long>& roundTrips_;
    std::atomic<int> talk_{ToClient}; // the handshake's answer came last
    Direction toServer_;
    Direction toClient_;
    std::atomic<int> finished_{0};
    std::array<std::thread, 4> threads_;
};

Relay::Relay(const std::string& host, const std::string& port, std::chrono::nanoseconds roundTrip)
    : roundTrip_(roundTrip), target_(host + ":" + port), upstream_(std::make_shared<RelayAddress>())
{
    if (roundTrip < std::chrono::nanoseconds::zero() || roundTrip > kMaxRoundTrip)
        throw std::runtime_error("The relay's round trip must lie from 0 to "
                                 + std::to_string(kMaxRoundTrip.count()) + " s");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int error = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); error != 0)
        throw std::runtime_error("Cannot find the server " + target_ + " for the relay: " + ::gai_strerror(error));
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(entry->ai_addr);
        upstream_->addresses.emplace_back(bytes, bytes + entry->ai_addrlen);
        upstream_->families.push_back(entry->ai_family);
    }
    ::freeaddrinfo(found);

    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener.Get() < 0 || ::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), length) != 0
        || ::listen(listener.Get(), kMaxConnections) != 0
        || ::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("Cannot start the relay on 127.0.0.1: " + Why());
    port_ = ntohs(address.sin_port);
    listenFd_ = listener.Get();
    acceptor_ = std::thread([this, fd = std::move(listener)]() mutable {
        AcceptLoop();
        fd.Reset();
    });
}

Relay::~Relay()
{
    stopping_ = true;
    acceptor_.join();
    Reap(true);
}

void Relay::AcceptLoop()
{
    // Ends with the relay: it looks at the flag at least every kAcceptPollMs.
    while (!stopping_) {
        pollfd wait{listenFd_, POLLIN, 0};
        const int ready = ::poll(&wait, 1, kAcceptPollMs);
        Reap(false);
        if (ready <= 0 || stopping_)
            continue;
        UniqueFd client(::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC));
        if (client.Get() < 0)
            continue;
        const Clock::time_point accepted = Clock::now();
        {
            const std::lock_guard lock(linksMutex_);
            if (links_.size() >= static_cast<size_t>(kMaxConnections)) {
                std::fprintf(stderr, "quorelly-cli: the relay refused a connection: %d are open\n", kMaxConnections);
                continue;
            }
        }
        std::string why;
        UniqueFd server = ConnectTo(*upstream_, why);
        if (server.Get() < 0) {
            std::fprintf(stderr, "quorelly-cli: the relay cannot reach %s: %s\n", target_.c_str(), why.c_str());
            continue;
        }
        NoDelay(client.Get());
        NoDelay(server.Get());
        ++connections_;
        ++roundTrips_; // the handshake
        auto link = std::make_unique<Link>(std::move(client), std::move(server), accepted, roundTrip_, roundTrips_);
        const std::lock_guard lock(linksMutex_);
        links_.push_back(std::move(link));
    }
}

void Relay::Reap(bool all)
{
    std::list<std::unique_ptr<Link>> ended;
    {
        const std::lock_guard lock(linksMutex_);
        for (auto link = links_.begin(); link != links_.end();) {
            const auto next = std::next(link);
            if (all || (*link)->Done())
                ended.splice(ended.end(), links_, link);
            link = next;
        }
    }
    // Joined outside the lock; a cut link ends within half a round trip.
    ended.clear();
}

} // namespace quorelly

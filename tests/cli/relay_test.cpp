// The bench's delaying relay between two sockets of the test's own: bytes
// pass exactly and in order both ways, ends pass on, and the added round
// trip is what was asked for.
#include "cli/Relay.h"

#include "menu_source/UniqueFd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <random>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace quorelly {

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<char>;

// A socket that gives up after 20 s, so a relay that loses an end fails the
// test instead of hanging it.
void Patience(int fd)
{
    const timeval limit{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

// The far end the relay connects to.
class Server {
public:
    Server() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(fd_.Get(), reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(::listen(fd_.Get(), 8), 0);
        EXPECT_EQ(::getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
        port_ = ntohs(address.sin_port);
    }
    std::string Port() const { return std::to_string(port_); }
    UniqueFd Accept() const
    {
        UniqueFd fd(::accept(fd_.Get(), nullptr, nullptr));
        Patience(fd.Get());
        return fd;
    }

private:
    UniqueFd fd_;
    int port_ = 0;
};

UniqueFd Connect(int port)
{
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = Loopback(port);
    EXPECT_EQ(::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    Patience(fd.Get());
    return fd;
}

Bytes RandomBytes(std::mt19937& random, size_t size)
{
    Bytes bytes(size);
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

// Sends in pieces of random size; false when the other side went away.
bool SendInPieces(int fd, const Bytes& bytes, unsigned seed, size_t largest)
{
    std::mt19937 random(seed);
    size_t sent = 0;
    while (sent < bytes.size()) {
        const size_t piece = std::min(bytes.size() - sent, size_t{1} + random() % largest);
        const ssize_t n = ::send(fd, bytes.data() + sent, piece, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Everything up to the end, in pieces of random size.
Bytes ReceiveAll(int fd, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes received;
    char buffer[70000];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, 1 + random() % sizeof buffer, 0);
        if (n <= 0) {
            EXPECT_EQ(n, 0) << "not a clean end: " << std::strerror(errno);
            return received;
        }
        received.insert(received.end(), buffer, buffer + n);
    }
}

struct Traffic {
    const char* name;
    std::chrono::microseconds roundTrip;
    size_t toServer;
    size_t toClient;
    size_t largestPiece;
};

class RelayTraffic : public testing::TestWithParam<Traffic> {};

// Both sides send at once, then end their sending; each must read exactly
// what the other sent, then the end.
TEST_P(RelayTraffic, PassesBytesExactlyAndInOrderBothWays)
{
    const Traffic& traffic = GetParam();
    const Server server;
    Relay relay("127.0.0.1", server.Port(), traffic.roundTrip);
    const UniqueFd client = Connect(relay.Port());
    const UniqueFd far = server.Accept();

    std::mt19937 random(42);
    const Bytes up = RandomBytes(random, traffic.toServer);
    const Bytes down = RandomBytes(random, traffic.toClient);
    auto clientSends = std::async(std::launch::async, [&] {
        const bool sent = SendInPieces(client.Get(), up, 1, traffic.largestPiece);
        ::shutdown(client.Get(), SHUT_WR);
        return sent;
    });
    auto serverSends = std::async(std::launch::async, [&] {
        const bool sent = SendInPieces(far.Get(), down, 2, traffic.largestPiece);
        ::shutdown(far.Get(), SHUT_WR);
        return sent;
    });
    auto serverGets = std::async(std::launch::async, [&] { return ReceiveAll(far.Get(), 3); });
    const Bytes clientGot = ReceiveAll(client.Get(), 4);
    EXPECT_TRUE(clientSends.get());
    EXPECT_TRUE(serverSends.get());
    const Bytes serverGot = serverGets.get();
    EXPECT_EQ(serverGot.size(), up.size());
    EXPECT_TRUE(serverGot == up) << "bytes to the server differ";
    EXPECT_EQ(clientGot.size(), down.size());
    EXPECT_TRUE(clientGot == down) << "bytes to the client differ";
    EXPECT_EQ(relay.Connections(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Relay, RelayTraffic,
    testing::Values(Traffic{"AtOnceManySmallPieces", 0us, 300000, 200000, 64},
                    Traffic{"AtOnceLargePieces", 0us, 3000000, 5000000, 200000},
                    Traffic{"Delayed", 2000us, 2000000, 1500000, 20000},
                    Traffic{"DelayedOneWayOnly", 1000us, 0, 700000, 3000}),
    [](const testing::TestParamInfo<Traffic>& param) { return std::string(param.param.name); });

// The server reads a little, answers and closes while the client is still
// sending: the client gets the whole answer and then the end, and its
// sending ends instead of hanging.
TEST(Relay, PassesOnAnEndMidStream)
{
    const Server server;
    Relay relay("127.0.0.1", server.Port(), 500us);
    const UniqueFd client = Connect(relay.Port());
    UniqueFd far = server.Accept();

    std::mt19937 random(7);
    const Bytes up = RandomBytes(random, 32 * 1024 * 1024);
    const Bytes answer = RandomBytes(random, 300000);
    auto clientSends = std::async(std::launch::async, [&] {
        SendInPieces(client.Get(), up, 5, 100000);
        ::shutdown(client.Get(), SHUT_WR);
    });
    {
        char first[1000];
        size_t got = 0;
        while (got < sizeof first) {
            const ssize_t n = ::recv(far.Get(), first + got, sizeof first - got, 0);
            ASSERT_GT(n, 0);
            got += static_cast<size_t>(n);
        }
        EXPECT_EQ(std::memcmp(first, up.data(), sizeof first), 0);
        ASSERT_TRUE(SendInPieces(far.Get(), answer, 6, 5000));
        // A close with bytes unread resets the connection, and the kernel
        // drops what it has not sent yet: the answer goes out first.
        ::shutdown(far.Get(), SHUT_WR);
        std::this_thread::sleep_for(300ms);
        far.Reset();
    }
    const Bytes clientGot = ReceiveAll(client.Get(), 8);
    EXPECT_TRUE(clientGot == answer) << "got " << clientGot.size() << " of " << answer.size() << " bytes";
    clientSends.get();
}

// One byte there and back, many times: the relay adds the round trip asked
// for (never less; on a busy machine a late wake-up may add more, but not
// a second round trip) and counts one round trip per
// exchange and one for the handshake, whose round trip the first exchange
// pays for.
TEST(Relay, AddsTheRoundTripAskedForAndCountsRoundTrips)
{
    // Long beside the milliseconds a busy machine may wake a thread late
    // (the median came out 5.9 ms over a 10 ms round trip on a machine
    // running two suites and a build), short beside the second round trip
    // the bound below rules out.
    constexpr auto kRoundTrip = 40ms;
    constexpr int kExchanges = 40;
    const Server server;

    // The first exchange is timed from firstStart, the others each from its own.
    const auto exchanges = [&](const UniqueFd& client, const UniqueFd& far,
                               std::chrono::steady_clock::time_point firstStart, int count) {
        std::vector<double> microseconds;
        for (int i = 0; i < count; ++i) {
            char byte = static_cast<char>(i);
            const auto start = i == 0 ? firstStart : std::chrono::steady_clock::now();
            EXPECT_EQ(::send(client.Get(), &byte, 1, 0), 1);
            EXPECT_EQ(::recv(far.Get(), &byte, 1, 0), 1);
            EXPECT_EQ(::send(far.Get(), &byte, 1, 0), 1);
            EXPECT_EQ(::recv(client.Get(), &byte, 1, 0), 1);
            EXPECT_EQ(byte, static_cast<char>(i));
            microseconds.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
        return microseconds;
    };
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };

    double direct = 0;
    {
        const UniqueFd client = Connect(std::stoi(server.Port()));
        const UniqueFd far = server.Accept();
        direct = median(exchanges(client, far, std::chrono::steady_clock::now(), kExchanges));
    }
    Relay relay("127.0.0.1", server.Port(), kRoundTrip);
    const UniqueFd client = Connect(relay.Port());
    const UniqueFd far = server.Accept();
    const std::vector<double> relayed = exchanges(client, far, std::chrono::steady_clock::now(), kExchanges);
    const double asked = std::chrono::duration<double, std::micro>(kRoundTrip).count();
    const double added = median({relayed.begin() + 1, relayed.end()}) - direct;
    EXPECT_GE(added, 0.9 * asked);
    EXPECT_LT(added, 1.5 * asked);
    EXPECT_EQ(relay.RoundTrips(), kExchanges + 1);

    // The handshake, timed from before the connect: two round trips to the
    // first answer, however late this thread gets to its first send. The
    // round trip is long beside a new connection's start in the relay
    // (about a millisecond) and beside what its sleeps may end early by.
    constexpr auto kLongRoundTrip = 10ms;
    const Relay slow("127.0.0.1", server.Port(), kLongRoundTrip);
    const auto connecting = std::chrono::steady_clock::now();
    const UniqueFd slowClient = Connect(slow.Port());
    const UniqueFd slowFar = server.Accept();
    const double first = exchanges(slowClient, slowFar, connecting, 1).front();
    const double askedLong = std::chrono::duration<double, std::micro>(kLongRoundTrip).count();
    EXPECT_GE(first, 1.5 * askedLong) << "the handshake's round trip was not paid";
}

TEST(Relay, RefusesAnAddressItCannotFindOrAnOverlongRoundTrip)
{
    EXPECT_THROW(Relay("no-such-host.invalid", "5432", 0us), std::runtime_error);
    EXPECT_THROW(Relay("127.0.0.1", "5432", 11s), std::runtime_error);
}

} // namespace

} // namespace quorelly

/*
 * Relays TCP connections from loopback clients to a server on one poll thread and breaks the
 * server's answers at the armed byte. The constructor sets up the listener and a wake pipe, then
 * starts the thread; Arm, called from another thread, swaps in new fault settings and wakes it.
 * The loop accepts clients, moves bytes both ways through Pass and erases the pairs that were
 * dropped. Pairs and fault settings are guarded by the mutex, while the byte count and the struck
 * flag are atomics so a test can read them without it.
 */
#include "tests/support/FaultProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace quorelly {

namespace {

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE
        // would end the test process.
        const ssize_t wrote = ::send(fd, data, size, MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        data += wrote;
        size -= static_cast<size_t>(wrote);
    }
    return true;
}

} // namespace

FaultProxy::FaultProxy(int serverPort) : serverPort_(serverPort)
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    int pipeFds[2];
    // getsockname replaces port 0 with the one the system picked. The pipe comes last, so a
    // failure leaves at most the listener to close.
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(listenFd_, 16) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0
        || ::pipe2(pipeFds, O_CLOEXEC) != 0) {
        if (listenFd_ >= 0)
            ::close(listenFd_);
        throw std::runtime_error("the fault proxy cannot listen");
    }
    port_ = ntohs(address.sin_port);
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    thread_ = std::thread([this] { Loop(); });
}

FaultProxy::~FaultProxy()
{
    // Set before the wake byte, so the loop sees it when poll returns. The sockets are closed
    // after the join, when the thread no longer polls them.
    stopping_ = true;
    const char wake = 0;
    (void)!::write(wakeWrite_, &wake, 1);
    thread_.join();
    for (Pair& pair : pairs_)
        Drop(pair, false);
    ::close(listenFd_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

void FaultProxy::Arm(Fault fault, long long afterByte)
{
    {
        const std::lock_guard lock(mutex_);
        for (Pair& pair : pairs_)
            Drop(pair, false);
        pairs_.clear();
        // Tells Loop that its poll results are out of date: the system may hand the closed
        // descriptor numbers to new sockets.
        ++generation_;
        fault_ = fault;
        afterByte_ = afterByte;
        serverBytes_ = 0;
        struck_ = false;
    }
    const char wake = 0;
    (void)!::write(wakeWrite_, &wake, 1);
}

// Sets both descriptors to -1, so a second Drop closes nothing and Loop knows which pairs to
// erase.
void FaultProxy::Drop(Pair& pair, bool reset)
{
    if (reset) {
        // An RST instead of a FIN.
        const linger now{1, 0};
        ::setsockopt(pair.client, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        ::setsockopt(pair.server, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    if (pair.client >= 0)
        ::close(pair.client);
    if (pair.server >= 0)
        ::close(pair.server);
    pair.client = pair.server = -1;
}

void FaultProxy::Accept()
{
    const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
        return;
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(serverPort_);
    // The mutex is not held while connecting, so a slow connect does not hold up Arm.
    if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(client);
        if (server >= 0)
            ::close(server);
        return;
    }
    const int on = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const std::lock_guard lock(mutex_);
    // Once a stall has struck, later connections start stalled too, so a reconnecting client gets
    // nothing through until the next Arm.
    pairs_.push_back({client, server, struck_ && fault_ == Fault::Stall});
}

bool FaultProxy::Pass(Pair& pair, bool fromServer)
{
    char buffer[16384];
    size_t want = sizeof buffer;
    const bool armed = fromServer && fault_ != Fault::None && !struck_;
    // Never reads past the strike byte: with afterByte_ 20000 the first read takes at most 16384
    // bytes and, if it was full, the next at most 3616.
    if (armed)
        want = static_cast<size_t>(std::clamp<long long>(afterByte_ - serverBytes_, 0, sizeof buffer));
    ssize_t got = 0;
    // Nothing is left to pass when afterByte_ is 0: the fault then strikes as soon as the server's
    // socket is ready, with no byte relayed.
    if (want > 0) {
        got = ::recv(fromServer ? pair.server : pair.client, buffer, want, 0);
        if (got < 0 && errno == EINTR)
            return true;
        if (got <= 0)
            return false;
        if (!WriteAll(fromServer ? pair.client : pair.server, buffer, static_cast<size_t>(got)))
            return false;
        if (fromServer)
            serverBytes_ += got;
    }
    if (armed && serverBytes_ >= afterByte_) {
        struck_ = true;
        if (fault_ == Fault::Stall) {
            pair.stalled = true;
            return true;
        }
        Drop(pair, fault_ == Fault::Reset);
        return false;
    }
    return true;
}

void FaultProxy::Loop()
{
    while (!stopping_) {
        // Slot 0 is the wake pipe, slot 1 the listener; pair i has its client at 2 + 2i and its
        // server at 3 + 2i.
        std::vector<pollfd> fds{{wakeRead_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
        long long generation = 0;
        {
            const std::lock_guard lock(mutex_);
            generation = generation_;
            for (const Pair& pair : pairs_) {
                // A stalled pair is held open, unread: nothing more passes.
                const short events = pair.stalled ? 0 : POLLIN;
                fds.push_back({pair.client, events, 0});
                fds.push_back({pair.server, events, 0});
            }
        }
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            return;
        if (fds[0].revents & POLLIN) {
            char drain[64];
            (void)!::read(wakeRead_, drain, sizeof drain);
            continue; // the pairs may have changed
        }
        // Called before the lock below, since Accept locks the same non-recursive mutex itself.
        if (fds[1].revents & POLLIN)
            Accept();
        const std::lock_guard lock(mutex_);
        // Armed again meanwhile: those sockets are gone.
        if (generation != generation_)
            continue;
        // A pair accepted in this round has no poll slots yet: with one pair polled there are 4
        // slots, and the second pair would need slot 5, so it waits for the next round.
        for (size_t i = 0; i < pairs_.size() && 2 + 2 * i + 1 < fds.size(); ++i) {
            Pair& pair = pairs_[i];
            bool open = true;
            // The server's answer first: the fault counts its bytes.
            if (fds[2 + 2 * i + 1].revents & (POLLIN | POLLHUP | POLLERR))
                open = Pass(pair, true);
            // Tested again because the Pass above may just have stalled this pair.
            if (open && !pair.stalled && (fds[2 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR)))
                open = Pass(pair, false);
            if (!open)
                Drop(pair, false);
        }
        pairs_.erase(std::remove_if(pairs_.begin(), pairs_.end(), [](const Pair& p) { return p.client < 0; }),
                     pairs_.end());
    }
}

} // namespace quorelly

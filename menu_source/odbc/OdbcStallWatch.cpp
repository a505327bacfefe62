/*
 * Finds the sockets a connection opened and shuts them down from a thread of its own once a call
 * has waited the limit. Comparing OpenSockets() from before and after connecting gives the list to
 * watch. Begin() and End() mark a call in since_, which the thread polls; the mutex guards only
 * stopping_.
 */
#include "menu_source/odbc/OdbcStallWatch.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace quorelly {

std::vector<SocketId> OpenSockets()
{
    std::vector<SocketId> sockets;
    DIR* const dir = ::opendir("/proc/self/fd");
    if (!dir)
        return sockets;
    // The listing includes the descriptor that reads it, which is gone after closedir().
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // "." and ".." hold no digits, so strtol leaves end at the name's start.
        if (end == entry->d_name || *end != '\0' || fd == own)
            continue;
        struct stat st {};
        if (::fstat(static_cast<int>(fd), &st) == 0 && S_ISSOCK(st.st_mode))
            sockets.push_back({static_cast<int>(fd), st.st_ino});
    }
    ::closedir(dir);
    return sockets;
}

std::vector<SocketId> NewSockets(const std::vector<SocketId>& before, const std::vector<SocketId>& after)
{
    std::vector<SocketId> added;
    for (const SocketId& socket : after)
        if (std::find(before.begin(), before.end(), socket) == before.end())
            added.push_back(socket);
    return added;
}

// thread_ is declared last, so Run() starts with every other member initialised.
OdbcStallWatch::OdbcStallWatch(std::chrono::seconds limit, std::vector<SocketId> sockets)
    : limit_(limit), sockets_(std::move(sockets)), thread_([this] { Run(); })
{
}

OdbcStallWatch::~OdbcStallWatch()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void OdbcStallWatch::Run()
{
    // A look every eighth of the stall time: a stall is seen within 1.125
    // times it, and an idle connection costs a wake-up now and then.
    const auto period = std::clamp<std::chrono::steady_clock::duration>(limit_ / 8, std::chrono::milliseconds(50),
                                                                         std::chrono::seconds(1));
    // A limit of 60 s divides to 7.5 s and is cut to 1 s; 2 s gives 250 ms.
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, period, [this] { return stopping_; })) {
        const auto since = since_.load(std::memory_order_relaxed);
        if (since == 0)
            continue;
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        if (now - since < limit_.count())
            continue;
        // Set before the shutdown, so that a call failing because of it already finds Tripped()
        // true.
        tripped_.store(true, std::memory_order_release);
        // Only a descriptor that is still the connection's socket.
        for (const SocketId& socket : sockets_) {
            struct stat st {};
            if (::fstat(socket.fd, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == socket.inode)
                ::shutdown(socket.fd, SHUT_RDWR);
        }
        return;
    }
}

} // namespace quorelly

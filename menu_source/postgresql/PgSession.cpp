#include "menu_source/postgresql/PgSession.h"

#include "menu_source/postgresql/PgConnInfo.h"
#include "menu_source/postgresql/PgErrors.h"
#include "menu_source/postgresql/PgQuery.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <poll.h>

namespace quorelly {

PgSession::PgSession(PgConn conn, int stallSeconds, std::string description)
    : conn_(std::move(conn)), stallSeconds_(stallSeconds), description_(std::move(description))
{
    ReadClientEncoding();
}

void PgSession::ReadClientEncoding()
{
    const char* encoding = conn_ ? PQparameterStatus(conn_.get(), "client_encoding") : nullptr;
    text_ = std::make_unique<PgClientText>(encoding ? encoding : "");
}

void PgSession::Close()
{
    // A query still streaming finds the handle gone when it reads on.
    streaming_ = nullptr;
    conn_.reset();
}

void PgSession::Reopen(PgConn conn)
{
    streaming_ = nullptr;
    conn_ = std::move(conn);
    ReadClientEncoding();
}

SourceError PgSession::Error(const PGresult* result) const
{
    const PGconn* conn = conn_.get();
    std::string why = PgErrorText(result, conn);
    if (!conn || PQstatus(conn) != CONNECTION_BAD)
        return {PgErrorKind(result), why};
    // "server closed the connection unexpectedly", without the guesses and
    // socket talk the library adds after it.
    if (const size_t end = why.find(". "); end != std::string::npos)
        why.resize(end);
    return LostConnection(description_, why);
}

void PgSession::Stalled()
{
    // The statement may yet run on the server once it wakes: ask it to stop
    // (the cancel goes to the server's main process, which still answers),
    // and close the connection, whose state nobody knows any more.
    if (PGcancel* cancel = PQgetCancel(conn_.get())) {
        // From a thread of its own: a network that stopped passing anything
        // on holds the cancel's connection as well, and the library's cancel
        // waits for the server without end. The load waits for it for the
        // stall time at most, then leaves it to finish or not.
        auto sent = std::make_shared<std::promise<void>>();
        std::future<void> done = sent->get_future();
        std::thread([cancel, sent] {
            char ignored[256];
            PQcancel(cancel, ignored, sizeof ignored);
            PQfreeCancel(cancel);
            sent->set_value();
        }).detach();
        done.wait_for(std::chrono::seconds(std::max(stallSeconds_, 1)));
    }
    Close();
    throw ServerStalled(stallSeconds_, description_);
}

PgResult PgSession::GetResult()
{
    PGconn* conn = Handle();
    using Clock = std::chrono::steady_clock;
    // The watch starts again whenever anything arrives: a statement that
    // streams slowly is not stalled.
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(stallSeconds_);
    while (PQisBusy(conn)) {
        const int fd = PQsocket(conn);
        if (fd < 0)
            break; // PQgetResult reports the lost connection
        int wait = -1;
        if (stallSeconds_ > 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                Stalled();
            wait = static_cast<int>(left);
        }
        pollfd watched{fd, POLLIN, 0};
        const int ready = ::poll(&watched, 1, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            throw std::runtime_error(std::string("Cannot wait for the server: ") + std::strerror(errno));
        if (ready == 0)
            continue; // the deadline check above ends it
        if (!PQconsumeInput(conn))
            break;
        deadline = Clock::now() + std::chrono::seconds(stallSeconds_);
    }
    return PgResult(PQgetResult(conn));
}

PgResult PgSession::Run(const char* sql)
{
    PGconn* conn = Handle();
    // A COPY that failed midway leaves the connection nonblocking.
    if (PQisnonblocking(conn))
        PQsetnonblocking(conn, 0);
    if (!PQsendQuery(conn, sql))
        return PgResult(PQmakeEmptyPGresult(conn, PGRES_FATAL_ERROR));
    // As PQexec: the last result, but the first error wins.
    PgResult last;
    while (PgResult result = GetResult()) {
        const ExecStatusType status = PQresultStatus(result.get());
        if (last && PQresultStatus(last.get()) == PGRES_FATAL_ERROR)
            continue;
        last = std::move(result);
        if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH)
            break;
    }
    return last;
}

bool PgSession::PutCopyData(std::string_view data)
{
    PGconn* conn = Handle();
    if (!PQisnonblocking(conn) && PQsetnonblocking(conn, 1) != 0)
        return false;
    // Nonblocking libpq queues every piece in memory when the server reads
    // slower than we write: each piece goes out before the next is made.
    return Queue([&] { return PQputCopyData(conn, data.data(), static_cast<int>(data.size())); }) && SendQueued();
}

bool PgSession::PutCopyEnd()
{
    PGconn* conn = Handle();
    return Queue([&] { return PQputCopyEnd(conn, nullptr); }) && SendQueued() && PQsetnonblocking(conn, 0) == 0;
}

template <typename Put>
bool PgSession::Queue(Put put)
{
    for (;;) {
        const int queued = put();
        if (queued != 0)
            return queued == 1;
        if (!WaitToSend())
            return false;
    }
}

bool PgSession::SendQueued()
{
    PGconn* conn = Handle();
    for (;;) {
        const int left = PQflush(conn);
        if (left <= 0)
            return left == 0;
        if (!WaitToSend())
            return false;
    }
}

bool PgSession::WaitToSend()
{
    PGconn* conn = Handle();
    const int fd = PQsocket(conn);
    if (fd < 0)
        return false;
    // What the server says meanwhile (a notice, an error) is read, so that
    // it never waits on us while we wait on it.
    pollfd watched{fd, POLLOUT | POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&watched, 1, stallSeconds_ > 0 ? stallSeconds_ * 1000 : -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            throw std::runtime_error(std::string("Cannot wait for the server: ") + std::strerror(errno));
        if (ready == 0)
            Stalled();
        break;
    }
    if ((watched.revents & POLLIN) && !PQconsumeInput(conn))
        return false;
    return PQflush(conn) >= 0;
}

void PgSession::Claim(PgQuery* streaming)
{
    if (streaming_ && streaming_ != streaming)
        streaming_->TakeRest(); // releases it
    streaming_ = streaming;
}

void PgSession::Exec(const char* sql)
{
    PGconn* conn = Handle();
    Claim(nullptr);
    const PgResult result = Run(sql);
    if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK)
        throw SourceError(PgErrorKind(result.get()), PgErrorText(result.get(), conn));
}

void PgSession::ExecQuietly(const char* sql) noexcept
{
    if (!conn_)
        return;
    try {
        Claim(nullptr);
    } catch (const std::exception&) {
        // The stream's error belongs to its load, which has ended.
    }
    try {
        const PgResult ignored = Run(sql);
    } catch (const std::exception&) {
        // A stall has closed the connection: the next load opens a new one.
    }
}

} // namespace quorelly

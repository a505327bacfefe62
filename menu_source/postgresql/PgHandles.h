/*
 * Ties libpq connections and results to unique_ptr, so PQfinish or PQclear runs when the owner
 * goes, exceptions included.
 */
#pragma once

#include <libpq-fe.h>

#include <memory>

namespace quorelly {

struct PgConnCloser {
    void operator()(PGconn* conn) const { PQfinish(conn); }
};
struct PgResultClearer {
    void operator()(PGresult* result) const { PQclear(result); }
};
using PgConn = std::unique_ptr<PGconn, PgConnCloser>;
using PgResult = std::unique_ptr<PGresult, PgResultClearer>;

} // namespace quorelly

/*
 * Ties the client library's connection and result pointers to unique_ptr, so each is closed or
 * freed with its owner.
 */
#pragma once

#include <mysql.h>

#include <memory>

namespace quorelly {

struct MariaCloser {
    void operator()(MYSQL* conn) const { mysql_close(conn); }
};
struct MariaResultFreer {
    void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};
using MariaConn = std::unique_ptr<MYSQL, MariaCloser>;
using MariaResult = std::unique_ptr<MYSQL_RES, MariaResultFreer>;

} // namespace quorelly

#pragma once

#include "menu_source/mariadb/MariaHandles.h"

#include <optional>
#include <string>
#include <string_view>

namespace quorelly {

// A data source names a MariaDB or MySQL server when it is a URI of the
// mariadb: or mysql: scheme (in any case).
inline constexpr std::string_view kMariaSchemes[] = {"mariadb://", "mysql://"};
bool IsMariaUri(std::string_view dataSource);

// The settings of a server URI:
//   mariadb://[user[:password]@][host][:port][/database][?name=value&...]
// with the parameters socket, ssl-mode (DISABLED, PREFERRED, REQUIRED,
// VERIFY_CA, VERIFY_IDENTITY), ssl-ca, ssl-cert, ssl-key, connect-timeout
// and stall_timeout (or stall-timeout, StallTimeout). Parts percent-decoded.
// What the URI leaves out comes from the [client] group of the option files
// (~/.my.cnf) when connecting; a password from there too, else from
// MYSQL_PWD.
class MariaConnInfo {
public:
    // Throws when the URI cannot be read; the message never holds the URI's
    // text, which may hold a password.
    explicit MariaConnInfo(std::string_view uri);

    // The settings as keyword=value pairs, without the password.
    std::string Describe() const;

    // Connects with utf8mb4 as the connection's character set; throws
    // "Cannot open database '<Describe()>': <why>".
    MariaConn Connect() const;

    // How long a statement may receive nothing from the server (or send
    // nothing to it) before it gives up: the URI's stall_timeout, in seconds
    // (0: wait for ever). The connection's read and write timeouts.
    static constexpr unsigned kDefaultStallSeconds = 60;
    int StallSeconds() const { return static_cast<int>(stallSeconds_); }
    // Asks the server, on a connection of its own, to stop the statement of
    // the connection with that id. Gives up quietly, and soon, when the
    // server does not answer that either.
    void KillQuery(unsigned long threadId) const noexcept;

    const std::string& Database() const { return database_; }
    // Where the connection goes, as the URI says it; empty or 0 when left out.
    const std::string& Host() const { return host_; }
    unsigned Port() const { return port_; }
    const std::string& Socket() const { return socket_; }
    // The same server, another database (empty: none).
    MariaConnInfo WithDatabase(std::string database) const;

private:
    std::string user_;
    std::optional<std::string> password_;
    std::string host_;
    unsigned port_ = 0;
    std::string database_;
    std::string socket_;
    std::string sslMode_; // upper case; empty when not given
    std::string sslCa_;
    std::string sslCert_;
    std::string sslKey_;
    unsigned connectTimeout_ = 10;
    unsigned stallSeconds_ = kDefaultStallSeconds;
};

} // namespace quorelly

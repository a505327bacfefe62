#include "cli/RelayRoute.h"

#include "menu_source/mariadb/MariaConnInfo.h"
#include "menu_source/odbc/OdbcConnString.h"
#include "menu_source/postgresql/PgConnInfo.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace quorelly {

namespace {

// The URI's setting, else the environment's, as libpq would take it.
std::string SettingOf(const PgConnInfo& info, const char* keyword, const char* variable)
{
    if (const std::string* value = info.Find(keyword))
        return *value;
    const char* environment = std::getenv(variable);
    return environment ? environment : "";
}

ServerAddress PgServerAddress(const std::string& uri)
{
    const PgConnInfo info(uri);
    const std::string host = SettingOf(info, "host", "PGHOST");
    const std::string hostaddr = SettingOf(info, "hostaddr", "PGHOSTADDR");
    std::string port = SettingOf(info, "port", "PGPORT");
    if (port.empty())
        port = "5432";
    const std::string where = std::string("'").append(info.Describe()).append("'");
    for (const std::string* value : {&host, &hostaddr, static_cast<const std::string*>(&port)})
        if (value->find(',') != std::string::npos)
            throw std::runtime_error("--rtt relays to one server; " + where + " names several");
    if (!hostaddr.empty())
        return {hostaddr, port};
    // Without a host, or with a folder or an abstract name, libpq takes a
    // Unix socket: a relay on a TCP port would let any local user in as
    // this one where the server trusts the socket's peer.
    if (host.empty() || host.front() == '/' || host.front() == '@')
        throw std::runtime_error("--rtt relays TCP connections; " + where
                                 + " goes through a Unix socket: name the server's host in the URI "
                                   "(postgresql://user@localhost/...)");
    return {host, port};
}

std::string PgThroughRelay(const std::string& uri, int port)
{
    // A later URI parameter replaces an earlier one; hostaddr leaves host
    // to name the server to TLS and to the password file.
    std::string result = uri;
    if (result.find('?') == std::string::npos)
        result += '?';
    else if (result.back() != '?' && result.back() != '&')
        result += '&';
    return result + "hostaddr=127.0.0.1&port=" + std::to_string(port);
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

ServerAddress MariaServerAddress(const std::string& uri)
{
    const MariaConnInfo info(uri);
    const std::string where = "'" + info.Describe() + "'";
    // The client library takes no host, and "localhost", as its Unix socket:
    // a relay on a TCP port would let any local user in as this one where
    // the server trusts the socket's peer.
    if (!info.Socket().empty() || info.Host().empty() || EqualNoCase(info.Host(), "localhost"))
        throw std::runtime_error("--rtt relays TCP connections; " + where
                                 + " goes through a Unix socket: name the server's host or address in the URI "
                                   "(mariadb://user@127.0.0.1/...)");
    std::string port = info.Port() != 0 ? std::to_string(info.Port()) : "";
    if (port.empty())
        if (const char* environment = std::getenv("MYSQL_TCP_PORT"))
            port = environment;
    return {info.Host(), port.empty() ? "3306" : port};
}

std::string MariaThroughRelay(const std::string& uri, int port)
{
    // The host and port stand between the user's '@' and the path or the
    // parameters, split as the URI's reader splits them.
    const size_t begin = uri.find("://");
    if (begin == std::string::npos)
        throw std::runtime_error("--rtt cannot read the server URI");
    const size_t start = begin + 3;
    size_t end = std::min(uri.find('?', start), uri.size());
    end = std::min(uri.find('/', start), end);
    const size_t at = std::string_view(uri).substr(start, end - start).rfind('@');
    const size_t host = at == std::string_view::npos ? start : start + at + 1;
    std::string result = uri.substr(0, host) + "127.0.0.1:" + std::to_string(port) + uri.substr(end);
    const MariaConnInfo relayed(result);
    if (relayed.Host() != "127.0.0.1" || relayed.Port() != static_cast<unsigned>(port) || !relayed.Socket().empty())
        throw std::runtime_error("--rtt cannot point the server URI at its relay");
    return result;
}

std::runtime_error NotRelayable(const std::string& dataSource)
{
    if (IsOdbcSource(dataSource))
        return std::runtime_error("--rtt relays PostgreSQL, MariaDB and MySQL server URIs, not ODBC data sources, for now");
    return std::runtime_error("--rtt needs a server URI, not a file");
}

} // namespace

ServerAddress ServerAddressOf(const std::string& dataSource)
{
    if (IsServerUri(dataSource))
        return PgServerAddress(dataSource);
    if (IsMariaUri(dataSource))
        return MariaServerAddress(dataSource);
    throw NotRelayable(dataSource);
}

std::string ThroughRelay(const std::string& dataSource, int port)
{
    if (IsServerUri(dataSource))
        return PgThroughRelay(dataSource, port);
    if (IsMariaUri(dataSource))
        return MariaThroughRelay(dataSource, port);
    throw NotRelayable(dataSource);
}

} // namespace quorelly

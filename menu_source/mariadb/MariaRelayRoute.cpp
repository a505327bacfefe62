#include "menu_source/mariadb/MariaRelayRoute.h"

#include "menu_source/AsciiCase.h"
#include "menu_source/mariadb/MariaConnInfo.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace quorelly {

namespace {

} // namespace

ServerAddress MariaServerAddress(const std::string& uri)
{
    const MariaConnInfo info(uri);
    const std::string where = std::string("'").append(info.Describe()).append("'");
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

} // namespace quorelly

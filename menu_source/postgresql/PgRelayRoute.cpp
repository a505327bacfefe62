#include "menu_source/postgresql/PgRelayRoute.h"

#include "menu_source/postgresql/PgConnInfo.h"
#include "menu_source/postgresql/PgPassFile.h"

#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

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

// The password libpq would find in the password file for the server itself;
// none where the URI or PGPASSWORD gives one, which libpq takes first.
std::optional<std::string> ServerPassword(const std::string& uri)
{
    const PgConnInfo info(uri);
    if (info.Find("password") || !SettingOf(info, "password", "PGPASSWORD").empty())
        return std::nullopt;
    std::string host = SettingOf(info, "host", "PGHOST");
    if (host.empty())
        host = SettingOf(info, "hostaddr", "PGHOSTADDR");
    std::string port = SettingOf(info, "port", "PGPORT");
    if (port.empty())
        port = "5432";
    std::string user = SettingOf(info, "user", "PGUSER");
    if (user.empty())
        if (const passwd* entry = ::getpwuid(::geteuid()))
            user = entry->pw_name;
    std::string database = SettingOf(info, "dbname", "PGDATABASE");
    if (database.empty())
        database = user;
    return PgPassFilePassword(PgPassFilePath(info.Find("passfile")), host, port, database, user);
}

} // namespace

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
    result += "hostaddr=127.0.0.1&port=" + std::to_string(port);
    // libpq looks the password file up under the port it connects to, the
    // relay's, which no line meant for the server names.
    if (const std::optional<std::string> password = ServerPassword(uri))
        result += "&password=" + PgPercentEncoded(*password);
    return result;
}

} // namespace quorelly

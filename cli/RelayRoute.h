#pragma once

#include <string>

namespace quorelly {

// What the bench's relay needs of a server data source: where its
// connections go, and the same data source sent through the relay instead.
// Everything else the data source says (user, database, options, TLS) stays.
struct ServerAddress {
    std::string host; // a name or an address
    std::string port;
};

// Throws for a data source the relay cannot stand in for: a file, an ODBC
// data source, a server reached through a Unix socket, or a list of servers.
ServerAddress ServerAddressOf(const std::string& dataSource);

// The data source with its connections made to 127.0.0.1:port.
std::string ThroughRelay(const std::string& dataSource, int port);

} // namespace quorelly

#pragma once

// What bench --rtt's relay needs of a MariaDB or MySQL URI.

#include "menu_source/SourceEntry.h"

#include <string>

namespace quorelly {

// Where the URI's connections go. Throws for a Unix socket, which no relay
// on a TCP port can stand in for.
ServerAddress MariaServerAddress(const std::string& uri);

// The URI with its connections made to 127.0.0.1:port.
std::string MariaThroughRelay(const std::string& uri, int port);

} // namespace quorelly

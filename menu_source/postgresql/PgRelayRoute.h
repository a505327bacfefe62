#pragma once

// What bench --rtt's relay needs of a PostgreSQL URI.

#include "menu_source/SourceEntry.h"

#include <string>

namespace quorelly {

// Where the URI's connections go. Throws for a Unix socket or a list of
// servers, which no relay on one TCP port can stand in for.
ServerAddress PgServerAddress(const std::string& uri);

// The URI with its connections made to 127.0.0.1:port.
std::string PgThroughRelay(const std::string& uri, int port);

} // namespace quorelly

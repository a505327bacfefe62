#pragma once

#include "menu_source/SourceTable.h"

#include <string>

namespace quorelly {

// What the bench's relay needs of a server data source, from its entry in
// the table of sources.

// Throws for a data source the relay cannot stand in for: a file, a
// connection string, a server reached through a Unix socket, or a list of
// servers.
ServerAddress ServerAddressOf(const std::string& dataSource);

// The data source with its connections made to 127.0.0.1:port.
std::string ThroughRelay(const std::string& dataSource, int port);

} // namespace quorelly

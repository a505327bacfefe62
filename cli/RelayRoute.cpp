/*
 * Both functions find the data source's entry in the table through one shared check, so they
 * refuse the same sources, then call the entry's own function.
 */
#include "cli/RelayRoute.h"

#include "menu_source/SourceTable.h"

#include <stdexcept>

namespace quorelly {

namespace {

const SourceEntry& RelayableSource(const std::string& dataSource)
{
    const SourceEntry* source = ServerSourceFor(dataSource);
    if (!source)
        throw std::runtime_error("--rtt needs a server URI, not a file");
    // An entry that sets serverAddress must set throughRelay too, since ThroughRelay relies on
    // this test alone.
    if (!source->serverAddress)
        throw std::runtime_error(std::string("--rtt relays the connections of ") + RelayableSources() + ", not "
                                 + source->name + " data sources, for now");
    return *source;
}

} // namespace

ServerAddress ServerAddressOf(const std::string& dataSource)
{
    return RelayableSource(dataSource).serverAddress(dataSource);
}

std::string ThroughRelay(const std::string& dataSource, int port)
{
    return RelayableSource(dataSource).throughRelay(dataSource, port);
}

} // namespace quorelly

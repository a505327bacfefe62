// The table of sources; a new source adds its entry here.
#include "menu_source/SourceTable.h"

#include "menu_source/MenuWriter.h"
#include "menu_source/access/AccessSource.h"
#include "menu_source/postgresql/PgSource.h"
#include "menu_source/sqlite/SqliteSource.h"

#include <stdexcept>

namespace quorelly {

namespace {

// Servers are matched by their URI's scheme, files by their first bytes.
const SourceEntry* const kSources[] = {
    &kPgSource,
    &kSqliteSource,
    &kAccessSource,
};

} // namespace

std::span<const SourceEntry* const> Sources() { return kSources; }

const SourceEntry* ServerSourceFor(std::string_view dataSource)
{
    for (const SourceEntry* source : kSources)
        if (source->isServerUri && source->isServerUri(dataSource))
            return source;
    return nullptr;
}

const SourceEntry* FileSourceFor(const FileHeader& header)
{
    for (const SourceEntry* source : kSources)
        if (source->isFile && source->isFile(header))
            return source;
    return nullptr;
}

const SourceEntry& WriterSourceFor(const std::string& target)
{
    const SourceEntry* found = ServerSourceFor(target);
    if (!found)
        for (const SourceEntry* source : kSources)
            if (source->isFile && source->writer) {
                found = source;
                break;
            }
    if (!found || !found->writer)
        throw std::runtime_error(std::string("Cannot write a menu into a ") + (found ? found->name : "file")
                                 + " database");
    return *found;
}

std::unique_ptr<ScratchMenus> MakeScratchMenus(const std::string& uri)
{
    const SourceEntry* server = ServerSourceFor(uri);
    if (!server || !server->scratch)
        throw std::runtime_error(std::string("Cannot generate menus on a ") + (server ? server->name : "file")
                                 + " database");
    return server->scratch(uri);
}

std::string DoubleQuotedIdentifier(std::string_view name)
{
    std::string quoted;
    quoted.reserve(name.size() + 2);
    quoted += '"';
    for (const char c : name) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

} // namespace quorelly

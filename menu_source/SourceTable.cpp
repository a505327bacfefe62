// The table of sources; a new source adds its entry here.
#include "menu_source/SourceTable.h"

#include "menu_source/MenuWriter.h"
#include "menu_source/access/AccessSource.h"
#include "menu_source/mariadb/MariaSource.h"
#include "menu_source/odbc/OdbcSource.h"
#include "menu_source/postgresql/PgSource.h"
#include "menu_source/sqlite/SqliteSource.h"

#include <stdexcept>

namespace quorelly {

namespace {

// Servers are matched by their URI's scheme, files by their first bytes.
const SourceEntry* const kSources[] = {
    &kPgSource,
    &kMariaSource,
    &kOdbcSource,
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

namespace {

// "SQLite files, PostgreSQL and MariaDB servers": what can be written.
std::string WritableSources(bool scratch)
{
    std::string files, servers;
    for (const SourceEntry* source : kSources) {
        if (!(scratch ? source->scratch != nullptr : source->writer != nullptr))
            continue;
        std::string& list = source->IsServer() ? servers : files;
        list += (list.empty() ? "" : ", ") + std::string(source->name);
    }
    std::string text = files.empty() ? "" : files + " files";
    if (!servers.empty())
        text += (text.empty() ? "" : " and ") + servers + " servers";
    return text;
}

} // namespace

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
        throw std::runtime_error(std::string("Cannot write a menu into ") + (found ? found->name : "this")
                                 + " data sources; menus are written into " + WritableSources(false));
    return *found;
}

std::unique_ptr<ScratchMenus> MakeScratchMenus(const std::string& uri)
{
    const SourceEntry* server = ServerSourceFor(uri);
    if (!server || !server->scratch)
        throw std::runtime_error(std::string("Cannot generate menus on ") + (server ? server->name : "this")
                                 + " data sources; --sizes generates them on " + WritableSources(true));
    return server->scratch(uri);
}

std::string RelayableSources()
{
    std::string list;
    for (const SourceEntry* source : kSources)
        if (source->serverAddress)
            list += (list.empty() ? "" : ", ") + std::string(source->name);
    return list + " servers";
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

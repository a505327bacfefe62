// PostgreSQL servers: named by a postgresql:// or postgres:// URI, read in a
// read-only snapshot per load, written by makedb and the bench.
#include "menu_source/postgresql/PgSource.h"

#include "menu_source/Quoted.h"
#include "menu_source/postgresql/PgConnInfo.h"
#include "menu_source/postgresql/PgDatabase.h"
#include "menu_source/postgresql/PgMenuWriter.h"
#include "menu_source/postgresql/PgRelayRoute.h"

#include <stdexcept>

namespace quorelly {

namespace {

std::unique_ptr<Database> Open(const std::string& uri, const FileHeader&) { return PgDatabase::Open(uri); }

std::string Describe(const std::string& uri)
{
    try {
        return PgConnInfo(uri).Describe();
    } catch (const std::runtime_error&) {
        return "a server URI that cannot be read";
    }
}

} // namespace

const SourceEntry kPgSource{
    .name = "PostgreSQL",
    .isServerUri = IsServerUri,
    .isFile = nullptr,
    .fileSuffixes = {},
    .schemes = kPgSchemes,
    .open = Open,
    .describe = Describe,
    .quoteIdentifier = DoubleQuotedIdentifier,
    .configure = nullptr,
    .writer = MakePgMenuWriter,
    .scratch = MakePgScratchSchema,
    .serverAddress = PgServerAddress,
    .throughRelay = PgThroughRelay,
};

} // namespace quorelly

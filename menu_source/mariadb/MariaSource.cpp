// MariaDB and MySQL servers: named by a mariadb:// or mysql:// URI, read in a
// consistent read-only snapshot per load, written by makedb and the bench.
#include "menu_source/mariadb/MariaSource.h"

#include "menu_source/mariadb/MariaConnInfo.h"
#include "menu_source/mariadb/MariaDatabase.h"
#include "menu_source/mariadb/MariaMenuWriter.h"
#include "menu_source/mariadb/MariaQuote.h"
#include "menu_source/mariadb/MariaRelayRoute.h"

#include <stdexcept>

namespace quorelly {

namespace {

std::unique_ptr<Database> Open(const std::string& uri, const FileHeader&) { return MariaDatabase::Open(uri); }

std::string Describe(const std::string& uri)
{
    try {
        return MariaConnInfo(uri).Describe();
    } catch (const std::runtime_error&) {
        return "a server URI that cannot be read";
    }
}

} // namespace

const SourceEntry kMariaSource{
    .name = "MariaDB",
    .isServerUri = IsMariaUri,
    .isFile = nullptr,
    .fileSuffixes = {},
    .schemes = kMariaSchemes,
    .open = Open,
    .describe = Describe,
    .quoteIdentifier = MariaQuoteIdentifier,
    .configure = nullptr,
    .writer = MakeMariaMenuWriter,
    .scratch = MakeMariaScratchDatabase,
    .serverAddress = MariaServerAddress,
    .throughRelay = MariaThroughRelay,
};

} // namespace quorelly

// SQLite files: told by their header, read in place (or, in WAL mode with no
// WAL file, from a copy in memory), written by makedb and the bench.
#include "menu_source/sqlite/SqliteSource.h"

#include "menu_source/FileFormat.h"
#include "menu_source/Quoted.h"
#include "menu_source/sqlite/SqliteDatabase.h"
#include "menu_source/sqlite/SqliteHeader.h"
#include "menu_source/sqlite/SqliteMenuWriter.h"

namespace quorelly {

namespace {

std::unique_ptr<Database> Open(const std::string& path, const FileHeader& header)
{
    return SqliteDatabase::OpenFile(path, IsSQLiteWalHeader(header));
}

// The sample menu is an SQLite file named .mdb.
constexpr std::string_view kSuffixes[] = {"sqlite", "sqlite3", "db", "db3", "mdb"};

} // namespace

const SourceEntry kSqliteSource{
    .name = "SQLite",
    .isServerUri = nullptr,
    .isFile = IsSQLiteHeader,
    .fileSuffixes = kSuffixes,
    .schemes = {},
    .open = Open,
    .describe = nullptr,
    .quoteIdentifier = DoubleQuotedIdentifier,
    .configure = SqliteDatabase::ConfigureLibrary,
    .writer = MakeSqliteMenuWriter,
    .scratch = nullptr,
    .serverAddress = nullptr,
    .throughRelay = nullptr,
};

} // namespace quorelly

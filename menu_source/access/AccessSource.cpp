// Access files: told by their header; their tables are copied into SQLite
// as loads need them, so statements and names are SQLite's. Never written.
#include "menu_source/access/AccessSource.h"

#include "menu_source/FileFormat.h"
#include "menu_source/Quoted.h"
#include "menu_source/access/AccessDatabase.h"
#include "menu_source/access/AccessHeader.h"

namespace quorelly {

namespace {

std::unique_ptr<Database> Open(const std::string& path, const FileHeader&)
{
    return std::make_unique<AccessDatabase>(path);
}

constexpr std::string_view kSuffixes[] = {"mdb", "accdb"};

} // namespace

const SourceEntry kAccessSource{
    .name = "Access",
    .isServerUri = nullptr,
    .isFile = IsAccessHeader,
    .fileSuffixes = kSuffixes,
    .schemes = {},
    .open = Open,
    .describe = nullptr,
    .quoteIdentifier = DoubleQuotedIdentifier,
    .configure = nullptr,
    .writer = nullptr,
    .scratch = nullptr,
    .serverAddress = nullptr,
    .throughRelay = nullptr,
};

} // namespace quorelly

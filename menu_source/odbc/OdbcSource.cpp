// Any database behind an ODBC driver: named by odbc: and a DSN or a driver
// connection string, read through read-only cursors. Generated menus are not
// written there: what a table needs differs from driver to driver.
#include "menu_source/odbc/OdbcSource.h"

#include "menu_source/odbc/OdbcConnString.h"
#include "menu_source/odbc/OdbcDatabase.h"

namespace quorelly {

namespace {

std::unique_ptr<Database> Open(const std::string& dataSource, const FileHeader&)
{
    return OdbcDatabase::Open(dataSource);
}

} // namespace

const SourceEntry kOdbcSource{
    .name = "ODBC",
    .isServerUri = IsOdbcSource,
    .isFile = nullptr,
    .fileSuffixes = {},
    .schemes = kOdbcSchemes,
    .open = Open,
    .describe = OdbcDatabase::Describe,
    // The driver's quote character: the open connection quotes.
    .quoteIdentifier = nullptr,
    .configure = nullptr,
    .writer = nullptr,
    .scratch = nullptr,
    .serverAddress = nullptr,
    .throughRelay = nullptr,
};

} // namespace quorelly

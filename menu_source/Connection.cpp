#include "menu_source/Connection.h"

#include "menu_source/Database.h"
#include "menu_source/FileFormat.h"
#include "menu_source/Query.h"
#include "menu_source/Quoted.h"
#include "menu_source/SourceErrors.h"
#include "menu_source/access/AccessDatabase.h"
#include "menu_source/mariadb/MariaConnInfo.h"
#include "menu_source/mariadb/MariaDatabase.h"
#include "menu_source/odbc/OdbcConnString.h"
#include "menu_source/odbc/OdbcDatabase.h"
#include "menu_source/postgresql/PgConnInfo.h"
#include "menu_source/postgresql/PgDatabase.h"
#include "menu_source/sqlite/SqliteDatabase.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>

namespace quorelly {
namespace {

// The path the open looked for, so a missing file's message names its folder
// too; "." steps are left out, ".." stay as the kernel followed them.
std::string LookedFor(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        return path;
    std::filesystem::path shown;
    for (const std::filesystem::path& part : absolute)
        if (part != "." && !part.empty())
            shown /= part;
    return shown.string();
}

std::unique_ptr<Database> OpenFile(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            throw std::runtime_error("Could not find file " + Quoted(LookedFor(path)));
        FailToOpen(path, std::strerror(errno));
    }
    // Before anything opens it: a FIFO would keep the load waiting.
    RequireRegularFile(path, st.st_mode);

    // An Access file's tables are copied into memory as loads need them; the
    // statements then run on SQLite.
    const DatabaseFormat format = SniffDatabaseFormat(path);
    if (format == DatabaseFormat::Access)
        return std::make_unique<AccessDatabase>(path);
    return SqliteDatabase::OpenFile(path, format);
}

std::unique_ptr<Database> OpenSource(const std::string& dataSource)
{
    if (IsServerUri(dataSource))
        return PgDatabase::Open(dataSource);
    if (IsOdbcSource(dataSource))
        return OdbcDatabase::Open(dataSource);
    if (IsMariaUri(dataSource))
        return MariaDatabase::Open(dataSource);
    return OpenFile(dataSource);
}

} // namespace

bool Connection::IsServer(const std::string& dataSource) { return IsServerUri(dataSource) || IsMariaUri(dataSource); }

std::string Connection::Describe(const std::string& dataSource)
{
    if (IsOdbcSource(dataSource))
        return OdbcDatabase::Describe(dataSource);
    if (IsMariaUri(dataSource)) {
        try {
            return MariaConnInfo(dataSource).Describe();
        } catch (const std::runtime_error&) {
            return "a server URI that cannot be read";
        }
    }
    if (!IsServerUri(dataSource))
        return dataSource;
    try {
        return PgConnInfo(dataSource).Describe();
    } catch (const std::runtime_error&) {
        return "a server URI that cannot be read";
    }
}

Connection::Connection(std::string dataSource) : dataSource_(std::move(dataSource)) {}

Connection::~Connection() = default;

void Connection::ConfigureLibrary() { SqliteDatabase::ConfigureLibrary(); }

void Connection::Open()
{
    if (db_)
        return;
    db_ = OpenSource(dataSource_);
    ++openCount_;
}

void Connection::Close()
{
    db_.reset();
    reading_ = false;
}

void Connection::Prepare(const MenuLayout& layout)
{
    if (!db_)
        throw std::runtime_error("Connection is not open");
    db_->Prepare(layout);
}

void Connection::BeginRead()
{
    if (!db_ || reading_)
        return;
    db_->BeginRead();
    reading_ = true;
}

void Connection::EndRead()
{
    if (!db_ || !reading_)
        return;
    reading_ = false;
    db_->EndRead();
}

std::unique_ptr<Query> Connection::CreateQuery()
{
    if (!db_)
        throw std::runtime_error("Connection is not open");
    return db_->CreateQuery();
}

} // namespace quorelly

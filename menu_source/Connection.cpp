// The connection: finds the data source's entry in the table of sources,
// opens it on demand, and hands out its queries.
#include "menu_source/Connection.h"

#include "menu_source/Database.h"
#include "menu_source/FileFormat.h"
#include "menu_source/Query.h"
#include "menu_source/Quoted.h"
#include "menu_source/SourceErrors.h"
#include "menu_source/SourceTable.h"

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

    const FileHeader header = ReadMenuFileHeader(path);
    const SourceEntry* source = FileSourceFor(header);
    if (!source)
        FailToOpen(path, kNotAMenuFile);
    return source->open(path, header);
}

std::unique_ptr<Database> OpenSource(const std::string& dataSource)
{
    if (const SourceEntry* server = ServerSourceFor(dataSource))
        return server->open(dataSource, FileHeader{});
    return OpenFile(dataSource);
}

} // namespace

bool Connection::IsServer(const std::string& dataSource) { return ServerSourceFor(dataSource) != nullptr; }

std::string Connection::Describe(const std::string& dataSource)
{
    const SourceEntry* server = ServerSourceFor(dataSource);
    if (!server || !server->describe)
        return dataSource;
    return server->describe(dataSource);
}

Connection::Connection(std::string dataSource) : dataSource_(std::move(dataSource)) {}

Connection::~Connection() = default;

void Connection::ConfigureLibrary()
{
    for (const SourceEntry* source : Sources())
        if (source->configure)
            source->configure();
}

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

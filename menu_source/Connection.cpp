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
#include <optional>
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

// The source that reads the data source: a server's by its URI, a file's by
// its first bytes, which are left in header.
const SourceEntry& FindSource(const std::string& dataSource, FileHeader& header)
{
    if (const SourceEntry* server = ServerSourceFor(dataSource))
        return *server;
    const std::string& path = dataSource;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            RefuseUnknownScheme(path);
            throw SourceError(ErrorKind::CannotOpen, "Could not find file " + Quoted(LookedFor(path)));
        }
        FailToOpen(path, std::strerror(errno));
    }
    // Before anything opens it: a FIFO would keep the load waiting.
    RequireRegularFile(path, st.st_mode);

    header = ReadMenuFileHeader(path);
    const SourceEntry* source = FileSourceFor(header);
    if (!source)
        FailToOpen(path, NotAMenuFileText());
    return *source;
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

std::string Connection::FileDialogFilters() { return quorelly::FileDialogFilters(); }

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
    FileHeader header;
    const SourceEntry& source = FindSource(dataSource_, header);
    db_ = source.open(dataSource_, header);
    source_ = &source;
    ++openCount_;
}

MenuLayout Connection::UserLayout(const UserLayoutNames& names) const
{
    // The source is found once for all the names.
    FileHeader header;
    const SourceEntry* source = db_ ? source_ : nullptr;
    // A closed file may have been replaced by one of another kind.
    if (!source)
        source = &FindSource(dataSource_, header);
    // Where only a connection knows the quoting: the open one, else one of
    // its own, closed again, so that the load's own open is timed as ever.
    std::unique_ptr<Database> asked;
    const Database* database = db_.get();
    if (!source->quoteIdentifier && !database) {
        asked = source->open(dataSource_, header);
        database = asked.get();
    }
    return MakeUserLayout(names, [source, database](std::string_view name) {
        if (database)
            if (std::optional<std::string> quoted = database->QuoteIdentifier(name))
                return *std::move(quoted);
        if (!source->quoteIdentifier)
            throw std::logic_error(std::string("the ") + source->name + " source quotes no name");
        return source->quoteIdentifier(name);
    });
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

MenuLayout Connection::Statements(const MenuLayout& layout) const
{
    if (!db_)
        throw std::runtime_error("Connection is not open");
    if (layout.Type == MenuType::User)
        return layout;
    const IdentifierQuote quote = db_->BuiltInNameQuote();
    return quote ? BuiltInLayout(layout.Type, quote) : layout;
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

TableCatalog Connection::Tables()
{
    Open();
    return db_->Tables();
}

TreeOrderStatement Connection::TreeOrder(const MenuLayout& layout)
{
    Open();
    return db_->TreeOrder(Statements(layout));
}

bool Connection::ReadsCopies() const { return db_ && db_->ReadsCopies(); }

std::unique_ptr<Query> Connection::CreateQuery()
{
    if (!db_)
        throw std::runtime_error("Connection is not open");
    return db_->CreateQuery();
}

} // namespace quorelly

// Generated menus written into new SQLite files: a temporary file beside
// the target, renamed into place once complete.
#include "menu_source/sqlite/SqliteMenuWriter.h"

#include "menu_source/Quoted.h"
#include "menu_source/SourceTable.h"
#include "menu_source/sqlite/SqliteHandles.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace quorelly {

namespace {

[[noreturn]] void Fail(sqlite3* db, const std::string& what)
{
    throw std::runtime_error(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

void Exec(sqlite3* db, const char* sql)
{
    try {
        SqliteExec(db, sql);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(std::string("Cannot write the menu database: ") + error.what());
    }
}

using Statement = SqliteStmt;

Statement Prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK)
        Fail(db, "Cannot write the menu database");
    return Statement(raw);
}

void Insert(sqlite3* db, sqlite3_stmt* stmt, std::initializer_list<int32_t> values, const char* text, int textLength)
{
    int column = 1;
    for (const int32_t value : values)
        sqlite3_bind_int(stmt, column++, value);
    sqlite3_bind_text(stmt, column, text, textLength, SQLITE_STATIC);
    if (sqlite3_step(stmt) != SQLITE_DONE)
        Fail(db, "Cannot write the menu database");
    sqlite3_reset(stmt);
}

// Removes the temporary file unless it was put in place.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& target)
    {
        std::string pattern = target + ".partial-XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0)
            throw std::runtime_error("Cannot create a temporary file beside " + Quoted(target) + ": "
                                     + std::strerror(errno));
        // mkstemp makes it private; give it the mode a new file would get.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
        ::close(fd);
        path_ = pattern;
    }
    ~TemporaryFile()
    {
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& Path() const { return path_; }
    void Kept() { path_.clear(); }

private:
    std::string path_;
};

// The rows into the user's table: NULL for a top-level parent where the
// names say so, the positions in the order column where there is one.
void WriteUserTable(sqlite3* db, const std::vector<GeneratedRow>& rows, const UserLayoutNames& names)
{
    const QuotedUserTable table = QuoteUserTable(names, DoubleQuotedIdentifier);
    const bool nullTop = names.topLevel == TopLevel::Null;
    const bool ordered = !table.order.empty();
    Exec(db, ("CREATE TABLE " + table.Qualified() + " (" + table.id + " INTEGER NOT NULL, " + table.parent
              + (nullTop ? " INTEGER, " : " INTEGER NOT NULL, ") + table.text + " TEXT"
              + (ordered ? ", " + table.order + " INTEGER NOT NULL)" : ")"))
                 .c_str());
    const Statement insert =
        Prepare(db, ("INSERT INTO " + table.Qualified() + " (" + table.id + ", " + table.parent + ", " + table.text
                     + (ordered ? ", " + table.order + ") VALUES (?, ?, ?, ?)" : ") VALUES (?, ?, ?)"))
                        .c_str());
    char text[32] = "Item ";
    for (const GeneratedRow& row : rows) {
        const auto end = std::to_chars(text + 5, text + sizeof text, row.id).ptr;
        sqlite3_bind_int(insert.get(), 1, row.id);
        if (nullTop && row.parent == 0)
            sqlite3_bind_null(insert.get(), 2);
        else
            sqlite3_bind_int(insert.get(), 2, row.parent);
        sqlite3_bind_text(insert.get(), 3, text, static_cast<int>(end - text), SQLITE_STATIC);
        if (ordered)
            sqlite3_bind_int(insert.get(), 4, row.seqno);
        if (sqlite3_step(insert.get()) != SQLITE_DONE)
            Fail(db, "Cannot write the menu database");
        sqlite3_reset(insert.get());
    }
    // An index is named within the table's schema.
    const QuotedUserTable index = QuoteUserTable(names, DoubleQuotedIdentifier, "_parent");
    Exec(db, ("CREATE INDEX " + index.Qualified() + " ON " + table.table + " (" + table.parent + ")").c_str());
}

void WriteBuiltInTables(sqlite3* db, const std::vector<GeneratedRow>& rows)
{
    Exec(db, "CREATE TABLE MENU (MENU_ID INTEGER NOT NULL, PARENT_MENU_ID INTEGER NOT NULL, NAME TEXT, "
             "SEQNO INTEGER NOT NULL)");
    Exec(db, "CREATE TABLE menu_tree (menu_id INTEGER NOT NULL, parent_id INTEGER NOT NULL, menu_caption TEXT)");
    {
        const Statement simple = Prepare(db, "INSERT INTO MENU (MENU_ID, PARENT_MENU_ID, SEQNO, NAME) VALUES (?, ?, ?, ?)");
        const Statement complex = Prepare(db, "INSERT INTO menu_tree (menu_id, parent_id, menu_caption) VALUES (?, ?, ?)");
        char text[32] = "Item ";
        for (const GeneratedRow& row : rows) {
            const auto end = std::to_chars(text + 5, text + sizeof text, row.id).ptr;
            const int length = static_cast<int>(end - text);
            Insert(db, simple.get(), {row.id, row.parent, row.seqno}, text, length);
            Insert(db, complex.get(), {row.id, row.parent}, text, length);
        }
    }
    // Built once over the full tables, faster than kept up row by row.
    Exec(db, "CREATE INDEX MENU_PARENT ON MENU (PARENT_MENU_ID)");
    Exec(db, "CREATE INDEX menu_tree_parent ON menu_tree (parent_id)");
}

class SqliteMenuWriter final : public MenuWriter {
public:
    SqliteMenuWriter(std::string path, bool replace, WrittenTable tables)
        : path_(std::move(path)), tables_(std::move(tables)), replace_(replace)
    {
        struct stat st {};
        if (::stat(path_.c_str(), &st) == 0 && !replace_)
            throw std::runtime_error(Quoted(path_) + " already exists; --force replaces it");
    }

    const std::string& Where() const override { return path_; }

    void Write(const std::vector<GeneratedRow>& rows) override
    {
        TemporaryFile temporary(path_);
        WriteMenuDatabase(temporary.Path(), rows, tables_);
        struct stat st {};
        if (!replace_ && ::stat(path_.c_str(), &st) == 0)
            throw std::runtime_error(Quoted(path_) + " appeared while it was being written");
        if (std::rename(temporary.Path().c_str(), path_.c_str()) != 0)
            throw std::runtime_error("Cannot put the database in place as " + Quoted(path_) + ": "
                                     + std::strerror(errno));
        temporary.Kept();
    }

private:
    std::string path_;
    WrittenTable tables_;
    bool replace_;
};

} // namespace

void WriteMenuDatabase(const std::string& path, const std::vector<GeneratedRow>& rows, const WrittenTable& tables)
{
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    SqliteDb db(raw);
    if (rc != SQLITE_OK)
        Fail(raw, "Cannot create database " + Quoted(path));

    // The file is temporary until renamed, so a crash may leave it broken.
    Exec(db.get(), "PRAGMA journal_mode = OFF");
    Exec(db.get(), "PRAGMA synchronous = OFF");
    Exec(db.get(), "BEGIN");
    if (tables)
        WriteUserTable(db.get(), rows, *tables);
    else
        WriteBuiltInTables(db.get(), rows);
    Exec(db.get(), "COMMIT");
    if (sqlite3_close(db.get()) != SQLITE_OK)
        Fail(db.get(), "Cannot write database " + Quoted(path));
    (void)db.release();
}

std::unique_ptr<MenuWriter> MakeSqliteMenuWriter(const std::string& path, bool replace, const WrittenTable& tables)
{
    return std::make_unique<SqliteMenuWriter>(path, replace, tables);
}

} // namespace quorelly

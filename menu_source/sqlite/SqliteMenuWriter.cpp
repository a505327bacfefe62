// Generated menus written into SQLite files: a new file as a temporary file
// beside the target, renamed into place once complete; an existing database
// gets only its menu tables written, in one transaction.
#include "menu_source/sqlite/SqliteMenuWriter.h"

#include "menu_source/FileFormat.h"
#include "menu_source/Quoted.h"
#include "menu_source/SourceErrors.h"
#include "menu_source/sqlite/SqliteDatabase.h"
#include "menu_source/sqlite/SqliteHandles.h"
#include "menu_source/sqlite/SqliteHeader.h"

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

constexpr const char* kCannotWrite = "Cannot write the menu database";

[[noreturn]] void Fail(sqlite3* db, const std::string& what)
{
    throw SourceError(db ? SqliteErrorKind(db) : ErrorKind::Other,
                      what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

void Exec(sqlite3* db, const char* sql)
{
    try {
        SqliteExec(db, sql);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(std::string(kCannotWrite) + ": " + error.what());
    }
}

using Statement = SqliteStmt;

Statement Prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK)
        Fail(db, kCannotWrite);
    return Statement(raw);
}

void Insert(sqlite3* db, sqlite3_stmt* stmt, std::initializer_list<int32_t> values, const char* text, int textLength)
{
    int column = 1;
    for (const int32_t value : values)
        sqlite3_bind_int(stmt, column++, value);
    sqlite3_bind_text(stmt, column, text, textLength, SQLITE_STATIC);
    if (sqlite3_step(stmt) != SQLITE_DONE)
        Fail(db, kCannotWrite);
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
            Fail(db, kCannotWrite);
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

void WriteTables(sqlite3* db, const std::vector<GeneratedRow>& rows, const WrittenTable& tables)
{
    if (tables)
        WriteUserTable(db, rows, *tables);
    else
        WriteBuiltInTables(db, rows);
}

// Rolls back unless committed, so an error midway leaves the file as it was.
class WriteTransaction {
public:
    explicit WriteTransaction(sqlite3* db) : db_(db) { Exec(db_, "BEGIN IMMEDIATE"); }
    ~WriteTransaction()
    {
        if (db_)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    void Commit()
    {
        Exec(db_, "COMMIT");
        db_ = nullptr;
    }

private:
    sqlite3* db_;
};

struct TableName {
    std::string schema;
    std::string table;
};

// The tables a write makes, by the names the user gave.
std::vector<TableName> WrittenNames(const WrittenTable& tables)
{
    if (!tables)
        return {{"main", "MENU"}, {"main", "menu_tree"}};
    const std::string& name = tables->table;
    const size_t dot = name.find('.');
    if (dot == std::string::npos)
        return {{"main", name}};
    return {{name.substr(0, dot), name.substr(dot + 1)}};
}

// Those of the tables already there, as the database spells them.
std::vector<TableName> ExistingTables(sqlite3* db, const std::vector<TableName>& names)
{
    // An unknown schema matches nothing here; the CREATE then names it.
    const Statement find = Prepare(db, "SELECT schema, name FROM pragma_table_list WHERE type = 'table' "
                                       "AND schema = ?1 COLLATE NOCASE AND name = ?2 COLLATE NOCASE");
    std::vector<TableName> found;
    for (const TableName& name : names) {
        sqlite3_bind_text(find.get(), 1, name.schema.data(), static_cast<int>(name.schema.size()), SQLITE_STATIC);
        sqlite3_bind_text(find.get(), 2, name.table.data(), static_cast<int>(name.table.size()), SQLITE_STATIC);
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(find.get())) == SQLITE_ROW)
            found.push_back({reinterpret_cast<const char*>(sqlite3_column_text(find.get(), 0)),
                             reinterpret_cast<const char*>(sqlite3_column_text(find.get(), 1))});
        if (rc != SQLITE_DONE)
            Fail(db, kCannotWrite);
        sqlite3_reset(find.get());
    }
    return found;
}

// "table "MENU" already exists", in the servers' words.
std::string AlreadyThere(const std::string& path, const std::vector<TableName>& tables)
{
    std::string list;
    for (size_t k = 0; k < tables.size(); ++k)
        list += (k == 0 ? "" : k + 1 == tables.size() ? " and " : ", ") + ("\"" + tables[k].table + "\"");
    return "Cannot write the menu database " + Quoted(path) + ": "
           + (tables.size() == 1 ? "table " + list + " already exists; --force replaces it"
                                 : "tables " + list + " already exist; --force replaces them");
}

// Into a database that is already there: its own tables, indexes, views
// and triggers stay as they are; only the written tables are made, or with
// replace dropped (with their indexes) and made again, all in one
// transaction.
void WriteIntoOpen(sqlite3* db, const std::string& path, const std::vector<GeneratedRow>& rows,
                   const WrittenTable& tables, bool replace)
{
    WriteTransaction transaction(db);
    const std::vector<TableName> there = ExistingTables(db, WrittenNames(tables));
    if (!there.empty() && !replace)
        throw std::runtime_error(AlreadyThere(path, there));
    for (const TableName& table : there)
        Exec(db, ("DROP TABLE " + DoubleQuotedIdentifier(table.schema) + "." + DoubleQuotedIdentifier(table.table)).c_str());
    WriteTables(db, rows, tables);
    transaction.Commit();
}

// A write that failed on the file (a full disk) can leave SQLite unable to
// roll back on that connection, and its journal beside the database: the
// next opening rolls it back, which readers cannot do. So it is opened once
// more here, and the database is as it was before the write.
void RollBackLeftJournal(const std::string& path)
{
    sqlite3* raw = nullptr;
    sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    const SqliteDb db(raw);
    if (db)
        sqlite3_exec(db.get(), "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
}

void WriteIntoDatabase(const std::string& path, const std::vector<GeneratedRow>& rows, const WrittenTable& tables,
                       bool replace)
{
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    SqliteDb db(raw);
    if (rc != SQLITE_OK)
        Fail(raw, "Cannot open database " + Quoted(path));
    // A load holds the file's lock only while it reads.
    sqlite3_busy_timeout(db.get(), 2000);
    try {
        WriteIntoOpen(db.get(), path, rows, tables, replace);
    } catch (const std::exception&) {
        db.reset();
        RollBackLeftJournal(path);
        throw;
    }
    if (sqlite3_close(db.get()) != SQLITE_OK)
        Fail(db.get(), "Cannot write database " + Quoted(path));
    (void)db.release();
}

// What is at the target: nothing, an SQLite database, or something else.
enum class Target { Missing, Database, Other };

Target Inspect(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return Target::Missing;
    if (!S_ISREG(st.st_mode))
        return Target::Other;
    return IsSQLiteHeader(ReadFileHeader(path)) ? Target::Database : Target::Other;
}

class SqliteMenuWriter final : public MenuWriter {
public:
    SqliteMenuWriter(std::string path, bool replace, WrittenTable tables)
        : path_(std::move(path)), tables_(std::move(tables)), replace_(replace)
    {
        // A database gets its tables added; any other file is only ever
        // replaced whole.
        if (Inspect(path_) == Target::Other && !replace_)
            throw std::runtime_error(Quoted(path_) + " already exists; --force replaces it");
    }

    const std::string& Where() const override { return path_; }

    void Write(const std::vector<GeneratedRow>& rows) override
    {
        try {
            WriteTo(rows);
        } catch (const std::runtime_error& error) {
            // The file's name where the message has none.
            std::string why = error.what();
            const std::string unnamed = std::string(kCannotWrite) + ": ";
            if (why.rfind(unnamed, 0) == 0)
                why.replace(0, unnamed.size(), std::string(kCannotWrite) + " " + Quoted(path_) + ": ");
            throw std::runtime_error(why);
        }
    }

private:
    void WriteTo(const std::vector<GeneratedRow>& rows)
    {
        const Target target = Inspect(path_);
        if (target == Target::Database) {
            WriteIntoDatabase(path_, rows, tables_, replace_);
            return;
        }
        if (target == Target::Other && !replace_)
            throw std::runtime_error(Quoted(path_) + " already exists; --force replaces it");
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
    WriteTables(db.get(), rows, tables);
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

// Generated menus written into a MariaDB or MySQL database: new tables filled
// and renamed into place in one step, and the bench's scratch databases.
#include "menu_source/mariadb/MariaMenuWriter.h"

#include "menu_source/SourceErrors.h"
#include "menu_source/UserLayout.h"
#include "menu_source/mariadb/MariaConnInfo.h"
#include "menu_source/mariadb/MariaErrors.h"
#include "menu_source/mariadb/MariaQuote.h"

#include <mysqld_error.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>
#include <unistd.h>

namespace quorelly {

namespace {

// A type of its own, so that WriteMariaMenu can catch a failed statement, drop its fresh tables
// and pass the error on.
class WriteError : public SourceError {
public:
    explicit WriteError(const std::string& what, ErrorKind kind = ErrorKind::Other) : SourceError(kind, what) {}
};

// The writer's connection: its settings, for the stall time and the kill
// of a stalled statement, and where the menu goes.
struct Target {
    // Borrowed, like the two references below: a Target lives only inside a call during which all
    // three stay valid.
    MYSQL* conn;
    const MariaConnInfo& info;
    const std::string& where;
};

// Runs one statement and throws WriteError when it fails, so callers simply list their statements
// in order.
void Exec(const Target& to, const std::string& sql)
{
    MYSQL* const conn = to.conn;
    // Cleared because IsStall looks for ETIMEDOUT: a value left by an earlier call would make any
    // lost connection look like a stall.
    errno = 0;
    if (mysql_real_query(conn, sql.data(), sql.size()) == 0) {
        // ANALYZE TABLE answers with rows. Left unread, they would make the next statement fail as
        // out of sync.
        if (MYSQL_RES* rows = mysql_store_result(conn))
            mysql_free_result(rows);
        return;
    }
    // Tested first, while errno is still the failed call's. The statement may go on running on the
    // server, hence the kill by thread id.
    if (IsStall(conn, errno)) {
        to.info.KillQuery(mysql_thread_id(conn));
        throw WriteError("Cannot write the menu database '" + to.where + "': " + StallText(to.info.StallSeconds()),
                         ErrorKind::Stalled);
    }
    const unsigned error = mysql_errno(conn);
    std::string why = MariaErrorText(conn);
    if (error == ER_TABLE_EXISTS_ERROR)
        why += "; --force replaces it";
    // The table it names is the write's own, under a name the user never chose.
    if (error == ER_RECORD_FILE_FULL)
        why = "The server has no room left for the menu: " + why;
    throw WriteError("Cannot write the menu database '" + to.where + "': " + why, MariaErrorKind(error));
}

// One table the write makes: filled under a fresh name, then put in place
// by a rename that moves any table of its name to the old one.
struct TableWrite {
    std::string final; // every name quoted
    std::string fresh;
    std::string old;
    std::string columns; // CREATE TABLE's column list and key
    std::string insert;  // INSERT's column list: id, parent, text, [order]
    // Must agree with the two column lists: when set, Insert ends each row with its seqno.
    bool ordered;
    // When set, a parent of 0 is written as NULL, so the parent column has to allow NULL.
    bool nullTop;
};

// The suffix is added before quoting, so it ends up inside the backticks: MENU gives `MENU`,
// `MENU_quorelly_new` and `MENU_quorelly_old`.
TableWrite Names(const std::string& table, std::string columns, std::string insert, bool ordered, bool nullTop)
{
    return {MariaQuoteIdentifier(table),
            MariaQuoteIdentifier(table + "_quorelly_new"),
            MariaQuoteIdentifier(table + "_quorelly_old"),
            std::move(columns),
            std::move(insert),
            ordered,
            nullTop};
}

// Both tables receive the same rows, with 0 as the parent of the top level; only MENU has a column
// for the order.
std::vector<TableWrite> BuiltInTables()
{
    return {Names("MENU",
                  "(`MENU_ID` int NOT NULL, `PARENT_MENU_ID` int NOT NULL, `NAME` text, `SEQNO` int NOT NULL, "
                  "KEY `MENU_PARENT` (`PARENT_MENU_ID`))",
                  "(`MENU_ID`, `PARENT_MENU_ID`, `NAME`, `SEQNO`)", true, false),
            Names("menu_tree",
                  "(`menu_id` int NOT NULL, `parent_id` int NOT NULL, `menu_caption` text, "
                  "KEY `menu_tree_parent` (`parent_id`))",
                  "(`menu_id`, `parent_id`, `menu_caption`)", false, false)};
}

TableWrite UserTable(const UserLayoutNames& names)
{
    const auto quoted = [&](std::string_view suffix) { return QuoteUserTable(names, MariaQuoteIdentifier, suffix); };
    const QuotedUserTable table = quoted("");
    // Without an order column, both column lists leave it out and Insert writes no seqno.
    const bool ordered = !table.order.empty();
    const bool nullTop = names.topLevel == TopLevel::Null;
    // For columns id, pid and caption, with NULL at the top and no order, the first list reads (id
    // int NOT NULL, pid int, caption text, KEY ... (pid)), each name quoted. The key takes the
    // bare table name, because an index name cannot carry a database.
    return {table.Qualified(),
            quoted("_quorelly_new").Qualified(),
            quoted("_quorelly_old").Qualified(),
            "(" + table.id + " int NOT NULL, " + table.parent + (nullTop ? " int, " : " int NOT NULL, ") + table.text
                + " text" + (ordered ? ", " + table.order + " int NOT NULL" : "") + ", KEY "
                + quoted("_parent").table + " (" + table.parent + "))",
            "(" + table.id + ", " + table.parent + ", " + table.text + (ordered ? ", " + table.order : "") + ")",
            ordered,
            nullTop};
}

// Many rows per statement. The generated texts ("Item N") need no escapes.
void Insert(const Target& to, const TableWrite& table, const std::vector<GeneratedRow>& rows)
{
    // Every batch starts from this text; an sql no longer than it holds no rows yet.
    const std::string head = "INSERT INTO " + table.fresh + " " + table.insert + " VALUES ";
    std::string sql = head;
    // Room for the longest int32_t, -2147483648, which takes 11 characters. to_chars adds no
    // terminator, so append copies up to the end it returns.
    char number[16];
    const auto append = [&](int32_t value) {
        const auto end = std::to_chars(number, number + sizeof number, value).ptr;
        sql.append(number, end);
    };
    // Row 7 with parent 0 and seqno 3 becomes (7,NULL,'Item 7',3) when nullTop and ordered are
    // set, and (7,0,'Item 7') when neither is.
    for (const GeneratedRow& row : rows) {
        if (sql.size() > head.size())
            sql += ',';
        sql += '(';
        append(row.id);
        sql += ',';
        if (table.nullTop && row.parent == 0)
            sql += "NULL";
        else
            append(row.parent);
        sql += ",'Item ";
        append(row.id);
        sql += '\'';
        if (table.ordered) {
            sql += ',';
            append(row.seqno);
        }
        sql += ')';
        // Checked after a whole row is added, so a statement passes 512 KiB by less than one row.
        // Raising the limit brings it closer to the server's max_allowed_packet, beyond which the
        // statement is refused.
        if (sql.size() >= 512 * 1024) {
            Exec(to, sql);
            sql = head;
        }
    }
    // Nothing is left when there were no rows or the last one completed a batch; an INSERT without
    // values would be a syntax error.
    if (sql.size() > head.size())
        Exec(to, sql);
}

// "a, b" of each table's name of that kind.
std::string List(const std::vector<TableWrite>& tables, std::string TableWrite::*name)
{
    std::string list;
    for (const TableWrite& table : tables)
        list += (list.empty() ? "" : ", ") + table.*name;
    return list;
}

} // namespace

// The order matters: clear leftovers, create, fill, commit, analyze, then rename. The server
// commits implicitly at each CREATE, DROP and RENAME, so the transaction covers the inserts alone,
// and it is the fresh names that keep a half-filled table out of sight.
void WriteMariaMenu(MYSQL* conn, const MariaConnInfo& info, const std::vector<GeneratedRow>& rows, bool replace,
                    const std::string& where, const WrittenTable& written)
{
    const Target to{conn, info, where};
    const std::vector<TableWrite> tables = written ? std::vector<TableWrite>{UserTable(*written)} : BuiltInTables();
    // An interrupted write may have left tables under these names, which would make the CREATE or
    // the RENAME below fail. It stands outside the try because nothing has been created yet.
    Exec(to, "DROP TABLE IF EXISTS " + List(tables, &TableWrite::fresh) + ", " + List(tables, &TableWrite::old));
    try {
        for (const TableWrite& table : tables)
            Exec(to, "CREATE TABLE " + table.fresh + " " + table.columns + " ENGINE=InnoDB DEFAULT CHARSET=utf8mb4");
        // One transaction for all batches spares the server a commit for each INSERT.
        Exec(to, "START TRANSACTION");
        for (const TableWrite& table : tables)
            Insert(to, table, rows);
        Exec(to, "COMMIT");
        // The first loads plan as later ones will.
        Exec(to, "ANALYZE TABLE " + List(tables, &TableWrite::fresh));
        // One rename puts every table in place at once.
        std::string renames;
        // The rename to the old name needs a table to move, so a missing one is first created as
        // an empty placeholder; an existing one stays untouched by IF NOT EXISTS.
        for (const TableWrite& table : tables) {
            if (replace) {
                Exec(to, "CREATE TABLE IF NOT EXISTS " + table.final + " (x int)");
                renames += (renames.empty() ? "" : ", ") + table.final + " TO " + table.old;
            }
        }
        // These come after the moves to the old names, since RENAME TABLE works from left to
        // right: `MENU` TO `MENU_quorelly_old` has to free the name before `MENU_quorelly_new` TO
        // `MENU` takes it.
        for (const TableWrite& table : tables)
            renames += (renames.empty() ? "" : ", ") + table.fresh + " TO " + table.final;
        // Without replace, fails, changing nothing, when a name is taken.
        Exec(to, "RENAME TABLE " + renames);
        // No IF EXISTS is needed: with replace, the rename has just made an old table for each
        // name.
        if (replace)
            Exec(to, "DROP TABLE " + List(tables, &TableWrite::old));
    } catch (const WriteError&) {
        // Sent without Exec, so that a failure here cannot take the place of the error being
        // passed on. Once the rename has succeeded, the fresh names are gone and this drops
        // nothing.
        const std::string drop = "DROP TABLE IF EXISTS " + List(tables, &TableWrite::fresh);
        mysql_real_query(conn, drop.data(), drop.size());
        throw;
    }
}

// Swaps the path and keeps the parameters: after the scheme, host/old?a=1 becomes host/new?a=1,
// and host?a=1 gains the path. The name goes in unescaped, so it must be plain characters.
std::string MariaUriWithDatabase(const std::string& uri, const std::string& database)
{
    const size_t authority = uri.find("://");
    if (authority == std::string::npos)
        return uri;
    // The search starts behind "://", whose own slashes would otherwise be taken for the path.
    const size_t query = uri.find('?', authority + 3);
    const size_t pathEnd = query == std::string::npos ? uri.size() : query;
    size_t path = uri.find('/', authority + 3);
    // A slash after the '?' belongs to a parameter, as in host?socket=/tmp/s, so the URI has no
    // path and the name goes in before the '?'.
    if (path == std::string::npos || path > pathEnd)
        path = pathEnd;
    return uri.substr(0, path) + "/" + database + uri.substr(pathEnd);
}

namespace {

class MariaMenuWriter final : public MenuWriter {
public:
    MariaMenuWriter(const std::string& uri, bool replace, WrittenTable tables)
        : info_(uri), where_(info_.Describe()), tables_(std::move(tables)), replace_(replace)
    {
    }

    const std::string& Where() const override { return where_; }

    void Write(const std::vector<GeneratedRow>& rows) override
    {
        // Opened for each write and closed when it returns or throws.
        const MariaConn conn = info_.Connect();
        WriteMariaMenu(conn.get(), info_, rows, replace_, where_, tables_);
    }

private:
    // Must stay declared before where_, which is initialised from it.
    MariaConnInfo info_;
    std::string where_;
    WrittenTable tables_;
    bool replace_;
};

// Creates its database in the constructor, fills it over the one connection it keeps, and drops it
// in the destructor.
class MariaScratchDatabase final : public ScratchMenus {
public:
    explicit MariaScratchDatabase(const std::string& uri) : uri_(uri)
    {
        const MariaConnInfo info(uri);
        description_ = info.Describe();
        // Unique among the benches that may share the server; plain
        // characters, safe in a URI and in any statement.
        std::random_device random;
        name_ = "quorelly_bench_" + std::to_string(::getpid()) + "_" + std::to_string(random() % 1000000000u);
        // Connects without a database, so the one in the URI need not exist.
        conn_ = info.WithDatabase("").Connect();
        const Target to{conn_.get(), info, description_};
        Exec(to, "CREATE DATABASE " + MariaQuoteIdentifier(name_) + " DEFAULT CHARACTER SET utf8mb4");
        // WriteMariaMenu names its built-in tables without a database, so the connection's default
        // decides where they land.
        Exec(to, "USE " + MariaQuoteIdentifier(name_));
        dataSource_ = MariaUriWithDatabase(uri, name_);
    }

    // Tries the kept connection, then a new one. A failure is only printed, because an exception
    // leaving a destructor would end the program.
    ~MariaScratchDatabase() override
    {
        const std::string drop = "DROP DATABASE IF EXISTS " + MariaQuoteIdentifier(name_);
        if (mysql_real_query(conn_.get(), drop.data(), drop.size()) == 0)
            return;
        // The server may have been restarted during the bench.
        try {
            conn_ = MariaConnInfo(uri_).WithDatabase("").Connect();
            if (mysql_real_query(conn_.get(), drop.data(), drop.size()) == 0)
                return;
            std::fprintf(stderr, "quorelly-cli: the database %s is left on '%s': %s\n", name_.c_str(),
                         description_.c_str(), MariaErrorText(conn_.get()).c_str());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "quorelly-cli: the database %s is left on '%s': %s\n", name_.c_str(),
                         description_.c_str(), e.what());
        }
    }

    void Write(const std::vector<GeneratedRow>& rows) override
    {
        // Replaces, so the bench can write one menu after another into the same database.
        WriteMariaMenu(conn_.get(), MariaConnInfo(uri_), rows, true, description_, std::nullopt);
    }
    const std::string& DataSource() const override { return dataSource_; }
    std::string Where() const override { return "database " + name_ + " on '" + description_ + "'"; }

private:
    // Kept for the destructor's new connection and for the settings each Write needs.
    std::string uri_;
    std::string description_;
    std::string name_;
    std::string dataSource_;
    MariaConn conn_;
};

} // namespace

std::unique_ptr<MenuWriter> MakeMariaMenuWriter(const std::string& uri, bool replace, const WrittenTable& tables)
{
    return std::make_unique<MariaMenuWriter>(uri, replace, tables);
}

// Connects and creates the database right here, so an unreachable server throws at this call, not
// at the first Write.
std::unique_ptr<ScratchMenus> MakeMariaScratchDatabase(const std::string& uri)
{
    return std::make_unique<MariaScratchDatabase>(uri);
}

} // namespace quorelly

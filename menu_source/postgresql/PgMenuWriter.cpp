// Generated menus written onto a server: COPY into new tables in one
// transaction, and the bench's scratch schemas.
#include "menu_source/postgresql/PgMenuWriter.h"

#include "menu_source/Quoted.h"
#include "menu_source/SourceErrors.h"
#include "menu_source/postgresql/PgConnInfo.h"
#include "menu_source/postgresql/PgErrors.h"

#include <charconv>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <unistd.h>

namespace quorelly {

namespace {

// SQLSTATE of CREATE TABLE on a name already taken.
constexpr std::string_view kDuplicateTable = "42P07";

class WriteError : public SourceError {
public:
    explicit WriteError(const std::string& what, ErrorKind kind = ErrorKind::Other) : SourceError(kind, what) {}
};

[[noreturn]] void Fail(const std::string& where, const std::string& why, ErrorKind kind = ErrorKind::Other)
{
    throw WriteError("Cannot write the menu database '" + where + "': " + why, kind);
}

// A result under the session's stall watch; a stall ends the write.
template <class Receive>
PgResult Watched(const std::string& where, Receive receive)
{
    try {
        return receive();
    } catch (const ServerStalled& e) {
        Fail(where, StallText(e.Seconds()));
    }
}

void Exec(PgSession& session, const std::string& sql, const std::string& where)
{
    const PgResult result = Watched(where, [&] { return session.Run(sql.c_str()); });
    if (result && PQresultStatus(result.get()) == PGRES_COMMAND_OK)
        return;
    std::string why = PgErrorText(result.get(), session.Handle());
    const char* state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
    if (state && state == kDuplicateTable)
        why += "; --force replaces it";
    Fail(where, why, PgErrorKind(result.get()));
}

// The rows as COPY text, sent in pieces: id, parent, the position where
// withSeqno, text. The generated texts ("Item N") need no escapes.
void Copy(PgSession& session, const char* sql, const std::vector<GeneratedRow>& rows, bool withSeqno, bool nullTop,
          const std::string& where)
{
    const PgResult start = Watched(where, [&] { return session.Run(sql); });
    PGconn* const conn = session.Handle();
    if (!start || PQresultStatus(start.get()) != PGRES_COPY_IN)
        Fail(where, PgErrorText(start.get(), conn), PgErrorKind(start.get()));
    // A server that stops taking the rows ends the write after the stall
    // time, as one that stops answering does.
    const auto sent = [&](auto send) {
        bool ok = false;
        try {
            ok = send();
        } catch (const ServerStalled& e) {
            Fail(where, StallText(e.Seconds()));
        }
        if (!ok)
            throw WriteError("Cannot write the menu database '" + where + "': " + PgErrorText(nullptr, conn));
    };
    std::string buffer;
    const auto flush = [&] {
        sent([&] { return session.PutCopyData(buffer); });
        buffer.clear();
    };
    char number[16];
    const auto append = [&](int32_t value, char after) {
        const auto end = std::to_chars(number, number + sizeof number, value).ptr;
        buffer.append(number, end).append(1, after);
    };
    for (const GeneratedRow& row : rows) {
        append(row.id, '\t');
        if (nullTop && row.parent == 0)
            buffer += "\\N\t";
        else
            append(row.parent, '\t');
        if (withSeqno)
            append(row.seqno, '\t');
        buffer += "Item ";
        append(row.id, '\n');
        if (buffer.size() >= 64 * 1024)
            flush();
    }
    if (!buffer.empty())
        flush();
    sent([&] { return session.PutCopyEnd(); });
    const PgResult end = Watched(where, [&] { return session.GetResult(); });
    const bool ok = end && PQresultStatus(end.get()) == PGRES_COMMAND_OK;
    const std::string why = ok ? std::string() : PgErrorText(end.get(), conn);
    const ErrorKind kind = PgErrorKind(end.get());
    while (Watched(where, [&] { return session.GetResult(); }))
        ;
    if (!ok)
        Fail(where, why, kind);
}

// The answer, true or false, of a question about the catalog.
bool Ask(PgSession& session, const char* sql, const char* value, const std::string& where)
{
    const char* values[] = {value};
    PGconn* const conn = session.Handle();
    if (!PQsendQueryParams(conn, sql, 1, nullptr, values, nullptr, nullptr, 0))
        Fail(where, PgErrorText(nullptr, conn));
    const PgResult result = Watched(where, [&] { return session.GetResult(); });
    while (Watched(where, [&] { return session.GetResult(); }))
        ;
    if (!result || PQresultStatus(result.get()) != PGRES_TUPLES_OK || PQntuples(result.get()) != 1)
        Fail(where, PgErrorText(result.get(), conn), PgErrorKind(result.get()));
    return PQgetvalue(result.get(), 0, 0)[0] == 't';
}

// Whether the schema the tables are made in holds a table of that
// (lower-case) name.
bool TableExists(PgSession& session, const char* name, const std::string& where)
{
    return Ask(session,
               "SELECT EXISTS (SELECT FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
               "WHERE n.nspname = current_schema() AND c.relname = $1 AND c.relkind IN ('r', 'p'))",
               name, where);
}

// The built-in tables' rows, their tables kept where they are and replaced.
void WriteBuiltInTables(PgSession& session, const std::vector<GeneratedRow>& rows, bool replace,
                        const std::string& where)
{
    const bool simpleThere = replace && TableExists(session, "menu", where);
    const bool complexThere = replace && TableExists(session, "menu_tree", where);
    if (simpleThere)
        Exec(session, "TRUNCATE MENU", where);
    else
        Exec(session,
             "CREATE TABLE MENU (MENU_ID integer NOT NULL, PARENT_MENU_ID integer NOT NULL, NAME text, "
             "SEQNO integer NOT NULL)",
             where);
    if (complexThere)
        Exec(session, "TRUNCATE menu_tree", where);
    else
        Exec(session, "CREATE TABLE menu_tree (menu_id integer NOT NULL, parent_id integer NOT NULL, menu_caption text)",
             where);
    Copy(session, "COPY MENU (MENU_ID, PARENT_MENU_ID, SEQNO, NAME) FROM STDIN", rows, true, false, where);
    Copy(session, "COPY menu_tree (menu_id, parent_id, menu_caption) FROM STDIN", rows, false, false, where);
    // Built once over the full tables; the statistics let the first loads
    // plan as later ones will.
    if (!simpleThere)
        Exec(session, "CREATE INDEX MENU_PARENT ON MENU (PARENT_MENU_ID)", where);
    if (!complexThere)
        Exec(session, "CREATE INDEX menu_tree_parent ON menu_tree (parent_id)", where);
    Exec(session, "ANALYZE MENU, menu_tree", where);
}

// The user's table, found as the loads' statements find it.
void WriteUserTable(PgSession& session, const std::vector<GeneratedRow>& rows, bool replace, const std::string& where,
                    const UserLayoutNames& names)
{
    const QuotedUserTable table = QuoteUserTable(names, DoubleQuotedIdentifier);
    const std::string qualified = table.Qualified();
    const bool nullTop = names.topLevel == TopLevel::Null;
    const bool ordered = !table.order.empty();
    const bool there = replace && Ask(session, "SELECT to_regclass($1) IS NOT NULL", qualified.c_str(), where);
    if (there)
        Exec(session, "TRUNCATE " + qualified, where);
    else
        Exec(session,
             "CREATE TABLE " + qualified + " (" + table.id + " integer NOT NULL, " + table.parent
                 + (nullTop ? " integer, " : " integer NOT NULL, ") + table.text + " text"
                 + (ordered ? ", " + table.order + " integer NOT NULL)" : ")"),
             where);
    Copy(session,
         ("COPY " + qualified + " (" + table.id + ", " + table.parent + (ordered ? ", " + table.order : "") + ", "
          + table.text + ") FROM STDIN")
             .c_str(),
         rows, ordered, nullTop, where);
    // An index is made in its table's schema.
    if (!there)
        Exec(session,
             "CREATE INDEX " + QuoteUserTable(names, DoubleQuotedIdentifier, "_parent").table + " ON " + qualified
                 + " (" + table.parent + ")",
             where);
    Exec(session, "ANALYZE " + qualified, where);
}

} // namespace

void WriteServerMenu(PgSession& session, const std::vector<GeneratedRow>& rows, bool replace, const std::string& where,
                     const WrittenTable& tables)
{
    Exec(session, "BEGIN", where);
    try {
        // Replacing keeps the tables, and with them their grants, the views
        // on them and their indexes; the new rows show only at COMMIT.
        if (tables)
            WriteUserTable(session, rows, replace, where, *tables);
        else
            WriteBuiltInTables(session, rows, replace, where);
        Exec(session, "COMMIT", where);
    } catch (const WriteError&) {
        // Nothing to roll back on a connection a stall has closed.
        session.ExecQuietly("ROLLBACK");
        throw;
    }
}

namespace {

class PgMenuWriter final : public MenuWriter {
public:
    PgMenuWriter(const std::string& uri, bool replace, WrittenTable tables)
        : info_(uri), where_(info_.Describe()), tables_(std::move(tables)), replace_(replace)
    {
    }

    const std::string& Where() const override { return where_; }

    // Both tables in one transaction, so a failure changes nothing.
    void Write(const std::vector<GeneratedRow>& rows) override
    {
        PgSession session(info_.Connect(), info_.StallSeconds());
        WriteServerMenu(session, rows, replace_, where_, tables_);
    }

private:
    PgConnInfo info_;
    std::string where_;
    WrittenTable tables_;
    bool replace_;
};

class PgScratchSchema final : public ScratchMenus {
public:
    explicit PgScratchSchema(const std::string& uri) : info_(uri)
    {
        const PgConnInfo& info = info_;
        description_ = info.Describe();
        // Unique among the benches that may share the server; a plain
        // lower-case name, which needs no quotes in any statement.
        std::random_device random;
        name_ = "quorelly_bench_" + std::to_string(::getpid()) + "_" + std::to_string(random() % 1000000000u);
        const std::string searchPath = "-c search_path=" + name_;
        searchPath_ = searchPath;
        session_ = std::make_unique<PgSession>(info.Connect(searchPath), info.StallSeconds());
        Exec(*session_, "CREATE SCHEMA " + name_, description_);
        dataSource_ = PgConnInfo::WithServerOption(uri, searchPath);
    }

    ~PgScratchSchema() override
    {
        // The server may have been restarted during the bench, or a stall
        // has closed the connection.
        try {
            if (!session_->IsOpen())
                session_->Reopen(info_.Connect(searchPath_));
            PGconn* const conn = session_->Handle();
            if (PQstatus(conn) != CONNECTION_OK)
                PQreset(conn);
            const PgResult result = session_->Run(("DROP SCHEMA IF EXISTS " + name_ + " CASCADE").c_str());
            if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK)
                throw std::runtime_error(PgErrorText(result.get(), conn));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "quorelly-cli: the schema %s is left on '%s': %s\n", name_.c_str(),
                         description_.c_str(), e.what());
        }
    }

    void Write(const std::vector<GeneratedRow>& rows) override { WriteServerMenu(*session_, rows, true, description_, std::nullopt); }
    const std::string& DataSource() const override { return dataSource_; }
    std::string Where() const override { return "schema " + name_ + " on '" + description_ + "'"; }

private:
    std::string description_;
    std::string name_;
    std::string dataSource_;
    PgConnInfo info_;
    std::string searchPath_;
    std::unique_ptr<PgSession> session_;
};

} // namespace

std::unique_ptr<MenuWriter> MakePgMenuWriter(const std::string& uri, bool replace, const WrittenTable& tables)
{
    return std::make_unique<PgMenuWriter>(uri, replace, tables);
}

std::unique_ptr<ScratchMenus> MakePgScratchSchema(const std::string& uri)
{
    return std::make_unique<PgScratchSchema>(uri);
}

} // namespace quorelly

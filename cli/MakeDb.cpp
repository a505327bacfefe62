#include "cli/MakeDb.h"

#include "cli/MariaServerMenu.h"
#include "cli/ServerMenu.h"
#include "menu_source/Connection.h"
#include "menu_source/Quoted.h"
#include "menu_source/mariadb/MariaConnInfo.h"
#include "menu_source/postgresql/PgConnInfo.h"
#include "menu_source/sqlite/SqliteHandles.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace quorelly {

namespace {

// Our own bounded draw and shuffle: the standard distributions may differ
// between library versions, and a seed must give the same database anywhere.
uint64_t Below(std::mt19937_64& rng, uint64_t bound) { return rng() % bound; }

template <typename T>
void Shuffle(std::vector<T>& values, std::mt19937_64& rng)
{
    for (size_t i = values.size(); i > 1; --i)
        std::swap(values[i - 1], values[Below(rng, i)]);
}

int DefaultFanout(Shape shape, int items)
{
    switch (shape) {
    case Shape::Wide:
        // Two levels, each about the square root of the items wide.
        return std::max(2, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(items)))));
    case Shape::Balanced:
    case Shape::Deep:
    case Shape::Random:
        break;
    }
    return 10;
}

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

} // namespace

GeneratedMenu GenerateMenu(int items, const MenuShape& shape)
{
    GeneratedMenu menu;
    menu.fanout = shape.fanout.value_or(DefaultFanout(shape.shape, items));
    std::mt19937_64 rng(shape.seed);
    const auto n = static_cast<size_t>(items);
    const auto fanout = static_cast<size_t>(menu.fanout);

    // parent[i] for item i (ids 1 to n; index 0 is the invisible root), with
    // every parent before its children.
    std::vector<int32_t> parent(n + 1, 0);
    std::vector<int32_t> level(n + 1, 0);
    for (size_t i = 1; i <= n; ++i) {
        size_t p = 0;
        switch (shape.shape) {
        case Shape::Balanced:
        case Shape::Wide:
            // Breadth-first complete: the children of p are p*K+1 to p*K+K.
            p = (i - 1) / fanout;
            break;
        case Shape::Deep:
            // K chains side by side, each item under the one K before it.
            p = i > fanout ? i - fanout : 0;
            break;
        case Shape::Random:
            p = Below(rng, i);
            break;
        }
        parent[i] = static_cast<int32_t>(p);
        level[i] = level[p] + 1;
        menu.depth = std::max(menu.depth, level[i]);
    }

    std::vector<int32_t> newId(n + 1);
    for (size_t i = 0; i <= n; ++i)
        newId[i] = static_cast<int32_t>(i);
    if (shape.shuffleIds) {
        std::vector<int32_t> ids(newId.begin() + 1, newId.end());
        Shuffle(ids, rng);
        std::copy(ids.begin(), ids.end(), newId.begin() + 1);
    }

    menu.rows.reserve(n);
    for (size_t i = 1; i <= n; ++i)
        menu.rows.push_back({newId[i], newId[static_cast<size_t>(parent[i])], 0});

    // Position among siblings in id order, the order the loaders sort by.
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = i;
    if (shape.shuffleIds)
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            const GeneratedRow& x = menu.rows[a];
            const GeneratedRow& y = menu.rows[b];
            return x.parent != y.parent ? x.parent < y.parent : x.id < y.id;
        });
    else
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return menu.rows[a].parent < menu.rows[b].parent; });
    int32_t position = 0;
    for (size_t k = 0; k < n; ++k) {
        position = k > 0 && menu.rows[order[k]].parent == menu.rows[order[k - 1]].parent ? position + 1 : 1;
        menu.rows[order[k]].seqno = position;
    }

    if (shape.shuffleIds)
        Shuffle(menu.rows, rng);
    return menu;
}

void WriteMenuDatabase(const std::string& path, const std::vector<GeneratedRow>& rows)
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
    Exec(db.get(), "CREATE TABLE MENU (MENU_ID INTEGER NOT NULL, PARENT_MENU_ID INTEGER NOT NULL, NAME TEXT, "
                   "SEQNO INTEGER NOT NULL)");
    Exec(db.get(), "CREATE TABLE menu_tree (menu_id INTEGER NOT NULL, parent_id INTEGER NOT NULL, menu_caption TEXT)");
    {
        const Statement simple =
            Prepare(db.get(), "INSERT INTO MENU (MENU_ID, PARENT_MENU_ID, SEQNO, NAME) VALUES (?, ?, ?, ?)");
        const Statement complex =
            Prepare(db.get(), "INSERT INTO menu_tree (menu_id, parent_id, menu_caption) VALUES (?, ?, ?)");
        char text[32] = "Item ";
        for (const GeneratedRow& row : rows) {
            const auto end = std::to_chars(text + 5, text + sizeof text, row.id).ptr;
            const int length = static_cast<int>(end - text);
            Insert(db.get(), simple.get(), {row.id, row.parent, row.seqno}, text, length);
            Insert(db.get(), complex.get(), {row.id, row.parent}, text, length);
        }
    }
    // Built once over the full tables, faster than kept up row by row.
    Exec(db.get(), "CREATE INDEX MENU_PARENT ON MENU (PARENT_MENU_ID)");
    Exec(db.get(), "CREATE INDEX menu_tree_parent ON menu_tree (parent_id)");
    Exec(db.get(), "COMMIT");
    if (sqlite3_close(db.get()) != SQLITE_OK)
        Fail(db.get(), "Cannot write database " + Quoted(path));
    (void)db.release();
}

namespace {

std::string Summary(const std::string& where, const MakeDbOptions& options, const GeneratedMenu& menu)
{
    std::string line = where + ": " + std::to_string(options.items) + " items, shape " + ShapeName(options.shape.shape)
                       + ", fanout " + std::to_string(menu.fanout) + ", " + std::to_string(menu.depth)
                       + " levels, seed " + std::to_string(options.shape.seed);
    if (options.shape.shuffleIds)
        line += ", shuffled ids";
    return line + "\n";
}

// Both tables in one transaction, so a failure changes nothing.
std::string MakeServerDatabase(const MakeDbOptions& options)
{
    if (IsMariaUri(options.out)) {
        const MariaConnInfo info(options.out);
        const std::string where = info.Describe();
        const GeneratedMenu menu = GenerateMenu(options.items, options.shape);
        const MariaConn conn = info.Connect();
        WriteMariaMenu(conn.get(), menu.rows, options.force, where);
        return Summary(where, options, menu);
    }
    const PgConnInfo info(options.out);
    const std::string where = info.Describe();
    const GeneratedMenu menu = GenerateMenu(options.items, options.shape);
    const PgConn conn = info.Connect();
    WriteServerMenu(conn.get(), menu.rows, options.force, where);
    return Summary(where, options, menu);
}

} // namespace

std::string MakeDatabase(const MakeDbOptions& options)
{
    if (Connection::IsServer(options.out))
        return MakeServerDatabase(options);
    struct stat st {};
    if (::stat(options.out.c_str(), &st) == 0 && !options.force)
        throw std::runtime_error(Quoted(options.out) + " already exists; --force replaces it");

    const GeneratedMenu menu = GenerateMenu(options.items, options.shape);
    TemporaryFile temporary(options.out);
    WriteMenuDatabase(temporary.Path(), menu.rows);
    if (!options.force && ::stat(options.out.c_str(), &st) == 0)
        throw std::runtime_error(Quoted(options.out) + " appeared while it was being written");
    if (std::rename(temporary.Path().c_str(), options.out.c_str()) != 0)
        throw std::runtime_error("Cannot put the database in place as " + Quoted(options.out) + ": "
                                 + std::strerror(errno));
    temporary.Kept();
    return Summary(options.out, options, menu);
}

} // namespace quorelly

#include "access/AccessDatabase.h"

#include "FileFormat.h"
#include "MenuLayout.h"
#include "Query.h"

#include <cstring>
#include <stdexcept>

namespace quorelly {
namespace {

SqliteDb OpenMemory(const std::string& path)
{
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    SqliteDb db(raw);
    if (opened != SQLITE_OK)
        FailToOpen(path, "out of memory");
    return db;
}

} // namespace

AccessDatabase::AccessDatabase(const std::string& path) : file_(CheckAccessFile(path)), copies_(OpenMemory(path)) {}

void AccessDatabase::Prepare(const MenuLayout& layout) { NeedTable(layout.Table); }

void AccessDatabase::NeedTable(std::string_view table)
{
    const std::string name(table);
    for (const std::string& needed : needed_)
        if (sqlite3_stricmp(needed.c_str(), name.c_str()) == 0)
            return;
    // A database is attached only outside a transaction.
    if (reading_)
        throw std::logic_error("an Access table is copied before the read begins");
    AccessCopy copy = ImportAccessTables(file_, {name});
    if (!copy.image.empty())
        Attach(copy.image);
    needed_.push_back(name);
    tablesRead_.insert(tablesRead_.end(), copy.tablesRead.begin(), copy.tablesRead.end());
}

void AccessDatabase::Attach(const std::string& image)
{
    sqlite3* db = copies_.Handle();
    const std::string schema = "copy" + std::to_string(++attached_);
    try {
        SqliteExec(db, "ATTACH ':memory:' AS " + schema);
        auto* bytes = static_cast<unsigned char*>(sqlite3_malloc64(image.size()));
        if (!bytes)
            throw std::runtime_error("out of memory");
        std::memcpy(bytes, image.data(), image.size());
        // Read-only like an SQLite menu file: nothing may change the copy either.
        const auto size = static_cast<sqlite3_int64>(image.size());
        if (sqlite3_deserialize(db, schema.c_str(), bytes, size, size,
                                SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY)
            != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        SqliteExec(db, "SELECT count(*) FROM " + schema + ".sqlite_master");
    } catch (const std::runtime_error& error) {
        FailToOpen(file_.path, std::string("the copy of the Access file is unusable: ") + error.what());
    }
}

std::unique_ptr<Query> AccessDatabase::CreateQuery() { return copies_.CreateQuery(); }

void AccessDatabase::BeginRead()
{
    copies_.BeginRead();
    reading_ = true;
}

void AccessDatabase::EndRead()
{
    reading_ = false;
    copies_.EndRead();
}

} // namespace quorelly

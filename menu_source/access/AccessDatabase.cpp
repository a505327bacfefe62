#include "menu_source/access/AccessDatabase.h"

#include "menu_source/MenuLayout.h"
#include "menu_source/Query.h"
#include "menu_source/SourceErrors.h"
#include "menu_source/sqlite/SqliteCatalog.h"
#include "menu_source/sqlite/SqliteDatabase.h"

#include <cstring>
#include <sys/stat.h>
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

// A copy that a writer touched while it was read is made again; a writer
// that keeps the file busy for longer makes the load fail, not hang.
constexpr int kCopyAttempts = 20;

AccessDatabase::AccessDatabase(const std::string& path) : path_(path), watch_(path) { StartAfresh(); }

// The copies come from one file, held open: a new file renamed over its name
// leaves it whole, and a write into it is seen.
// A check that fails while a writer is at the file is made again.
void AccessDatabase::StartAfresh()
{
    copies_ = std::make_unique<SqliteDatabase>(OpenMemory(path_));
    needed_.clear();
    attached_ = 0;
    for (int attempt = 1;; ++attempt) {
        watch_.Reset();
        try {
            pinned_ = std::make_unique<PinnedFile>(path_);
            file_ = CheckAccessFile(path_);
            struct stat st {};
            if (::fstat(pinned_->Fd(), &st) == 0)
                file_.size = st.st_size;
            file_.fd = pinned_->Fd();
            return;
        } catch (const std::runtime_error&) {
            if (!watch_.Changed())
                throw;
            if (attempt == kCopyAttempts)
                FailToOpen(path_, kBeingWritten);
        }
    }
}

void AccessDatabase::Prepare(const MenuLayout& layout)
{
    // Anything written or renamed since the copies were made: the load reads
    // the file as it is now.
    if (watch_.Changed() || pinned_->Changed())
        StartAfresh();
    NeedTable(layout.Table);
}

void AccessDatabase::NeedTable(std::string_view table)
{
    const std::string name(table);
    for (const std::string& needed : needed_)
        if (sqlite3_stricmp(needed.c_str(), name.c_str()) == 0)
            return;
    // A database is attached only outside a transaction.
    if (reading_)
        throw std::logic_error("an Access table is copied before the read begins");
    // The copies are kept only when nothing wrote to the file while they were
    // made; a reader that trips over a half-written file is no different.
    for (int attempt = 1;; ++attempt) {
        try {
            AccessCopy copy = ImportAccessTables(file_, {name});
            if (!pinned_->Changed()) {
                if (!copy.image.empty())
                    Attach(copy.image);
                tablesRead_.insert(tablesRead_.end(), copy.tablesRead.begin(), copy.tablesRead.end());
                break;
            }
        } catch (const std::runtime_error&) {
            if (!pinned_->Changed())
                throw;
        }
        if (attempt == kCopyAttempts)
            FailToOpen(path_, kBeingWritten);
        // Earlier tables may be of the old file too.
        const std::vector<std::string> earlier = needed_;
        StartAfresh();
        for (const std::string& again : earlier)
            NeedTable(again);
    }
    needed_.push_back(name);
}

void AccessDatabase::Attach(const std::string& image)
{
    sqlite3* db = copies_->Handle();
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

TableCatalog AccessDatabase::Tables()
{
    // As for a copy: kept only when nothing wrote to the file meanwhile.
    for (int attempt = 1;; ++attempt) {
        if (watch_.Changed() || pinned_->Changed())
            StartAfresh();
        try {
            const AccessCopy definitions = ImportAccessDefinitions(file_);
            if (!pinned_->Changed())
                return Catalog(definitions.image);
        } catch (const std::runtime_error&) {
            if (!pinned_->Changed())
                throw;
        }
        if (attempt == kCopyAttempts)
            FailToOpen(path_, kBeingWritten);
    }
}

// The tables the reader defined, read as an SQLite file's are.
TableCatalog AccessDatabase::Catalog(const std::string& image) const
{
    if (image.empty())
        return {};
    SqliteDb db = OpenMemory(path_);
    auto* bytes = static_cast<unsigned char*>(sqlite3_malloc64(image.size()));
    if (!bytes)
        FailToOpen(path_, "out of memory");
    std::memcpy(bytes, image.data(), image.size());
    const auto size = static_cast<sqlite3_int64>(image.size());
    if (sqlite3_deserialize(db.get(), "main", bytes, size, size,
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY)
        != SQLITE_OK)
        FailToOpen(path_, std::string("the copy of the Access file is unusable: ") + sqlite3_errmsg(db.get()));
    SqliteDatabase definitions(std::move(db));
    return ReadSqliteCatalog(definitions);
}

std::unique_ptr<Query> AccessDatabase::CreateQuery() { return copies_->CreateQuery(); }

void AccessDatabase::BeginRead()
{
    copies_->BeginRead();
    reading_ = true;
}

void AccessDatabase::EndRead()
{
    reading_ = false;
    copies_->EndRead();
}

} // namespace quorelly

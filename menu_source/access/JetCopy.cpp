#include "menu_source/access/JetCopy.h"

#include "menu_source/access/JetGuards.h"
#include "menu_source/access/JetReader.h"
#include "menu_source/access/JetValues.h"
#include "menu_source/access/LittleEndian.h"
#include "menu_source/sqlite/SqliteHandles.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <string_view>
#include <string>
#include <vector>

#include <sys/types.h>

namespace quorelly {

namespace {

// Row offsets on a data page carry flags in their top bits: a deleted row,
// and a row moved elsewhere that left a pointer to itself behind.
constexpr int kRowOffsetMask = 0x1fff;
constexpr int kDeletedRow = 0x4000;
constexpr int kMovedRow = 0x8000;
// The first two bytes of a page: its kind (data pages are 1, the kinds run
// from 0, the file header, to 5, a page usage map) and a byte that is 1.
constexpr unsigned char kDataPage = 0x01;
constexpr unsigned char kLastPageKind = 0x05;
// Where a data page names the table definition page it belongs to.
constexpr int kOwnerOffset = 4;
constexpr char kCopyFailed[] = "cannot copy into SQLite: ";
// Index entries that only back a relationship: not indexes of the table.
constexpr unsigned char kForeignKeyIndex = 2;
constexpr unsigned char kPrimaryKeyIndex = 1;

void Exec(sqlite3* db, const std::string& sql)
{
    try {
        SqliteExec(db, sql);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(kCopyFailed + std::string(error.what()));
    }
}

std::string QuoteIdentifier(std::string_view name)
{
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + "\"";
}

class TableCopy {
public:
    TableCopy(MdbHandle* mdb, MdbTableDef* table, sqlite3* target, off_t fileSize)
        : mdb_(mdb), table_(table), target_(target), fileSize_(fileSize), name_(table->name)
    {
    }

    void Run()
    {
        if (!HasPageMap(*table_))
            Damaged("the pages of table '" + name_ + "' cannot be found");
        ReadDefinition();
        CreateTable();
        CopyRows();
        CreateIndexes();
    }

    // The table as its definition describes it, without a row: its data
    // pages are never read.
    void Define()
    {
        ReadDefinition();
        CreateTable(PrimaryKey());
    }

private:
    // The columns and indexes, from the table's definition pages.
    void ReadDefinition()
    {
        if (!mdb_read_columns(table_))
            Damaged("the columns of table '" + name_ + "' cannot be read");
        mdb_read_indices(table_);
        columns_.clear();
        for (unsigned i = 0; i < table_->num_cols; ++i)
            columns_.push_back(static_cast<MdbColumn*>(g_ptr_array_index(table_->columns, i)));
    }

    // The primary key's columns, as a table constraint: ", PRIMARY KEY (...)";
    // empty when there is none.
    std::string PrimaryKey() const
    {
        if (!table_->indices)
            return {};
        for (unsigned i = 0; i < table_->indices->len; ++i) {
            const auto* index = static_cast<const MdbIndex*>(g_ptr_array_index(table_->indices, i));
            if (index->index_type != kPrimaryKeyIndex || index->num_keys == 0 || index->num_keys > MDB_MAX_IDX_COLS)
                continue;
            std::string keys;
            for (unsigned k = 0; k < index->num_keys; ++k) {
                const int column = index->key_col_num[k];
                if (column < 1 || static_cast<size_t>(column) > columns_.size())
                    return {};
                keys += (k ? ", " : "") + QuoteIdentifier(columns_[static_cast<size_t>(column) - 1]->name);
            }
            return ", PRIMARY KEY (" + keys + ")";
        }
        return {};
    }

    void CreateTable(const std::string& constraints = {})
    {
        std::string create = "CREATE TABLE " + QuoteIdentifier(name_) + " (";
        std::string insert = "INSERT INTO " + QuoteIdentifier(name_) + " VALUES (";
        for (size_t i = 0; i < columns_.size(); ++i) {
            create += (i ? ", " : "") + QuoteIdentifier(columns_[i]->name) + " " + DeclaredType(columns_[i]->col_type);
            insert += i ? ", ?" : "?";
        }
        Exec(target_, create + constraints + ")");
        insert += ")";
        sqlite3_stmt* stmt = nullptr;
        const int rc = sqlite3_prepare_v2(target_, insert.c_str(), static_cast<int>(insert.size()), &stmt, nullptr);
        insert_.reset(stmt);
        if (rc != SQLITE_OK)
            throw std::runtime_error(kCopyFailed + std::string(sqlite3_errmsg(target_)));
    }

    // The rows the table's data pages hold, page by page in the order of the
    // table's page map, each page's rows in their stored order. The row count
    // the table definition stores is not consulted: it is bookkeeping that
    // can lag behind the rows. The pages and the rows' places on them are
    // checked instead.
    void CopyRows()
    {
        // Long binary values are only reachable through a bound column.
        std::vector<std::vector<char>> oleBuffers(columns_.size());
        for (size_t i = 0; i < columns_.size(); ++i)
            if (columns_[i]->col_type == MDB_OLE) {
                oleBuffers[i].resize(MDB_BIND_SIZE);
                mdb_bind_column(table_, static_cast<int>(i) + 1, oleBuffers[i].data(), nullptr);
            }
        std::vector<MdbField> fields(std::max<size_t>(columns_.size(), 1));

        const unsigned char* map = table_->usage_map;
        const size_t mapSize = table_->map_sz;
        // A map lists pages inline (kind 0, from a 5-byte head) or through
        // usage map pages (kind 1, 4 bytes per page); there is no other kind.
        if (!map || mapSize < 1 || map[0] > 1 || (map[0] == 0 && mapSize < 5))
            Damaged("the page map of table '" + name_ + "' cannot be read");
        CheckPageMap(mdb_, *table_, static_cast<uint64_t>(fileSize_), "table '" + name_ + "'");
        const auto pages = static_cast<uint64_t>(fileSize_ / mdb_->fmt->pg_size);
        guint32 page = 0;
        while ((page = mdb_map_find_next(mdb_, table_->usage_map, static_cast<unsigned>(mapSize), page)) != 0) {
            if (page >= pages || mdb_read_pg(mdb_, page) != mdb_->fmt->pg_size)
                Damaged("table '" + name_ + "' lists a page beyond the end of the file");
            if (IsOwnDataPage())
                CopyPageRows(fields);
            else if (!IsSoundPage())
                Damaged("a data page of table '" + name_ + "' is not a page at all");
            // else: the map still lists a page since given to another use;
            // the reader skips it too.
        }
    }

    bool IsOwnDataPage() const
    {
        return mdb_->pg_buf[0] == kDataPage && mdb_->pg_buf[1] == 1
            && static_cast<unsigned long>(LittleEndian(mdb_->pg_buf + kOwnerOffset, 4)) == table_->entry->table_pg;
    }

    // A page of any kind, or a page never written.
    bool IsSoundPage() const
    {
        const unsigned char* page = mdb_->pg_buf;
        if (page[0] <= kLastPageKind && page[1] == 1)
            return true;
        return std::all_of(page, page + mdb_->fmt->pg_size, [](unsigned char byte) { return byte == 0; });
    }

    // The rows of the data page in the reader's page buffer.
    void CopyPageRows(std::vector<MdbField>& fields)
    {
        const int countOffset = mdb_->fmt->row_count_offset;
        const int slots = mdb_get_int16(mdb_->pg_buf, countOffset);
        if (countOffset + 2 + 2 * slots > mdb_->fmt->pg_size)
            Damaged("a data page of table '" + name_ + "' lists more rows than it can hold");
        for (int slot = 0; slot < slots; ++slot) {
            int start = 0;
            size_t size = 0;
            const bool placed = mdb_find_row(mdb_, slot, &start, &size) == 0;
            if (start & kDeletedRow)
                continue;
            if (!placed)
                Damaged("a row of table '" + name_ + "' lies outside its page");
            if (size == 0)
                continue;
            // Reading the row binds the long binary values; a moved row's
            // pointer is no row, whatever the reader makes of it.
            if (!mdb_read_row(table_, static_cast<unsigned>(slot))) {
                if (start & kMovedRow)
                    continue;
                Damaged("a row of table '" + name_ + "' cannot be read");
            }
            // The reader gives NULL and empty text alike; cracking the row
            // again gives each field's own null flag and raw bytes.
            if (mdb_crack_row(table_, start & kRowOffsetMask, size, fields.data()) < 0)
                Damaged("a row of table '" + name_ + "' cannot be read");
            InsertRow(fields);
        }
    }

    void InsertRow(const std::vector<MdbField>& fields)
    {
        sqlite3_stmt* insert = insert_.get();
        for (size_t i = 0; i < columns_.size(); ++i)
            BindField(insert, static_cast<int>(i) + 1, *columns_[i], fields[i]);
        if (sqlite3_step(insert) != SQLITE_DONE)
            throw std::runtime_error(kCopyFailed + std::string(sqlite3_errmsg(target_)));
        sqlite3_reset(insert);
        sqlite3_clear_bindings(insert);
    }

    const unsigned char* Bytes(const MdbField& field, int needed) const
    {
        if (field.start < 0 || field.siz < needed || field.start + field.siz > mdb_->fmt->pg_size)
            Damaged("a value in table '" + name_ + "' lies outside its page");
        return mdb_->pg_buf + field.start;
    }

    static void BindText(sqlite3_stmt* insert, int param, const char* text, size_t length)
    {
        sqlite3_bind_text64(insert, param, text, length, SQLITE_TRANSIENT, SQLITE_UTF8);
    }

    static void BindText(sqlite3_stmt* insert, int param, const std::string& text)
    {
        BindText(insert, param, text.data(), text.size());
    }

    void BindField(sqlite3_stmt* insert, int param, MdbColumn& column, const MdbField& field)
    {
        const int type = column.col_type;
        // A yes/no value is its null bit.
        if (type == MDB_BOOL) {
            sqlite3_bind_int(insert, param, field.is_null ? 0 : 1);
            return;
        }
        if (field.is_null) {
            sqlite3_bind_null(insert, param);
            return;
        }
        switch (type) {
        case MDB_BYTE:
        case MDB_INT:
        case MDB_LONGINT:
        case MDB_COMPLEX:
        case MDB_FLOAT:
        case MDB_DOUBLE:
            BindNumber(insert, param, type, field);
            break;
        case MDB_DATETIME:
        case MDB_MONEY:
        case MDB_NUMERIC:
        case MDB_REPID:
            BindValueText(insert, param, column, field);
            break;
        case MDB_TEXT:
            BindConvertedText(insert, param, field);
            break;
        case MDB_MEMO:
            BindMemo(insert, param, field);
            break;
        case MDB_BINARY:
        case MDB_OLE:
            BindBinary(insert, param, column, field);
            break;
        default:
            sqlite3_bind_null(insert, param);
            break;
        }
    }

    void BindNumber(sqlite3_stmt* insert, int param, int type, const MdbField& field) const
    {
        switch (type) {
        case MDB_BYTE:
            sqlite3_bind_int(insert, param, *Bytes(field, 1));
            break;
        case MDB_INT:
            sqlite3_bind_int(insert, param, static_cast<int16_t>(LittleEndian(Bytes(field, 2), 2)));
            break;
        case MDB_LONGINT:
        case MDB_COMPLEX:
            sqlite3_bind_int(insert, param, static_cast<int32_t>(LittleEndian(Bytes(field, 4), 4)));
            break;
        case MDB_FLOAT: {
            float value;
            std::memcpy(&value, Bytes(field, 4), 4);
            sqlite3_bind_double(insert, param, static_cast<double>(value));
            break;
        }
        default: { // MDB_DOUBLE
            double value;
            std::memcpy(&value, Bytes(field, 8), 8);
            sqlite3_bind_double(insert, param, value);
            break;
        }
        }
    }

    // Dates, currency, decimals and replication ids, written as text.
    void BindValueText(sqlite3_stmt* insert, int param, const MdbColumn& column, const MdbField& field) const
    {
        switch (column.col_type) {
        case MDB_DATETIME: {
            double stamp;
            std::memcpy(&stamp, Bytes(field, 8), 8);
            BindText(insert, param, DateText(stamp));
            break;
        }
        case MDB_MONEY:
            BindText(insert, param, MoneyText(static_cast<int64_t>(LittleEndian(Bytes(field, 8), 8))));
            break;
        case MDB_NUMERIC: {
            Bytes(field, 17);
            const GText text(mdb_numeric_to_string(mdb_, field.start, column.col_scale, column.col_prec));
            BindText(insert, param, text.get(), std::strlen(text.get()));
            break;
        }
        default: { // MDB_REPID
            const GText text(mdb_uuid_to_string(Bytes(field, 16), 0));
            BindText(insert, param, text.get(), std::strlen(text.get()));
            break;
        }
        }
    }

    // Text is stored as UTF-16, compressed or not (Jet 4, ACE), or in a code
    // page (Jet 3); every stored byte becomes at most three bytes of UTF-8,
    // so the buffer always holds the whole value.
    void BindConvertedText(sqlite3_stmt* insert, int param, const MdbField& field) const
    {
        const unsigned char* raw = Bytes(field, 0);
        std::vector<char> text(static_cast<size_t>(field.siz) * 3 + 8);
        const int length = mdb_unicode2ascii(mdb_, reinterpret_cast<const char*>(raw), static_cast<size_t>(field.siz),
                                             text.data(), text.size() - 1);
        if (length < 0 || static_cast<size_t>(length) >= text.size() - 1)
            Damaged("a text in table '" + name_ + "' cannot be converted");
        BindText(insert, param, text.data(), static_cast<size_t>(length));
    }

    // A memo value may be inline or spread over other pages. The reader
    // converts it into a buffer of its bind size, which is made large enough
    // for this value first, so nothing is cut off.
    void BindMemo(sqlite3_stmt* insert, int param, const MdbField& field) const
    {
        const unsigned char* raw = Bytes(field, MDB_MEMO_OVERHEAD);
        const uint32_t header = static_cast<uint32_t>(LittleEndian(raw, 4));
        const uint64_t stored = (header & 0x80000000u) ? static_cast<uint64_t>(field.siz - MDB_MEMO_OVERHEAD)
                                                       : (header & 0x3fffffffu);
        if (stored > static_cast<uint64_t>(fileSize_))
            Damaged("a memo in table '" + name_ + "' is longer than the file");
        const size_t bindSize = std::max<size_t>(MDB_BIND_SIZE, static_cast<size_t>(stored) * 3 + 16);
        mdb_set_bind_size(mdb_, bindSize);
        const GText text(mdb_col_to_string(mdb_, mdb_->pg_buf, field.start, MDB_MEMO, field.siz));
        mdb_set_bind_size(mdb_, MDB_BIND_SIZE);
        const size_t length = text ? std::strlen(text.get()) : 0;
        // Two stored bytes are the compression mark alone; more must give text.
        if (!text || length + 1 >= bindSize || (stored > 2 && length == 0))
            Damaged("a memo in table '" + name_ + "' cannot be read");
        BindText(insert, param, text.get(), length);
    }

    void BindBinary(sqlite3_stmt* insert, int param, MdbColumn& column, const MdbField& field) const
    {
        if (column.col_type == MDB_BINARY) {
            sqlite3_bind_blob64(insert, param, Bytes(field, 0), static_cast<sqlite3_uint64>(field.siz),
                                SQLITE_TRANSIENT);
            return;
        }
        Bytes(field, MDB_MEMO_OVERHEAD);
        size_t length = 0;
        void* data = mdb_ole_read_full(mdb_, &column, &length);
        sqlite3_bind_blob64(insert, param, data, length, SQLITE_TRANSIENT);
        std::free(data);
    }

    // The indexes shape the statements' plans, and so the order of rows that
    // tie on every sort key: mirror them, named as table_index.
    void CreateIndexes()
    {
        if (!table_->indices)
            return;
        for (unsigned i = 0; i < table_->indices->len; ++i) {
            const auto* index = static_cast<const MdbIndex*>(g_ptr_array_index(table_->indices, i));
            if (index->index_type == kForeignKeyIndex || index->num_keys == 0 || index->num_keys > MDB_MAX_IDX_COLS)
                continue;
            std::string keys;
            bool valid = true;
            for (unsigned k = 0; k < index->num_keys; ++k) {
                const int column = index->key_col_num[k];
                if (column < 1 || static_cast<size_t>(column) > columns_.size()) {
                    valid = false;
                    break;
                }
                keys += (k ? ", " : "") + QuoteIdentifier(columns_[static_cast<size_t>(column) - 1]->name)
                    + (index->key_col_order[k] == MDB_DESC ? " DESC" : "");
            }
            if (!valid)
                continue;
            const std::string on = QuoteIdentifier(name_ + "_" + index->name) + " ON " + QuoteIdentifier(name_) + " ("
                + keys + ")";
            // Damaged data may break a unique index; the rows still count.
            char* err = nullptr;
            if ((index->flags & MDB_IDX_UNIQUE)
                && sqlite3_exec(target_, ("CREATE UNIQUE INDEX " + on).c_str(), nullptr, nullptr, &err) == SQLITE_OK)
                continue;
            sqlite3_free(err);
            err = nullptr;
            sqlite3_exec(target_, ("CREATE INDEX " + on).c_str(), nullptr, nullptr, &err);
            sqlite3_free(err);
        }
    }

    MdbHandle* mdb_;
    MdbTableDef* table_;
    sqlite3* target_;
    off_t fileSize_;
    std::string name_;
    std::vector<MdbColumn*> columns_;
    SqliteStmt insert_;
};

} // namespace

namespace {

using Handle = std::unique_ptr<MdbHandle, HandleCloser>;

// The file opened and its catalog read.
Handle OpenCatalog(std::span<unsigned char> file)
{
    Handle mdb(mdb_open_buffer(file.data(), file.size(), MDB_NOFLAGS));
    if (!mdb)
        Damaged("it cannot be opened");
    CheckCatalog(mdb.get(), file.size());
    // Every genuine file lists at least its own system tables.
    if (!mdb_read_catalog(mdb.get(), MDB_TABLE) || mdb->num_catalog == 0)
        Damaged("its table catalog cannot be read");
    return mdb;
}

// Calls each(entry) for every user table of the catalog, in its order,
// until each returns false.
template <typename Each>
void ForEachUserTable(MdbHandle* mdb, Each each)
{
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type == MDB_TABLE && mdb_is_user_table(entry) && !each(*entry))
            return;
    }
}

// The table's definition, once its counts and page map have been checked.
std::unique_ptr<MdbTableDef, TableFreer> ReadUserTable(MdbHandle* mdb, MdbCatalogEntry& entry, uint64_t fileSize)
{
    const std::string what = std::string("table '") + entry.object_name + "'";
    CheckTableDefinition(mdb, entry.table_pg, fileSize, what);
    std::unique_ptr<MdbTableDef, TableFreer> table(mdb_read_table(&entry));
    if (!table)
        Damaged(what + " cannot be read");
    return table;
}

} // namespace

std::vector<std::string> CopyAccessTables(std::span<unsigned char> file, const std::vector<std::string>& tables,
                                          sqlite3* target)
{
    const Handle mdb = OpenCatalog(file);

    // Each name takes the first table it matches; the statements could
    // never tell a second one from it.
    std::vector<bool> found(tables.size(), false);
    std::vector<std::string> read;
    Exec(target, "BEGIN");
    ForEachUserTable(mdb.get(), [&](MdbCatalogEntry& entry) {
        const auto matches = [&](size_t wanted) {
            return !found[wanted] && sqlite3_stricmp(entry.object_name, tables[wanted].c_str()) == 0;
        };
        size_t wanted = 0;
        while (wanted < tables.size() && !matches(wanted))
            ++wanted;
        if (wanted < tables.size()) {
            found[wanted] = true;
            read.emplace_back(entry.object_name);
            const auto table = ReadUserTable(mdb.get(), entry, file.size());
            TableCopy(mdb.get(), table.get(), target, static_cast<off_t>(file.size())).Run();
        }
        return read.size() < tables.size();
    });
    Exec(target, "COMMIT");
    return read;
}

std::vector<std::string> DefineAccessTables(std::span<unsigned char> file, sqlite3* target)
{
    const Handle mdb = OpenCatalog(file);
    std::vector<std::string> defined;
    Exec(target, "BEGIN");
    ForEachUserTable(mdb.get(), [&](MdbCatalogEntry& entry) {
        // A second table of a name SQL cannot tell apart is never loaded.
        const bool seen = std::any_of(defined.begin(), defined.end(), [&](const std::string& name) {
            return sqlite3_stricmp(name.c_str(), entry.object_name) == 0;
        });
        if (!seen) {
            const auto table = ReadUserTable(mdb.get(), entry, file.size());
            TableCopy(mdb.get(), table.get(), target, static_cast<off_t>(file.size())).Define();
            defined.emplace_back(entry.object_name);
        }
        return true;
    });
    Exec(target, "COMMIT");
    return defined;
}

} // namespace quorelly

#pragma once

#include "menu_source/Database.h"
#include "menu_source/FileWatch.h"
#include "menu_source/access/JetImport.h"
#include "menu_source/sqlite/SqliteDatabase.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorelly {

// An Access file, read table by table: a table is copied into memory the
// first time a load needs it, and the statements then run on the copies
// unchanged. A table no load reads is never decoded, so a menu beside any
// number of other tables costs only itself. Copies stay for the life of the
// connection, while the file stays as it was: a load that finds the file
// changed since the copies were made (written in place, or a new file put in
// its place) starts again from the file as it is now.
class AccessDatabase final : public Database {
public:
    // Checks the file; copies nothing yet. Throws, naming the file.
    explicit AccessDatabase(const std::string& path);

    // Copies the layout's table, unless it is copied already.
    void Prepare(const MenuLayout& layout) override;
    // The same for any table, named as an unquoted SQL name would name it.
    // A table the file does not hold is left to the statements to report.
    void NeedTable(std::string_view table);

    bool ReadsCopies() const override { return true; }
    std::unique_ptr<Query> CreateQuery() override;
    // From the file's catalog and table definitions only: no table's rows
    // are decoded, nor kept as copies. Relationships are not read, so no
    // table has self-references.
    TableCatalog Tables() override;
    TreeOrderStatement TreeOrder(const MenuLayout&) const override
    {
        return {{}, "Access databases have no recursive statements"};
    }
    void BeginRead() override;
    void EndRead() override;

    // The tables the reader has decoded so far, as the file spells them, in
    // the order it read them.
    const std::vector<std::string>& TablesRead() const { return tablesRead_; }
    sqlite3* Handle() const { return copies_->Handle(); }

private:
    void Attach(const std::string& image);
    TableCatalog Catalog(const std::string& image) const;
    // Drops every copy and checks the file as it is now.
    void StartAfresh();

    std::string path_;
    FileWatch watch_;
    std::unique_ptr<PinnedFile> pinned_; // the file the copies come from
    AccessFile file_;
    // An empty in-memory database; each copy is attached to it read-only,
    // where the statements' unqualified names find it.
    std::unique_ptr<SqliteDatabase> copies_;
    std::vector<std::string> needed_;
    std::vector<std::string> tablesRead_;
    int attached_ = 0;
    bool reading_ = false;
};

} // namespace quorelly

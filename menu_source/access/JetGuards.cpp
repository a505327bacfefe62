#include "menu_source/access/JetGuards.h"

#include "menu_source/access/LittleEndian.h"

namespace quorelly {

namespace {

// Sizes in a table definition the format constants leave out: a real
// index's column block, a logical index's entry, and the length before a
// name (Jet 3 / Jet 4 and later).
struct DefinitionSizes {
    uint64_t realIndexBlock;
    uint64_t logicalIndex;
    uint64_t nameLength;
};
constexpr DefinitionSizes kJet3Sizes{39, 20, 1};
constexpr DefinitionSizes kJet4Sizes{52, 28, 2};
// A definition page and each continuation page begin with an 8-byte head
// that names the next page.
constexpr int kNextPageOffset = 4;
constexpr uint64_t kPageHead = 8;

} // namespace

void CheckTableDefinition(MdbHandle* mdb, unsigned long page, uint64_t fileSize, const std::string& what)
{
    const MdbFormatConstants& fmt = *mdb->fmt;
    const auto pageSize = static_cast<uint64_t>(fmt.pg_size);
    const uint64_t pages = fileSize / pageSize;
    if (page == 0 || page >= pages || mdb_read_pg(mdb, page) != fmt.pg_size)
        Damaged(what + " cannot be read");
    const unsigned char* head = mdb->pg_buf;
    const uint64_t columns = LittleEndian(head + fmt.tab_num_cols_offset, 2);
    const uint64_t indexes = LittleEndian(head + fmt.tab_num_idxs_offset, 4);
    const uint64_t indexEntries = LittleEndian(head + fmt.tab_num_ridxs_offset, 4);
    // The page map is a row elsewhere (its page above the low byte); where
    // that page is gone, the reader would take another page's bytes for it.
    if (LittleEndian(head + fmt.tab_usage_map_offset, 4) >> 8 >= pages)
        Damaged("the page map of " + what + " lies beyond the end of the file");

    // A chain that runs in a circle still ends: no file has more pages.
    uint64_t capacity = pageSize;
    auto next = static_cast<unsigned long>(LittleEndian(head + kNextPageOffset, 4));
    for (uint64_t step = 0; next != 0 && next < pages && step < pages; ++step) {
        if (mdb_read_pg(mdb, next) != fmt.pg_size)
            break;
        capacity += pageSize - kPageHead;
        next = static_cast<unsigned long>(LittleEndian(mdb->pg_buf + kNextPageOffset, 4));
    }

    const DefinitionSizes& sizes = IS_JET3(mdb) ? kJet3Sizes : kJet4Sizes;
    const uint64_t needed = fmt.tab_cols_start_offset + indexEntries * (fmt.tab_ridx_entry_size + sizes.realIndexBlock)
        + columns * (fmt.tab_col_entry_size + sizes.nameLength) + indexes * (sizes.logicalIndex + sizes.nameLength);
    if (needed > capacity)
        Damaged("the definition of " + what + " claims " + std::to_string(columns) + " columns, "
                + std::to_string(indexes) + " indexes and " + std::to_string(indexEntries)
                + " index entries, more than its " + std::to_string(capacity) + " bytes can hold");
}

void CheckPageMap(MdbHandle* mdb, const MdbTableDef& table, uint64_t fileSize, const std::string& what)
{
    const unsigned char* map = table.usage_map;
    const size_t mapSize = table.map_sz;
    if (!map || mapSize < 1 || map[0] != 1)
        return;
    const uint64_t pages = fileSize / static_cast<uint64_t>(mdb->fmt->pg_size);
    for (size_t at = 1; at + 4 <= mapSize; at += 4)
        if (const uint64_t page = LittleEndian(map + at, 4); page >= pages)
            Damaged("the page map of " + what + " lists a page beyond the end of the file");
}

void CheckCatalog(MdbHandle* mdb, uint64_t fileSize)
{
    CheckTableDefinition(mdb, 2, fileSize, "its table catalog");
    MdbCatalogEntry entry{};
    entry.mdb = mdb;
    entry.object_type = MDB_TABLE;
    entry.table_pg = 2;
    const std::unique_ptr<MdbTableDef, TableFreer> catalog(mdb_read_table(&entry));
    if (catalog && !HasPageMap(*catalog))
        Damaged("its table catalog cannot be read");
    if (catalog)
        CheckPageMap(mdb, *catalog, fileSize, "its table catalog");
}

} // namespace quorelly

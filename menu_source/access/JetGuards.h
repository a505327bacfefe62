#pragma once

// Checks of an Access file that the reader leaves out and trusts: each
// throws "the Access file is damaged: ..." before the reader sees what
// would make it crash, loop or read the wrong bytes.

#include "menu_source/access/JetReader.h"

#include <cstdint>
#include <string>

namespace quorelly {

// The reader walks a table's rows through its page map and crashes when the
// map's row is empty (it keeps no map then); it checks none of that itself.
inline bool HasPageMap(const MdbTableDef& table) { return table.usage_map && table.map_sz > 0; }

// The reader trusts a table definition's counts of columns, indexes and
// index entries: it allocates and reads that many entries, however far past
// the definition's pages that goes, and a count of four billion indexes
// keeps it busy for seconds and gigabytes. Counts that cannot fit in the
// definition page and its continuation pages are damage, found here before
// the reader sees the definition.
void CheckTableDefinition(MdbHandle* mdb, unsigned long page, uint64_t fileSize, const std::string& what);

// A page map of the second kind lists the pages that hold the map's
// bitmaps. The reader takes a bitmap page it cannot read for the map's end,
// so a file cut short before one would read as a table without those rows:
// a listed bitmap page past the end of the file is damage.
void CheckPageMap(MdbHandle* mdb, const MdbTableDef& table, uint64_t fileSize, const std::string& what);

// The catalog is the table defined on page 2; the reader walks it when it
// reads the catalog, so its definition and page map are checked first.
void CheckCatalog(MdbHandle* mdb, uint64_t fileSize);

} // namespace quorelly

#pragma once

// The entry of SQLite files in the table of sources.

#include "menu_source/SourceEntry.h"

namespace quorelly {

extern const SourceEntry kSqliteSource;

} // namespace quorelly

#pragma once

// The entry of PostgreSQL servers in the table of sources.

#include "menu_source/SourceEntry.h"

namespace quorelly {

extern const SourceEntry kPgSource;

} // namespace quorelly

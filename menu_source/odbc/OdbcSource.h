#pragma once

// The entry of ODBC data sources in the table of sources.

#include "menu_source/SourceEntry.h"

namespace quorelly {

extern const SourceEntry kOdbcSource;

} // namespace quorelly

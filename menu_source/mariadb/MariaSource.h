#pragma once

// The entry of MariaDB and MySQL servers in the table of sources.

#include "menu_source/SourceEntry.h"

namespace quorelly {

extern const SourceEntry kMariaSource;

} // namespace quorelly

#pragma once

// The entry of Access files in the table of sources.

#include "menu_source/SourceEntry.h"

namespace quorelly {

extern const SourceEntry kAccessSource;

} // namespace quorelly

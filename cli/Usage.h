// A command's usage lines, made from its option table: each option's
// UsageRole says whether it is bracketed, what it goes with and what it
// excludes.
#pragma once

#include "cli/CommandTable.h"

#include <cstddef>
#include <string>

namespace quorelly {

// The width the usage lines are wrapped at.
inline constexpr size_t kUsageWidth = 100;

// "usage: quorelly-cli NAME ..." and, for a choice every line must make, a
// line "       quorelly-cli NAME ..." for each of its other options; a line
// too long is continued under its first option.
std::string CommandUsage(const CommandDef& definition, size_t width = kUsageWidth);

} // namespace quorelly

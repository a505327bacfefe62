// The window's command line: its usage, what it does, and the options that
// name a menu table of the user's own. The window parses with them; its
// help, manual page and completions are made from them.
#pragma once

#include "text/CommandLineText.h"

#include <vector>

namespace quorelly {

extern const char* const kWindowUsage;

// The help's paragraph about the program, lines ending in "\n".
extern const char* const kWindowAbout;

// What the DATABASE argument is, without its default.
extern const char* const kWindowDatabaseHelp;

// --table and its columns, with the command line's words.
const std::vector<OptionDef>& WindowLayoutOptions();

} // namespace quorelly

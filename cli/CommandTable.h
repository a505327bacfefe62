// The commands of quorelly-cli and their options, as one table: the parser,
// --help, the manual page and the shells' completions are all made from it,
// so none of them can name an option the others lack.
#pragma once

#include "text/CommandLineText.h"

#include <span>
#include <string>
#include <vector>

namespace quorelly {

struct CommandDef {
    const char* name;
    const char* summary; // one line
    const char* usage;
    std::vector<OptionDef> options;
};

// -h/--help, which every command takes.
const OptionDef& CommandHelpOption();

// Every command, in the order the help lists them.
std::span<const CommandDef* const> Commands();

// The command of that name, or null.
const CommandDef* FindCommand(const std::string& name);

// The exit statuses and what each means, in the order of their numbers.
std::vector<HelpRow> ExitStatusRows();

} // namespace quorelly

// The commands of quorelly-cli and their options, as one table: the parser,
// --help, the manual page and the shells' completions are all made from it,
// so none of them can name an option the others lack. Each command's entry
// lives beside it, in cli/<Command>Args.cpp; this is their list.
#pragma once

#include "cli/Args.h"
#include "text/CommandLineText.h"

#include <span>
#include <string>
#include <vector>

namespace quorelly {

class Given;

struct CommandDef {
    const char* name;
    const char* summary; // one line; the usage lines are made from the options (cli/Usage.h)
    std::vector<OptionDef> options;
    // The options given, read into the command's own; throws UsageError.
    Command (*parse)(const Given& given);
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

// What the manual page and the shells' completions say about one program:
// gathered from the option tables, which also make the parser and --help.
#pragma once

#include "text/CommandLineText.h"

#include <string>
#include <vector>

namespace quorelly {

struct DocCommand {
    std::string name;
    std::string summary; // one line, no full stop
    std::string usage;   // the help's usage lines
    std::vector<OptionDef> options;
};

struct ProgramDoc {
    std::string name;
    std::string version;
    std::string summary;     // the NAME line's, no full stop
    std::string usage;       // the help's usage lines
    std::string description; // paragraphs, separated by empty lines
    // The positional argument, when the program takes one: its name, help and kind.
    std::string argument;
    std::string argumentHelp;
    ValueKind argumentKind = ValueKind::Free;
    std::vector<OptionDef> options; // besides -h/--help and -v/--version
    std::vector<DocCommand> commands;
    std::vector<HelpRow> exitStatus;
    std::vector<HelpRow> environment;
    std::vector<HelpRow> files;
    std::vector<HelpRow> examples; // the command line, what it does
    std::vector<std::string> seeAlso;
    // The prefixes of the data sources' URIs, for completing a data source.
    std::vector<std::string> uriPrefixes;
};

ProgramDoc CliDoc();
ProgramDoc WindowDoc();

} // namespace quorelly

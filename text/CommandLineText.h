#pragma once

#include <string>
#include <vector>

class QCommandLineParser;

namespace quorelly {

// One line of a help text's table: what is typed, what it does.
struct HelpRow {
    std::string left;
    std::string right;
};

// The rows indented by two spaces, the second column aligned, one line each.
std::string HelpTable(const std::vector<HelpRow>& rows);

// The programs' own options, the same in both: -h/--help and -v/--version.
void AddProgramOptions(QCommandLineParser& parser);
// Their lines in a help text.
std::vector<HelpRow> ProgramOptionRows();

// Why the parser refused a command line, in the programs' style: unknown
// options with their dashes, no capital, no full stop.
std::string ParserErrorText(const QCommandLineParser& parser);

} // namespace quorelly

#pragma once

#include <span>
#include <string>
#include <vector>

class QCommandLineParser;

namespace quorelly {

// What an option's value is, for the shells' completions: free text, one
// of its words, a comma-separated list of them, a file, or a data source (a
// file or a server's URI).
enum class ValueKind { Free, Words, WordList, File, DataSource };

// Where an option stands in a usage line, which is made from the options in
// the order of their table.
struct UsageRole {
    bool required = false;      // written bare, not in brackets; with goesWith, once that option is given
    const char* goesWith = "";  // the option it only goes with: written after it, inside its brackets
    const char* insteadOf = ""; // the option it cannot be given with: "a | b", or a usage line each when required
};

// One option of a command line: its parser and its help, manual page and
// completions are made from it.
struct OptionDef {
    OptionDef(const char* name_, std::string value_, std::string help_, std::string note_,
              ValueKind kind_ = ValueKind::Free, std::vector<std::string> words_ = {})
        : name(name_), value(std::move(value_)), help(std::move(help_)), note(std::move(note_)), kind(kind_),
          words(std::move(words_))
    {
    }

    const char* name;               // the long name, without dashes
    std::string value;              // the value's form; empty for a flag
    std::string help;               // what it does
    std::string note;               // its default or "required", in brackets after the help; empty for none
    ValueKind kind;                 // what a shell offers for its value
    std::vector<std::string> words; // the values offered, for Words and WordList
    UsageRole usage{};              // its place in a usage line
};

// One line of a help text's table: what is typed, what it does.
struct HelpRow {
    std::string left;
    std::string right;
};

// The rows indented by two spaces, the second column aligned, one line each.
std::string HelpTable(const std::vector<HelpRow>& rows);

// The programs' own options, the same in both: -h/--help and -v/--version.
struct ProgramOption {
    char letter;
    const char* name;
    const char* help;
};
std::span<const ProgramOption> ProgramOptions();
void AddProgramOptions(QCommandLineParser& parser);
// Their lines in a help text.
std::vector<HelpRow> ProgramOptionRows();

// Why the parser refused a command line, in the programs' style: unknown
// options with their dashes, no capital, no full stop.
std::string ParserErrorText(const QCommandLineParser& parser);

} // namespace quorelly

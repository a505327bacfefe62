// What the commands' option tables and parsers share: the options as given,
// the reading of numbers, lists and names, the options of a table of the
// user's own, and the pieces the tables' entries are written with.
#pragma once

#include "cli/Args.h"
#include "cli/CommandTable.h"

#include <QCommandLineParser>

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorelly {

// What QCommandLineParser::parse wants: the program's name first.
QStringList ProgramArguments(const std::vector<std::string>& args);

// A command's options as given: the command's name first, then its options.
class Given {
public:
    Given(const CommandDef& definition, const std::vector<std::string>& args);

    // --help wins over anything else on the line.
    bool Help() const;
    void ThrowIfInvalid() const;

    bool Has(const char* name) const;
    // Whether the command has such an option at all.
    bool Defines(std::string_view name) const;
    // The last value when the option is repeated.
    std::optional<std::string> Value(const char* name) const;

    const std::string& Command() const { return command_; }

private:
    const CommandDef& definition_;
    std::string command_;
    QCommandLineParser parser_;
    bool parsed_ = false;
};

template <typename Int>
Int ParseNumber(const std::string& command, const std::string& option, const std::string& text, Int min, Int max)
{
    Int value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < min || value > max)
        throw UsageError("--" + option + " wants a whole number from " + std::to_string(min) + " to "
                             + std::to_string(max) + ", not '" + text + "'",
                         command);
    return value;
}

std::vector<std::string> SplitList(const std::string& text);

// The value a name stands for; an unknown name is refused with the choices:
// "unknown <what> 'x' (a, b or c)".
template <typename Enum, size_t N>
Enum ValueOf(const NamedValue<Enum> (&names)[N], const char* what, const std::string& command, const std::string& name)
{
    std::string choices;
    for (size_t i = 0; i < N; ++i) {
        if (name == names[i].name)
            return names[i].value;
        if (i > 0)
            choices += i + 1 == N ? " or " : ", ";
        choices += names[i].name;
    }
    throw UsageError("unknown " + std::string(what) + " '" + name + "' (" + choices + ")", command);
}

ReportFormat ParseFormat(const Given& given);
MenuType MenuIndex(const std::string& command, const std::string& name);
Strategy MethodIndex(const std::string& command, const std::string& text);

// Milliseconds of round trip, ascending, each once.
std::vector<double> ParseRoundTrips(const std::string& command, const char* option, const std::string& text);

// --shape, --fanout, --shuffle-ids and --seed into the shape.
void ParseShape(const Given& given, MenuShape& shape);

// --table and its columns: a layout of the user's own, taken as written.
std::optional<UserLayoutNames> ParseUserLayout(const Given& given);

// The names joined for the help: "a|b|c", "a,b,c".
template <typename Enum, size_t N>
std::string Joined(const NamedValue<Enum> (&names)[N], const char* separator)
{
    std::string text;
    for (const NamedValue<Enum>& named : names) {
        if (!text.empty())
            text += separator;
        text += named.name;
    }
    return text;
}

// The names as a shell offers them.
template <typename Enum, size_t N>
std::vector<std::string> Names(const NamedValue<Enum> (&names)[N])
{
    std::vector<std::string> words;
    for (const NamedValue<Enum>& named : names)
        words.emplace_back(named.name);
    return words;
}

std::string Default(const std::string& value);
std::string Default(int value);

// The fanout's default depends on the shape; the generator applies it.
inline constexpr const char* kFanoutNote = "default 10; wide: square root of the items";

// An option's place in the usage line (UsageRole): bare, not in brackets.
OptionDef Required(OptionDef option);
// Only given with that option: written after it, inside its brackets.
OptionDef GoesWith(const char* head, OptionDef option);
// Not given with that option: "a | b".
OptionDef InsteadOf(const char* other, OptionDef option);

// --format: what the command writes in each format.
OptionDef FormatOption(std::string what);

// A table of the user's own, after the option named after: instead of --menu
// where the command has one, and required where --menu is.
std::vector<OptionDef> WithUserLayoutOptions(std::vector<OptionDef> options, std::string_view after = "menu",
                                             std::string table = "a menu table of your own instead of --menu");

} // namespace quorelly

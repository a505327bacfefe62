#pragma once

#include "cli/Strategy.h"
#include "loaders/Loaders.h"
#include "menu_source/Connection.h"
#include "menu_source/MenuLayout.h"
#include "menu_source/UserLayout.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace quorelly {

// A command line that does not say what to do: reported with the usage, exit 2.
class UsageError : public std::runtime_error {
public:
    UsageError(const std::string& what, std::string command) : std::runtime_error(what), command_(std::move(command)) {}
    const std::string& Command() const { return command_; }

private:
    std::string command_;
};

enum class Shape { Balanced, Wide, Deep, Random };

enum class ReportFormat { Text, Json, Csv, Markdown };

// The names the command line gives the values of an enum, in the order its
// help lists them; parsing and the help both read these tables.
template <typename Enum>
struct NamedValue {
    const char* name;
    Enum value;
};
inline constexpr NamedValue<MenuType> kMenuTypeNames[] = {{"simple", MenuType::Simple}, {"complex", MenuType::Complex}};
inline constexpr NamedValue<TopLevel> kTopLevelNames[] = {{"zero", TopLevel::Zero}, {"null", TopLevel::Null}};
inline constexpr NamedValue<Strategy> kMethodNames[] = {{"1", Strategy::One},
                                                        {"2", Strategy::Two},
                                                        {"3", Strategy::Three},
                                                        {"4", Strategy::Four},
                                                        {"expand", Strategy::Expand},
                                                        {"recursive", Strategy::Recursive}};
inline constexpr NamedValue<ReportFormat> kFormatNames[] = {{"text", ReportFormat::Text},
                                                            {"json", ReportFormat::Json},
                                                            {"csv", ReportFormat::Csv},
                                                            {"markdown", ReportFormat::Markdown}};
inline constexpr NamedValue<Shape> kShapeNames[] = {
    {"balanced", Shape::Balanced}, {"wide", Shape::Wide}, {"deep", Shape::Deep}, {"random", Shape::Random}};

template <typename Enum, size_t N>
const char* NameOf(const NamedValue<Enum> (&names)[N], Enum value)
{
    for (const NamedValue<Enum>& named : names)
        if (named.value == value)
            return named.name;
    return "?";
}

inline const char* ShapeName(Shape shape) { return NameOf(kShapeNames, shape); }
inline const char* FormatName(ReportFormat format) { return NameOf(kFormatNames, format); }

// How a generated menu is laid out.
struct MenuShape {
    Shape shape = Shape::Balanced;
    std::optional<int> fanout; // each shape has its own default
    bool shuffleIds = false;
    uint64_t seed = 1;
};

struct LoadOptions {
    std::string database = kDefaultDataSource;
    MenuType menu = MenuType::Simple;
    std::optional<UserLayoutNames> layout; // instead of menu
    Strategy method = Strategy::One;
    bool dump = false;
    bool stats = false;
    bool view = false;
    ReportFormat format = ReportFormat::Text;
};

// The exit status of bench --require-identical when a method built a tree
// unlike the floor's.
constexpr int kTreesDifferStatus = 3;

struct BenchOptions {
    std::string database = kDefaultDataSource;
    std::vector<MenuType> menus{MenuType::Simple, MenuType::Complex};
    std::optional<UserLayoutNames> layout; // instead of menus
    // Those a data source lacks are left out, with a line saying so.
    std::vector<Strategy> methods{std::begin(kStrategies), std::end(kStrategies)};
    int runs = 5;
    int warmup = 1;
    bool view = false;
    ReportFormat format = ReportFormat::Text;
    std::vector<int> sizes; // generate a database per size instead of reading one
    MenuShape shape;
    std::string plot; // .svg or .png, empty for none
    // Round trips in ms to simulate (0 first), or to estimate from a loopback
    // run only; a server's only.
    std::vector<double> rtts;
    std::vector<double> estimateRtts;
    bool requireIdentical = false; // a tree unlike the floor's fails the bench
};

struct MakeDbOptions {
    std::string out;
    int items = 0;
    MenuShape shape;
    bool force = false;
    std::optional<UserLayoutNames> layout; // instead of the built-in tables
    ReportFormat format = ReportFormat::Text;
};

struct TablesOptions {
    std::string database = kDefaultDataSource;
    ReportFormat format = ReportFormat::Text;
};

// Without --runs, advise gives each strategy the timed runs that fit in
// this many milliseconds (up to its runs, at least one).
inline constexpr double kAdviseRunBudgetMs = 1000;

struct AdviseOptions {
    std::string database = kDefaultDataSource;
    MenuType menu = MenuType::Simple;
    std::optional<UserLayoutNames> layout; // instead of menu
    int runs = 5;           // per strategy; without --runs, at most this many within a second
    bool exactRuns = false; // --runs given: every strategy runs that many times
    int warmup = 1;
    std::optional<double> rtt;         // a server's loads through a relay adding this round trip
    std::optional<double> estimateRtt; // advise for this round trip instead of the measured one
    ReportFormat format = ReportFormat::Text;
};

struct HelpRequest {
    std::string command; // empty for the list of commands
};

struct VersionRequest {};

using Command = std::variant<LoadOptions, BenchOptions, MakeDbOptions, TablesOptions, AdviseOptions, HelpRequest,
                             VersionRequest>;

// argv without the program name: the command's name, then its options.
Command ParseCommandLine(const std::vector<std::string>& args);

// The format a command line asks for, read without parsing it, so that an
// error in a line that cannot be read still answers in that format.
ReportFormat RequestedFormat(const std::vector<std::string>& args);

// The usage line of a command, or of all commands for an empty name.
std::string UsageText(const std::string& command);

// The usage and every option of a command with what it does and its default;
// for an empty name, the commands with one line each.
std::string HelpText(const std::string& command);

// "quorelly-cli <the project's version>".
std::string VersionText();

} // namespace quorelly

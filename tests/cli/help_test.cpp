// The programs' help and version texts, and the icon their menu entry shows.
#include "cli/Args.h"
#include "cli/CommandTable.h"
#include "cli/MakeDb.h"
#include "cli/Usage.h"
#include "tests/cli/CliProcess.h"

#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace quorelly {
namespace {

// Variables that would give the window a display.
const QStringList kNoDisplay{QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
                             QStringLiteral("QT_QPA_PLATFORM")};

// Every option of every command: a command line using it, what the parsed
// options must then hold, and, for an option with a default, the parsed
// value as its help shows it.
struct OptionCase {
    // Compared by content with std::string names elsewhere, and used as the first half of the
    // test's name.
    const char* command;
    // Without its dashes, as OptionLines keys the help's lines.
    const char* option;
    // The whole command line, command name first. A valued option must be followed directly by its
    // value, and a flag must come last or before another option, because CommandHelp reads from
    // this whether the option takes a value.
    std::vector<std::string> args;
    // Gets the parsed variant, not yet known to hold the right command's options; Took adds that
    // check.
    std::function<bool(const Command&)> took;
    // Left null when the help names no default. CommandDefaults checks it both ways: a documented
    // default needs this function, and an option without one must not have it.
    std::function<std::string(const Command&)> shown = nullptr;
};

// Turns a check on one command's options into a check on any parsed command. If the parser gave
// another alternative of the variant, get_if returns null and the answer is false, so a wrong
// command counts as a failed case and throws nothing.
template <typename Options>
std::function<bool(const Command&)> Took(std::function<bool(const Options&)> check)
{
    return [check](const Command& command) {
        const auto* options = std::get_if<Options>(&command);
        return options && check(*options);
    };
}

// The counterpart of Took for printing a value. Here std::get throws when the variant holds
// another command's options, as there would be no text to return.
template <typename Options>
std::function<std::string(const Command&)> Shown(std::function<std::string(const Options&)> show)
{
    return [show](const Command& command) { return show(std::get<Options>(command)); };
}

// True only when the line parsed as a request for help and for this very command, so help for
// another command or the general help does not pass.
bool IsHelpFor(const Command& command, const std::string& name)
{
    const auto* help = std::get_if<HelpRequest>(&command);
    return help && help->command == name;
}

// Writes a list the way the command line takes it, so that it can be compared with the default in
// the help: two methods named 2 and 4 give "2,4", and an empty list gives an empty string.
template <typename T, typename Name>
std::string JoinNames(const std::vector<T>& values, Name name)
{
    std::string text;
    for (const T& value : values) {
        if (!text.empty())
            text += ',';
        text += name(value);
    }
    return text;
}

// The smallest command line each command takes.
std::vector<std::string> BaseArgs(const std::string& command)
{
    // Each option stands directly before its value; CommandDefaults relies on this when it removes
    // an option by erasing two entries.
    if (command == "load")
        return {"load", "--menu", "simple", "--method", "1"};
    if (command == "makedb")
        return {"makedb", "--out", "m.db", "--items", "10"};
    if (command == "advise")
        return {"advise", "--menu", "simple"};
    // bench and tables need nothing beyond their name.
    return {command};
}

// The one list behind three checks: OptionSpelling parses each case, CommandHelp compares the
// options with those the help lists, and CommandDefaults compares the defaults. A new option of
// the parser needs a case here, or CommandHelp reports it as listed but not expected.
const std::vector<OptionCase>& OptionCases()
{
    using L = LoadOptions;
    using B = BenchOptions;
    using M = MakeDbOptions;
    using T = TablesOptions;
    using A = AdviseOptions;
    // Appends to a line that already holds --menu and --method, so the cases for those two options
    // write their arguments out in full.
    auto load = [](std::vector<std::string> more) {
        std::vector<std::string> args = BaseArgs("load");
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    // A table of one's own, instead of --menu.
    auto user = [](const char* command, std::vector<std::string> more) {
        // The table's name has a space in it, so it must come through as one argument. The column
        // names are all different, so a value put in the wrong field is noticed.
        std::vector<std::string> args{command, "--table", "t t", "--id", "a", "--parent", "b", "--text", "c"};
        // The table stands in for --menu, but load still needs its method and makedb its file and
        // item count. bench and advise need nothing more.
        if (std::string(command) == "load")
            args.insert(args.end(), {"--method", "1"});
        if (std::string(command) == "makedb")
            args.insert(args.end(), {"--out", "o.db", "--items", "5"});
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    auto advise = [](std::vector<std::string> more) {
        std::vector<std::string> args = BaseArgs("advise");
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    auto makedb = [](std::vector<std::string> more) {
        std::vector<std::string> args = BaseArgs("makedb");
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    // What the generator makes of a shape's fanout: 100 items, so that the
    // wide shape's square root is whole.
    const auto fanout = [](const MenuShape& shape) { return std::to_string(GenerateMenu(100, shape).fanout); };
    // Built on the first call and kept for the whole run, so the reference returned stays valid.
    // The stored functions outlive this call's locals, which is why those using fanout capture it
    // by copy.
    static const std::vector<OptionCase> cases{
        {"load", "database", load({"--database", "other.mdb"}),
         Took<L>([](const L& o) { return o.database == "other.mdb"; }), Shown<L>([](const L& o) { return o.database; })},
        {"load", "menu", {"load", "--method", "1", "--menu", "complex"}, Took<L>([](const L& o) {
             // Written out because the base line already says --menu simple.
             return o.menu == MenuType::Complex;
         })},
        {"load", "method", {"load", "--menu", "simple", "--method", "3"}, Took<L>([](const L& o) {
             return o.method == Strategy::Three;
         })},
        {"load", "dump", load({"--dump"}), Took<L>([](const L& o) { return o.dump && !o.stats && !o.view; })},
        {"load", "stats", load({"--stats"}), Took<L>([](const L& o) { return o.stats && !o.dump; })},
        {"load", "view", load({"--view"}), Took<L>([](const L& o) { return o.view && !o.dump; })},
        {"load", "table", user("load", {}), Took<L>([](const L& o) { return o.layout && o.layout->table == "t t"; })},
        {"load", "id", user("load", {}), Took<L>([](const L& o) { return o.layout && o.layout->id == "a"; })},
        {"load", "parent", user("load", {}), Took<L>([](const L& o) { return o.layout && o.layout->parent == "b"; })},
        {"load", "text", user("load", {}), Took<L>([](const L& o) { return o.layout && o.layout->text == "c"; })},
        {"load", "order", user("load", {"--order", "d"}),
         Took<L>([](const L& o) { return o.layout && o.layout->order == "d"; })},
        {"load", "top-level", user("load", {"--top-level", "null"}),
         Took<L>([](const L& o) { return o.layout && o.layout->topLevel == TopLevel::Null; })},
        {"load", "format", load({"--format", "markdown"}),
         Took<L>([](const L& o) { return o.format == ReportFormat::Markdown; }),
         Shown<L>([](const L& o) { return FormatName(o.format); })},
        {"load", "help", {"load", "--help"}, [](const Command& c) { return IsHelpFor(c, "load"); }},

        {"bench",
         "database",
         {"bench", "--database", "b.mdb"},
         Took<B>([](const B& o) { return o.database == "b.mdb"; }),
         Shown<B>([](const B& o) { return o.database; })},
        {"bench",
         "menu",
         {"bench", "--menu", "complex"},
         Took<B>([](const B& o) { return o.menus == std::vector<MenuType>{MenuType::Complex}; }),
         Shown<B>([](const B& o) { return JoinNames(o.menus, [](MenuType t) { return LayoutOf(t).Name; }); })},
        {"bench",
         "method",
         {"bench", "--method", "4,2"},
         Took<B>([](const B& o) {
             // The order given is kept: 4,2 is not sorted into 2,4.
             return o.methods == std::vector<Strategy>{Strategy::Four, Strategy::Two};
         }),
         Shown<B>([](const B& o) { return JoinNames(o.methods, [](Strategy m) { return StrategyName(m); }); })},
        {"bench",
         "runs",
         {"bench", "--runs", "7"},
         Took<B>([](const B& o) { return o.runs == 7 && o.warmup == 1; }),
         Shown<B>([](const B& o) { return std::to_string(o.runs); })},
        {"bench",
         "warmup",
         {"bench", "--warmup", "0"},
         Took<B>([](const B& o) { return o.warmup == 0 && o.runs == 5; }),
         Shown<B>([](const B& o) { return std::to_string(o.warmup); })},
        {"bench", "view", {"bench", "--view"}, Took<B>([](const B& o) { return o.view; })},
        {"bench",
         "format",
         {"bench", "--format", "json"},
         Took<B>([](const B& o) { return o.format == ReportFormat::Json; }),
         Shown<B>([](const B& o) { return FormatName(o.format); })},
        {"bench", "sizes", {"bench", "--sizes", "10,1000"}, Took<B>([](const B& o) {
             // A list of numbers separated by commas, kept in the order given.
             return o.sizes == std::vector<int>{10, 1000};
         })},
        {"bench",
         "shape",
         {"bench", "--sizes", "10", "--shape", "deep"},
         Took<B>([](const B& o) { return o.shape.shape == Shape::Deep; }),
         Shown<B>([](const B& o) { return ShapeName(o.shape.shape); })},
        {"bench",
         "fanout",
         {"bench", "--sizes", "10", "--fanout", "3"},
         Took<B>([](const B& o) { return o.shape.fanout == 3; }),
         Shown<B>([=](const B& o) { return fanout(o.shape); })},
        {"bench", "shuffle-ids", {"bench", "--sizes", "10", "--shuffle-ids"}, Took<B>([](const B& o) {
             return o.shape.shuffleIds;
         })},
        {"bench",
         "seed",
         {"bench", "--sizes", "10", "--seed", "9"},
         Took<B>([](const B& o) { return o.shape.seed == 9u; }),
         Shown<B>([](const B& o) { return std::to_string(o.shape.seed); })},
        {"bench", "plot", {"bench", "--sizes", "10", "--plot", "t.PNG"}, Took<B>([](const B& o) {
             // The file name keeps its capitals, extension included.
             return o.plot == "t.PNG";
         })},
        {"bench", "rtt", {"bench", "--database", "postgresql://h/d", "--rtt", "10,0.5,10"}, Took<B>([](const B& o) {
             // The list is tidied on the way in: 10,0.5,10 becomes 0, 0.5, 10, sorted, with the
             // repeated 10 dropped and a 0 added. The estimate below gets no such 0: 50 stays 50
             // alone.
             return o.rtts == std::vector<double>{0, 0.5, 10} && o.estimateRtts.empty();
         })},
        {"bench",
         "estimate-rtt",
         {"bench", "--database", "postgresql://h/d", "--estimate-rtt", "50"},
         Took<B>([](const B& o) { return o.estimateRtts == std::vector<double>{50} && o.rtts.empty(); })},
        {"bench", "require-identical", {"bench", "--require-identical"}, Took<B>([](const B& o) {
             return o.requireIdentical;
         })},
        {"bench", "table", user("bench", {}), Took<B>([](const B& o) {
             // No --top-level is given here, so this also checks that it falls back to zero.
             return o.layout && o.layout->table == "t t" && o.layout->topLevel == TopLevel::Zero;
         })},
        {"bench", "id", user("bench", {}), Took<B>([](const B& o) { return o.layout && o.layout->id == "a"; })},
        {"bench", "parent", user("bench", {}), Took<B>([](const B& o) { return o.layout && o.layout->parent == "b"; })},
        {"bench", "text", user("bench", {}), Took<B>([](const B& o) { return o.layout && o.layout->text == "c"; })},
        {"bench", "order", user("bench", {"--order", "d"}),
         Took<B>([](const B& o) { return o.layout && o.layout->order == "d"; })},
        {"bench", "top-level", user("bench", {"--top-level", "null"}),
         Took<B>([](const B& o) { return o.layout && o.layout->topLevel == TopLevel::Null; })},
        {"bench", "help", {"bench", "-h"}, [](const Command& c) { return IsHelpFor(c, "bench"); }},

        {"makedb", "out", {"makedb", "--items", "5", "--out", "o.db"}, Took<M>([](const M& o) { return o.out == "o.db"; })},
        {"makedb", "items", {"makedb", "--out", "o.db", "--items", "5"}, Took<M>([](const M& o) { return o.items == 5; })},
        {"makedb", "shape", makedb({"--shape", "wide"}), Took<M>([](const M& o) { return o.shape.shape == Shape::Wide; }),
         Shown<M>([](const M& o) { return ShapeName(o.shape.shape); })},
        {"makedb", "fanout", makedb({"--fanout", "4"}), Took<M>([](const M& o) { return o.shape.fanout == 4; }),
         Shown<M>([=](const M& o) { return fanout(o.shape); })},
        {"makedb", "shuffle-ids", makedb({"--shuffle-ids"}), Took<M>([](const M& o) { return o.shape.shuffleIds; })},
        {"makedb", "seed", makedb({"--seed", "11"}), Took<M>([](const M& o) { return o.shape.seed == 11u; }),
         Shown<M>([](const M& o) { return std::to_string(o.shape.seed); })},
        {"makedb", "force", makedb({"--force"}), Took<M>([](const M& o) { return o.force; })},
        {"makedb", "table", user("makedb", {}), Took<M>([](const M& o) {
             // As for bench, the top level left out means zero.
             return o.layout && o.layout->table == "t t" && o.layout->topLevel == TopLevel::Zero;
         })},
        {"makedb", "id", user("makedb", {}), Took<M>([](const M& o) { return o.layout && o.layout->id == "a"; })},
        {"makedb", "parent", user("makedb", {}), Took<M>([](const M& o) { return o.layout && o.layout->parent == "b"; })},
        {"makedb", "text", user("makedb", {}), Took<M>([](const M& o) { return o.layout && o.layout->text == "c"; })},
        {"makedb", "order", user("makedb", {"--order", "d"}),
         Took<M>([](const M& o) { return o.layout && o.layout->order == "d"; })},
        {"makedb", "top-level", user("makedb", {"--top-level", "null"}),
         Took<M>([](const M& o) { return o.layout && o.layout->topLevel == TopLevel::Null; })},
        {"makedb",
         "format",
         {"makedb", "--out", "m.db", "--items", "5", "--format", "csv"},
         Took<M>([](const M& o) { return o.format == ReportFormat::Csv; }),
         Shown<M>([](const M& o) { return FormatName(o.format); })},
        {"makedb", "help", {"makedb", "--items", "x", "--help"}, [](const Command& c) { return IsHelpFor(c, "makedb"); }},

        {"advise", "database", advise({"--database", "a.db"}), Took<A>([](const A& o) { return o.database == "a.db"; }),
         Shown<A>([](const A& o) { return o.database; })},
        {"advise", "menu", {"advise", "--menu", "complex"}, Took<A>([](const A& o) {
             // A built-in menu leaves the layout unset; that is how the two ways of naming a table
             // are told apart.
             return o.menu == MenuType::Complex && !o.layout;
         })},
        {"advise", "runs", advise({"--runs", "3"}), Took<A>([](const A& o) { return o.runs == 3 && o.warmup == 1; }),
         Shown<A>([](const A& o) { return std::to_string(o.runs); })},
        {"advise", "warmup", advise({"--warmup", "0"}), Took<A>([](const A& o) { return o.warmup == 0; }),
         Shown<A>([](const A& o) { return std::to_string(o.warmup); })},
        {"advise", "rtt", advise({"--database", "postgresql://h/d", "--rtt", "5"}),
         Took<A>([](const A& o) { return o.rtt == 5.0 && !o.estimateRtt; })},
        {"advise", "estimate-rtt", advise({"--database", "postgresql://h/d", "--estimate-rtt", "20"}),
         Took<A>([](const A& o) { return o.estimateRtt == 20.0 && !o.rtt; })},
        {"advise", "format", advise({"--format", "markdown"}),
         Took<A>([](const A& o) { return o.format == ReportFormat::Markdown; }),
         Shown<A>([](const A& o) { return FormatName(o.format); })},
        {"advise", "table", user("advise", {}), Took<A>([](const A& o) { return o.layout && o.layout->table == "t t"; })},
        {"advise", "id", user("advise", {}), Took<A>([](const A& o) { return o.layout && o.layout->id == "a"; })},
        {"advise", "parent", user("advise", {}), Took<A>([](const A& o) { return o.layout && o.layout->parent == "b"; })},
        {"advise", "text", user("advise", {}), Took<A>([](const A& o) { return o.layout && o.layout->text == "c"; })},
        {"advise", "order", user("advise", {"--order", "d"}),
         Took<A>([](const A& o) { return o.layout && o.layout->order == "d"; })},
        {"advise", "top-level", user("advise", {"--top-level", "null"}),
         Took<A>([](const A& o) { return o.layout && o.layout->topLevel == TopLevel::Null; })},
        {"advise", "help", {"advise", "--help"}, [](const Command& c) { return IsHelpFor(c, "advise"); }},

        {"tables",
         "database",
         {"tables", "--database", "t.db"},
         Took<T>([](const T& o) { return o.database == "t.db"; }),
         Shown<T>([](const T& o) { return o.database; })},
        {"tables",
         "format",
         {"tables", "--format", "json"},
         Took<T>([](const T& o) { return o.format == ReportFormat::Json; }),
         Shown<T>([](const T& o) { return FormatName(o.format); })},
        {"tables", "help", {"tables", "--help"}, [](const Command& c) { return IsHelpFor(c, "tables"); }},
    };
    return cases;
}

// Makes one test of each entry in OptionCases, so a failure names its option and the others still
// run.
class OptionSpelling : public testing::TestWithParam<OptionCase> {};

TEST_P(OptionSpelling, ParsesIntoItsField)
{
    const OptionCase& c = GetParam();
    Command command;
    // Stops here if parsing throws, since the command would then still hold its default value and
    // the check below would judge that.
    ASSERT_NO_THROW(command = ParseCommandLine(c.args));
    EXPECT_TRUE(c.took(command));
}

INSTANTIATE_TEST_SUITE_P(Options, OptionSpelling, testing::ValuesIn(OptionCases()),
                         [](const testing::TestParamInfo<OptionCase>& p) {
                             // Test names may hold only letters, digits and underscores, so bench
                             // with shuffle-ids becomes bench_shuffle_ids. The names must also
                             // differ, which holds as long as no command lists an option twice.
                             std::string name = std::string(p.param.command) + "_" + p.param.option;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// One option line of a help text.
struct HelpLine {
    std::string value; // the value's form, empty for a flag
    std::string description;
};

// Maps each option's name to its value's form and description. Lines before "options:" are
// skipped; after it each line must fit the pattern or is reported, so the options have to be the
// last part of the help. At least three spaces must stand before the description, which keeps its
// first word from being taken for a value.
std::map<std::string, HelpLine> OptionLines(const std::string& help)
{
    // "  --name VALUE   what it does" or "  -h, --help   what it does".
    static const std::regex line(R"(^  (?:-[a-z], )?--([a-z][a-z-]*)( \S+)?   +(\S.*)$)");
    std::map<std::string, HelpLine> options;
    bool inOptions = false;
    for (const std::string& text : SplitLines(help)) {
        if (text == "options:") {
            inOptions = true;
            continue;
        }
        std::smatch match;
        if (inOptions && std::regex_match(text, match, line)) {
            // Reported but not fatal: the later line then replaces the earlier one in the map.
            EXPECT_FALSE(options.contains(match[1])) << "listed twice: " << text;
            // The second group includes the space before the value, so " VALUE" is cut to "VALUE".
            // For a flag the group does not match and the value is empty.
            options[match[1]] = {match[2].matched ? match[2].str().substr(1) : "", match[3]};
        } else if (inOptions) {
            ADD_FAILURE() << "not an option line: '" << text << "'";
        }
    }
    return options;
}

// The parameter is the command's name; the options to expect come from OptionCases.
class CommandHelp : public testing::TestWithParam<const char*> {};

// The help names every option the parser takes, each with what it does and
// the form of its value; and nothing else.
TEST_P(CommandHelp, ListsEveryOptionWithItsDescription)
{
    TempDir dir;
    const std::string command = GetParam();
    // Runs the program itself, not HelpText, so that the exit status and an empty standard error
    // are checked too.
    const CliResult result = RunCli({command, "--help"}, dir.Dir());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // Found at position 0 or not at all, so the help has to begin with this command's usage.
    EXPECT_EQ(result.out.rfind("usage: quorelly-cli " + command + " ", 0), 0u) << result.out;

    const std::map<std::string, HelpLine> lines = OptionLines(result.out);
    std::set<std::string> expected;
    for (const OptionCase& c : OptionCases()) {
        if (c.command != command)
            continue;
        // Entered before the help line is looked up, so an option missing from the help also shows
        // in the comparison of the two sets at the end.
        expected.insert(c.option);
        const auto line = lines.find(c.option);
        if (line == lines.end()) {
            ADD_FAILURE() << "--" << c.option << " has no help line";
            continue;
        }
        const std::string& description = line->second.description;
        // Rules out an empty or token description.
        EXPECT_GE(description.size(), 10u) << "--" << c.option << ": '" << description << "'";
        // A valued option is followed by its value in the case's command line.
        const auto given = std::find(c.args.begin(), c.args.end(), std::string("--") + c.option);
        // With --runs 7 the next argument does not begin with dashes, so a value is expected. With
        // --dump at the end there is none. The bench's help case is spelled -h, so --help is not
        // found and counts as a flag, which is right as well.
        const bool valued = given != c.args.end() && given + 1 != c.args.end() && given[1].rfind("--", 0) != 0;
        EXPECT_EQ(!line->second.value.empty(), valued) << "--" << c.option << " value '" << line->second.value << "'";
    }
    std::set<std::string> listed;
    for (const auto& [name, line] : lines)
        listed.insert(name);
    // The loop finds options the help lacks; this comparison also finds those the help lists and
    // no case covers.
    EXPECT_EQ(listed, expected);
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandHelp, testing::Values("load", "bench", "advise", "makedb", "tables"));

// Each default the help documents is the one the parser uses when the option
// is left out, and an option documented as required is refused when left out.
TEST(CommandDefaults, AreTheOnesTheParserUses)
{
    // Reads a note in brackets at the very end of a description. From "(default 5; at least 1)"
    // the first group takes all within the brackets and the second only the 5, since it stops at a
    // semicolon. For "(required)" the second group stays empty.
    static const std::regex note(R"( \((default ([^;)]*)[^)]*|required)\)$)");
    for (const OptionCase& c : OptionCases()) {
        const auto lines = OptionLines(HelpText(c.command));
        const auto line = lines.find(c.option);
        ASSERT_NE(line, lines.end()) << c.option;
        std::smatch match;
        if (!std::regex_search(line->second.description, match, note)) {
            // An empty std::function is false, so this fails when a case can show a default but
            // the help has no note of one.
            EXPECT_FALSE(c.shown) << "--" << c.option << " has a default its help does not name";
            continue;
        }
        // The smallest valid line with the option under test taken out, if it was there at all.
        // For load's method, --method and 1 go, and load --menu simple remains, which must be
        // refused.
        std::vector<std::string> without = BaseArgs(c.command);
        if (const auto given = std::find(without.begin(), without.end(), std::string("--") + c.option);
            given != without.end())
            without.erase(given, given + 2);
        if (match[1] == "required") {
            // Only a usage error will do here; another exception, or none, fails the test.
            EXPECT_THROW(ParseCommandLine(without), UsageError) << "--" << c.option;
            continue;
        }
        ASSERT_TRUE(c.shown) << "--" << c.option << " documents a default: " << match[1];
        // The parser fills in the default and the case prints it, so the help's text and the
        // parser's value are compared as strings.
        EXPECT_EQ(c.shown(ParseCommandLine(without)), match[2].str()) << "--" << c.option;
    }
}

// An option as a usage line writes it, and how deep in brackets.
struct UsageOption {
    std::string name; // without dashes
    // The value's form as the usage writes it, such as N or words joined by pipes. Empty for a
    // flag.
    std::string value;
    // 0 for an option that stands bare; each bracket open around it adds one.
    int depth;
};

// The usage's lines, each "usage: quorelly-cli COMMAND ..." or
// "       quorelly-cli COMMAND ..." with the lines continuing it, read into
// the options of each; every line within the width and continued under the
// first option, the brackets of each usage balanced.
std::vector<std::vector<UsageOption>> UsageForms(const std::string& command)
{
    const std::string usage = UsageText(command);
    const std::string start = "quorelly-cli " + command + " ";
    // The column where the options begin. For load this is 7 for "usage: " and 18 for
    // "quorelly-cli load ", so 25. The further forms begin with seven spaces in place of "usage:
    // ", so one figure serves both.
    const size_t indent = std::string("usage: ").size() + start.size();
    std::vector<std::vector<UsageOption>> forms;
    // Carried from line to line, because a bracket may open on one line and close on a
    // continuation.
    int depth = 0;
    // True only right after an option's name, when a plain word may follow as its value.
    bool valueNext = false;
    for (const std::string& line : SplitLines(usage)) {
        EXPECT_LE(line.size(), kUsageWidth) << line;
        std::string rest;
        if (line.rfind("usage: " + start, 0) == 0 || line.rfind("       " + start, 0) == 0) {
            if (!forms.empty()) {
                // A new form may not begin while a bracket of the one before is still open. The
                // depth is then set back to 0, so one unbalanced form does not spoil the next.
                EXPECT_EQ(depth, 0) << usage;
            }
            forms.emplace_back();
            depth = 0;
            rest = line.substr(indent);
        } else {
            EXPECT_FALSE(forms.empty()) << usage;
            // A continuation may be indented further than the first option but not less.
            EXPECT_GE(line.find_first_not_of(' '), indent) << line;
            rest = line;
        }
        std::istringstream words(rest);
        for (std::string word; words >> word;) {
            // Opening brackets are counted before the word is used, closing ones after it. In
            // "[--order COLUMN]" the depth becomes 1, --order is stored at depth 1, COLUMN becomes
            // its value, and only then does the depth return to 0.
            for (; word.starts_with('['); word.erase(0, 1))
                ++depth;
            int closed = 0;
            for (; word.ends_with(']'); word.pop_back())
                ++closed;
            if (word.starts_with("--")) {
                forms.back().push_back({word.substr(2), "", depth});
                valueNext = true;
            } else if (word == "|") {
                // Bare alternatives would make it unclear which option is required, so a pipe on
                // its own may stand only within brackets. It also ends the wait for a value.
                EXPECT_GT(depth, 0) << "an alternative outside brackets: " << line;
                valueNext = false;
            } else {
                // A plain word must directly follow an option. A second one in a row, or one after
                // a pipe, is reported and not stored.
                EXPECT_TRUE(valueNext && !forms.back().empty()) << "'" << word << "' in " << line;
                if (valueNext && !forms.back().empty())
                    forms.back().back().value = word;
                valueNext = false;
            }
            depth -= closed;
            // Below 0, more brackets were closed than opened.
            EXPECT_GE(depth, 0) << line;
        }
    }
    EXPECT_EQ(depth, 0) << usage;
    return forms;
}

// Two tests share this suite and its list of commands: one compares the usage with the command
// table, the other with the parser.
class UsageLines : public testing::TestWithParam<const char*> {};

// Every option of the table is in the usage with its value's form; what the
// help calls required is bare wherever it stands, what has a default is in
// brackets.
TEST_P(UsageLines, NamesEveryOptionBareOnlyWhenRequired)
{
    const std::string command = GetParam();
    const std::vector<std::vector<UsageOption>> forms = UsageForms(command);
    ASSERT_FALSE(forms.empty());
    // The options come from the program's own command table, not from OptionCases, so a note or
    // value changed there is compared with the usage at once.
    for (const OptionDef& option : FindCommand(command)->options) {
        bool named = false;
        for (const std::vector<UsageOption>& form : forms)
            for (const UsageOption& given : form) {
                // An option may stand in several forms of the usage, so the search goes on after a
                // match and checks each place it is named.
                if (given.name != option.name)
                    continue;
                named = true;
                EXPECT_EQ(given.value, option.value) << "--" << option.name;
                if (option.note.starts_with("required")) {
                    EXPECT_EQ(given.depth, 0) << "--" << option.name << " is required but bracketed";
                }
                if (option.note.starts_with("default")) {
                    EXPECT_GT(given.depth, 0) << "--" << option.name << " has a default but stands bare";
                }
            }
        EXPECT_TRUE(named) << "--" << option.name << " is not in the usage:\n" << UsageText(command);
    }
}

// Each usage line's bare options make a command line the parser takes, and
// none of them can be left out.
TEST_P(UsageLines, BareOptionsOfEachLineAreAllItNeeds)
{
    const std::string command = GetParam();
    for (const std::vector<UsageOption>& form : UsageForms(command)) {
        // The options at depth 0 are those the usage says cannot be left out.
        std::vector<UsageOption> bare;
        std::copy_if(form.begin(), form.end(), std::back_inserter(bare),
                     [](const UsageOption& option) { return option.depth == 0; });
        // A value of the form the usage names: a number for N, else its first word.
        auto line = [&](size_t without) {
            // Builds the command line from the bare options, leaving out the one at the index
            // given. The index bare.size() matches none of them, so it gives the whole line.
            std::vector<std::string> args{command};
            for (size_t i = 0; i < bare.size(); ++i) {
                if (i == without)
                    continue;
                args.push_back("--" + bare[i].name);
                // N becomes 5, and a choice such as a|b becomes a. Without a pipe, find returns
                // npos and the whole word is used as the value.
                if (!bare[i].value.empty())
                    args.push_back(bare[i].value == "N" ? "5" : bare[i].value.substr(0, bare[i].value.find('|')));
            }
            return args;
        };
        // First the line with nothing left out must parse; otherwise the refusals below would not
        // show which option was missed.
        EXPECT_NO_THROW(ParseCommandLine(line(bare.size()))) << testing::PrintToString(line(bare.size()));
        for (size_t i = 0; i < bare.size(); ++i)
            EXPECT_THROW(ParseCommandLine(line(i)), UsageError) << "--" << bare[i].name << " is bare but not needed";
    }
}

// The commands' names are plain letters, so they serve as test names unchanged.
INSTANTIATE_TEST_SUITE_P(Commands, UsageLines, testing::Values("load", "bench", "advise", "makedb", "tables"),
                         [](const testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

// The overview names each command with a line of its own.
TEST(ProgramHelp, ListsTheCommands)
{
    TempDir dir;
    const CliResult result = RunCli({"--help"}, dir.Dir());
    ASSERT_EQ(result.exitCode, 0);
    std::set<std::string> commands;
    bool inCommands = false;
    for (const std::string& line : SplitLines(result.out)) {
        // A blank line ends the list of commands, so the text after it is not held to the pattern.
        if (line.empty())
            inCommands = false;
        // A name in small letters, at least three spaces, and a description of eleven characters
        // or more.
        static const std::regex entry(R"(^  ([a-z]+)   +\S.{10,}$)");
        std::smatch match;
        if (inCommands && std::regex_match(line, match, entry))
            commands.insert(match[1]);
        else if (inCommands)
            ADD_FAILURE() << "not a command line: '" << line << "'";
        // Tested after the match, so the heading itself is not taken for an entry; reading starts
        // with the next line.
        if (line == "commands:")
            inCommands = true;
    }
    // help is in the list too, though it has no options and so is not among the commands the other
    // suites run over.
    EXPECT_EQ(commands, (std::set<std::string>{"load", "bench", "advise", "makedb", "tables", "help"}));
    EXPECT_NE(result.out.find("-v, --version"), std::string::npos);
    // The overview also has to say that bench uses status 3 for this option.
    EXPECT_NE(result.out.find("bench --require-identical with status 3 "), std::string::npos) << result.out;
}

// A way of asking for help and the text it must print.
struct HelpSpelling {
    const char* name;
    std::vector<std::string> args;
    const char* command; // whose help, "" for the overview
};

class HelpSpellings : public testing::TestWithParam<HelpSpelling> {};

// The program's output must equal HelpText for the command exactly, with nothing added on either
// stream, so every spelling leads to the same text.
TEST_P(HelpSpellings, PrintTheHelp)
{
    TempDir dir;
    const HelpSpelling& c = GetParam();
    const CliResult result = RunCli(c.args, dir.Dir());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, HelpText(c.command));
}

// The option may stand before or after the command, and help may be a command with or without a
// name after it. The names on the left become the tests' names.
INSTANTIATE_TEST_SUITE_P(
    Spellings, HelpSpellings,
    testing::Values(HelpSpelling{"Long", {"--help"}, ""}, HelpSpelling{"Short", {"-h"}, ""},
                    HelpSpelling{"Command", {"help"}, ""}, HelpSpelling{"CommandOfCommand", {"help", "bench"}, "bench"},
                    HelpSpelling{"OptionOfCommand", {"bench", "--help"}, "bench"},
                    HelpSpelling{"ShortOfCommand", {"makedb", "-h"}, "makedb"},
                    HelpSpelling{"BeforeCommand", {"--help", "load"}, "load"},
                    // Help wins over what else the line holds, right or wrong.
                    HelpSpelling{"AmongBadOptions", {"load", "--menu", "tree", "--fast", "--help"}, "load"}),
    [](const testing::TestParamInfo<HelpSpelling>& p) { return std::string(p.param.name); });

struct VersionCase {
    const char* name;
    // The path of the program to run, as the same checks go over the command line and the window.
    QString program;
    const char* option;
    // The name the program gives itself, without the version.
    const char* expected;
};

class Version : public testing::TestWithParam<VersionCase> {};

// Both programs answer with their name and the project's version, and need
// no display for it.
TEST_P(Version, NamesTheProjectVersion)
{
    TempDir dir;
    const VersionCase& c = GetParam();
    // The last argument names the variables to take out of the environment, so the window's
    // program must answer before it needs a display.
    const CliResult result = RunProgram(c.program, {c.option}, dir.Dir(), kNoDisplay);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The version is a string literal joined to its neighbours by the compiler. Comparing the
    // whole output shows that just one line is printed.
    EXPECT_EQ(result.out, std::string(c.expected) + " " QUORELLY_PROJECT_VERSION "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Programs, Version,
    testing::Values(VersionCase{"CliLong", QStringLiteral(QUORELLY_CLI_PATH), "--version", "quorelly-cli"},
                    VersionCase{"CliShort", QStringLiteral(QUORELLY_CLI_PATH), "-v", "quorelly-cli"},
                    VersionCase{"WindowLong", QStringLiteral(QUORELLY_APP_PATH), "--version", "quorelly"},
                    VersionCase{"WindowShort", QStringLiteral(QUORELLY_APP_PATH), "-v", "quorelly"}),
    [](const testing::TestParamInfo<VersionCase>& p) { return std::string(p.param.name); });

TEST(WindowHelp, DocumentsItsOneArgumentWithoutADisplay)
{
    TempDir dir;
    const CliResult result = RunProgram(QStringLiteral(QUORELLY_APP_PATH), {"--help"}, dir.Dir(), kNoDisplay);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.rfind("usage: quorelly [DATABASE]\n", 0), 0u) << result.out;
    // A dot does not match a line break here, so the argument's description and its default must
    // stand on one line.
    const std::regex argument(R"((^|\n)  DATABASE   +menu database file or connection URI.*\(default menu\.mdb\)\n)");
    EXPECT_TRUE(std::regex_search(result.out, argument)) << result.out;
}

// Qt would abort (a core dump) without a display; the window says what it
// needs instead, unless a platform that needs none is asked for.
TEST(WindowHelp, WithoutADisplaySaysSoAndExitsOne)
{
    TempDir dir;
    // No arguments at all: the start a user would make, in an environment with no display.
    const CliResult result = RunProgram(QStringLiteral(QUORELLY_APP_PATH), {}, dir.Dir(), kNoDisplay);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "quorelly: the window needs a display: set DISPLAY or WAYLAND_DISPLAY, or "
                          "QT_QPA_PLATFORM=offscreen to run without one\n");
    // A platform without a display gets past the check: its argument error
    // comes from the parser after the application object.
    const CliResult offscreen =
        RunProgram(QStringLiteral(QUORELLY_APP_PATH), {"-platform", "offscreen", "a.mdb", "b.mdb"}, dir.Dir(), kNoDisplay);
    // Two databases are one too many, which gives status 2. The missing display would have given
    // 1, so this shows that the check let the offscreen platform through.
    EXPECT_EQ(offscreen.exitCode, 2) << offscreen.err;
    // Qt's own options, and their values, are no errors of the command line.
    const CliResult qtOptions = RunProgram(
        QStringLiteral(QUORELLY_APP_PATH),
        {"-reverse", "-style", "fusion", "--qwindowtitle", "Menus", "-stylesheet=a.qss", "a.mdb"}, dir.Dir(), kNoDisplay);
    // Status 1 for the display, not 2 for the arguments: the values fusion and Menus were not
    // taken for databases, which would have made a.mdb one too many. One dash, two dashes and a
    // value after an equals sign are all tried.
    EXPECT_EQ(qtOptions.exitCode, 1) << qtOptions.err;
    EXPECT_EQ(qtOptions.err.rfind("quorelly: the window needs a display", 0), 0u) << qtOptions.err;
}

struct WindowError {
    const char* name;
    std::vector<std::string> args;
    // The first line of the error, without its line break; the test adds that and the usage.
    const char* err;
};

class WindowErrors : public testing::TestWithParam<WindowError> {};

// The same with a display and without one: the options are read first.
TEST_P(WindowErrors, ExitTwoWithOneLineAndTheUsage)
{
    TempDir dir;
    const WindowError& c = GetParam();
    // The empty list leaves the environment as the test found it; the second takes the display
    // variables away. The error has to be the same, so it must be found before the display is
    // looked for.
    for (const QStringList& unset : {QStringList(), kNoDisplay}) {
        const CliResult result = RunProgram(QStringLiteral(QUORELLY_APP_PATH), c.args, dir.Dir(), unset);
        EXPECT_EQ(result.exitCode, 2) << unset.join(u' ').toStdString();
        EXPECT_EQ(result.out, "");
        // The line break and the usage are part of the text searched for, so the usage must follow
        // the message directly.
        EXPECT_NE(result.err.find(std::string(c.err) + "\nusage: quorelly [DATABASE]\n"), std::string::npos)
            << result.err;
    }
}

// The mistakes are of three kinds: an option or argument too many, column options that do not fit
// together with --table, and a value that is not one of those allowed. The case after -style
// fusion shows that skipping Qt's own options does not hide a wrong one behind them.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowErrors,
    testing::Values(WindowError{"UnknownOption", {"--fast"}, "quorelly: unknown option '--fast'"},
                    WindowError{"UnknownOptionAfterQtsOwn",
                                {"-style", "fusion", "--fast"},
                                "quorelly: unknown option '--fast'"},
                    WindowError{"TwoDatabases", {"a.mdb", "b.mdb"}, "quorelly: unexpected argument 'b.mdb'"},
                    WindowError{"ColumnWithoutTable", {"--id", "id"}, "quorelly: --id only goes with --table"},
                    WindowError{"TableWithoutParent",
                                {"--table", "t", "--id", "i", "--text", "x"},
                                "quorelly: --table needs --parent"},
                    WindowError{"UnknownTopLevel",
                                {"--table", "t", "--id", "i", "--parent", "p", "--text", "x", "--top-level", "none"},
                                "quorelly: unknown top level 'none' (zero or null)"}),
    [](const testing::TestParamInfo<WindowError>& p) { return std::string(p.param.name); });

// The icon the menu entry and the window show draws as an SVG.
TEST(Icon, IsAValidSvg)
{
    // Loads the file from the path given at build time; no window or display is opened for it.
    QSvgRenderer icon(QStringLiteral(QUORELLY_ICON_PATH));
    EXPECT_TRUE(icon.isValid());
    // The size the file itself declares, which is what is used when no other is asked for.
    EXPECT_EQ(icon.defaultSize(), QSize(48, 48));
}

} // namespace
} // namespace quorelly

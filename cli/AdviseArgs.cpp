// advise's options: its entry in the command table and the parser that reads it.
#include "cli/CommandDefs.h"
#include "cli/CommandOptions.h"

#include "menu_source/Connection.h"

namespace quorelly {

namespace {

// One round trip in ms, as --rtt and --estimate-rtt take it.
std::optional<double> ParseRoundTrip(const Given& given, const char* option)
{
    const auto text = given.Value(option);
    if (!text)
        return std::nullopt;
    const std::vector<double> values = ParseRoundTrips(given.Command(), option, *text);
    // ParseRoundTrips returns a list, but one advice covers one distance, so exactly one value is
    // accepted.
    if (values.size() != 1)
        throw UsageError(std::string("--") + option + " takes one round trip here", given.Command());
    return values.front();
}

// Reads the options in an order the checks rely on: the layout before --menu, which may be missing
// only when a layout is given, and the database before the round trips, which are tested against
// it. A combination refused here ends in a UsageError that carries the command's name.
Command ParseAdvise(const Given& given)
{
    const std::string& command = given.Command();
    AdviseOptions options;
    if (const auto database = given.Value("database"))
        options.database = *database;
    options.layout = ParseUserLayout(given);
    if (const auto menu = given.Value("menu"))
        options.menu = MenuIndex(command, *menu);
    else if (!options.layout)
        throw UsageError("--menu or --table is required", command);
    // A given --runs also sets exactRuns, which makes RunAdvise pass a run budget of 0 in place of
    // kAdviseRunBudgetMs, so the number asked for is not cut for slow strategies.
    if (const auto runs = given.Value("runs")) {
        options.runs = ParseNumber<int>(command, "runs", *runs, 1, 1000000);
        options.exactRuns = true;
    }
    if (const auto warmup = given.Value("warmup"))
        options.warmup = ParseNumber<int>(command, "warmup", *warmup, 0, 1000000);
    options.rtt = ParseRoundTrip(given, "rtt");
    options.estimateRtt = ParseRoundTrip(given, "estimate-rtt");
    // The message names the option that was given, and --rtt when both were.
    if ((options.rtt || options.estimateRtt) && !Connection::IsServer(options.database))
        throw UsageError(std::string("--") + (options.rtt ? "rtt" : "estimate-rtt") + " needs a server's --database",
                         command);
    // One option changes what is measured, the other calculates from what was measured, so the two
    // would give competing targets.
    if (options.rtt && options.estimateRtt)
        throw UsageError("--estimate-rtt advises from the measured round trip; it does not go with --rtt", command);
    options.format = ParseFormat(given);
    // ParseFormat can return Csv, for which FormatAdvice has no case of its own.
    if (options.format == ReportFormat::Csv)
        throw UsageError("advise writes text, json or markdown", command);
    return options;
}

CommandDef AdviseDef()
{
    // A default-built AdviseOptions supplies the defaults shown, so the command table and
    // ParseAdvise start from the same values. The load time quoted in the help for runs is the run
    // budget divided by the default runs, with the fraction cut off.
    const AdviseOptions defaults;
    return CommandDef{
        "advise", "profile a menu, measure every strategy on it, and say which to use and why",
        WithUserLayoutOptions({
            {"database", "PATH|URI", "menu database file or server connection URI", Default(defaults.database),
             ValueKind::DataSource},
            Required({"menu", Joined(kMenuTypeNames, "|"), "menu type: which table layout is read",
                      "required without --table", ValueKind::Words, Names(kMenuTypeNames)}),
            {"runs", "N",
             "timed runs per strategy; without it, fewer for a strategy whose load takes over "
                 + std::to_string(static_cast<int>(kAdviseRunBudgetMs) / defaults.runs) + " ms",
             Default(defaults.runs)},
            {"warmup", "N", "untimed loads before the timed runs", Default(defaults.warmup)},
            {"rtt", "MS", "server only: load through a relay on 127.0.0.1 that adds this round trip (ms)", ""},
            InsteadOf("rtt", {"estimate-rtt", "MS",
                              "server only: advise for this round trip, from the loads at the measured one", ""}),
            {"format", "text|json|markdown", "output format of the profile, the measurements and the advice",
             Default("text"), ValueKind::Words, {"text", "json", "markdown"}},
        }),
        ParseAdvise};
}

} // namespace

const CommandDef& AdviseCommandDef()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const CommandDef advise = AdviseDef();
    return advise;
}

} // namespace quorelly

// bench's options: its entry in the command table and the parser that reads it.
#include "cli/CommandDefs.h"
#include "cli/CommandOptions.h"

#include "menu_source/Connection.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace quorelly {

namespace {

// A comma-separated list, each entry once, in the order given.
template <typename Convert>
auto ParseIndexList(const std::string& command, const std::string& text, Convert convert)
{
    // The call inside decltype is never made; it only supplies the element type.
    std::vector<decltype(convert(command, text))> result;
    for (const std::string& item : SplitList(text)) {
        const auto index = convert(command, item);
        // Repeats are dropped and the first position is kept: "2,1,2" gives 2, 1. This keeps a
        // method from being measured twice.
        if (std::find(result.begin(), result.end(), index) == result.end())
            result.push_back(index);
    }
    return result;
}

// The suffix in lower case.
bool EndsWithNoCase(const std::string& text, const std::string& suffix)
{
    // Equal length is refused too, so a bare ".svg" without a name before it does not pass.
    if (text.size() <= suffix.size())
        return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char lower, char given) { return std::tolower(static_cast<unsigned char>(given)) == lower; });
}

// Starts from the defaults of BenchOptions and overwrites only what was given. Combinations that
// cannot work together end in a UsageError carrying the command's name, so that its usage can be
// shown with the message.
Command ParseBench(const Given& given)
{
    const std::string& command = given.Command();
    BenchOptions options;
    if (const auto database = given.Value("database"))
        options.database = *database;
    if (const auto menus = given.Value("menu"))
        options.menus = ParseIndexList(command, *menus, MenuIndex);
    options.layout = ParseUserLayout(given);
    // A user's table is read as it is, while --sizes makes its own menus, so there would be
    // nothing of that table to load.
    if (options.layout && given.Has("sizes"))
        throw UsageError("--sizes generates menus in the built-in tables; it does not go with --table", command);
    if (const auto methods = given.Value("method"))
        options.methods = ParseIndexList(command, *methods, MethodIndex);
    if (const auto runs = given.Value("runs"))
        options.runs = ParseNumber<int>(command, "runs", *runs, 1, 1000000);
    // Zero is allowed here but not for runs: a bench can do without warm-ups, but its medians need
    // at least one timed run.
    if (const auto warmup = given.Value("warmup"))
        options.warmup = ParseNumber<int>(command, "warmup", *warmup, 0, 1000000);
    options.view = given.Has("view");
    options.requireIdentical = given.Has("require-identical");
    options.format = ParseFormat(given);
    // Each entry becomes one generated database. Unlike menus and methods, the sizes are not
    // stripped of repeats here.
    if (const auto sizes = given.Value("sizes")) {
        for (const std::string& size : SplitList(*sizes))
            options.sizes.push_back(ParseNumber<int>(command, "sizes", size, 1, std::numeric_limits<int32_t>::max()));
        // A server is where the generated menus go, beside files.
        if (const auto database = given.Value("database"); database && !Connection::IsServer(*database))
            throw UsageError("--sizes generates its databases; --database with it names a server, not a file", command);
    } else {
        // Without --sizes these options would have no effect, so they are refused instead of being
        // ignored. This has to look at what was given, since options.shape holds defaults either
        // way.
        for (const char* generatorOption : {"shape", "fanout", "seed", "shuffle-ids"})
            if (given.Has(generatorOption))
                throw UsageError(std::string("--") + generatorOption + " only goes with --sizes", command);
    }
    ParseShape(given, options.shape);
    if (const auto plot = given.Value("plot")) {
        options.plot = *plot;
        // The ending is compared without regard to case, so "times.SVG" is accepted, and the name
        // is kept as written.
        if (!EndsWithNoCase(options.plot, ".svg") && !EndsWithNoCase(options.plot, ".png"))
            throw UsageError("--plot wants a file name ending in .svg or .png, not '" + options.plot + "'", command);
    }
    if (const auto rtts = given.Value("rtt")) {
        // Reading front() below relies on ParseRoundTrips returning at least one value. "5,20"
        // becomes 0, 5, 20, while "0,5" stays as it is.
        options.rtts = ParseRoundTrips(command, "rtt", *rtts);
        // The estimates and the counted round trips come from the loopback run.
        if (options.rtts.front() != 0)
            options.rtts.insert(options.rtts.begin(), 0.0);
    }
    if (const auto estimates = given.Value("estimate-rtt")) {
        // Both options fill lists for the same relay, but --rtt loads at each round trip while
        // this one loads at 0 only, so one line cannot ask for both.
        if (given.Has("rtt"))
            throw UsageError("--estimate-rtt prints estimates only; it does not go with --rtt", command);
        options.estimateRtts = ParseRoundTrips(command, "estimate-rtt", *estimates);
    }
    // Tests options.database, not the given value, so the default data source is judged as well
    // when --database is absent. It therefore has to come after the database has been set.
    if ((given.Has("rtt") || given.Has("estimate-rtt")) && !Connection::IsServer(options.database))
        throw UsageError(std::string("--") + (given.Has("rtt") ? "rtt" : "estimate-rtt")
                             + " relays a server's connections; --database must name a server URI",
                         command);
    return options;
}

// Each row gives the option's name, its value's placeholder, the help text and the note shown in
// brackets, then for some the kind of value and the accepted words. An empty placeholder marks a
// switch without a value. A new option needs a row here and a matching read in ParseBench, under
// the same name.
CommandDef BenchDef()
{
    // The defaults shown in the help are read from a fresh BenchOptions, the same starting point
    // ParseBench uses, so changing a default there changes both. The menu and method rows are the
    // exception: they show every name in their tables, which must go on matching the lists
    // BenchOptions starts with.
    const BenchOptions defaults;
    return CommandDef{
        "bench", "time menu types and methods against a floor; compare the trees they build",
        WithUserLayoutOptions({
            {"database", "PATH|URI", "menu database file or server URI; with --sizes, the server to generate them on",
             Default(defaults.database), ValueKind::DataSource},
            // Every menu type and method, in the order of their tables.
            {"menu", "LIST", "menu types to load, comma-separated from " + Joined(kMenuTypeNames, ","),
             Default(Joined(kMenuTypeNames, ",")), ValueKind::WordList, Names(kMenuTypeNames)},
            {"method", "LIST",
             "methods to load, comma-separated from " + Joined(kMethodNames, ",")
                 + "; one the database lacks is left out with a line saying so",
             Default(Joined(kMethodNames, ",")), ValueKind::WordList, Names(kMethodNames)},
            {"runs", "N", "timed runs per load", Default(defaults.runs)},
            {"warmup", "N", "untimed loads before the timed runs", Default(defaults.warmup)},
            {"view", "", "load into a real tree view (offscreen without a display)", ""},
            FormatOption("the report: text, or the rows as JSON (with hyperfine's time keys), CSV or a Markdown table"),
            {"sizes", "N,N,...", "generate a database per item count instead of reading one", ""},
            GoesWith("sizes", {"shape", Joined(kShapeNames, "|"), "shape of the generated menus; only with --sizes",
                               Default(ShapeName(defaults.shape.shape)), ValueKind::Words, Names(kShapeNames)}),
            GoesWith("sizes", {"fanout", "K", "children per item (balanced), side-by-side chains (deep); only with --sizes",
                               kFanoutNote}),
            GoesWith("sizes", {"shuffle-ids", "",
                               "ids in a seeded random order, not growing from parent to child; only with --sizes", ""}),
            GoesWith("sizes", {"seed", "S", "seed of the random shape and the shuffled ids; only with --sizes",
                               Default(std::to_string(defaults.shape.seed))}),
            {"plot", "FILE.svg|FILE.png",
             "also draw median time against items (against round trip with --rtt) into this file", "", ValueKind::File},
            {"rtt", "MS,MS,...",
             "server only: load through a relay on 127.0.0.1 that adds these round trips (ms), 0 first", ""},
            InsteadOf("rtt", {"estimate-rtt", "MS,...",
                              "server only: load at 0 through the relay and print only the times these round trips "
                              "would give",
                              ""}),
            {"require-identical", "",
             "exit with status " + std::to_string(kTreesDifferStatus)
                 + ", after the report, when a method builds a tree unlike the floor's",
             ""},
        }),
        ParseBench};
}

} // namespace

const CommandDef& BenchCommandDef()
{
    // Built on the first call and kept until the program ends, so references and pointers to the
    // definition stay valid.
    static const CommandDef bench = BenchDef();
    return bench;
}

} // namespace quorelly

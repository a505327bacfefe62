#include "cli/CommandTable.h"

#include "cli/Args.h"

#include <algorithm>

namespace quorelly {

namespace {

const char* const kLoadUsage =
    "usage: quorelly-cli load [--database PATH|URI] --menu simple|complex --method 1|2|3|4|expand|recursive\n"
    "                         [--dump] [--stats] [--view] [--format text|json|csv|markdown]\n"
    "       quorelly-cli load [--database PATH|URI] --table T --id C --parent C --text C [--order C]\n"
    "                         [--top-level zero|null] --method 1|2|3|4|expand|recursive [--dump] [--stats]\n"
    "                         [--view] [--format text|json|csv|markdown]";
const char* const kBenchUsage =
    "usage: quorelly-cli bench [--database PATH|URI] [--sizes N,N,... [--shape S] [--fanout K] [--shuffle-ids] [--seed S]]\n"
    "                          [--menu simple,complex | --table T --id C --parent C --text C [--order C]\n"
    "                           [--top-level zero|null]] [--method 1,...,recursive] [--runs N] [--warmup N] [--view]\n"
    "                          [--format text|json|csv|markdown] [--plot FILE.svg|FILE.png]\n"
    "                          [--rtt MS,MS,... | --estimate-rtt MS,...]\n"
    "                          [--require-identical]";
const char* const kMakeDbUsage =
    "usage: quorelly-cli makedb --out PATH|URI --items N [--shape balanced|wide|deep|random] [--fanout K]\n"
    "                           [--shuffle-ids] [--seed S] [--force]\n"
    "                           [--table T --id C --parent C --text C [--order C] [--top-level zero|null]]\n"
    "                           [--format text|json|csv|markdown]";
const char* const kAdviseUsage =
    "usage: quorelly-cli advise [--database PATH|URI] --menu simple|complex [--runs N] [--warmup N]\n"
    "                           [--rtt MS | --estimate-rtt MS] [--format text|json|markdown]\n"
    "       quorelly-cli advise [--database PATH|URI] --table T --id C --parent C --text C [--order C]\n"
    "                           [--top-level zero|null] [--runs N] [--warmup N]\n"
    "                           [--rtt MS | --estimate-rtt MS] [--format text|json|markdown]";
const char* const kTablesUsage = "usage: quorelly-cli tables [--database PATH|URI] [--format text|json|csv|markdown]";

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

std::string Default(const std::string& value) { return "default " + value; }
std::string Default(int value) { return Default(std::to_string(value)); }

// The defaults as the parser has them.
const LoadOptions kLoadDefaults;
const BenchOptions kBenchDefaults;
const MenuShape kShapeDefaults;

// The fanout's default depends on the shape; the generator applies it.
const char* const kFanoutNote = "default 10; wide: square root of the items";

// --format: what the command writes in each format.
OptionDef FormatOption(std::string what)
{
    return {"format",
            Joined(kFormatNames, "|"),
            "output format of " + std::move(what),
            Default(kFormatNames[0].name),
            ValueKind::Words,
            Names(kFormatNames)};
}

// A table of the user's own, after the option named after.
std::vector<OptionDef> WithUserLayoutOptions(std::vector<OptionDef> options, std::string_view after = "menu",
                                             std::string table = "a menu table of your own instead of --menu")
{
    const auto menu = std::find_if(options.begin(), options.end(),
                                   [&](const OptionDef& option) { return std::string_view(option.name) == after; });
    options.insert(menu + 1,
                   {
                       {"table", "NAME", table + " (schema.table for a schema's)", ""},
                       {"id", "COLUMN", "with --table: the item id column", ""},
                       {"parent", "COLUMN", "with --table: the parent id column", ""},
                       {"text", "COLUMN", "with --table: the item text column", ""},
                       {"order", "COLUMN", "with --table: siblings in this column's order, then by id; by id when left out",
                        ""},
                       {"top-level", Joined(kTopLevelNames, "|"),
                        "with --table: how a top-level item's parent is marked, 0 or NULL; zero when left out", "",
                        ValueKind::Words, Names(kTopLevelNames)},
                   });
    return options;
}

const CommandDef kLoad{
    "load", "load a menu once; print the time and item count texts of the window", kLoadUsage,
    WithUserLayoutOptions({
        {"database", "PATH|URI", "menu database file or server connection URI", Default(kLoadDefaults.database),
         ValueKind::DataSource},
        {"menu", Joined(kMenuTypeNames, "|"), "menu type: which table layout is read", "required without --table",
         ValueKind::Words, Names(kMenuTypeNames)},
        {"method", Joined(kMethodNames, "|"),
         "loading method; recursive: one recursive statement in tree order, where the database has one", "required",
         ValueKind::Words, Names(kMethodNames)},
        {"dump", "", "first print every node in pre-order: depth, id, parent id, text", ""},
        {"stats", "", "also print a line of counters and phase times", ""},
        {"view", "", "load into a real tree view (offscreen without a display)", ""},
        FormatOption("the result and, with --dump, the tree (nested in JSON; its rows alone in CSV)"),
    })};

const CommandDef kBench{
    "bench", "time menu types and methods against a floor; compare the trees they build", kBenchUsage,
    WithUserLayoutOptions({
        {"database", "PATH|URI", "menu database file or server URI; with --sizes, the server to generate them on",
         Default(kBenchDefaults.database), ValueKind::DataSource},
        // Every menu type and method, in the order of their tables.
        {"menu", "LIST", "menu types to load, comma-separated from " + Joined(kMenuTypeNames, ","),
         Default(Joined(kMenuTypeNames, ",")), ValueKind::WordList, Names(kMenuTypeNames)},
        {"method", "LIST",
         "methods to load, comma-separated from " + Joined(kMethodNames, ",")
             + "; one the database lacks is left out with a line saying so",
         Default(Joined(kMethodNames, ",")), ValueKind::WordList, Names(kMethodNames)},
        {"runs", "N", "timed runs per load", Default(kBenchDefaults.runs)},
        {"warmup", "N", "untimed loads before the timed runs", Default(kBenchDefaults.warmup)},
        {"view", "", "load into a real tree view (offscreen without a display)", ""},
        FormatOption("the report: text, or the rows as JSON (with hyperfine's time keys), CSV or a Markdown table"),
        {"sizes", "N,N,...", "generate a database per item count instead of reading one", ""},
        {"shape", Joined(kShapeNames, "|"), "shape of the generated menus; only with --sizes",
         Default(ShapeName(kShapeDefaults.shape)), ValueKind::Words, Names(kShapeNames)},
        {"fanout", "K", "children per item (balanced), side-by-side chains (deep); only with --sizes", kFanoutNote},
        {"shuffle-ids", "", "ids in a seeded random order, not growing from parent to child; only with --sizes", ""},
        {"seed", "S", "seed of the random shape and the shuffled ids; only with --sizes",
         Default(std::to_string(kShapeDefaults.seed))},
        {"plot", "FILE.svg|FILE.png",
         "also draw median time against items (against round trip with --rtt) into this file", "", ValueKind::File},
        {"rtt", "MS,MS,...", "server only: load through a relay on 127.0.0.1 that adds these round trips (ms), 0 first",
         ""},
        {"estimate-rtt", "MS,...",
         "server only: load at 0 through the relay and print only the times these round trips would give", ""},
        {"require-identical", "",
         "exit with status " + std::to_string(kTreesDifferStatus)
             + ", after the report, when a method builds a tree unlike the floor's",
         ""},
    })};

const AdviseOptions kAdviseDefaults;

const CommandDef kAdvise{
    "advise", "profile a menu, measure every strategy on it, and say which to use and why", kAdviseUsage,
    WithUserLayoutOptions({
        {"database", "PATH|URI", "menu database file or server connection URI", Default(kAdviseDefaults.database),
         ValueKind::DataSource},
        {"menu", Joined(kMenuTypeNames, "|"), "menu type: which table layout is read", "required without --table",
         ValueKind::Words, Names(kMenuTypeNames)},
        {"runs", "N",
         "timed runs per strategy; without it, fewer for a strategy whose load takes over "
             + std::to_string(static_cast<int>(kAdviseRunBudgetMs) / kAdviseDefaults.runs) + " ms",
         Default(kAdviseDefaults.runs)},
        {"warmup", "N", "untimed loads before the timed runs", Default(kAdviseDefaults.warmup)},
        {"rtt", "MS", "server only: load through a relay on 127.0.0.1 that adds this round trip (ms)", ""},
        {"estimate-rtt", "MS", "server only: advise for this round trip, from the loads at the measured one", ""},
        {"format", "text|json|markdown", "output format of the profile, the measurements and the advice",
         Default("text"), ValueKind::Words, {"text", "json", "markdown"}},
    })};

const CommandDef kMakeDb{
    "makedb", "write a generated menu into a new database, in both table layouts or a table of your own", kMakeDbUsage,
    WithUserLayoutOptions(
        {
            {"out", "PATH|URI", "database file, or server URI, to write the menu into", "required", ValueKind::DataSource},
            {"items", "N", "number of menu items", "required"},
            {"shape", Joined(kShapeNames, "|"), "shape of the menu", Default(ShapeName(kShapeDefaults.shape)),
             ValueKind::Words, Names(kShapeNames)},
            {"fanout", "K", "children per item (balanced), side-by-side chains (deep)", kFanoutNote},
            {"shuffle-ids", "", "ids in a seeded random order, not growing from parent to child", ""},
            {"seed", "S", "seed of the random shape and the shuffled ids", Default(std::to_string(kShapeDefaults.seed))},
            {"force", "", "replace an existing file, or the rows of existing tables", ""},
            FormatOption("the report of what was written"),
        },
        "items", "a table of these names instead of MENU and menu_tree")};

const CommandDef kTables{
    "tables",
    "list the tables that look like menus, each with the options that load it",
    kTablesUsage,
    {
        {"database", "PATH|URI",
         "menu database file or server connection URI; its catalog is read, and each menu's parents counted",
         Default(kDefaultDataSource), ValueKind::DataSource},
        FormatOption("the tables found, each with its options"),
    }};

const CommandDef* const kCommands[] = {&kLoad, &kBench, &kAdvise, &kMakeDb, &kTables};

} // namespace

const OptionDef& CommandHelpOption()
{
    static const OptionDef help{"help", "", "show this help", ""};
    return help;
}

std::span<const CommandDef* const> Commands() { return kCommands; }

const CommandDef* FindCommand(const std::string& name)
{
    for (const CommandDef* definition : kCommands)
        if (name == definition->name)
            return definition;
    return nullptr;
}

std::vector<HelpRow> ExitStatusRows()
{
    return {
        {"0", "the command did its work"},
        {"1", "an error of the work: the database, the table, a file; the message says which"},
        {"2", "a command line that cannot be read; the usage follows the message"},
        {std::to_string(kTreesDifferStatus), "bench --require-identical: the methods built different trees"},
    };
}


} // namespace quorelly

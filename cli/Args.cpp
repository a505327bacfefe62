#include "cli/Args.h"

#include "menu_source/Connection.h"
#include "text/CommandLineText.h"

#include <QCommandLineParser>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

namespace quorelly {

namespace {

const char* const kLoadUsage =
    "usage: quorelly-cli load [--database PATH|URI] --menu simple|complex --method 1|2|3|4 [--dump] [--stats] [--view]\n"
    "       quorelly-cli load [--database PATH|URI] --table T --id C --parent C --text C [--order C]\n"
    "                         [--top-level zero|null] --method 1|2|3|4 [--dump] [--stats] [--view]";
const char* const kBenchUsage =
    "usage: quorelly-cli bench [--database PATH|URI] [--sizes N,N,... [--shape S] [--fanout K] [--shuffle-ids] [--seed S]]\n"
    "                          [--menu simple,complex | --table T --id C --parent C --text C [--order C]\n"
    "                           [--top-level zero|null]] [--method 1,2,3,4] [--runs N] [--warmup N] [--view]\n"
    "                          [--format table|csv|json] [--plot FILE.svg|FILE.png] [--rtt MS,MS,... | --estimate-rtt MS,...]\n"
    "                          [--require-identical]";
const char* const kMakeDbUsage =
    "usage: quorelly-cli makedb --out PATH|URI --items N [--shape balanced|wide|deep|random] [--fanout K]\n"
    "                           [--shuffle-ids] [--seed S] [--force]\n"
    "                           [--table T --id C --parent C --text C [--order C] [--top-level zero|null]]";
const char* const kTablesUsage = "usage: quorelly-cli tables [--database PATH|URI]";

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

// One option of a command: the parser is made from these and the help is
// written from them, so no option goes without its line of help.
struct OptionDef {
    const char* name;  // the long name, without dashes
    std::string value; // the value's form; empty for a flag
    std::string help;  // what it does
    std::string note;  // its default or "required", in brackets after the help; empty for none
};

std::string Default(const std::string& value) { return "default " + value; }
std::string Default(int value) { return Default(std::to_string(value)); }

// The defaults as the parser has them.
const LoadOptions kLoadDefaults;
const BenchOptions kBenchDefaults;
const MenuShape kShapeDefaults;

// The fanout's default depends on the shape; the generator applies it.
const char* const kFanoutNote = "default 10; wide: square root of the items";

struct CommandDef {
    const char* name;
    const char* summary; // one line
    const char* usage;
    std::vector<OptionDef> options;
};

const OptionDef kHelpOption{"help", "", "show this help", ""};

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
                        "with --table: how a top-level item's parent is marked, 0 or NULL; zero when left out", ""},
                   });
    return options;
}

const CommandDef kLoad{
    "load",
    "load a menu once; print the time and item count texts of the window",
    kLoadUsage,
    WithUserLayoutOptions({
        {"database", "PATH|URI", "menu database file or server connection URI", Default(kLoadDefaults.database)},
        {"menu", Joined(kMenuTypeNames, "|"), "menu type: which table layout is read", "required without --table"},
        {"method", Joined(kMethodNames, "|"), "loading method", "required"},
        {"dump", "", "first print every node in pre-order: depth, id, parent id, text", ""},
        {"stats", "", "also print a line of counters and phase times", ""},
        {"view", "", "load into a real tree view (offscreen without a display)", ""},
    })};

const CommandDef kBench{
    "bench", "time menu types and methods against a floor; compare the trees they build", kBenchUsage,
    WithUserLayoutOptions({
        {"database", "PATH|URI", "menu database file or server URI; with --sizes, the server to generate them on",
         Default(kBenchDefaults.database)},
        // Every menu type and method, in the order of their tables.
        {"menu", "LIST", "menu types to load, comma-separated from " + Joined(kMenuTypeNames, ","),
         Default(Joined(kMenuTypeNames, ","))},
        {"method", "LIST", "methods to load, comma-separated from " + Joined(kMethodNames, ","),
         Default(Joined(kMethodNames, ","))},
        {"runs", "N", "timed runs per load", Default(kBenchDefaults.runs)},
        {"warmup", "N", "untimed loads before the timed runs", Default(kBenchDefaults.warmup)},
        {"view", "", "load into a real tree view (offscreen without a display)", ""},
        {"format", Joined(kFormatNames, "|"), "report format", Default(FormatName(kBenchDefaults.format))},
        {"sizes", "N,N,...", "generate a database per item count instead of reading one", ""},
        {"shape", Joined(kShapeNames, "|"), "shape of the generated menus; only with --sizes",
         Default(ShapeName(kShapeDefaults.shape))},
        {"fanout", "K", "children per item (balanced), side-by-side chains (deep); only with --sizes", kFanoutNote},
        {"shuffle-ids", "", "ids in a seeded random order, not growing from parent to child; only with --sizes", ""},
        {"seed", "S", "seed of the random shape and the shuffled ids; only with --sizes",
         Default(std::to_string(kShapeDefaults.seed))},
        {"plot", "FILE.svg|FILE.png",
         "also draw median time against items (against round trip with --rtt) into this file", ""},
        {"rtt", "MS,MS,...", "server only: load through a relay on 127.0.0.1 that adds these round trips (ms), 0 first",
         ""},
        {"estimate-rtt", "MS,...",
         "server only: load at 0 through the relay and print only the times these round trips would give", ""},
        {"require-identical", "",
         "exit with status " + std::to_string(kTreesDifferStatus)
             + ", after the report, when a method builds a tree unlike the floor's",
         ""},
    })};

const CommandDef kMakeDb{
    "makedb",
    "write a generated menu into a new database, in both table layouts or a table of your own",
    kMakeDbUsage,
    WithUserLayoutOptions(
        {
        {"out", "PATH|URI", "database file, or server URI, to write the menu into", "required"},
        {"items", "N", "number of menu items", "required"},
        {"shape", Joined(kShapeNames, "|"), "shape of the menu", Default(ShapeName(kShapeDefaults.shape))},
        {"fanout", "K", "children per item (balanced), side-by-side chains (deep)", kFanoutNote},
        {"shuffle-ids", "", "ids in a seeded random order, not growing from parent to child", ""},
        {"seed", "S", "seed of the random shape and the shuffled ids", Default(std::to_string(kShapeDefaults.seed))},
        {"force", "", "replace an existing file, or the rows of existing tables", ""},
        },
        "items", "a table of these names instead of MENU and menu_tree")};

const CommandDef kTables{
    "tables",
    "list the tables that look like menus, each with the options that load it",
    kTablesUsage,
    {
        {"database", "PATH|URI",
         "menu database file or server connection URI; its catalog is read, and each menu's parents counted",
         Default(kDefaultDataSource)},
    }};

const CommandDef* const kCommands[] = {&kLoad, &kBench, &kMakeDb, &kTables};

const CommandDef* FindCommand(const std::string& name)
{
    for (const CommandDef* definition : kCommands)
        if (name == definition->name)
            return definition;
    return nullptr;
}

QString Latin1(const char* text) { return QString::fromLatin1(text); }
QString Latin1(const std::string& text) { return QString::fromStdString(text); }

// What QCommandLineParser::parse wants: the program's name first.
QStringList ProgramArguments(const std::vector<std::string>& args)
{
    QStringList list{QStringLiteral("quorelly-cli")};
    for (const std::string& arg : args)
        list << QString::fromStdString(arg);
    return list;
}

// A command's options as given: the command's name first, then its options.
class Given {
public:
    Given(const CommandDef& definition, const std::vector<std::string>& args)
        : definition_(definition), command_(definition.name)
    {
        parser_.addOption(QCommandLineOption({QStringLiteral("h"), Latin1(kHelpOption.name)}, Latin1(kHelpOption.help)));
        for (const OptionDef& option : definition.options)
            parser_.addOption(!option.value.empty()
                                  ? QCommandLineOption(Latin1(option.name), Latin1(option.help), Latin1(option.value))
                                  : QCommandLineOption(Latin1(option.name), Latin1(option.help)));
        parser_.addPositionalArgument(QStringLiteral("command"), Latin1(definition.summary));
        parsed_ = parser_.parse(ProgramArguments(args));
    }

    // --help wins over anything else on the line.
    bool Help() const { return parser_.isSet(QStringLiteral("help")); }

    void ThrowIfInvalid() const
    {
        if (!parsed_)
            throw UsageError(ParserErrorText(parser_), command_);
        const QStringList positional = parser_.positionalArguments();
        if (positional.size() > 1)
            throw UsageError("unexpected argument '" + positional.at(1).toStdString() + "'", command_);
    }

    bool Has(const char* name) const { return parser_.isSet(Latin1(name)); }
    // Whether the command has such an option at all.
    bool Defines(std::string_view name) const
    {
        return std::any_of(definition_.options.begin(), definition_.options.end(),
                           [&](const OptionDef& option) { return name == option.name; });
    }

    // The last value when the option is repeated.
    std::optional<std::string> Value(const char* name) const
    {
        if (!Has(name))
            return std::nullopt;
        return parser_.value(Latin1(name)).toStdString();
    }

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

std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        items.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos)
            return items;
        start = comma + 1;
    }
}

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

MenuType MenuIndex(const std::string& command, const std::string& name)
{
    return ValueOf(kMenuTypeNames, "menu type", command, name);
}

Method MethodIndex(const std::string& command, const std::string& text)
{
    return ValueOf(kMethodNames, "method", command, text);
}

// A comma-separated list, each entry once, in the order given.
template <typename Convert>
auto ParseIndexList(const std::string& command, const std::string& text, Convert convert)
{
    std::vector<decltype(convert(command, text))> result;
    for (const std::string& item : SplitList(text)) {
        const auto index = convert(command, item);
        if (std::find(result.begin(), result.end(), index) == result.end())
            result.push_back(index);
    }
    return result;
}

void ParseShape(const Given& given, MenuShape& shape)
{
    const std::string& command = given.Command();
    if (const auto name = given.Value("shape"))
        shape.shape = ValueOf(kShapeNames, "shape", command, *name);
    if (const auto fanout = given.Value("fanout"))
        shape.fanout = ParseNumber<int>(command, "fanout", *fanout, 1, std::numeric_limits<int>::max());
    shape.shuffleIds = given.Has("shuffle-ids");
    if (const auto seed = given.Value("seed"))
        shape.seed = ParseNumber<uint64_t>(command, "seed", *seed, 0, std::numeric_limits<uint64_t>::max());
}

// --table and its columns: a layout of the user's own, taken as written.
std::optional<UserLayoutNames> ParseUserLayout(const Given& given)
{
    const std::string& command = given.Command();
    const auto table = given.Value("table");
    if (!table) {
        for (const char* option : {"id", "parent", "text", "order", "top-level"})
            if (given.Has(option))
                throw UsageError(std::string("--") + option + " only goes with --table", command);
        return std::nullopt;
    }
    if (given.Defines("menu") && given.Has("menu"))
        throw UsageError("--menu and --table both say which table is read; give one", command);
    UserLayoutNames names;
    names.table = *table;
    const std::pair<const char*, std::string*> columns[] = {
        {"id", &names.id}, {"parent", &names.parent}, {"text", &names.text}};
    for (const auto& [option, column] : columns) {
        const auto value = given.Value(option);
        if (!value)
            throw UsageError(std::string("--table needs --") + option, command);
        *column = *value;
    }
    if (const auto order = given.Value("order"))
        names.order = *order;
    if (const auto topLevel = given.Value("top-level"))
        names.topLevel = ValueOf(kTopLevelNames, "top level", command, *topLevel);
    try {
        CheckUserLayoutNames(names);
    } catch (const std::runtime_error& error) {
        throw UsageError(error.what(), command);
    }
    return names;
}

LoadOptions ParseLoad(const Given& given)
{
    const std::string& command = given.Command();
    LoadOptions options;
    if (const auto database = given.Value("database"))
        options.database = *database;
    options.layout = ParseUserLayout(given);
    const auto menu = given.Value("menu");
    if (!menu && !options.layout)
        throw UsageError("--menu or --table is required", command);
    if (menu)
        options.menu = MenuIndex(command, *menu);
    const auto method = given.Value("method");
    if (!method)
        throw UsageError("--method is required", command);
    options.method = MethodIndex(command, *method);
    options.dump = given.Has("dump");
    options.stats = given.Has("stats");
    options.view = given.Has("view");
    return options;
}

// The suffix in lower case.
bool EndsWithNoCase(const std::string& text, const std::string& suffix)
{
    if (text.size() <= suffix.size())
        return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char lower, char given) { return std::tolower(static_cast<unsigned char>(given)) == lower; });
}

// Milliseconds of round trip, ascending, each once.
std::vector<double> ParseRoundTrips(const std::string& command, const char* option, const std::string& text)
{
    std::vector<double> values;
    for (const std::string& item : SplitList(text)) {
        double value = -1;
        const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), value);
        if (item.empty() || ec != std::errc() || end != item.data() + item.size() || !(value >= 0 && value <= 10000))
            throw UsageError(std::string("--") + option + " wants milliseconds from 0 to 10000, not '" + item + "'",
                             command);
        if (std::find(values.begin(), values.end(), value) == values.end())
            values.push_back(value);
    }
    std::sort(values.begin(), values.end());
    return values;
}

BenchOptions ParseBench(const Given& given)
{
    const std::string& command = given.Command();
    BenchOptions options;
    if (const auto database = given.Value("database"))
        options.database = *database;
    if (const auto menus = given.Value("menu"))
        options.menus = ParseIndexList(command, *menus, MenuIndex);
    options.layout = ParseUserLayout(given);
    if (options.layout && given.Has("sizes"))
        throw UsageError("--sizes generates menus in the built-in tables; it does not go with --table", command);
    if (const auto methods = given.Value("method"))
        options.methods = ParseIndexList(command, *methods, MethodIndex);
    if (const auto runs = given.Value("runs"))
        options.runs = ParseNumber<int>(command, "runs", *runs, 1, 1000000);
    if (const auto warmup = given.Value("warmup"))
        options.warmup = ParseNumber<int>(command, "warmup", *warmup, 0, 1000000);
    options.view = given.Has("view");
    options.requireIdentical = given.Has("require-identical");
    if (const auto format = given.Value("format"))
        options.format = ValueOf(kFormatNames, "format", command, *format);
    if (const auto sizes = given.Value("sizes")) {
        for (const std::string& size : SplitList(*sizes))
            options.sizes.push_back(ParseNumber<int>(command, "sizes", size, 1, std::numeric_limits<int32_t>::max()));
        // A server is where the generated menus go, beside SQLite files.
        if (const auto database = given.Value("database"); database && !Connection::IsServer(*database))
            throw UsageError("--sizes generates its databases; --database with it names a server, not a file", command);
    } else {
        for (const char* generatorOption : {"shape", "fanout", "seed", "shuffle-ids"})
            if (given.Has(generatorOption))
                throw UsageError(std::string("--") + generatorOption + " only goes with --sizes", command);
    }
    ParseShape(given, options.shape);
    if (const auto plot = given.Value("plot")) {
        options.plot = *plot;
        if (!EndsWithNoCase(options.plot, ".svg") && !EndsWithNoCase(options.plot, ".png"))
            throw UsageError("--plot wants a file name ending in .svg or .png, not '" + options.plot + "'", command);
    }
    if (const auto rtts = given.Value("rtt")) {
        options.rtts = ParseRoundTrips(command, "rtt", *rtts);
        // The estimates and the counted round trips come from the loopback run.
        if (options.rtts.front() != 0)
            options.rtts.insert(options.rtts.begin(), 0.0);
    }
    if (const auto estimates = given.Value("estimate-rtt")) {
        if (given.Has("rtt"))
            throw UsageError("--estimate-rtt prints estimates only; it does not go with --rtt", command);
        options.estimateRtts = ParseRoundTrips(command, "estimate-rtt", *estimates);
    }
    if ((given.Has("rtt") || given.Has("estimate-rtt")) && !Connection::IsServer(options.database))
        throw UsageError(std::string("--") + (given.Has("rtt") ? "rtt" : "estimate-rtt")
                             + " relays a server's connections; --database must name a server URI",
                         command);
    return options;
}

MakeDbOptions ParseMakeDb(const Given& given)
{
    const std::string& command = given.Command();
    MakeDbOptions options;
    const auto out = given.Value("out");
    if (!out || out->empty())
        throw UsageError("--out is required", command);
    options.out = *out;
    const auto items = given.Value("items");
    if (!items)
        throw UsageError("--items is required", command);
    options.items = ParseNumber<int>(command, "items", *items, 0, std::numeric_limits<int32_t>::max());
    ParseShape(given, options.shape);
    options.force = given.Has("force");
    options.layout = ParseUserLayout(given);
    return options;
}

TablesOptions ParseTables(const Given& given)
{
    TablesOptions options;
    if (const auto database = given.Value("database"))
        options.database = *database;
    return options;
}

// "help" and "help COMMAND".
HelpRequest ParseHelp(const std::vector<std::string>& args)
{
    if (args.size() > 2)
        throw UsageError("unexpected argument '" + args[2] + "'", "");
    if (args.size() == 1 || args[1] == "--help" || args[1] == "-h")
        return HelpRequest{};
    if (!FindCommand(args[1]))
        throw UsageError("unknown command '" + args[1] + "'", "");
    return HelpRequest{args[1]};
}

std::string OptionHelp(const CommandDef& definition)
{
    std::vector<HelpRow> rows;
    for (const OptionDef& option : definition.options) {
        HelpRow row{std::string("--") + option.name, option.help};
        if (!option.value.empty())
            row.left += " " + option.value;
        if (!option.note.empty())
            row.right += " (" + option.note + ")";
        rows.push_back(std::move(row));
    }
    rows.push_back({std::string("-h, --") + kHelpOption.name, kHelpOption.help});
    return HelpTable(rows);
}

} // namespace

std::string UsageText(const std::string& command)
{
    if (const CommandDef* definition = FindCommand(command))
        return definition->usage;
    std::string text;
    for (const CommandDef* definition : kCommands)
        text += std::string(text.empty() ? "" : "\n") + definition->usage;
    return text;
}

std::string HelpText(const std::string& command)
{
    if (const CommandDef* definition = FindCommand(command)) {
        std::string summary = definition->summary;
        summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
        return std::string(definition->usage) + "\n\n" + summary + ".\n\noptions:\n" + OptionHelp(*definition);
    }
    std::vector<HelpRow> commands;
    for (const CommandDef* definition : kCommands)
        commands.push_back({definition->name, definition->summary});
    commands.push_back({"help", "show this help, or a command's: help COMMAND"});
    return "usage: quorelly-cli COMMAND [OPTION...]\n"
           "       quorelly-cli COMMAND --help\n"
           "       quorelly-cli --version\n"
           "\n"
           "Runs the window's menu loaders without the window.\n"
           "\n"
           "commands:\n"
           + HelpTable(commands)
           + "\n"
             "options:\n"
           + HelpTable(ProgramOptionRows())
           + "\n"
             "Errors of the work exit with status 1, a command line that cannot be read with status 2,\n"
             "bench --require-identical with status "
           + std::to_string(kTreesDifferStatus) + " when the methods built different trees.\n";
}

std::string VersionText() { return std::string("quorelly-cli ") + QUORELLY_VERSION; }

Command ParseCommandLine(const std::vector<std::string>& args)
{
    // The program's own options, up to the command's name; the rest is the
    // command's.
    QCommandLineParser program;
    program.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    AddProgramOptions(program);
    program.addPositionalArgument(QStringLiteral("command"), QStringLiteral("load, bench, makedb, tables or help"));
    const bool parsed = program.parse(ProgramArguments(args));
    std::vector<std::string> rest;
    for (const QString& arg : program.positionalArguments())
        rest.push_back(arg.toStdString());

    if (program.isSet(QStringLiteral("version")))
        return VersionRequest{};
    if (program.isSet(QStringLiteral("help"))) {
        rest.insert(rest.begin(), "help");
        return ParseHelp(rest);
    }
    if (!parsed)
        throw UsageError(ParserErrorText(program), "");
    if (rest.empty())
        throw UsageError("no command given", "");
    if (rest[0] == "help")
        return ParseHelp(rest);
    const CommandDef* definition = FindCommand(rest[0]);
    if (!definition)
        throw UsageError("unknown command '" + rest[0] + "'", "");

    const Given given(*definition, rest);
    if (given.Help())
        return HelpRequest{definition->name};
    given.ThrowIfInvalid();
    if (definition == &kLoad)
        return ParseLoad(given);
    if (definition == &kBench)
        return ParseBench(given);
    if (definition == &kTables)
        return ParseTables(given);
    return ParseMakeDb(given);
}

} // namespace quorelly

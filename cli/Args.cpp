#include "cli/Args.h"

#include "cli/CommandTable.h"

#include "menu_source/Connection.h"
#include "text/CommandLineText.h"

#include <QCommandLineParser>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

namespace quorelly {

namespace {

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
        parser_.addOption(QCommandLineOption({QStringLiteral("h"), Latin1(CommandHelpOption().name)},
                                             Latin1(CommandHelpOption().help)));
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

// bench's text report was called "table" before every command had formats.
ReportFormat ParseFormat(const Given& given)
{
    const auto format = given.Value("format");
    if (!format)
        return ReportFormat::Text;
    if (*format == "table" && given.Command() == "bench")
        return ReportFormat::Text;
    return ValueOf(kFormatNames, "format", given.Command(), *format);
}

MenuType MenuIndex(const std::string& command, const std::string& name)
{
    return ValueOf(kMenuTypeNames, "menu type", command, name);
}

Strategy MethodIndex(const std::string& command, const std::string& text)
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
    options.format = ParseFormat(given);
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

// One round trip in ms, as --rtt and --estimate-rtt take it.
std::optional<double> ParseRoundTrip(const Given& given, const char* option)
{
    const auto text = given.Value(option);
    if (!text)
        return std::nullopt;
    const std::vector<double> values = ParseRoundTrips(given.Command(), option, *text);
    if (values.size() != 1)
        throw UsageError(std::string("--") + option + " takes one round trip here", given.Command());
    return values.front();
}

AdviseOptions ParseAdvise(const Given& given)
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
    if (const auto runs = given.Value("runs")) {
        options.runs = ParseNumber<int>(command, "runs", *runs, 1, 1000000);
        options.exactRuns = true;
    }
    if (const auto warmup = given.Value("warmup"))
        options.warmup = ParseNumber<int>(command, "warmup", *warmup, 0, 1000000);
    options.rtt = ParseRoundTrip(given, "rtt");
    options.estimateRtt = ParseRoundTrip(given, "estimate-rtt");
    if ((options.rtt || options.estimateRtt) && !Connection::IsServer(options.database))
        throw UsageError(std::string("--") + (options.rtt ? "rtt" : "estimate-rtt") + " needs a server's --database",
                         command);
    if (options.rtt && options.estimateRtt)
        throw UsageError("--estimate-rtt advises from the measured round trip; it does not go with --rtt", command);
    options.format = ParseFormat(given);
    if (options.format == ReportFormat::Csv)
        throw UsageError("advise writes text, json or markdown", command);
    return options;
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
    options.format = ParseFormat(given);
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
    options.format = ParseFormat(given);
    return options;
}

TablesOptions ParseTables(const Given& given)
{
    TablesOptions options;
    if (const auto database = given.Value("database"))
        options.database = *database;
    options.format = ParseFormat(given);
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
    rows.push_back({std::string("-h, --") + CommandHelpOption().name, CommandHelpOption().help});
    return HelpTable(rows);
}

} // namespace

std::string UsageText(const std::string& command)
{
    if (const CommandDef* definition = FindCommand(command))
        return definition->usage;
    std::string text;
    for (const CommandDef* definition : Commands())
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
    for (const CommandDef* definition : Commands())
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

ReportFormat RequestedFormat(const std::vector<std::string>& args)
{
    ReportFormat format = ReportFormat::Text;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string value;
        if (args[i] == "--format" && i + 1 < args.size())
            value = args[i + 1];
        else if (args[i].rfind("--format=", 0) == 0)
            value = args[i].substr(9);
        else
            continue;
        for (const NamedValue<ReportFormat>& named : kFormatNames)
            if (value == named.name)
                format = named.value;
    }
    return format;
}

Command ParseCommandLine(const std::vector<std::string>& args)
{
    // The program's own options, up to the command's name; the rest is the
    // command's.
    QCommandLineParser program;
    program.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    AddProgramOptions(program);
    program.addPositionalArgument(QStringLiteral("command"), QStringLiteral("load, bench, advise, makedb, tables or help"));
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
    if (std::string_view(definition->name) == "load")
        return ParseLoad(given);
    if (std::string_view(definition->name) == "bench")
        return ParseBench(given);
    if (std::string_view(definition->name) == "tables")
        return ParseTables(given);
    if (std::string_view(definition->name) == "advise")
        return ParseAdvise(given);
    return ParseMakeDb(given);
}

} // namespace quorelly

/*
 * Turns a command line into checked values and builds the option tables it is read by. Given makes
 * a Qt parser from a command's options and parses once, in its constructor; the helpers then fetch
 * single options from it and convert their texts to numbers, enums, lists or a table layout. Bad
 * input ends in a UsageError that carries the command's name. The constructor only records a
 * failed parse, so ThrowIfInvalid belongs before any value is relied on. The functions at the end
 * work the other way and assemble the entries of those option tables.
 */
#include "cli/CommandOptions.h"

#include "text/CommandLineText.h"

#include <algorithm>
#include <limits>

namespace quorelly {

namespace {

QString Latin1(const char* text) { return QString::fromLatin1(text); }
QString Latin1(const std::string& text) { return QString::fromStdString(text); }

} // namespace

QStringList ProgramArguments(const std::vector<std::string>& args)
{
    QStringList list{QStringLiteral("quorelly-cli")};
    for (const std::string& arg : args)
        list << QString::fromStdString(arg);
    return list;
}

// The definition is kept by reference and must outlive this object.
Given::Given(const CommandDef& definition, const std::vector<std::string>& args)
    : definition_(definition), command_(definition.name)
{
    parser_.addOption(
        QCommandLineOption({QStringLiteral("h"), Latin1(CommandHelpOption().name)}, Latin1(CommandHelpOption().help)));
    // An empty value name makes the option a plain flag; with a value name the parser expects an
    // argument after it.
    for (const OptionDef& option : definition.options)
        parser_.addOption(!option.value.empty()
                              ? QCommandLineOption(Latin1(option.name), Latin1(option.help), Latin1(option.value))
                              : QCommandLineOption(Latin1(option.name), Latin1(option.help)));
    parser_.addPositionalArgument(QStringLiteral("command"), Latin1(definition.summary));
    // parse() returns false on a bad line, where process() would print the error and exit. Keeping
    // the result lets Help() be asked before the line is judged.
    parsed_ = parser_.parse(ProgramArguments(args));
}

bool Given::Help() const { return parser_.isSet(QStringLiteral("help")); }

void Given::ThrowIfInvalid() const
{
    if (!parsed_)
        throw UsageError(ParserErrorText(parser_), command_);
    const QStringList positional = parser_.positionalArguments();
    // The command's own name is the first positional argument, so the first surplus one is at
    // index 1: "load extra" is refused for 'extra'.
    if (positional.size() > 1)
        throw UsageError("unexpected argument '" + positional.at(1).toStdString() + "'", command_);
}

bool Given::Has(const char* name) const { return parser_.isSet(Latin1(name)); }

bool Given::Defines(std::string_view name) const
{
    return std::any_of(definition_.options.begin(), definition_.options.end(),
                       [&](const OptionDef& option) { return name == option.name; });
}

// An option given with an empty value yields an empty string; only an absent one yields nullopt.
std::optional<std::string> Given::Value(const char* name) const
{
    if (!Has(name))
        return std::nullopt;
    return parser_.value(Latin1(name)).toStdString();
}

// Empty pieces are kept, so "a,,b" gives "a", "" and "b", and an empty text gives one empty item.
// The result therefore has at least one element.
std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        // For the last piece comma is npos; the count is then far too large and substr cuts it at
        // the end of the text.
        items.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos)
            return items;
        start = comma + 1;
    }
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

// The text "5,0,5.0,1.5" becomes 0, 1.5, 5: duplicates are found by value, not by spelling, before
// the sort.
std::vector<double> ParseRoundTrips(const std::string& command, const char* option, const std::string& text)
{
    std::vector<double> values;
    for (const std::string& item : SplitList(text)) {
        double value = -1;
        const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), value);
        // The end check refuses trailing text such as "5ms". The range is written as a negated
        // condition because from_chars also reads "nan", which fails both comparisons and is
        // refused this way.
        if (item.empty() || ec != std::errc() || end != item.data() + item.size() || !(value >= 0 && value <= 10000))
            throw UsageError(std::string("--") + option + " wants milliseconds from 0 to 10000, not '" + item + "'",
                             command);
        if (std::find(values.begin(), values.end(), value) == values.end())
            values.push_back(value);
    }
    std::sort(values.begin(), values.end());
    return values;
}

// Shape, fanout and seed keep what the caller put in them when their option is absent, but
// shuffleIds is overwritten either way.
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

std::optional<UserLayoutNames> ParseUserLayout(const Given& given)
{
    const std::string& command = given.Command();
    const auto table = given.Value("table");
    if (!table) {
        // Without --table these options would have no effect, so they are refused instead of being
        // dropped silently.
        for (const char* option : {"id", "parent", "text", "order", "top-level"})
            if (given.Has(option))
                throw UsageError(std::string("--") + option + " only goes with --table", command);
        return std::nullopt;
    }
    // Not every command has to define --menu, and Qt prints a warning when asked about an option
    // its parser does not know, so Defines is asked first.
    if (given.Defines("menu") && given.Has("menu"))
        throw UsageError("--menu and --table both say which table is read; give one", command);
    UserLayoutNames names;
    names.table = *table;
    // The pointers lead into names, so the loop below fills its fields directly. All three columns
    // are mandatory, and the first one missing in this order is the one reported.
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
    // A name the check refuses came from the command line, so its error is passed on as a
    // UsageError, with the same text and the command added.
    try {
        CheckUserLayoutNames(names);
    } catch (const std::runtime_error& error) {
        throw UsageError(error.what(), command);
    }
    return names;
}

std::string Default(const std::string& value) { return "default " + value; }
std::string Default(int value) { return Default(std::to_string(value)); }

OptionDef Required(OptionDef option)
{
    option.usage.required = true;
    return option;
}

OptionDef GoesWith(const char* head, OptionDef option)
{
    option.usage.goesWith = head;
    return option;
}

OptionDef InsteadOf(const char* other, OptionDef option)
{
    option.usage.insteadOf = other;
    return option;
}

// The default shown is the first entry of kFormatNames, while ParseFormat returns Text when the
// option is absent; reordering the names would change the help but not the behaviour.
OptionDef FormatOption(std::string what)
{
    return {"format",
            Joined(kFormatNames, "|"),
            "output format of " + std::move(what),
            Default(kFormatNames[0].name),
            ValueKind::Words,
            Names(kFormatNames)};
}

// The option called after must be in the list, since the insertion point is one past it. With
// "menu" in the list database, menu, method, the result is database, menu, table, id, parent,
// text, order, top-level, method.
std::vector<OptionDef> WithUserLayoutOptions(std::vector<OptionDef> options, std::string_view after, std::string table)
{
    const auto named = [&](std::string_view name) {
        return std::find_if(options.begin(), options.end(),
                            [&](const OptionDef& option) { return std::string_view(option.name) == name; });
    };
    OptionDef tableOption{"table", "NAME", table + " (schema.table for a schema's)", ""};
    // --table takes over the required mark of --menu and becomes its alternative. This is done
    // before the insert, which may move the elements and leave the iterator dangling.
    if (const auto menu = named("menu"); menu != options.end()) {
        tableOption.usage.required = menu->usage.required;
        tableOption.usage.insteadOf = "menu";
    }
    options.insert(
        named(after) + 1,
        {
            std::move(tableOption),
            Required(GoesWith("table", {"id", "COLUMN", "with --table: the item id column", ""})),
            Required(GoesWith("table", {"parent", "COLUMN", "with --table: the parent id column", ""})),
            Required(GoesWith("table", {"text", "COLUMN", "with --table: the item text column", ""})),
            GoesWith("table", {"order", "COLUMN",
                               "with --table: siblings in this column's order, then by id; by id when left out", ""}),
            GoesWith("table", {"top-level", Joined(kTopLevelNames, "|"),
                               "with --table: how a top-level item's parent is marked, 0 or NULL; zero when left out",
                               "", ValueKind::Words, Names(kTopLevelNames)}),
        });
    return options;
}

} // namespace quorelly

#include "Args.h"

#include "Connection.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <map>
#include <set>

namespace quorelly {

namespace {

const char* const kLoadUsage =
    "usage: quorelly-cli load [--database PATH|URI] --menu simple|complex --method 1|2|3|4 [--dump] [--stats] [--view]";
const char* const kBenchUsage =
    "usage: quorelly-cli bench [--database PATH|URI] [--sizes N,N,... [--shape S] [--fanout K] [--shuffle-ids] [--seed S]]\n"
    "                          [--menu simple,complex] [--method 1,2,3,4] [--runs N] [--warmup N] [--view]\n"
    "                          [--format table|csv|json] [--plot FILE.svg|FILE.png]";
const char* const kMakeDbUsage =
    "usage: quorelly-cli makedb --out PATH|URI --items N [--shape balanced|wide|deep|random] [--fanout K]\n"
    "                           [--shuffle-ids] [--seed S] [--force]";

// The options of one command: which take a value, which are flags.
struct OptionSet {
    std::set<std::string> valued;
    std::set<std::string> flags;
};

// Option name to value ("" for a flag); the last of a repeated option wins.
using Parsed = std::map<std::string, std::string>;

Parsed ParseOptions(const std::string& command, const OptionSet& known, const std::vector<std::string>& args, size_t first)
{
    Parsed parsed;
    for (size_t i = first; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.rfind("--", 0) != 0 || arg.size() == 2)
            throw UsageError("unexpected argument '" + arg + "'", command);
        std::string name = arg.substr(2);
        std::optional<std::string> value;
        if (const size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        if (known.flags.contains(name)) {
            if (value)
                throw UsageError("option --" + name + " takes no value", command);
            parsed[name] = "";
        } else if (known.valued.contains(name)) {
            if (!value) {
                if (i + 1 >= args.size())
                    throw UsageError("option --" + name + " needs a value", command);
                value = args[++i];
            }
            parsed[name] = *value;
        } else {
            throw UsageError("unknown option '--" + name + "'", command);
        }
    }
    return parsed;
}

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

MenuType MenuIndex(const std::string& command, const std::string& name)
{
    if (name == "simple")
        return MenuType::Simple;
    if (name == "complex")
        return MenuType::Complex;
    throw UsageError("unknown menu type '" + name + "' (simple or complex)", command);
}

Method MethodIndex(const std::string& command, const std::string& text)
{
    if (text.size() == 1 && text[0] >= '1' && text[0] <= '4')
        return MethodAt(text[0] - '1');
    throw UsageError("unknown method '" + text + "' (1, 2, 3 or 4)", command);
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

void ParseShape(const std::string& command, const Parsed& parsed, MenuShape& shape)
{
    if (auto it = parsed.find("shape"); it != parsed.end()) {
        const std::string& name = it->second;
        if (name == "balanced")
            shape.shape = Shape::Balanced;
        else if (name == "wide")
            shape.shape = Shape::Wide;
        else if (name == "deep")
            shape.shape = Shape::Deep;
        else if (name == "random")
            shape.shape = Shape::Random;
        else
            throw UsageError("unknown shape '" + name + "' (balanced, wide, deep or random)", command);
    }
    if (auto it = parsed.find("fanout"); it != parsed.end())
        shape.fanout = ParseNumber<int>(command, "fanout", it->second, 1, std::numeric_limits<int>::max());
    shape.shuffleIds = parsed.contains("shuffle-ids");
    if (auto it = parsed.find("seed"); it != parsed.end())
        shape.seed = ParseNumber<uint64_t>(command, "seed", it->second, 0, std::numeric_limits<uint64_t>::max());
}

LoadOptions ParseLoad(const std::vector<std::string>& args)
{
    const std::string command = "load";
    const Parsed parsed =
        ParseOptions(command, {{"database", "menu", "method"}, {"dump", "stats", "view"}}, args, 1);
    LoadOptions options;
    if (auto it = parsed.find("database"); it != parsed.end())
        options.database = it->second;
    const auto menu = parsed.find("menu");
    if (menu == parsed.end())
        throw UsageError("--menu is required", command);
    options.menu = MenuIndex(command, menu->second);
    const auto method = parsed.find("method");
    if (method == parsed.end())
        throw UsageError("--method is required", command);
    options.method = MethodIndex(command, method->second);
    options.dump = parsed.contains("dump");
    options.stats = parsed.contains("stats");
    options.view = parsed.contains("view");
    return options;
}

BenchOptions ParseBench(const std::vector<std::string>& args)
{
    const std::string command = "bench";
    const Parsed parsed = ParseOptions(
        command,
        {{"database", "menu", "method", "runs", "warmup", "format", "sizes", "shape", "fanout", "seed", "plot"},
         {"view", "shuffle-ids"}},
        args, 1);
    BenchOptions options;
    if (auto it = parsed.find("database"); it != parsed.end())
        options.database = it->second;
    if (auto it = parsed.find("menu"); it != parsed.end())
        options.menus = ParseIndexList(command, it->second, MenuIndex);
    if (auto it = parsed.find("method"); it != parsed.end())
        options.methods = ParseIndexList(command, it->second, MethodIndex);
    if (auto it = parsed.find("runs"); it != parsed.end())
        options.runs = ParseNumber<int>(command, "runs", it->second, 1, 1000000);
    if (auto it = parsed.find("warmup"); it != parsed.end())
        options.warmup = ParseNumber<int>(command, "warmup", it->second, 0, 1000000);
    options.view = parsed.contains("view");
    if (auto it = parsed.find("format"); it != parsed.end()) {
        if (it->second == "table")
            options.format = ReportFormat::Table;
        else if (it->second == "csv")
            options.format = ReportFormat::Csv;
        else if (it->second == "json")
            options.format = ReportFormat::Json;
        else
            throw UsageError("unknown format '" + it->second + "' (table, csv or json)", command);
    }
    if (auto it = parsed.find("sizes"); it != parsed.end()) {
        for (const std::string& size : SplitList(it->second))
            options.sizes.push_back(ParseNumber<int>(command, "sizes", size, 1, std::numeric_limits<int32_t>::max()));
        // A server is where the generated menus go, beside SQLite files.
        if (const auto database = parsed.find("database");
            database != parsed.end() && !Connection::IsServer(database->second))
            throw UsageError("--sizes generates its databases; --database with it names a server, not a file", command);
    } else {
        for (const char* generatorOption : {"shape", "fanout", "seed", "shuffle-ids"})
            if (parsed.contains(generatorOption))
                throw UsageError(std::string("--") + generatorOption + " only goes with --sizes", command);
    }
    ParseShape(command, parsed, options.shape);
    if (auto it = parsed.find("plot"); it != parsed.end()) {
        options.plot = it->second;
        auto endsWith = [&](const char* suffix) {
            const std::string s(suffix);
            if (options.plot.size() <= s.size())
                return false;
            std::string tail = options.plot.substr(options.plot.size() - s.size());
            std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            return tail == s;
        };
        if (!endsWith(".svg") && !endsWith(".png"))
            throw UsageError("--plot wants a file name ending in .svg or .png, not '" + options.plot + "'", command);
    }
    return options;
}

MakeDbOptions ParseMakeDb(const std::vector<std::string>& args)
{
    const std::string command = "makedb";
    const Parsed parsed =
        ParseOptions(command, {{"out", "items", "shape", "fanout", "seed"}, {"shuffle-ids", "force"}}, args, 1);
    MakeDbOptions options;
    const auto out = parsed.find("out");
    if (out == parsed.end() || out->second.empty())
        throw UsageError("--out is required", command);
    options.out = out->second;
    const auto items = parsed.find("items");
    if (items == parsed.end())
        throw UsageError("--items is required", command);
    options.items = ParseNumber<int>(command, "items", items->second, 0, std::numeric_limits<int32_t>::max());
    ParseShape(command, parsed, options.shape);
    options.force = parsed.contains("force");
    return options;
}

} // namespace

const char* ShapeName(Shape shape)
{
    switch (shape) {
    case Shape::Balanced: return "balanced";
    case Shape::Wide: return "wide";
    case Shape::Deep: return "deep";
    case Shape::Random: return "random";
    }
    return "?";
}

std::string UsageText(const std::string& command)
{
    if (command == "load")
        return kLoadUsage;
    if (command == "bench")
        return kBenchUsage;
    if (command == "makedb")
        return kMakeDbUsage;
    return std::string(kLoadUsage) + "\n" + kBenchUsage + "\n" + kMakeDbUsage;
}

Command ParseCommandLine(const std::vector<std::string>& args)
{
    if (args.empty())
        throw UsageError("no command given", "");
    const std::string& command = args[0];
    if (command == "--help" || command == "-h" || command == "help")
        return HelpRequest{args.size() > 1 ? args[1] : ""};
    const bool help = std::any_of(args.begin() + 1, args.end(), [](const std::string& a) { return a == "--help" || a == "-h"; });
    if (command == "load")
        return help ? Command(HelpRequest{command}) : Command(ParseLoad(args));
    if (command == "bench")
        return help ? Command(HelpRequest{command}) : Command(ParseBench(args));
    if (command == "makedb")
        return help ? Command(HelpRequest{command}) : Command(ParseMakeDb(args));
    throw UsageError("unknown command '" + command + "'", "");
}

} // namespace quorelly

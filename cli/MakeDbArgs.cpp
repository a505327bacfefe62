// makedb's options: its entry in the command table and the parser that reads it.
#include "cli/CommandDefs.h"
#include "cli/CommandOptions.h"

#include <limits>

namespace quorelly {

namespace {

// Checks --out before --items, so with both absent the message names --out. ParseShape writes into
// the options' own shape, while the layout and format come back as values.
Command ParseMakeDb(const Given& given)
{
    const std::string& command = given.Command();
    MakeDbOptions options;
    const auto out = given.Value("out");
    // An empty path counts as absent.
    if (!out || out->empty())
        throw UsageError("--out is required", command);
    options.out = *out;
    const auto items = given.Value("items");
    if (!items)
        throw UsageError("--items is required", command);
    // Ids run from 1 to N in 32-bit integers, which sets the upper bound; 0 is accepted and gives
    // a menu without rows.
    options.items = ParseNumber<int>(command, "items", *items, 0, std::numeric_limits<int32_t>::max());
    ParseShape(given, options.shape);
    options.force = given.Has("force");
    options.layout = ParseUserLayout(given);
    options.format = ParseFormat(given);
    return options;
}

// The names out, items and force must match those ParseMakeDb looks up.
CommandDef MakeDbDef()
{
    // A default-made shape supplies the defaults shown for shape and seed, so they follow
    // MenuShape when it changes.
    const MenuShape shape;
    return CommandDef{
        "makedb", "write a generated menu into a new database, in both table layouts or a table of your own",
        WithUserLayoutOptions(
            {
                Required({"out", "PATH|URI", "database file, or server URI, to write the menu into", "required",
                          ValueKind::DataSource}),
                Required({"items", "N", "number of menu items", "required"}),
                {"shape", Joined(kShapeNames, "|"), "shape of the menu", Default(ShapeName(shape.shape)),
                 ValueKind::Words, Names(kShapeNames)},
                {"fanout", "K", "children per item (balanced), side-by-side chains (deep)", kFanoutNote},
                {"shuffle-ids", "", "ids in a seeded random order, not growing from parent to child", ""},
                {"seed", "S", "seed of the random shape and the shuffled ids", Default(std::to_string(shape.seed))},
                {"force", "", "replace an existing file, or the rows of existing tables", ""},
                FormatOption("the report of what was written"),
            },
            "items", "a table of these names instead of MENU and menu_tree"),
        ParseMakeDb};
}

} // namespace

const CommandDef& MakeDbCommandDef()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const CommandDef makedb = MakeDbDef();
    return makedb;
}

} // namespace quorelly

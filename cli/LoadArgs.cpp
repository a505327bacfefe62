// load's options: its entry in the command table and the parser that reads it.
#include "cli/CommandDefs.h"
#include "cli/CommandOptions.h"

namespace quorelly {

namespace {

// Options left out keep the defaults of LoadOptions. Errors surface in the order of the checks, so
// a mistake in the --table options is reported before a missing --method.
Command ParseLoad(const Given& given)
{
    const std::string& command = given.Command();
    LoadOptions options;
    if (const auto database = given.Value("database"))
        options.database = *database;
    // Read ahead of the --menu check because it refuses --table together with --menu. Past the
    // check below, exactly one of layout and menu has been given.
    options.layout = ParseUserLayout(given);
    const auto menu = given.Value("menu");
    if (!menu && !options.layout)
        throw UsageError("--menu or --table is required", command);
    if (menu)
        options.menu = MenuIndex(command, *menu);
    const auto method = given.Value("method");
    // The required mark in the table below only shapes the usage line; the option is enforced
    // here.
    if (!method)
        throw UsageError("--method is required", command);
    options.method = MethodIndex(command, *method);
    options.dump = given.Has("dump");
    options.stats = given.Has("stats");
    options.view = given.Has("view");
    options.format = ParseFormat(given);
    return options;
}

} // namespace

const CommandDef& LoadCommandDef()
{
    // Built on the first call and kept for the life of the program, so references to it stay
    // valid. The database default is taken from a fresh LoadOptions, which is also what the parser
    // starts from, so the help and the behaviour agree. The --table options land right after
    // --menu.
    static const CommandDef load{
        "load", "load a menu once; print the time and item count texts of the window",
        WithUserLayoutOptions({
            {"database", "PATH|URI", "menu database file or server connection URI", Default(LoadOptions{}.database),
             ValueKind::DataSource},
            Required({"menu", Joined(kMenuTypeNames, "|"), "menu type: which table layout is read",
                      "required without --table", ValueKind::Words, Names(kMenuTypeNames)}),
            Required({"method", Joined(kMethodNames, "|"),
                      "loading method; recursive: one recursive statement in tree order, where the database has one",
                      "required", ValueKind::Words, Names(kMethodNames)}),
            {"dump", "", "first print every node in pre-order: depth, id, parent id, text", ""},
            {"stats", "", "also print a line of counters and phase times", ""},
            {"view", "", "load into a real tree view (offscreen without a display)", ""},
            FormatOption("the result and, with --dump, the tree (nested in JSON; its rows alone in CSV)"),
        }),
        ParseLoad};
    return load;
}

} // namespace quorelly

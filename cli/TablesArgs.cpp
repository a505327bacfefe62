// tables' options: its entry in the command table and the parser that reads it.
#include "cli/CommandDefs.h"
#include "cli/CommandOptions.h"

namespace quorelly {

namespace {

// Copies what was given into a TablesOptions, which the return converts to a Command.
Command ParseTables(const Given& given)
{
    TablesOptions options;
    // With no value here, options.database keeps what TablesOptions initialises it to.
    if (const auto database = given.Value("database"))
        options.database = *database;
    options.format = ParseFormat(given);
    return options;
}

} // namespace

const CommandDef& TablesCommandDef()
{
    // Built on the first call and kept until exit, so the returned reference stays valid for later
    // callers.
    static const CommandDef tables{
        "tables",
        "list the tables that look like menus, each with the options that load it",
        {
            {"database", "PATH|URI",
             "menu database file or server connection URI; its catalog is read, and each menu's parents counted",
             Default(kDefaultDataSource), ValueKind::DataSource},
            FormatOption("the tables found, each with its options"),
        },
        ParseTables};
    return tables;
}

} // namespace quorelly

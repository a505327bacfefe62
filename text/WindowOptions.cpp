/*
 * Holds the wording of the window's command line: fixed strings for usage and help, and a table of
 * option definitions. The usage string is a literal, not derived from the table, so an option
 * added to one has to be added to the other by hand. The entries that give no kind are free text.
 */
#include "text/WindowOptions.h"

namespace quorelly {

const char* const kWindowUsage = "usage: quorelly [DATABASE]\n"
                                 "       quorelly [DATABASE] --table T --id C --parent C --text C [--order C]\n"
                                 "                [--top-level zero|null]";

const char* const kWindowAbout = "Loads a hierarchical menu from a database table into a tree view with one of\n"
                                 "four loading methods and shows how long the load took and how many items it\n"
                                 "added.\n";

const char* const kWindowDatabaseHelp = "menu database file or connection URI";

const std::vector<OptionDef>& WindowLayoutOptions()
{
    // Built on the first call and kept until the program exits, so callers may hold on to the
    // returned reference.
    static const std::vector<OptionDef> options{
        {"table", "T", "a menu table of your own (schema.table for one of a schema), listed after the built-in types", ""},
        {"id", "C", "with --table: the item id column", ""},
        {"parent", "C", "with --table: the parent id column", ""},
        {"text", "C", "with --table: the item text column", ""},
        {"order", "C", "with --table: siblings in this column's order, then by id; by id when left out", ""},
        {"top-level",
         "zero|null",
         "with --table: how a top-level item's parent is marked, 0 or NULL; zero when left out",
         "",
         ValueKind::Words,
         {"zero", "null"}},
    };
    return options;
}

} // namespace quorelly

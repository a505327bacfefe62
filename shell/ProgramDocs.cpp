/*
 * Fills in the two ProgramDocs from which the manual pages and completions are made. Options,
 * commands and URI prefixes come from the tables of the programs themselves, while descriptions,
 * files, environment and examples are written out here. Both docs share the helpers, which take a
 * flag where the programs differ. CliDoc fills commands and leaves argument and options empty;
 * WindowDoc does the reverse, and that choice decides which shape the completions take.
 */
#include "shell/ProgramDoc.h"

#include "cli/CommandTable.h"
#include "cli/Usage.h"
#include "menu_source/Connection.h"
#include "menu_source/SourceTable.h"
#include "text/WindowOptions.h"

namespace quorelly {

namespace {

std::vector<std::string> UriPrefixes()
{
    std::vector<std::string> prefixes;
    // The schemes are copied as the table spells them, in its order and with nothing added, so the
    // completions offer just what is stored there.
    for (const SourceEntry* source : Sources())
        for (const std::string_view scheme : source->schemes)
            prefixes.emplace_back(scheme);
    return prefixes;
}

// What both programs read: the sources' own settings, the display's.
std::vector<HelpRow> Environment(bool window)
{
    // The right-hand texts here and in Files have no final full stop, because the manual page adds
    // one to each row.
    std::vector<HelpRow> rows{
        {"PGHOST, PGPORT, PGUSER, PGPASSWORD, PGDATABASE, PGOPTIONS, PGSSLMODE, PGCONNECT_TIMEOUT",
         "fill in what a postgresql:// URI leaves out, as in every program on the PostgreSQL client library"},
        {"PGPASSFILE", "the password file to read instead of ~/.pgpass"},
        {"MYSQL_PWD", "the password of a mariadb:// URI that has none, when the option files give none"},
        {"MYSQL_TCP_PORT", "the port of a mariadb:// URI that names a host but no port (else 3306)"},
        {"ODBCINI, ODBCSYSINI", "where the ODBC driver manager finds odbc.ini and odbcinst.ini"},
        {"TMPDIR", "where an SQLite file caught mid-write, with its WAL, is copied to be read"},
    };
    if (window)
        rows.push_back({"DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM", "the display the window opens on"});
    else
        rows.push_back({"DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM",
                        "the display of --view; without one the view is drawn offscreen"});
    return rows;
}

std::vector<HelpRow> Files(bool window)
{
    std::vector<HelpRow> rows{
        {"menu.mdb", "the database read when none is named, in the current folder"},
        {"~/.pgpass", "PostgreSQL passwords, one line host:port:database:user:password, readable by its owner alone"},
        {"~/.my.cnf", "MariaDB and MySQL client options, the password among them ([client] group)"},
        {"~/.odbc.ini, /etc/odbc.ini, /etc/odbcinst.ini", "ODBC data sources and drivers"},
        {"/usr/share/quorelly/menu.sql", "a sample menu: sqlite3 menu.mdb < /usr/share/quorelly/menu.sql"},
    };
    if (window)
        rows.push_back({"~/.config/quorelly/quorelly.conf",
                        "the window's settings: the tables of your own it loaded, by database"});
    return rows;
}

// Both descriptions place this between empty lines, which makes it a paragraph of its own; it must
// hold no line breaks at its ends. It names ~/.pgpass and MYSQL_PWD, as Files and Environment do,
// so a change to one has to be made in the others.
const char* const kDataSources =
    "A data source is a file (SQLite, or Access .mdb and .accdb), or a server's URI: postgresql://user@host:port/database, "
    "mariadb://user@host:port/database (also mysql://), or odbc: followed by an ODBC connection string "
    "(odbc:DSN=name;UID=user). Keep passwords out of the command line, which every user of the machine can see: "
    "PostgreSQL reads ~/.pgpass, MariaDB its option files or MYSQL_PWD. A server load gives up when the server has "
    "not answered for the URI's stall_timeout seconds (StallTimeout=N in an ODBC string).";

} // namespace

ProgramDoc CliDoc()
{
    ProgramDoc doc;
    doc.name = "quorelly-cli";
    doc.version = QUORELLY_VERSION;
    doc.summary = "load, time and generate hierarchical menus from database tables";
    // The manual page cuts seven characters from each line, either "usage: " or the seven spaces
    // under it, so the indent has to keep that width.
    doc.usage = "usage: quorelly-cli COMMAND [OPTION...]\n"
                "       quorelly-cli COMMAND --help\n"
                "       quorelly-cli --version";
    doc.description = std::string(
                          "quorelly-cli runs the window's menu loaders without the window. A menu is a table whose "
                          "rows are an item id, its parent's id and a text; the built-in layouts are the simple "
                          "table MENU and the complex table menu_tree, and --table names a table of your own with "
                          "its columns. Each of the four methods builds the same tree its own way; load runs one, "
                          "bench times them against a floor, makedb writes generated menus, and tables finds the "
                          "tables that look like menus.\n\n")
                      + kDataSources
                      + "\n\nData goes to standard output; errors go to standard error as quorelly-cli: MESSAGE.";
    for (const CommandDef* command : Commands()) {
        DocCommand doc_command{command->name, command->summary, CommandUsage(*command), command->options};
        // The help option is added to the doc's copy, not to the command table. It also means that
        // each command from the table has at least one option, which sets it apart from the help
        // command added below.
        doc_command.options.push_back(CommandHelpOption());
        doc.commands.push_back(std::move(doc_command));
    }
    // The empty option list is meaningful: the completions read it as a command whose argument is
    // another command's name. Giving help an option here would end that and offer its flags
    // instead.
    doc.commands.push_back(
        {"help", "show the list of commands, or a command's help: help COMMAND", "usage: quorelly-cli help [COMMAND]", {}});
    doc.exitStatus = ExitStatusRows();
    doc.environment = Environment(false);
    doc.files = Files(false);
    // The left text is printed as typed, the right one as its heading with a capital and a colon:
    // "time methods 2 and 4 ..." becomes "Time methods 2 and 4 ...:".
    doc.examples = {
        {"quorelly-cli tables --database nav.db",
         "list the tables of nav.db that look like menus, with the options that load each"},
        {"quorelly-cli load --database postgresql://alice@localhost/menus --menu simple --method 1",
         "load the simple menu from a PostgreSQL server with method 1"},
        {"quorelly-cli makedb --out big.db --items 100000", "write a generated menu of 100,000 items into big.db"},
        {"quorelly-cli bench --database big.db --method 2,4", "time methods 2 and 4 on it against the floor"},
        {"quorelly-cli bench --database menu.mdb", "time every menu type and method on menu.mdb"},
    };
    // Each entry needs its section in parentheses, where the manual page splits it.
    doc.seeAlso = {"quorelly(1)", "sqlite3(1)", "psql(1)"};
    doc.uriPrefixes = UriPrefixes();
    return doc;
}

ProgramDoc WindowDoc()
{
    ProgramDoc doc;
    doc.name = "quorelly";
    doc.version = QUORELLY_VERSION;
    doc.summary = "load a hierarchical menu from a database table into a tree view, timed";
    doc.usage = kWindowUsage;
    std::string about = kWindowAbout;
    // The text comes broken into lines for a terminal. Turning each break into a space joins it
    // into one paragraph, and trimming the end leaves a single space before "Choose" where a final
    // newline would have made two.
    for (char& c : about)
        if (c == '\n')
            c = ' ';
    while (!about.empty() && about.back() == ' ')
        about.pop_back();
    doc.description = about
                      + " Choose the menu type (the simple table MENU or the complex table menu_tree, or a table "
                        "of your own) and the method, then Load; the labels show the time and the items added.\n\n"
                      + kDataSources + "\n\nQt's own options (-platform NAME, -style NAME, ...) are accepted as well.";
    // A name here is what gives the manual page its ARGUMENTS section. The help takes its default
    // from the constant, so the two cannot drift apart.
    doc.argument = "DATABASE";
    doc.argumentHelp = std::string(kWindowDatabaseHelp) + " (default " + kDefaultDataSource + ")";
    doc.argumentKind = ValueKind::DataSource;
    doc.options = WindowLayoutOptions();
    doc.exitStatus = {
        {"0", "the window was closed"},
        {"1", "no display to open the window on"},
        {"2", "a command line that cannot be read; the usage follows the message"},
    };
    doc.environment = Environment(true);
    doc.files = Files(true);
    // The quotes in the second example keep the shell from reading the ? as a file pattern. That
    // URI has no host before the path, so the host parameter names the socket's folder.
    doc.examples = {
        {"quorelly postgresql://alice@db.example.com:5432/menus", "open the window on a PostgreSQL server's menus"},
        {"quorelly 'postgresql:///menus?host=/run/postgresql'", "the same server through its Unix socket"},
    };
    doc.seeAlso = {"quorelly-cli(1)"};
    doc.uriPrefixes = UriPrefixes();
    return doc;
}

} // namespace quorelly

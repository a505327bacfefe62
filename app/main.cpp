#include "app/DisplayCheck.h"
#include "app/MainForm.h"
#include "menu_source/UserLayout.h"
#include "text/CommandLineText.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QTimer>

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char* const kUsage = "usage: quorelly [DATABASE]\n"
                           "       quorelly [DATABASE] --table T --id C --parent C --text C [--order C]\n"
                           "                [--top-level zero|null]";

// A menu table of the user's own, its columns and how its top level is
// marked: the command line's options, with the same words.
struct LayoutOption {
    const char* name;
    const char* value;
    const char* help;
};
const LayoutOption kLayoutOptions[] = {
    {"table", "T", "a menu table of your own (schema.table for one of a schema), listed after the built-in types"},
    {"id", "C", "with --table: the item id column"},
    {"parent", "C", "with --table: the parent id column"},
    {"text", "C", "with --table: the item text column"},
    {"order", "C", "with --table: siblings in this column's order, then by id; by id when left out"},
    {"top-level", "zero|null", "with --table: how a top-level item's parent is marked, 0 or NULL; zero when left out"},
};

void Define(QCommandLineParser& parser)
{
    // Qt's own options (-platform, -style ...) are single-dash words: read as
    // one name each, so none of them looks like -h or -v.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    quorelly::AddProgramOptions(parser);
    for (const LayoutOption& option : kLayoutOptions)
        parser.addOption(QCommandLineOption(QString::fromLatin1(option.name), QString::fromUtf8(option.help),
                                            QString::fromLatin1(option.value)));
    parser.addPositionalArgument(QStringLiteral("database"), QStringLiteral("menu database file or connection URI"),
                                 QStringLiteral("[DATABASE]"));
}

std::vector<quorelly::HelpRow> OptionRows()
{
    std::vector<quorelly::HelpRow> rows = quorelly::ProgramOptionRows();
    for (const LayoutOption& option : kLayoutOptions)
        rows.push_back({std::string("--") + option.name + " " + option.value, option.help});
    return rows;
}

// The user's table from the options, or none without --table; throws the
// usage error's text.
std::optional<quorelly::UserLayoutNames> ParseUserLayout(const QCommandLineParser& parser)
{
    using quorelly::TopLevel;
    const auto value = [&parser](const char* name) { return parser.value(QString::fromLatin1(name)).toStdString(); };
    const auto given = [&parser](const char* name) { return parser.isSet(QString::fromLatin1(name)); };
    if (!given("table")) {
        for (const char* option : {"id", "parent", "text", "order", "top-level"})
            if (given(option))
                throw std::runtime_error(std::string("--") + option + " only goes with --table");
        return std::nullopt;
    }
    quorelly::UserLayoutNames names;
    names.table = value("table");
    const std::pair<const char*, std::string*> columns[] = {
        {"id", &names.id}, {"parent", &names.parent}, {"text", &names.text}};
    for (const auto& [option, column] : columns) {
        if (!given(option))
            throw std::runtime_error(std::string("--table needs --") + option);
        *column = value(option);
    }
    names.order = value("order");
    if (given("top-level")) {
        const std::string topLevel = value("top-level");
        if (topLevel == "null")
            names.topLevel = TopLevel::Null;
        else if (topLevel != "zero")
            throw std::runtime_error("unknown top level '" + topLevel + "' (zero or null)");
    }
    quorelly::CheckUserLayoutNames(names);
    return names;
}

std::string HelpText()
{
    using quorelly::HelpTable;
    return std::string(kUsage)
           + "\n\n"
             "Loads a hierarchical menu from a database table into a tree view with one of\n"
             "four loading methods and shows how long the load took and how many items it\n"
             "added.\n"
             "\n"
             "arguments:\n"
           + HelpTable({{"DATABASE", std::string("menu database file or connection URI, postgresql://... (default ")
                                      + quorelly::kDefaultDataSource + ")"}})
           + "\n"
             "options:\n"
           + HelpTable(OptionRows())
           + "\n"
             "Qt's own options (-platform NAME, -style NAME, ...) are accepted as well.\n";
}

int Print(std::FILE* stream, const std::string& text, int status)
{
    std::fputs(text.c_str(), stream);
    return status;
}

} // namespace

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    {
        // Help and version need no display, so they are answered before the
        // application object, which does; its own options are not taken out
        // yet, so only these two are looked at here.
        QCommandLineParser early;
        Define(early);
        early.parse(arguments);
        if (early.isSet(QStringLiteral("version")))
            return Print(stdout, "quorelly " QUORELLY_VERSION "\n", 0);
        if (early.isSet(QStringLiteral("help")))
            return Print(stdout, HelpText(), 0);
    }

    // Qt would abort without a display, core dump and all.
    if (const std::string missing = quorelly::MissingDisplay(arguments); !missing.empty())
        return Print(stderr, "quorelly: " + missing + "\n", 1);

    QApplication application(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORELLY_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("quorelly"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/quorelly.svg")));

    QCommandLineParser parser;
    Define(parser);
    if (!parser.parse(QCoreApplication::arguments()))
        return Print(stderr, "quorelly: " + quorelly::ParserErrorText(parser) + "\n" + kUsage + "\n", 2);
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1)
        return Print(stderr, "quorelly: unexpected argument '" + positional.at(1).toStdString() + "'\n" + kUsage + "\n", 2);

    std::optional<quorelly::UserLayoutNames> layout;
    try {
        layout = ParseUserLayout(parser);
    } catch (const std::runtime_error& error) {
        return Print(stderr, std::string("quorelly: ") + error.what() + "\n" + kUsage + "\n", 2);
    }

    quorelly::TForm1 Form1(positional.isEmpty() ? QString::fromLatin1(quorelly::kDefaultDataSource) : positional.first());
    if (layout)
        Form1.UseUserLayout(*layout);
    Form1.show();
    // Started without a database (from the desktop menu, say) where there is
    // no menu.mdb: ask for one once the window is up.
    if (positional.isEmpty())
        QTimer::singleShot(0, &Form1, [&Form1] { Form1.AskForDatabaseIfMissing(); });
    return application.exec();
}

#include "app/DisplayCheck.h"
#include "app/MainForm.h"
#include "menu_source/UserLayout.h"
#include "text/CommandLineText.h"
#include "text/WindowOptions.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

void Define(QCommandLineParser& parser)
{
    // Qt's own options (-platform, -style ...) are single-dash words: read as
    // one name each, so none of them looks like -h or -v.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    quorelly::AddProgramOptions(parser);
    for (const quorelly::OptionDef& option : quorelly::WindowLayoutOptions())
        parser.addOption(QCommandLineOption(QString::fromLatin1(option.name), QString::fromStdString(option.help),
                                            QString::fromStdString(option.value)));
    parser.addPositionalArgument(QStringLiteral("database"), QStringLiteral("menu database file or connection URI"),
                                 QStringLiteral("[DATABASE]"));
}

std::vector<quorelly::HelpRow> OptionRows()
{
    std::vector<quorelly::HelpRow> rows = quorelly::ProgramOptionRows();
    for (const quorelly::OptionDef& option : quorelly::WindowLayoutOptions())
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

// Why the command line cannot be read, or empty; the user's table goes
// into layout.
std::string ReadOptions(QCommandLineParser& parser, const QStringList& arguments,
                        std::optional<quorelly::UserLayoutNames>& layout)
{
    if (!parser.parse(arguments))
        return quorelly::ParserErrorText(parser);
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1)
        return "unexpected argument '" + positional.at(1).toStdString() + "'";
    try {
        layout = ParseUserLayout(parser);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

// Qt's own options, which the application object takes out of the
// arguments; the check made before it exists skips them and their values
// (the next argument, or "-name=value").
const char* const kQtValueOptions[] = {"platform",
                                       "platformpluginpath",
                                       "platformtheme",
                                       "plugin",
                                       "qwindowgeometry",
                                       "qwindowicon",
                                       "qwindowtitle",
                                       "session",
                                       "style",
                                       "stylesheet",
                                       "qmljsdebugger",
                                       "display",
                                       "geometry",
                                       "title",
                                       "icon",
                                       "name",
                                       "visual"};
const char* const kQtFlags[] = {"reverse", "widgetcount", "testability", "nograb", "dograb", "sync"};

QStringList WithoutQtOptions(const QStringList& arguments)
{
    const auto named = [](const auto& names, QStringView word) {
        return std::any_of(std::begin(names), std::end(names),
                           [&](const char* name) { return word == QLatin1String(name); });
    };
    QStringList kept = arguments.mid(0, 1);
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--")) {
            kept << arguments.mid(i);
            break;
        }
        QStringView name(argument);
        if (!name.startsWith(u'-')) {
            kept << argument;
            continue;
        }
        name = name.mid(name.startsWith(u"--") ? 2 : 1);
        const qsizetype equals = name.indexOf(u'=');
        const QStringView word = equals < 0 ? name : name.left(equals);
        if (named(kQtValueOptions, word)) {
            if (equals < 0)
                ++i;
        } else if (!named(kQtFlags, word)) {
            kept << argument;
        }
    }
    return kept;
}

std::string HelpText()
{
    using quorelly::HelpTable;
    return std::string(quorelly::kWindowUsage) + "\n\n" + quorelly::kWindowAbout
           + "\n"
             "arguments:\n"
           + HelpTable({{"DATABASE", std::string(quorelly::kWindowDatabaseHelp) + " (default "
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
    std::optional<quorelly::UserLayoutNames> layout;
    {
        // Help, version and a command line that cannot be read need no
        // display, so they are answered before the application object, which
        // does; Qt's own options are skipped, as it would take them out.
        QCommandLineParser early;
        Define(early);
        const std::string error = ReadOptions(early, WithoutQtOptions(arguments), layout);
        if (early.isSet(QStringLiteral("version")))
            return Print(stdout, "quorelly " QUORELLY_VERSION "\n", 0);
        if (early.isSet(QStringLiteral("help")))
            return Print(stdout, HelpText(), 0);
        if (!error.empty())
            return Print(stderr, "quorelly: " + error + "\n" + quorelly::kWindowUsage + std::string("\n"), 2);
    }

    // Qt would abort without a display, core dump and all.
    if (const std::string missing = quorelly::MissingDisplay(arguments); !missing.empty())
        return Print(stderr, "quorelly: " + missing + "\n", 1);

    QApplication application(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORELLY_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("quorelly"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/quorelly.svg")));

    // Read again from what Qt left: an option of Qt's it did not take (an
    // X11 one on another platform) is refused here.
    QCommandLineParser parser;
    Define(parser);
    if (const std::string error = ReadOptions(parser, QCoreApplication::arguments(), layout); !error.empty())
        return Print(stderr, "quorelly: " + error + "\n" + quorelly::kWindowUsage + std::string("\n"), 2);
    const QStringList positional = parser.positionalArguments();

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

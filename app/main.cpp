#include "app/DisplayCheck.h"
#include "app/MainForm.h"
#include "text/CommandLineText.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QTimer>

#include <cstdio>
#include <string>

namespace {

const char* const kUsage = "usage: quorelly [DATABASE]";

void Define(QCommandLineParser& parser)
{
    // Qt's own options (-platform, -style ...) are single-dash words: read as
    // one name each, so none of them looks like -h or -v.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    quorelly::AddProgramOptions(parser);
    parser.addPositionalArgument(QStringLiteral("database"), QStringLiteral("menu database file or connection URI"),
                                 QStringLiteral("[DATABASE]"));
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
           + HelpTable(quorelly::ProgramOptionRows())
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

    quorelly::TForm1 Form1(positional.isEmpty() ? QString::fromLatin1(quorelly::kDefaultDataSource) : positional.first());
    Form1.show();
    // Started without a database (from the desktop menu, say) where there is
    // no menu.mdb: ask for one once the window is up.
    if (positional.isEmpty())
        QTimer::singleShot(0, &Form1, [&Form1] { Form1.AskForDatabaseIfMissing(); });
    return application.exec();
}

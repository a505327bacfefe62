/*
 * Turns command-line data into text and back into parser options. One static table feeds both the
 * registration with the Qt parser and the help rows, so an option added there appears in both. The
 * rows are returned as data, in the form the table builder takes, which measures them all before
 * it writes any.
 */
#include "text/CommandLineText.h"

#include <QCommandLineParser>

#include <algorithm>

namespace quorelly {

std::string HelpTable(const std::vector<HelpRow>& rows)
{
    size_t width = 0;
    for (const HelpRow& row : rows)
        width = std::max(width, row.left.size());
    std::string text;
    for (const HelpRow& row : rows) {
        text += "  " + row.left;
        // The widest left part gets 3 spaces; with a width of 10, one of 4 characters gets 10 - 4
        // + 3 = 9. The width is the maximum, so the unsigned subtraction cannot wrap.
        text.append(width - row.left.size() + 3, ' ');
        text += row.right + "\n";
    }
    return text;
}

std::span<const ProgramOption> ProgramOptions()
{
    static constexpr ProgramOption options[] = {{'h', "help", "show this help"},
                                                {'v', "version", "show the name and version"}};
    return options;
}

void AddProgramOptions(QCommandLineParser& parser)
{
    for (const ProgramOption& option : ProgramOptions())
        parser.addOption(QCommandLineOption({QString(QLatin1Char(option.letter)), QString::fromLatin1(option.name)},
                                            QString::fromLatin1(option.help)));
}

std::vector<HelpRow> ProgramOptionRows()
{
    std::vector<HelpRow> rows;
    for (const ProgramOption& option : ProgramOptions())
        rows.push_back({std::string("-") + option.letter + ", --" + option.name, option.help});
    return rows;
}

std::string ParserErrorText(const QCommandLineParser& parser)
{
    // Qt names an unknown option without its dashes.
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        const QString& name = unknown.constFirst();
        return "unknown option '" + std::string(name.size() == 1 ? "-" : "--") + name.toStdString() + "'";
    }
    QString text = parser.errorText();
    if (text.endsWith(u'.'))
        text.chop(1);
    // A text of just "." is empty once chopped, and has no first character to change.
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text.toStdString();
}

} // namespace quorelly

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
        text.append(width - row.left.size() + 3, ' ');
        text += row.right + "\n";
    }
    return text;
}

void AddProgramOptions(QCommandLineParser& parser)
{
    parser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("show this help")));
    parser.addOption(QCommandLineOption({QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("show the version")));
}

std::vector<HelpRow> ProgramOptionRows()
{
    return {{"-h, --help", "show this help"}, {"-v, --version", "show the name and version"}};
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
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text.toStdString();
}

} // namespace quorelly

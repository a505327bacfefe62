/*
 * Turns the arguments after the program name into one Command variant and builds the usage, help
 * and version texts. ParseCommandLine works in two passes: a program-level parser takes the
 * options before the command's name, then Given reads the remainder against that command's
 * CommandDef, whose parse function fills the options struct. Lines that cannot be read leave as
 * UsageError, with an empty command when the failure came before a command was settled.
 * RequestedFormat stands apart from this path, so a caller can still learn the wanted format after
 * parsing has thrown.
 */
#include "cli/Args.h"

#include "cli/CommandOptions.h"
#include "cli/CommandTable.h"
#include "cli/Usage.h"
#include "text/CommandLineText.h"

#include <QCommandLineParser>

#include <cctype>

namespace quorelly {

namespace {

// "help" and "help COMMAND".
HelpRequest ParseHelp(const std::vector<std::string>& args)
{
    if (args.size() > 2)
        throw UsageError("unexpected argument '" + args[2] + "'", "");
    // "help --help" and "help -h" count as plain "help": the empty HelpRequest stands for the list
    // of commands.
    if (args.size() == 1 || args[1] == "--help" || args[1] == "-h")
        return HelpRequest{};
    if (!FindCommand(args[1]))
        throw UsageError("unknown command '" + args[1] + "'", "");
    return HelpRequest{args[1]};
}

std::string OptionHelp(const CommandDef& definition)
{
    std::vector<HelpRow> rows;
    for (const OptionDef& option : definition.options) {
        HelpRow row{std::string("--") + option.name, option.help};
        if (!option.value.empty())
            row.left += " " + option.value;
        if (!option.note.empty())
            row.right += " (" + option.note + ")";
        rows.push_back(std::move(row));
    }
    // The help option is not among definition.options, so its row is appended by hand and comes
    // last.
    rows.push_back({std::string("-h, --") + CommandHelpOption().name, CommandHelpOption().help});
    return HelpTable(rows);
}

} // namespace

std::string UsageText(const std::string& command)
{
    // A name that finds no command falls through to the usage of all commands, one per line.
    if (const CommandDef* definition = FindCommand(command))
        return CommandUsage(*definition);
    std::string text;
    for (const CommandDef* definition : Commands())
        text += std::string(text.empty() ? "" : "\n") + CommandUsage(*definition);
    return text;
}

std::string HelpText(const std::string& command)
{
    if (const CommandDef* definition = FindCommand(command)) {
        std::string summary = definition->summary;
        // Summaries are stored as the command list prints them, so only this copy is capitalised.
        // The cast matters because toupper is undefined for negative char values.
        summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
        return CommandUsage(*definition) + "\n\n" + summary + ".\n\noptions:\n" + OptionHelp(*definition);
    }
    std::vector<HelpRow> commands;
    for (const CommandDef* definition : Commands())
        commands.push_back({definition->name, definition->summary});
    commands.push_back({"help", "show this help, or a command's: help COMMAND"});
    return "usage: quorelly-cli COMMAND [OPTION...]\n"
           "       quorelly-cli COMMAND --help\n"
           "       quorelly-cli --version\n"
           "\n"
           "Runs the window's menu loaders without the window.\n"
           "\n"
           "commands:\n"
           + HelpTable(commands)
           + "\n"
             "options:\n"
           + HelpTable(ProgramOptionRows())
           + "\n"
             "Errors of the work exit with status 1, a command line that cannot be read with status 2,\n"
             "bench --require-identical with status "
           + std::to_string(kTreesDifferStatus) + " when the methods built different trees.\n";
}

std::string VersionText() { return std::string("quorelly-cli ") + QUORELLY_VERSION; }

// A later valid format replaces an earlier one and an unknown name changes nothing: "--format json
// --format=xml" gives Json. A trailing "--format" without a value is skipped.
ReportFormat RequestedFormat(const std::vector<std::string>& args)
{
    ReportFormat format = ReportFormat::Text;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string value;
        if (args[i] == "--format" && i + 1 < args.size())
            value = args[i + 1];
        else if (args[i].rfind("--format=", 0) == 0)
            value = args[i].substr(9);
        else
            continue;
        for (const NamedValue<ReportFormat>& named : kFormatNames)
            if (value == named.name)
                format = named.value;
    }
    return format;
}

Command ParseCommandLine(const std::vector<std::string>& args)
{
    // The program's own options, up to the command's name; the rest is the
    // command's.
    QCommandLineParser program;
    // Everything from the command's name on stays positional, so "bench --runs 3" does not fail
    // here on an option that only bench knows.
    program.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    AddProgramOptions(program);
    program.addPositionalArgument(QStringLiteral("command"), QStringLiteral("load, bench, advise, makedb, tables or help"));
    const bool parsed = program.parse(ProgramArguments(args));
    std::vector<std::string> rest;
    for (const QString& arg : program.positionalArguments())
        rest.push_back(arg.toStdString());

    // Version and help are answered before the parse error is looked at, and version wins when
    // both are given.
    if (program.isSet(QStringLiteral("version")))
        return VersionRequest{};
    if (program.isSet(QStringLiteral("help"))) {
        // "--help bench" becomes "help bench" and follows the same rules, so "--help bench --runs
        // 3" is refused for its extra argument.
        rest.insert(rest.begin(), "help");
        return ParseHelp(rest);
    }
    if (!parsed)
        throw UsageError(ParserErrorText(program), "");
    if (rest.empty())
        throw UsageError("no command given", "");
    if (rest[0] == "help")
        return ParseHelp(rest);
    const CommandDef* definition = FindCommand(rest[0]);
    if (!definition)
        throw UsageError("unknown command '" + rest[0] + "'", "");

    const Given given(*definition, rest);
    // Asked before ThrowIfInvalid, so a command's help is shown even when its other options are
    // wrong.
    if (given.Help())
        return HelpRequest{definition->name};
    given.ThrowIfInvalid();
    return definition->parse(given);
}

} // namespace quorelly

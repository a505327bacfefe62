/*
 * Gathers the commands' definitions into one ordered list and finds a command in it by exact name.
 * The definitions come from functions, not global objects, so the list does not depend on the
 * order in which source files are initialised.
 */
#include "cli/CommandTable.h"

#include "cli/CommandDefs.h"

namespace quorelly {

const OptionDef& CommandHelpOption()
{
    static const OptionDef help{"help", "", "show this help", ""};
    return help;
}

std::span<const CommandDef* const> Commands()
{
    // Static because the returned span only points at the array, which has to outlive the call.
    static const CommandDef* const commands[] = {&LoadCommandDef(), &BenchCommandDef(), &AdviseCommandDef(),
                                                 &MakeDbCommandDef(), &TablesCommandDef()};
    return commands;
}

const CommandDef* FindCommand(const std::string& name)
{
    for (const CommandDef* definition : Commands())
        if (name == definition->name)
            return definition;
    return nullptr;
}

std::vector<HelpRow> ExitStatusRows()
{
    return {
        {"0", "the command did its work"},
        {"1", "an error of the work: the database, the table, a file; the message says which"},
        {"2", "a command line that cannot be read; the usage follows the message"},
        {std::to_string(kTreesDifferStatus), "bench --require-identical: the methods built different trees"},
    };
}

} // namespace quorelly

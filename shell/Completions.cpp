/*
 * Builds one whole shell script from a ProgramDoc and returns it as a string. Each of the three
 * public functions has two shapes: with no commands in the doc it completes flags and a data
 * source directly, otherwise the command first and then that command's options. An option's
 * ValueKind decides how the word after it is completed, through BashValueCases, ZshSpec or
 * FishOption. Shell helpers are written under a placeholder prefix, and WithHelperNames renames
 * them as the last step.
 */
#include "shell/Completions.h"

#include <algorithm>

namespace quorelly {

namespace {

// A word in single quotes, for any of the three shells.
std::string SingleQuoted(const std::string& text)
{
    // Each quote closes the string, adds an escaped quote and opens it again, a form that all
    // three shells read: it's becomes 'it'\''s'.
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string Joined(const std::vector<std::string>& words, const char* separator = " ")
{
    // An empty list gives an empty string. The words must hold no spaces, since the shells split
    // the joined list there again.
    std::string out;
    for (const std::string& word : words)
        out += (out.empty() ? "" : separator) + word;
    return out;
}

// A name as a shell function's: letters, digits and underscores.
std::string FunctionName(const std::string& program)
{
    std::string out = "_";
    for (const char c : program)
        out += c == '-' ? '_' : c;
    return out;
}

// The helpers' names made the program's own ("__q_list" becomes
// "_quorelly_cli_list"), so that both programs' completions can be loaded.
std::string WithHelperNames(std::string text, const std::string& function)
{
    const std::string placeholder = "__q_";
    // The search covers the whole script, quoted text included, so help texts must not contain the
    // placeholder. For quorelly, __q_list becomes _quorelly_list; a new helper named __q_cli would
    // become _quorelly_cli, the main function of the other program's script.
    for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at)) {
        text.replace(at, placeholder.size(), function + "_");
        at += function.size() + 1;
    }
    return text;
}

std::vector<std::string> ProgramFlags()
{
    std::vector<std::string> flags;
    for (const ProgramOption& option : ProgramOptions()) {
        flags.push_back(std::string("-") + option.letter);
        flags.push_back(std::string("--") + option.name);
    }
    return flags;
}

// --- bash ---

// The lines of a case that complete the word after one of the options.
std::string BashValueCases(const std::vector<OptionDef>& options, const std::string& indent)
{
    std::string out;
    for (const OptionDef& option : options) {
        // An option without a value gets no case, so the word after it is completed as usual. Each
        // case written ends in return, which keeps flags out of a value's place; Free sets no
        // reply, so nothing is offered.
        if (option.value.empty())
            continue;
        out += indent + "--" + option.name + ") ";
        switch (option.kind) {
        case ValueKind::Free:
            out += "return ;;\n";
            break;
        case ValueKind::Words:
            out += "COMPREPLY=($(compgen -W " + SingleQuoted(Joined(option.words)) + " -- \"$cur\")); return ;;\n";
            break;
        case ValueKind::WordList:
            out += "__q_list " + SingleQuoted(Joined(option.words)) + "; return ;;\n";
            break;
        case ValueKind::File:
            out += "__q_files; return ;;\n";
            break;
        case ValueKind::DataSource:
            out += "__q_source; return ;;\n";
            break;
        }
    }
    return out;
}

std::vector<std::string> Flags(const std::vector<OptionDef>& options)
{
    std::vector<std::string> flags;
    for (const OptionDef& option : options)
        flags.push_back(std::string("--") + option.name);
    return flags;
}

// --- zsh ---

// Text inside an _arguments spec's brackets or message: its own
// metacharacters escaped.
std::string ZshEscaped(const std::string& text)
{
    // The text host:port becomes host\:port; a bare colon would start the spec's next field. Shell
    // quoting is a separate layer, added by SingleQuoted around the finished spec.
    std::string out;
    for (const char c : text) {
        if (c == '[' || c == ']' || c == ':' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

std::string ZshSpec(const OptionDef& option)
{
    // The spec is --name[help], or --name[help]:value:action for an option with a value. The
    // colons added here separate fields, so they must stay unescaped; the switch writes the
    // action.
    std::string spec = std::string("--") + option.name + "[" + ZshEscaped(option.help) + "]";
    if (option.value.empty())
        return SingleQuoted(spec);
    spec.append(":").append(ZshEscaped(option.value)).append(":");
    switch (option.kind) {
    case ValueKind::Free:
        spec += " ";
        break;
    case ValueKind::Words:
        spec += "(" + Joined(option.words) + ")";
        break;
    case ValueKind::WordList:
        spec += "_sequence compadd - " + Joined(option.words);
        break;
    case ValueKind::File:
        spec += "_files";
        break;
    case ValueKind::DataSource:
        spec += "__q_source";
        break;
    }
    return SingleQuoted(spec);
}

// --- fish ---

std::string FishOption(const std::string& program, const std::string& condition, const OptionDef& option)
{
    std::string line = "complete -c " + program;
    if (!condition.empty())
        line += " -n " + SingleQuoted(condition);
    line += std::string(" -l ") + option.name;
    // An option without a value counts as Free whatever its kind, and gets neither -x nor -r, so
    // fish expects no argument. -x asks for a value without files; -r -F asks for one and brings
    // back the files that FishCompletion turns off.
    switch (option.value.empty() ? ValueKind::Free : option.kind) {
    case ValueKind::Free:
        if (!option.value.empty())
            line += " -x";
        break;
    case ValueKind::Words:
        line += " -x -a " + SingleQuoted(Joined(option.words));
        break;
    case ValueKind::WordList:
        line += " -x -a " + SingleQuoted("(__q_list " + Joined(option.words) + ")");
        break;
    case ValueKind::File:
        line += " -r -F";
        break;
    case ValueKind::DataSource:
        line += " -r -F -a " + SingleQuoted("(__q_uris)");
        break;
    }
    return line + " -d " + SingleQuoted(option.help) + "\n";
}

} // namespace

std::string BashCompletion(const ProgramDoc& doc)
{
    const std::string function = FunctionName(doc.name);
    std::string out = "# bash completion for " + doc.name + "; made from its option tables.\n\n";
    // The helpers see cur because bash shows a called function its caller's locals, so the main
    // function must set it first. __q_source adds no space after a URI prefix, so that typing can
    // go on, and falls back to files when no prefix matches. In __q_list a cur of 2,4 gives the
    // head "2," and completes the 4; -P puts the head back, as the reply replaces the whole word.
    out += "__q_files() { compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- \"$cur\")); }\n"
           "__q_source() {\n"
           "    local uris="
           + SingleQuoted(Joined(doc.uriPrefixes))
           + "\n"
             "    COMPREPLY=($(compgen -W \"$uris\" -- \"$cur\"))\n"
             "    if ((${#COMPREPLY[@]})); then compopt -o nospace 2>/dev/null; else __q_files; fi\n"
             "}\n"
             "# The last item of a comma-separated list.\n"
             "__q_list() {\n"
             "    local head=\n"
             "    [[ $cur == *,* ]] && head=${cur%,*},\n"
             "    COMPREPLY=($(compgen -W \"$1\" -P \"$head\" -- \"${cur##*,}\"))\n"
             "}\n\n";
    out += function
           + "() {\n"
             "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n";
    if (doc.commands.empty()) {
        out += "    case $prev in\n" + BashValueCases(doc.options, "        ") + "    esac\n";
        std::vector<std::string> flags = ProgramFlags();
        for (const std::string& flag : Flags(doc.options))
            flags.push_back(flag);
        out += "    if [[ $cur == -* ]]; then\n"
               "        COMPREPLY=($(compgen -W "
               + SingleQuoted(Joined(flags))
               + " -- \"$cur\"))\n"
                 "    else\n"
                 "        __q_source\n"
                 "    fi\n"
                 "}\n";
    } else {
        std::vector<std::string> names;
        for (const DocCommand& command : doc.commands)
            names.push_back(command.name);
        std::vector<std::string> first = names;
        for (const std::string& flag : ProgramFlags())
            first.push_back(flag);
        // The loop stops before COMP_CWORD, so a command still being typed does not count: at
        // "quorelly-cli lo" command is empty and the names are offered.
        out += "    # The command: the first word that is no option.\n"
               "    local command= i\n"
               "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
               "        [[ ${COMP_WORDS[i]} != -* ]] && { command=${COMP_WORDS[i]}; break; }\n"
               "    done\n"
               "    if [[ -z $command ]]; then\n"
               "        COMPREPLY=($(compgen -W "
               + SingleQuoted(Joined(first))
               + " -- \"$cur\"))\n"
                 "        return\n"
                 "    fi\n"
                 "    case $command in\n";
        for (const DocCommand& command : doc.commands) {
            out += "    " + command.name + ")\n";
            // A command without options is taken to want a command's name, as CliDoc sets up help:
            // "quorelly-cli help lo" completes to load.
            if (command.options.empty()) {
                out += "        COMPREPLY=($(compgen -W " + SingleQuoted(Joined(names)) + " -- \"$cur\")) ;;\n";
                continue;
            }
            out += "        case $prev in\n" + BashValueCases(command.options, "            ") + "        esac\n";
            out += "        COMPREPLY=($(compgen -W " + SingleQuoted(Joined(Flags(command.options)))
                   + " -- \"$cur\")) ;;\n";
        }
        out += "    esac\n"
               "}\n";
    }
    out += "complete -F " + function + " " + doc.name + "\n";
    return WithHelperNames(out, function);
}

std::string ZshCompletion(const ProgramDoc& doc)
{
    const std::string function = FunctionName(doc.name);
    // zsh looks for the #compdef tag on the file's first line, so nothing may come before it.
    std::string out = "#compdef " + doc.name + "\n# zsh completion for " + doc.name
                      + "; made from its option tables.\n\n";
    out += "__q_source() {\n"
           "    _alternative 'files:file:_files' 'uris:URI:compadd -S \"\" -- "
           + Joined(doc.uriPrefixes)
           + "'\n"
             "}\n\n";
    std::string programFlags;
    // Each entry starts with a space, ready to follow _arguments. For help it reads '(-
    // *)'{-h,--help}'[...]', where (- *) rules out other options and arguments beside it.
    for (const ProgramOption& option : ProgramOptions()) {
        std::string help = "[";
        help += ZshEscaped(option.help);
        help += ']';
        // The braces stay outside the quotes, where zsh makes two specs of them.
        programFlags.append(" '(- *)'{-")
            .append(1, option.letter)
            .append(",--")
            .append(option.name)
            .append("}")
            .append(SingleQuoted(help));
    }
    out += function + "() {\n";
    if (doc.commands.empty()) {
        out += "    _arguments -s" + programFlags;
        for (const OptionDef& option : doc.options)
            out += " \\\n        " + ZshSpec(option);
        out += " \\\n        " + SingleQuoted("1:" + ZshEscaped(doc.argumentHelp) + ":__q_source") + "\n";
    } else {
        // _describe splits each entry at the colon between name and description, so colons in the
        // summary are escaped: "command's help: help" becomes command'\''s help\: help. CURRENT
        // counts the program as word 1.
        out += "    local -a commands=(\n";
        for (const DocCommand& command : doc.commands)
            out += "        " + SingleQuoted(command.name + ":" + ZshEscaped(command.summary)) + "\n";
        out += "    )\n"
               "    if ((CURRENT == 2)); then\n"
               "        _describe command commands\n"
               "        [[ $PREFIX == -* ]] && _arguments"
               + programFlags
               + "\n"
                 "        return\n"
                 "    fi\n"
                 "    # The command's options, read as if it were the program.\n"
                 "    shift words\n"
                 "    ((CURRENT--))\n"
                 "    case $words[1] in\n";
        for (const DocCommand& command : doc.commands) {
            out += "    " + command.name + ")\n";
            // The shift has made the command word 1, so 2 is the word right after it: for
            // "quorelly-cli help lo" CURRENT went from 3 to 2.
            if (command.options.empty()) {
                out += "        ((CURRENT == 2)) && _describe command commands ;;\n";
                continue;
            }
            out += "        _arguments -s";
            for (const OptionDef& option : command.options)
                out += " \\\n            " + ZshSpec(option);
            out += " ;;\n";
        }
        out += "    esac\n";
    }
    // On first use zsh runs the file itself as the completion function; without this call that
    // first request would define the functions and offer nothing.
    out += "}\n\n" + function + " \"$@\"\n";
    return WithHelperNames(out, function);
}

std::string FishCompletion(const ProgramDoc& doc)
{
    const std::string& program = doc.name;
    std::string out = "# fish completion for " + program + "; made from its option tables.\n\n";
    // Candidates must match the whole token, so __q_list repeats the head: with "2,4" typed, the
    // word 4 is printed as 2,4. The -f turns files off for the program, and entries that want them
    // ask with -F.
    out += "function __q_uris\n    printf '%s\\n' " + Joined(doc.uriPrefixes)
           + "\nend\n"
             "# The items of a comma-separated list, after what is typed before the last comma.\n"
             "function __q_list\n"
             "    set -l head (string replace -r '[^,]*$' '' -- (commandline -ct))\n"
             "    printf \"$head%s\\n\" $argv\n"
             "end\n\n"
             "complete -c "
           + program + " -f\n";
    for (const ProgramOption& option : ProgramOptions())
        out += "complete -c " + program + " -s " + option.letter + " -l " + option.name + " -d "
               + SingleQuoted(option.help) + "\n";
    if (doc.commands.empty()) {
        for (const OptionDef& option : doc.options)
            out += FishOption(program, "", option);
        out += "complete -c " + program + " -F -a '(__q_uris)'\n";
        return WithHelperNames(out, FunctionName(program));
    }
    std::vector<std::string> names;
    for (const DocCommand& command : doc.commands)
        names.push_back(command.name);
    // __fish_use_subcommand holds until a command is typed, and the condition below once that
    // command is there, so its options stay hidden under the others.
    for (const DocCommand& command : doc.commands)
        out += "complete -c " + program + " -n '__fish_use_subcommand' -a " + command.name + " -d "
               + SingleQuoted(command.summary) + "\n";
    for (const DocCommand& command : doc.commands) {
        const std::string condition = "__fish_seen_subcommand_from " + command.name;
        if (command.options.empty())
            out += "complete -c " + program + " -n " + SingleQuoted(condition) + " -a " + SingleQuoted(Joined(names))
                   + "\n";
        for (const OptionDef& option : command.options)
            out += FishOption(program, condition, option);
    }
    return WithHelperNames(out, FunctionName(program));
}

} // namespace quorelly

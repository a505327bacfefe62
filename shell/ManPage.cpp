/*
 * Writes a ProgramDoc out as one roff page, section by section in the order the code appends them.
 * Text from the doc passes through Roff once, while macros are added around it unescaped;
 * Synopsis, Paragraphs, Option and Rows shape the repeated parts. Each piece ends with a newline,
 * because a macro is recognised only at the start of a line.
 */
#include "shell/ManPage.h"

#include <cctype>
#include <string_view>

namespace quorelly {

namespace {

// Text as roff prints it: backslashes and hyphens escaped, and no line
// starting with a control character.
std::string Roff(const std::string& text)
{
    std::string out;
    // The text's first character counts as a line start, since callers often put it there: .my
    // becomes \&.my, where \& prints nothing. Escaping twice would show the backslashes, as \-
    // would turn into \e\-.
    bool lineStart = true;
    for (const char c : text) {
        if (lineStart && (c == '.' || c == '\''))
            out += "\\&";
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
        lineStart = c == '\n';
    }
    return out;
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The help's usage lines without "usage: ", and the lines under it moved
// left as far.
std::string Synopsis(const std::string& usage)
{
    const std::string_view prefix = "usage: ";
    std::string out;
    size_t start = 0;
    while (start < usage.size()) {
        size_t end = usage.find('\n', start);
        if (end == std::string::npos)
            end = usage.size();
        std::string_view line(usage.data() + start, end - start);
        // The prefix and the indent are both seven characters, so one cut aligns them: "
        // quorelly-cli --version" moves to the left edge. Spaces beyond the seventh stay.
        if (line.starts_with(prefix) || line.starts_with("       "))
            line.remove_prefix(prefix.size());
        out.append(line).append("\n");
        start = end + 1;
    }
    return out;
}

std::string Paragraphs(const std::string& text)
{
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\n\n", start);
        if (end == std::string::npos)
            end = text.size();
        out += ".PP\n" + Roff(text.substr(start, end - start)) + "\n";
        start = end + 2;
    }
    return out;
}

std::string Option(const OptionDef& option)
{
    std::string out = ".TP\n.B \\-\\-" + Roff(option.name);
    // .BI sets its arguments in bold and italic by turns and joins them without a gap, so the
    // space before the value sits inside the first quoted argument.
    if (!option.value.empty())
        out = ".TP\n.BI \"\\-\\-" + Roff(option.name) + " \" \"" + Roff(option.value) + "\"";
    out += '\n';
    out += Roff(option.help);
    if (!option.note.empty())
        out.append(" (").append(Roff(option.note)).append(")");
    return out + ".\n";
}

// font: "" for roman, else the macro (".B ", ".I ") of the left column.
std::string Rows(const std::vector<HelpRow>& rows, const char* font)
{
    std::string out;
    // The full stop is added here, so the right-hand texts must come without one.
    for (const HelpRow& row : rows)
        out += ".TP\n" + std::string(font) + Roff(row.left) + "\n" + Roff(row.right) + ".\n";
    return out;
}

} // namespace

std::string ManPage(const ProgramDoc& doc)
{
    std::string out = ".\\\" Made from the program's option tables; edit those, not this page.\n";
    out += ".TH " + Roff(Upper(doc.name)) + " 1 \"\" \"" + Roff(doc.name + " " + doc.version) + "\" \"User Commands\"\n";
    // URIs and option names read better unbroken.
    out += ".nh\n.ad l\n";
    out += ".SH NAME\n" + Roff(doc.name) + " \\- " + Roff(doc.summary) + "\n";
    out += ".SH SYNOPSIS\n.nf\n" + Roff(Synopsis(doc.usage)) + ".fi\n";
    out += ".SH DESCRIPTION\n" + Paragraphs(doc.description);
    if (!doc.argument.empty())
        out += ".SH ARGUMENTS\n" + Rows({{doc.argument, doc.argumentHelp}}, ".I ");
    out += ".SH OPTIONS\n";
    for (const ProgramOption& option : ProgramOptions())
        out += ".TP\n.BR \\-" + std::string(1, option.letter) + " \", \" \\-\\-" + Roff(option.name) + "\n"
               + Roff(option.help) + ".\n";
    for (const OptionDef& option : doc.options)
        out += Option(option);
    if (!doc.commands.empty()) {
        out += ".SH COMMANDS\n";
        for (const DocCommand& command : doc.commands) {
            out += ".SS " + Roff(command.name) + "\n.nf\n" + Roff(Synopsis(command.usage)) + ".fi\n.PP\n";
            std::string summary = command.summary;
            // Summaries are kept in lower case for lists, and a copy is capitalised here. The cast
            // matters because toupper is undefined for negative char values.
            summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
            out += Roff(summary) + ".\n";
            for (const OptionDef& option : command.options)
                out += Option(option);
        }
    }
    out += ".SH \"EXIT STATUS\"\n" + Rows(doc.exitStatus, ".B ");
    out += ".SH ENVIRONMENT\n" + Rows(doc.environment, ".B ");
    out += ".SH FILES\n" + Rows(doc.files, ".I ");
    out += ".SH EXAMPLES\n";
    for (const HelpRow& example : doc.examples) {
        std::string what = example.right;
        what[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(what[0])));
        out += ".PP\n" + Roff(what) + ":\n.PP\n.RS\n.nf\n" + Roff(example.left) + "\n.fi\n.RE\n";
    }
    out += ".SH \"SEE ALSO\"\n";
    for (size_t i = 0; i < doc.seeAlso.size(); ++i) {
        // sqlite3(1) is split into sqlite3 in bold and (1) in roman, with a comma after all but
        // the last. An entry without a parenthesis would make the second substr throw.
        const std::string& page = doc.seeAlso[i];
        const size_t paren = page.find('(');
        out += ".BR " + Roff(page.substr(0, paren)) + " " + page.substr(paren) + (i + 1 < doc.seeAlso.size() ? "," : "")
               + "\n";
    }
    return out;
}

} // namespace quorelly

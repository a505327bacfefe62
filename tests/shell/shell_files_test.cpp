// The manual pages and completions the build made from the option tables:
// they render cleanly, name every option, and complete as a user types.
#include "cli/CommandTable.h"
#include "shell/ProgramDoc.h"
#include "tests/support/Process.h"
#include "text/WindowOptions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace quorelly {

namespace {

// Fixed when the test is compiled, so the tests read the files where the build put them. It is
// used without a trailing slash: what is joined to it begins with one.
const std::string kFiles = QUORELLY_SHELL_FILES_DIR;

// A file that cannot be opened reads as empty text, with no error here; the caller's search for
// its words then fails.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The page as a terminal shows it, in plain ASCII.
std::string Rendered(const std::string& page)
{
    // -ww turns on groff's warnings. The options after -P go to its terminal driver, which then
    // leaves out escape sequences and the overstriking for bold and underline, so that a plain
    // search finds the words.
    const ProcessResult result = RunProcess({"groff", "-ww", "-man", "-Tascii", "-P", "-cbou", kFiles + "/man/" + page});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // A warning goes to the error output and leaves the exit code at 0, so the code alone would
    // not show it.
    EXPECT_EQ(result.err, "") << page << " renders with warnings";
    return result.out;
}

// groff folds lines; the page's words with single spaces.
std::string Words(const std::string& text)
{
    // Reading by word skips whole runs of blanks and line breaks: "a\n   b" becomes "a b", and
    // nothing is left at either end.
    std::string out;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        out += (out.empty() ? "" : " ") + word;
    return out;
}

// The phrase a page must hold for an option, its parts in this order: name x, value N, help "Pick
// one" and note "default 1" give "--x N Pick one (default 1)". It passes through Words as the page
// does, so both sides have the same spacing.
std::string Described(const OptionDef& option)
{
    std::string text = "--" + std::string(option.name);
    if (!option.value.empty())
        text += " " + option.value;
    text += " " + option.help;
    if (!option.note.empty())
        text += " (" + option.note + ")";
    return Words(text);
}

TEST(ManPages, RenderWithoutWarningsAndNameEveryOptionWithItsDefault)
{
    const std::string cli = Words(Rendered("quorelly-cli.1"));
    // The search covers the whole page, not the command's own section: an option two commands
    // describe in the same words is satisfied by one mention.
    for (const CommandDef* command : Commands())
        for (const OptionDef& option : command->options)
            EXPECT_NE(cli.find(Described(option)), std::string::npos) << command->name << ": " << Described(option);
    for (const char* section : {"EXIT STATUS", "ENVIRONMENT", "FILES", "EXAMPLES", "PGPASSFILE", "MYSQL_PWD", "ODBCINI",
                                "~/.pgpass", "bench --require-identical: the methods built different trees"})
        EXPECT_NE(cli.find(section), std::string::npos) << section;

    const std::string window = Words(Rendered("quorelly.1"));
    for (const OptionDef& option : WindowLayoutOptions())
        EXPECT_NE(window.find(Described(option)), std::string::npos) << Described(option);
    EXPECT_NE(window.find("~/.config/quorelly/quorelly.conf"), std::string::npos);

    // What man's indexer reads from the NAME section.
    for (const auto& [page, name] : {std::pair{"quorelly-cli.1", CliDoc().name + " - " + CliDoc().summary},
                                     std::pair{"quorelly.1", WindowDoc().name + " - " + WindowDoc().summary}}) {
        const ProcessResult indexed = RunProcess({"lexgrog", kFiles + "/man/" + page});
        EXPECT_EQ(indexed.exitCode, 0) << indexed.out << indexed.err;
        // The quotes are part of the search, so the indexed entry must begin and end exactly with
        // this name and summary.
        EXPECT_NE(indexed.out.find('"' + name + '"'), std::string::npos) << indexed.out;
    }
}

TEST(ManPages, ExamplesAreTheReadmes)
{
    const std::string readme = ReadFile(std::string(QUORELLY_SOURCE_DIR) + "/README.md");
    // The command of an example must stand in the README character for character, since neither
    // side goes through Words. Its description is not compared.
    for (const ProgramDoc& doc : {CliDoc(), WindowDoc()})
        for (const HelpRow& example : doc.examples)
            EXPECT_NE(readme.find(example.left), std::string::npos) << example.left << " is not in the README";
}

// What each shell offers for a line typed so far.
struct CompletionCase {
    // A space at the end matters: without it the last word is being completed, with it a new,
    // empty word is.
    const char* line;
    const char* offered; // the words, space-separated, in order
};
// Shared by the bash and fish tests, in the order bash offers the words. In a comma list the offer
// repeats what was typed, as in "1,2" for "1,", because it replaces the whole word.
const CompletionCase kCliCompletions[] = {
    {"quorelly-cli lo", "load"},
    {"quorelly-cli ", "load bench advise makedb tables help -h --help -v --version"},
    {"quorelly-cli load --me", "--menu --method"},
    {"quorelly-cli load --method ", "1 2 3 4 expand recursive"},
    {"quorelly-cli load --menu s", "simple"},
    {"quorelly-cli bench --method 1,", "1,1 1,2 1,3 1,4 1,expand 1,recursive"},
    {"quorelly-cli bench --format ", "text json csv markdown"},
    {"quorelly-cli makedb --shape d", "deep"},
    {"quorelly-cli tables --database postgres", "postgresql:// postgres://"},
    {"quorelly-cli load --table nav --top-level ", "zero null"},
    {"quorelly-cli help ta", "tables"},
};

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    // Empty pieces are dropped. bash's printf writes one blank line when there are no offers, and
    // that becomes an empty list here, not a list of one empty word.
    for (std::string word; std::getline(in, word, separator);)
        if (!word.empty())
            words.push_back(word);
    return words;
}

// bash's completion function run on a line as the shell would split it.
std::vector<std::string> BashOffers(const std::string& program, const std::string& line)
{
    // read drops the space at the end of the line, so the empty word is added by hand.
    // "quorelly-cli load --method " gives four words and COMP_CWORD 3; without the addition it
    // would be 2, and the function would complete --method itself instead of its value.
    const std::string script = "source \"$1\"\n"
                               "read -ra COMP_WORDS <<< \"$2\"\n"
                               "[[ $2 == *' ' ]] && COMP_WORDS+=('')\n"
                               "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                               "COMP_LINE=$2 COMP_POINT=${#2}\n"
                               "_"
                               + std::string(program == "quorelly-cli" ? "quorelly_cli" : "quorelly")
                               + "\n"
                                 "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    // The second "bash" fills $0, which makes the file $1 and the line $2. Passed as arguments,
    // they need no quoting inside the script.
    const ProcessResult result = RunProcess({"bash", "-c", script, "bash", kFiles + "/bash/" + program, line});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return Split(result.out, '\n');
}

// fish's own completion of the line, without the descriptions.
std::vector<std::string> FishOffers(const std::string& program, const std::string& line)
{
    // --no-config keeps the user's own fish settings out of the result.
    const ProcessResult result = RunProcess({"fish", "--no-config", "-c", "source $argv[1]; complete -C $argv[2]",
                                             kFiles + "/fish/" + program + ".fish", line});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::vector<std::string> words;
    // fish puts a tab and the description after a word; a line without a tab is kept whole.
    for (const std::string& offered : Split(result.out, '\n'))
        words.push_back(offered.substr(0, offered.find('\t')));
    return words;
}

TEST(Completions, BashOffersTheCommandsOptionsAndTheirValues)
{
    for (const CompletionCase& c : kCliCompletions)
        EXPECT_EQ(BashOffers("quorelly-cli", c.line), Split(c.offered, ' ')) << c.line;
    EXPECT_EQ(BashOffers("quorelly", "quorelly --top-level "), Split("zero null", ' '));
    EXPECT_EQ(BashOffers("quorelly", "quorelly maria"), Split("mariadb://", ' '));
}

TEST(Completions, FishOffersTheSameWords)
{
    for (const CompletionCase& c : kCliCompletions) {
        // fish sorts what it offers and lists only options for a bare space.
        std::vector<std::string> expected = Split(c.offered, ' ');
        std::vector<std::string> offered = FishOffers("quorelly-cli", c.line);
        // Of the ten words bash offers for the bare line, the four that start with a dash go, and
        // load, bench, advise, makedb, tables and help stay.
        if (std::string(c.line) == "quorelly-cli ")
            std::erase_if(expected, [](const std::string& word) { return word.starts_with('-'); });
        // Both sides are sorted the same way, so the comparison does not depend on fish's order,
        // though a missing, extra or repeated word still fails.
        std::sort(expected.begin(), expected.end());
        std::sort(offered.begin(), offered.end());
        EXPECT_EQ(offered, expected) << c.line;
    }
    // Nothing is sorted here, so the words are written in fish's order, null before zero, the
    // reverse of the bash test.
    EXPECT_EQ(FishOffers("quorelly", "quorelly --top-level "), Split("null zero", ' '));
}

TEST(Completions, ZshScriptsParseAndListTheWords)
{
    for (const char* file : {"/zsh/_quorelly-cli", "/zsh/_quorelly"}) {
        // -n parses the script without running it, so this finds syntax errors only; the cases
        // below run the completions.
        const ProcessResult result = RunProcess({"zsh", "-n", kFiles + file});
        EXPECT_EQ(result.exitCode, 0) << file << ": " << result.err;
    }
    // An interactive zsh on a pseudo-terminal, its completion system loaded
    // from the made folder; two tabs list what a line offers. The read waits
    // for the word, so a listing without it ends at the time limit.
    struct Case {
        const char* line;
        // One word that must appear in the listing, not the whole of it.
        const char* listed;
    };
    const Case cases[] = {
        {"quorelly-cli load --me", "--method"},
        {"quorelly-cli bench --format ", "markdown"},
        {"quorelly-cli makedb --shape ", "balanced"},
        {"quorelly-cli tables --database postgres", "postgresql://"},
        {"quorelly --top-level ", "null"},
        {"quorelly -", "--version"},
        {"quorelly-cli -", "--version"},
    };
    for (const Case& c : cases) {
        // The outer zsh drives an inner one started without its startup files. The folder must be
        // in fpath before compinit, which looks there for completion functions; -u stops it from
        // asking about insecure folders, a question that would swallow the typed line, and -D
        // writes no dump file. $1 is filled in by the outer shell, while $fpath stays quoted for
        // the inner one.
        const std::string script =
            "zmodload zsh/zpty\n"
            "zpty z zsh -f -i\n"
            "zpty -w z 'PS1=; fpath=(\"'\"$1\"'\" $fpath); autoload -Uz compinit; compinit -u -D'\n"
            "zpty -w z \"$2\"$'\\t\\t'\n"
            "zpty -r z out \"*$3*\"\n";
        ProcessSettings settings;
        // Longer than the 30 seconds given to timeout, so a word that never appears ends there,
        // with an exit code that is not 0.
        settings.limit = std::chrono::seconds(60);
        const ProcessResult result =
            RunProcess({"timeout", "30", "zsh", "-f", "-c", script, "zsh", kFiles + "/zsh", c.line, c.listed}, settings);
        EXPECT_EQ(result.exitCode, 0) << c.line << " did not list " << c.listed << "\n" << result.err;
    }
}

} // namespace

} // namespace quorelly

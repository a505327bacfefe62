// The table of sources, made from the build's list of sources.
#include "menu_source/SourceTable.h"

#include "menu_source/AsciiCase.h"
#include "menu_source/MenuWriter.h"
#include "menu_source/SourceList.h" // generated: kSources

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

namespace quorelly {

// Chooses which source handles a data source, and words the messages and dialog filters that list
// what the sources can do. Choices walk kSources in order and take the first match, so the table's
// order decides between sources that would both accept. Null function pointers in an entry mark
// what a source lacks, and are tested before a call. A writer's target is tried as a server's
// first, then checked for a mistyped scheme, and only then taken for a file.
std::span<const SourceEntry* const> Sources() { return kSources; }

const SourceEntry* ServerSourceFor(std::string_view dataSource)
{
    for (const SourceEntry* source : kSources)
        if (source->isServerUri && source->isServerUri(dataSource))
            return source;
    return nullptr;
}

namespace {

// Edits (insert, delete, replace, swap two neighbours) from a to b, ASCII
// case ignored.
size_t EditDistance(std::string_view a, std::string_view b)
{
    // Cell (i, j), stored in one flat row-by-row vector, holds the edits from the first i letters
    // of a to the first j of b. Each cell needs only cells filled earlier, and the last one is the
    // answer.
    const size_t columns = b.size() + 1;
    std::vector<size_t> d((a.size() + 1) * columns);
    for (size_t i = 0; i <= a.size(); ++i)
        for (size_t j = 0; j <= b.size(); ++j) {
            size_t& cell = d[i * columns + j];
            // Against an empty prefix, the only way is to insert or delete every letter.
            if (i == 0 || j == 0) {
                cell = i + j;
                continue;
            }
            const bool same = AsciiLower(a[i - 1]) == AsciiLower(b[j - 1]);
            cell = std::min({d[(i - 1) * columns + j] + 1, d[i * columns + j - 1] + 1,
                             d[(i - 1) * columns + j - 1] + (same ? 0 : 1)});
            // A swap counts as one edit: from "ab" to "ba" the three steps above give 2, but cell
            // (0, 0) plus 1 gives 1.
            if (i > 1 && j > 1 && AsciiLower(a[i - 1]) == AsciiLower(b[j - 2])
                && AsciiLower(a[i - 2]) == AsciiLower(b[j - 1]))
                cell = std::min(cell, d[(i - 2) * columns + j - 2] + 1);
        }
    return d.back();
}

// A URI scheme's form: a letter, then letters, digits, '+', '-', '.'.
bool IsSchemeWord(std::string_view word)
{
    if (word.empty() || !std::isalpha(static_cast<unsigned char>(word.front())))
        return false;
    return std::all_of(word.begin(), word.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

} // namespace

// Returns quietly when the text may be a file name, and throws only when it looks like a scheme.
// The word before the colon must have a scheme's form, so a path with a slash before its first
// colon passes.
void RefuseUnknownScheme(std::string_view dataSource)
{
    const size_t colon = dataSource.find(':');
    const std::string_view word = dataSource.substr(0, colon);
    if (colon == std::string_view::npos || !IsSchemeWord(word))
        return;
    std::vector<std::string_view> known;
    std::string_view closest;
    size_t closestDistance = 0;
    for (const SourceEntry* source : kSources)
        for (const std::string_view scheme : source->schemes) {
            known.push_back(scheme);
            const size_t distance = EditDistance(word, scheme.substr(0, scheme.find(':')));
            // The strict comparison keeps the earlier scheme in table order when two are equally
            // close.
            if (closest.empty() || distance < closestDistance) {
                closest = scheme;
                closestDistance = distance;
            }
        }
    // A typo is a few letters off; a word far from every scheme is taken for
    // a scheme only where "//" follows.
    const bool slashes = dataSource.substr(colon + 1, 2) == "//";
    // The allowance grows with the word: 2 edits for up to 8 letters, 3 for 9, 4 for 12.
    const bool near = !closest.empty() && closestDistance <= std::max<size_t>(2, word.size() / 3);
    if (!near && !slashes)
        return;
    std::string message = "Unknown scheme '" + std::string(word) + (slashes ? "://'" : ":'");
    if (near)
        message.append(" (did you mean ").append(closest).append("?)");
    message += "; a data source begins with ";
    // Joins the list as "a, b or c".
    for (size_t i = 0; i < known.size(); ++i)
        message.append(i == 0 ? "" : i + 1 == known.size() ? " or " : ", ").append(known[i]);
    throw std::runtime_error(message + ", or names a file");
}

// Server entries leave isFile null, so they are passed over here.
const SourceEntry* FileSourceFor(const FileHeader& header)
{
    for (const SourceEntry* source : kSources)
        if (source->isFile && source->isFile(header))
            return source;
    return nullptr;
}

namespace {

// "SQLite files, PostgreSQL and MariaDB servers": what can be written.
std::string WritableSources(bool scratch)
{
    std::string files, servers;
    for (const SourceEntry* source : kSources) {
        // The flag picks which ability counts: scratch menus for the bench, or a writer for
        // makedb.
        if (!(scratch ? source->scratch != nullptr : source->writer != nullptr))
            continue;
        std::string& list = source->IsServer() ? servers : files;
        list += (list.empty() ? "" : ", ") + std::string(source->name);
    }
    std::string text = files.empty() ? "" : files + " files";
    if (!servers.empty())
        text += (text.empty() ? "" : " and ") + servers + " servers";
    return text;
}

} // namespace

// Finds the entry whose writer takes the target. The entry returned has a non-null writer, so
// callers may call it without a test.
const SourceEntry& WriterSourceFor(const std::string& target)
{
    const SourceEntry* found = ServerSourceFor(target);
    // A new file is made only where a mistyped URI is not meant.
    if (struct stat st{}; !found && ::lstat(target.c_str(), &st) != 0)
        RefuseUnknownScheme(target);
    // With no server matched, the target is a file path, and the first file source that can write
    // gets it; the file's present content is not looked at.
    if (!found)
        for (const SourceEntry* source : kSources)
            if (source->isFile && source->writer) {
                found = source;
                break;
            }
    // Reached with nothing found when no file source can write, or with a server that has no
    // writer; the message names the server in the second case.
    if (!found || !found->writer)
        throw std::runtime_error(std::string("Cannot write a menu into ") + (found ? found->name : "this")
                                 + " data sources; menus are written into " + WritableSources(false));
    return *found;
}

std::unique_ptr<ScratchMenus> MakeScratchMenus(const std::string& uri)
{
    const SourceEntry* server = ServerSourceFor(uri);
    if (!server || !server->scratch)
        throw std::runtime_error(std::string("Cannot generate menus on ") + (server ? server->name : "this")
                                 + " data sources; --sizes generates them on " + WritableSources(true));
    return server->scratch(uri);
}

namespace {

std::vector<const SourceEntry*> FileSources()
{
    std::vector<const SourceEntry*> files;
    for (const SourceEntry* source : kSources)
        if (source->isFile)
            files.push_back(source);
    return files;
}

} // namespace

// The wording follows the number of file sources: "not A" for one, "neither A nor B" for two,
// "none of A, B or C" for three.
std::string NotAMenuFileText()
{
    const std::vector<const SourceEntry*> files = FileSources();
    std::string text = "not a menu database (";
    if (files.size() == 1)
        return text.append("not ").append(files[0]->name).append(")");
    text += files.size() == 2 ? "neither " : "none of ";
    for (size_t i = 0; i < files.size(); ++i) {
        if (i > 0)
            text += files.size() == 2 ? " nor " : i + 1 == files.size() ? " or " : ", ";
        text += files[i]->name;
    }
    return text + ")";
}

std::string FileDialogFilters()
{
    const auto patterns = [](std::span<const std::string_view> suffixes) {
        std::string list;
        for (const std::string_view suffix : suffixes)
            list.append(list.empty() ? "*." : " *.").append(suffix);
        return list;
    };
    // A suffix shared by several sources appears once in the combined filter, but still in each
    // source's own.
    std::vector<std::string_view> every;
    std::string each;
    for (const SourceEntry* source : FileSources()) {
        for (const std::string_view suffix : source->fileSuffixes)
            if (std::find(every.begin(), every.end(), suffix) == every.end())
                every.push_back(suffix);
        each.append(source->name).append(" files (").append(patterns(source->fileSuffixes)).append(");;");
    }
    return "Menu databases (" + patterns(every) + ");;" + each + "All files (*)";
}

// Sources without serverAddress are left out, as the relay cannot stand in for them.
std::string RelayableSources()
{
    std::string list;
    for (const SourceEntry* source : kSources)
        if (source->serverAddress)
            list += (list.empty() ? "" : ", ") + std::string(source->name);
    return list + " servers";
}

} // namespace quorelly

/*
 * Finds a connection's password in a colon-separated file. PgPassFilePath picks the path;
 * PgPassFilePassword walks the lines, letting FieldMatches consume four fields through a shared
 * offset, and unescapes what follows them. An unusable file and one without a match both give
 * nullopt.
 */
#include "menu_source/postgresql/PgPassFile.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorelly {

namespace {

// Whether the line's next field, from at, matches value; at is left after
// the field's ':'. Only a whole field "*" matches anything.
bool FieldMatches(std::string_view line, size_t& at, std::string_view value)
{
    if (line.substr(at, 2) == "*:") {
        at += 2;
        return true;
    }
    // A backslash makes the next character literal: "a\:b:" reads as a:b, with at left past the
    // closing colon.
    std::string field;
    for (; at < line.size() && line[at] != ':'; ++at) {
        if (line[at] == '\\' && at + 1 < line.size())
            ++at;
        field += line[at];
    }
    if (at >= line.size())
        return false; // too few fields
    ++at;
    return field == value;
}

std::string Unescaped(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

} // namespace

std::string PgPassFilePath(const std::string* passfile)
{
    if (passfile && !passfile->empty())
        return *passfile;
    if (const char* environment = std::getenv("PGPASSFILE"); environment && *environment)
        return environment;
    // With HOME unset and no passwd entry the path is empty, which PgPassFilePassword answers with
    // nullopt.
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        if (const passwd* entry = ::getpwuid(::geteuid()))
            home = entry->pw_dir;
    return home ? std::string(home) + "/.pgpass" : std::string();
}

std::optional<std::string> PgPassFilePassword(const std::string& path, std::string_view host, std::string_view port,
                                              std::string_view database, std::string_view user)
{
    struct stat st {};
    // One group or other permission bit is enough to rule the file out: 0600 passes, 0640 does
    // not.
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & (S_IRWXG | S_IRWXO)))
        return std::nullopt;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.front() == '#')
            continue;
        size_t at = 0;
        // The calls must follow the file's field order, since each match moves at. A mismatch may
        // leave it mid-field, but && stops there and the next line starts again at 0. Colons in
        // the password stay: "h:1:d:u:p:q" gives p:q.
        if (FieldMatches(line, at, host) && FieldMatches(line, at, port) && FieldMatches(line, at, database)
            && FieldMatches(line, at, user))
            return Unescaped(std::string_view(line).substr(at));
    }
    return std::nullopt;
}

} // namespace quorelly

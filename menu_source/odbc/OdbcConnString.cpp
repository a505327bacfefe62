/*
 * Parses an ODBC data source once, in the constructor, and answers the other calls from what that
 * pass leaves behind. The pass fills two things: the pairs, with braces undone, which serve
 * lookups, descriptions and the blotting out of secrets, and a copy of the given text for the
 * driver with the stall timeout pairs cut out. Text that breaks the syntax throws there, so a
 * constructed object holds at least one pair.
 */
#include "menu_source/odbc/OdbcConnString.h"

#include "menu_source/AsciiCase.h"
#include "menu_source/SourceErrors.h"

#include <algorithm>
#include <stdexcept>

namespace quorelly {

namespace {

constexpr std::string_view kScheme = kOdbcSchemes[0];

bool ContainsNoCase(std::string_view text, std::string_view part)
{
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [](char x, char y) { return AsciiLower(x) == AsciiLower(y); })
           != text.end();
}

// Strips blanks and tabs only; a newline at either end stays part of the text.
std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Callers name the faulty pair by its key or number, not by its value, which may be a password.
[[noreturn]] void Unreadable(const std::string& why)
{
    throw std::runtime_error("Cannot read the ODBC connection string: " + why);
}

// Shown with braces where the value needs them to read back the same.
std::string Written(const std::string& value, bool braced)
{
    if (!braced && value.find_first_of(";{}") == std::string::npos && Trimmed(value) == value)
        return value;
    // A '}' inside is doubled, as the parser expects: a}b becomes {a}}b}.
    std::string out = "{";
    for (const char c : value) {
        out += c;
        if (c == '}')
            out += '}';
    }
    return out + "}";
}

} // namespace

// Looks at the prefix alone: a bare "odbc:" passes here and is refused as empty by the
// constructor.
bool IsOdbcSource(std::string_view dataSource)
{
    return dataSource.size() >= kScheme.size() && EqualNoCase(dataSource.substr(0, kScheme.size()), kScheme);
}

// A match anywhere in the key counts, so SSLKeyPassword is secret as well as PWD. Describe,
// Secrets and the constructor's messages rely on this one test.
bool OdbcConnString::IsSecretKey(std::string_view key)
{
    return ContainsNoCase(key, "pwd") || ContainsNoCase(key, "password") || ContainsNoCase(key, "secret")
           || ContainsNoCase(key, "token");
}

OdbcConnString::OdbcConnString(std::string_view text)
{
    if (IsOdbcSource(text))
        text.remove_prefix(kScheme.size());
    if (Trimmed(text).empty())
        Unreadable("it is empty; give odbc:DSN=name or odbc:Driver={name};...");
    // With neither '=' nor ';' the whole text is a DSN's name, stored as if DSN=name had been
    // given.
    if (text.find('=') == std::string_view::npos && text.find(';') == std::string_view::npos) {
        const std::string name(Trimmed(text));
        if (name.find_first_of("{}") != std::string::npos)
            Unreadable("a data source name holds no braces");
        text_ = "DSN=" + name;
        pairs_.push_back({"DSN", name, false});
        return;
    }
    size_t at = 0;
    size_t kept = 0; // the text up to here that goes to the driver
    bool stallGiven = false;
    int number = 0;
    while (at < text.size()) {
        // Empty pairs are counted too: in ";;x" the x is pair 3.
        ++number;
        const size_t eq = text.find('=', at);
        const size_t semi = text.find(';', at);
        // No '=' before the next ';', so this stretch holds no key.
        if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
            // An empty pair (";;" or a trailing ';') is allowed.
            if (Trimmed(text.substr(at, semi == std::string_view::npos ? std::string_view::npos : semi - at)).empty()) {
                at = semi == std::string_view::npos ? text.size() : semi + 1;
                continue;
            }
            // Named by number because the stray text may be the rest of a password: PWD=a;b leaves
            // "b" here.
            Unreadable("pair " + std::to_string(number) + " has no '='");
        }
        const std::string key(Trimmed(text.substr(at, eq - at)));
        if (key.empty())
            Unreadable("pair " + std::to_string(number) + " has no key");
        size_t pos = eq + 1;
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
            ++pos;
        Pair pair{key, {}, false};
        if (pos < text.size() && text[pos] == '{') {
            pair.braced = true;
            ++pos;
            for (;;) {
                if (pos >= text.size())
                    Unreadable("the value of " + (IsSecretKey(key) ? std::string("a password") : "'" + key + "'")
                               + " opens a '{' that no '}' closes");
                if (text[pos] == '}') {
                    // A doubled '}' stands for one and the value goes on; a single one ends it. So
                    // {a}}b;c} reads as a}b;c.
                    if (pos + 1 < text.size() && text[pos + 1] == '}') {
                        pair.value += '}';
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                pair.value += text[pos++];
            }
            while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
                ++pos;
            if (pos < text.size() && text[pos] != ';')
                Unreadable("the value of '" + key + "' goes on after its closing '}'");
        } else {
            // An unbraced value runs to the next ';' and may hold further '=' signs: A=b=c gives A
            // the value b=c.
            const size_t end = text.find(';', pos);
            pair.value = std::string(Trimmed(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos)));
            pos = end == std::string_view::npos ? text.size() : end;
        }
        const size_t next = pos < text.size() ? pos + 1 : pos;
        // Our own key, matched whole: a driver's ...Timeout keys stay the driver's.
        if (IsStallTimeoutKey(key, true)) {
            // As ODBC does with a key given twice, the first counts.
            if (!stallGiven)
                stallSeconds_ = StallSecondsOf(key, pair.value, "Cannot read the ODBC connection string: ");
            stallGiven = true;
            // Copies what precedes this pair and moves past its ';'. With
            // DSN=a;StallTimeout=5;UID=b, at is 6 and next is 21, so the driver gets DSN=a;UID=b.
            // A repeated timeout is cut as well, its value unread.
            text_.append(text.substr(kept, at - kept));
            kept = next;
        } else {
            pairs_.push_back(std::move(pair));
        }
        at = next;
    }
    text_.append(text.substr(kept));
    // Reached by ";;" or by a lone StallTimeout=5, which leave the driver nothing to connect with.
    if (pairs_.empty())
        Unreadable("it holds no key=value pair");
}

// Rebuilt from the pairs rather than from text_, so empty pairs and blanks around keys are gone.
std::string OdbcConnString::Describe() const
{
    std::string text;
    for (const Pair& pair : pairs_) {
        if (IsSecretKey(pair.key))
            continue;
        if (!text.empty())
            text += ';';
        text += pair.key + '=' + Written(pair.value, pair.braced);
    }
    return "odbc:" + text;
}

// Empty values must stay out: Scrub would find an empty string at every position and never finish.
std::vector<std::string> OdbcConnString::Secrets() const
{
    std::vector<std::string> secrets;
    for (const Pair& pair : pairs_)
        if (IsSecretKey(pair.key) && !pair.value.empty())
            secrets.push_back(pair.value);
    return secrets;
}

// The search resumes after the three stars just written; otherwise a secret of "*" would match its
// own replacement for ever.
std::string OdbcConnString::Scrub(std::string message) const
{
    for (const std::string& secret : Secrets())
        for (size_t at = message.find(secret); at != std::string::npos; at = message.find(secret, at + 3))
            message.replace(at, secret.size(), "***");
    return message;
}

// The first of several equal keys wins. The pointer refers into this object and must not outlive
// it; null means no such key. A stall timeout is not found here, since it never joins the pairs.
const std::string* OdbcConnString::Find(std::string_view key) const
{
    for (const Pair& pair : pairs_)
        if (EqualNoCase(pair.key, key))
            return &pair.value;
    return nullptr;
}

} // namespace quorelly

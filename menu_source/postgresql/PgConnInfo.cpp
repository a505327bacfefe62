#include "menu_source/postgresql/PgConnInfo.h"

#include "menu_source/AsciiCase.h"
#include "menu_source/ServerUri.h"
#include "menu_source/SourceErrors.h"
#include "menu_source/postgresql/PgErrors.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace quorelly {

namespace {

// libpq's URI errors quote the part of the URI they stumbled on, which may
// be a password: quoted parts longer than one character are left out, but
// for a parameter's name, which tells the user what to mend.
std::string WithoutQuotedParts(std::string_view message)
{
    constexpr std::string_view kNamed = "URI query parameter: ";
    if (const size_t named = message.find(kNamed); named != std::string_view::npos) {
        const size_t open = named + kNamed.size();
        const size_t close = message.find('"', open + 1);
        if (message.substr(open, 1) == "\"" && close != std::string_view::npos)
            return std::string(message.substr(0, close + 1));
    }
    std::string out;
    size_t at = 0;
    while (at < message.size()) {
        const size_t open = message.find('"', at);
        const size_t close = open == std::string_view::npos ? open : message.find('"', open + 1);
        if (close == std::string_view::npos) {
            out.append(message.substr(at));
            break;
        }
        std::string_view before = message.substr(at, open - at);
        if (close - open - 1 <= 1) {
            out.append(before).append(message.substr(open, close - open + 1));
        } else {
            while (!before.empty() && (before.back() == ' ' || before.back() == ':'))
                before.remove_suffix(1);
            out.append(before);
        }
        at = close + 1;
    }
    return out;
}

// Takes our own parameter out of the URI's query, which libpq would refuse;
// returns its value in seconds, or the default when it is not there.
int TakeStallTimeout(std::string& uri)
{
    const size_t query = uri.find('?');
    if (query == std::string::npos)
        return PgConnInfo::kDefaultStallSeconds;
    int seconds = PgConnInfo::kDefaultStallSeconds;
    std::string kept;
    size_t at = query + 1;
    while (at <= uri.size()) {
        size_t end = uri.find('&', at);
        if (end == std::string::npos)
            end = uri.size();
        const std::string_view parameter = std::string_view(uri).substr(at, end - at);
        const size_t equals = parameter.find('=');
        const std::string_view key = parameter.substr(0, equals);
        if (IsStallTimeoutKey(key, false)) {
            const std::string_view value = equals == std::string_view::npos ? "" : parameter.substr(equals + 1);
            seconds = StallSecondsOf(key, value, "Cannot read the server URI: ");
        } else if (!parameter.empty()) {
            if (!kept.empty())
                kept += '&';
            kept.append(parameter);
        }
        at = end + 1;
    }
    uri.erase(query + (kept.empty() ? 0 : 1));
    uri += kept;
    return seconds;
}

} // namespace

bool IsServerUri(std::string_view dataSource) { return HasScheme(dataSource, kPgSchemes); }

PgConnInfo::PgConnInfo(std::string_view uri)
{
    // libpq knows the schemes in lower case only.
    const size_t colon = uri.find(':');
    if (colon == std::string_view::npos || !IsServerUri(uri) || uri.substr(colon + 1, 2) != "//")
        throw std::runtime_error("Cannot read the server URI: it begins with postgresql:// or postgres://");
    std::string text(uri);
    std::transform(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), text.begin(), AsciiLower);
    stallSeconds_ = TakeStallTimeout(text);

    char* error = nullptr;
    PQconninfoOption* const options = PQconninfoParse(text.c_str(), &error);
    if (!options) {
        const std::string why = error ? PgMessageText(WithoutQuotedParts(error)) : "out of memory";
        PQfreemem(error);
        throw std::runtime_error("Cannot read the server URI: " + why);
    }
    // libpq marks the settings it never shows, the passwords, with '*'.
    for (const PQconninfoOption* option = options; option->keyword; ++option)
        if (option->val)
            settings_.push_back({option->keyword, option->val, option->dispchar && *option->dispchar == '*'});
    PQconninfoFree(options);
}

std::string PgConnInfo::Describe() const
{
    std::string text;
    for (const auto& [keyword, value, secret] : settings_) {
        if (!secret)
            AppendSetting(text, keyword, value);
    }
    return text.empty() ? "postgresql://" : text;
}

const std::string* PgConnInfo::Find(std::string_view keyword) const
{
    for (const Setting& setting : settings_)
        if (setting.keyword == keyword)
            return &setting.value;
    return nullptr;
}

void PgConnInfo::Set(std::string_view keyword, std::string value)
{
    for (Setting& setting : settings_)
        if (setting.keyword == keyword) {
            setting.value = std::move(value);
            return;
        }
    settings_.push_back({std::string(keyword), std::move(value), false});
}

namespace {

// The options a connection gets: the URI's own, else those of PGOPTIONS,
// which options given here would hide; then the second.
std::string JoinOptions(const std::string* first, std::string_view second)
{
    const char* environment = std::getenv("PGOPTIONS");
    std::string joined = first ? *first : environment ? environment : "";
    if (!joined.empty() && !second.empty())
        joined += ' ';
    return joined.append(second);
}

} // namespace

std::string PgPercentEncoded(std::string_view text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
            || c == '.' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    }
    return out;
}

std::string PgConnInfo::WithServerOption(std::string_view uri, std::string_view option)
{
    // A later parameter of a URI replaces an earlier one of the same name.
    const PgConnInfo info(uri);
    std::string result(uri);
    if (result.find('?') == std::string::npos)
        result += '?';
    else if (result.back() != '?' && result.back() != '&')
        result += '&';
    return result + "options=" + PgPercentEncoded(JoinOptions(info.Find("options"), option));
}

PgConn PgConnInfo::Connect(std::string_view serverOptions) const
{
    PgConnInfo info = *this;
    if (!serverOptions.empty())
        info.Set("options", JoinOptions(Find("options"), serverOptions));
    // The loaders read text as UTF-8, whatever the client's environment
    // prefers; a client_encoding of the URI's own wins, and the session
    // converts from it.
    const bool encodingGiven = Find("client_encoding") != nullptr;
    if (!encodingGiven)
        info.Set("client_encoding", "UTF8");
    if (!info.Find("fallback_application_name"))
        info.Set("fallback_application_name", "quorelly");
    // A server that does not answer must end in an error, not a hang of
    // the window.
    if (!info.Find("connect_timeout") && !std::getenv("PGCONNECT_TIMEOUT"))
        info.Set("connect_timeout", "10");

    std::vector<const char*> keywords;
    std::vector<const char*> values;
    for (const Setting& setting : info.settings_) {
        keywords.push_back(setting.keyword.c_str());
        values.push_back(setting.value.c_str());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    PgConn conn(PQconnectdbParams(keywords.data(), values.data(), 0));
    if (!conn)
        throw std::bad_alloc();
    if (PQstatus(conn.get()) != CONNECTION_OK)
        FailToOpen(Describe(), PgMessageText(PQerrorMessage(conn.get())), PgConnectErrorKind(conn.get()));
    // Notices ("table does not exist, skipping") are no news to anyone here;
    // libpq would print them on standard error.
    PQsetNoticeProcessor(conn.get(), [](void*, const char*) {}, nullptr);
    // A database in SQL_ASCII holds bytes of no known encoding, which the
    // server refuses to send as UTF-8: they come as they are, and the view
    // marks what is not UTF-8.
    const char* server = PQparameterStatus(conn.get(), "server_encoding");
    if (!encodingGiven && server && std::string_view(server) == "SQL_ASCII"
        && PQsetClientEncoding(conn.get(), "SQL_ASCII") != 0)
        FailToOpen(Describe(), PgMessageText(PQerrorMessage(conn.get())));
    return conn;
}

} // namespace quorelly

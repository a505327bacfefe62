// The shared messages, thrown out of line so that callers stay small.
#include "menu_source/SourceErrors.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace quorelly {

// Gives failures their wording and kind, and reads the stall time setting. Most helpers throw by
// themselves, while LostConnection hands back the error for the caller to throw. Errors about
// misuse of a closed connection or cursor are plain runtime errors, so KindOf, which tells kinds
// by a dynamic cast, reports them as Other.
ErrorKind KindOf(const std::exception& error) noexcept
{
    const auto* source = dynamic_cast<const SourceError*>(&error);
    return source ? source->Kind() : ErrorKind::Other;
}

void FailToOpen(const std::string& path, const std::string& why, ErrorKind kind)
{
    throw SourceError(kind, "Cannot open database '" + path + "': " + why);
}

void FailNotConnected() { throw std::runtime_error("Connection is not open"); }

SourceError LostConnection(const std::string& server, const std::string& why)
{
    std::string text = "Lost the connection to the server '";
    return {ErrorKind::LostConnection, text.append(server).append("': ").append(why)};
}

// The seconds are stored beside the text, so a catcher can word its own message without parsing
// this one.
ServerStalled::ServerStalled(int seconds, const std::string& server)
    : SourceError(ErrorKind::Stalled, std::string("the server '")
                             .append(server)
                             .append("' has not answered for ")
                             .append(std::to_string(seconds))
                             .append(" s; the load was stopped")),
      seconds_(seconds)
{
}

std::string StallText(int seconds) { return "the server has not answered for " + std::to_string(seconds) + " s"; }

bool IsStallTimeoutKey(std::string_view key, bool caseBlind)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // Lengths are compared first because the three-iterator std::equal would otherwise read past a
    // shorter spelling.
    for (const std::string_view spelling : {"stall_timeout", "stall-timeout", "StallTimeout"})
        if (key.size() == spelling.size() && std::equal(key.begin(), key.end(), spelling.begin(), [&](char a, char b) {
                return caseBlind ? lower(a) == lower(b) : a == b;
            }))
            return true;
    return false;
}

int StallSecondsOf(std::string_view key, std::string_view value, const std::string& context)
{
    constexpr int kMaxSeconds = 24 * 60 * 60;
    int seconds = -1;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // from_chars must use up the whole value: "30" passes, while "30s" stops at the "s" and is
    // refused. It takes no leading blank or "+", and a number too large for int comes back as an
    // error code.
    if (value.empty() || ec != std::errc() || end != value.data() + value.size() || seconds < 0 || seconds > kMaxSeconds)
        throw std::runtime_error(context + std::string(key) + " wants a whole number of seconds from 0 to "
                                 + std::to_string(kMaxSeconds));
    return seconds;
}

void FailQueryNotOpen() { throw std::runtime_error("Query is not open"); }

void FailNoCurrentRecord() { throw std::runtime_error("No current record"); }

void FailFieldNotFound(std::string_view name)
{
    throw SourceError(ErrorKind::NoSuchColumn, "Field '" + std::string(name) + "' not found");
}

} // namespace quorelly

#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorelly {

// A data source names an ODBC connection when it begins with odbc: (in any
// case); what follows is a DSN name or a whole connection string.
inline constexpr std::string_view kOdbcSchemes[] = {"odbc:"};
bool IsOdbcSource(std::string_view dataSource);

// An ODBC connection string, read with the brace rules: pairs key=value
// joined by ';'; a value in braces keeps its ';' and '=' and writes '}' as
// "}}". Keys are matched without regard to case.
class OdbcConnString {
public:
    // From the text after odbc:. A text without '=' is a DSN's name. Throws
    // when the text cannot be read; the message never quotes the text,
    // which may hold a password.
    explicit OdbcConnString(std::string_view text);

    // What goes to the driver manager: the text as given (a bare name as
    // DSN=name), without our own StallTimeout pair (or stall_timeout,
    // stall-timeout, in any case).
    const std::string& Text() const { return text_; }

    // How long a statement may wait for the server before the load gives
    // up: our own pair StallTimeout=N in seconds, which no driver sees
    // (0: wait for ever).
    static constexpr int kDefaultStallSeconds = 60;
    int StallSeconds() const { return stallSeconds_; }

    // The pairs without the secret ones, as messages and reports show the
    // connection.
    std::string Describe() const;

    // The values of the secret pairs, to keep out of a driver's messages.
    std::vector<std::string> Secrets() const;

    // A driver's message with any secret value of this string blotted out.
    std::string Scrub(std::string message) const;

    const std::string* Find(std::string_view key) const;

    // Passwords and the like, by the key's name: PWD, PASSWORD and every
    // driver's ...Password, ...Secret, ...Token keys.
    static bool IsSecretKey(std::string_view key);

private:
    struct Pair {
        std::string key;
        std::string value;
        bool braced;
    };
    std::string text_;
    std::vector<Pair> pairs_;
    int stallSeconds_ = kDefaultStallSeconds;
};

} // namespace quorelly

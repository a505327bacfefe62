#pragma once

#include "menu_source/postgresql/PgHandles.h"

#include <string>
#include <string_view>
#include <vector>

namespace quorelly {

// A data source names a server when it is a URI of the postgresql: or
// postgres: scheme (in any case); anything else is a file.
inline constexpr std::string_view kPgSchemes[] = {"postgresql://", "postgres://"};
bool IsServerUri(std::string_view dataSource);

// The settings of a server URI as libpq reads them. Settings the URI leaves
// out come from the PG* environment variables and the password file when
// connecting, as in every libpq program.
class PgConnInfo {
public:
    // Throws when libpq cannot read the URI; the message never holds the
    // URI's text, which may hold a password.
    explicit PgConnInfo(std::string_view uri);

    // The settings as keyword=value pairs, without the password: what
    // messages and reports show of the connection.
    std::string Describe() const;

    const std::string* Find(std::string_view keyword) const;

    // How long a statement may receive nothing from the server before the
    // load gives up: the URI's stall_timeout (or stall-timeout, StallTimeout),
    // in seconds (0: wait for ever).
    // It is ours, not libpq's, and is taken out of the URI before libpq
    // reads it.
    static constexpr int kDefaultStallSeconds = 60;
    int StallSeconds() const { return stallSeconds_; }

    // Connects, with the server settings given ("-c name=value ...") after
    // the URI's own options; throws "Cannot open database '<Describe()>': <why>".
    PgConn Connect(std::string_view serverOptions = {}) const;

    // The URI with a server setting added after its own options, for a
    // connection made elsewhere from the URI alone.
    static std::string WithServerOption(std::string_view uri, std::string_view option);

private:
    void Set(std::string_view keyword, std::string value);

    struct Setting {
        std::string keyword;
        std::string value;
        bool secret;
    };
    std::vector<Setting> settings_;
    int stallSeconds_ = kDefaultStallSeconds;
};

// Text as a URI's part: all but letters, digits and "-._~" percent-encoded.
std::string PgPercentEncoded(std::string_view text);

} // namespace quorelly

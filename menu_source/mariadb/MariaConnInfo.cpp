/*
 * Turns a server URI into connection settings, and those settings into an open client connection.
 * The constructor cuts the URI into parts, decodes each one and refuses what it cannot read, so a
 * constructed object holds settings that have passed these checks. Connect hands them to the
 * client library, leaving out what the URI did not give. WithDatabase and KillQuery work on
 * changed copies, so the object they are called on keeps its own settings. Describe gives the text
 * that Connect puts into its error.
 */
#include "menu_source/mariadb/MariaConnInfo.h"

#include "menu_source/AsciiCase.h"
#include "menu_source/ServerUri.h"
#include "menu_source/SourceErrors.h"
#include "menu_source/mariadb/MariaErrors.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <new>
#include <stdexcept>

namespace quorelly {

namespace {

// Does not return, so code after a failed check may rely on the check having held. Callers pass
// the name of a part or a rule, not the value that failed, since a value may be a password.
[[noreturn]] void Unreadable(const std::string& why) { throw std::runtime_error("Cannot read the server URI: " + why); }

// The value 0 to 15 of a hex digit in either case, or -1 for any other character.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = AsciiLower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The part's name goes into the message, never its text.
std::string Decoded(std::string_view text, const char* part)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // An escape needs two characters after the '%': in "%4" the bound fails and high is -1.
        // The second digit is looked at only once the first is good, so a single test of low
        // covers a short escape and a bad digit alike. "%41" gives 4 * 16 + 1 = 65, the letter A.
        const int high = i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
        const int low = high >= 0 ? HexDigit(text[i + 2]) : -1;
        if (low < 0)
            Unreadable(std::string("a bad percent escape in the ") + part);
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// Takes plain decimal digits only. A sign, a space, trailing text as in "33x", an empty text, a
// value too large for unsigned and one above max all end in the same error.
unsigned Number(std::string_view text, const char* what, unsigned max)
{
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > max)
        Unreadable(std::string("the ") + what + " is not a number up to " + std::to_string(max));
    return value;
}

} // namespace

bool IsMariaUri(std::string_view dataSource) { return HasScheme(dataSource, kMariaSchemes); }

MariaConnInfo::MariaConnInfo(std::string_view uri)
{
    const size_t colon = uri.find(':');
    if (colon == std::string_view::npos || !IsMariaUri(uri) || uri.substr(colon + 1, 2) != "//")
        Unreadable("it begins with mariadb:// or mysql://");
    std::string_view rest = uri.substr(colon + 3);

    std::string_view query;
    // The order of the cuts matters. The query goes first, so that the slashes in
    // "socket=/run/db.sock" do not start a path; then the path goes, so that an '@' in it is not
    // taken for the end of the user part. A '?' or '/' inside a password must therefore be written
    // as %3F or %2F. Decoding comes after the cuts, so an escaped separator no longer separates.
    if (const size_t q = rest.find('?'); q != std::string_view::npos) {
        query = rest.substr(q + 1);
        rest = rest.substr(0, q);
    }
    std::string_view path;
    if (const size_t slash = rest.find('/'); slash != std::string_view::npos) {
        path = rest.substr(slash + 1);
        rest = rest.substr(0, slash);
    }
    // The password may hold '@'; the host never does.
    if (const size_t at = rest.rfind('@'); at != std::string_view::npos) {
        const std::string_view userInfo = rest.substr(0, at);
        rest = rest.substr(at + 1);
        // The first ':' ends the user name, so a password may hold more of them: "u:a:b" gives the
        // user u and the password a:b. Without a ':' password_ stays unset, which Connect treats
        // differently from the empty password of "u:".
        const size_t sep = userInfo.find(':');
        user_ = Decoded(userInfo.substr(0, sep), "user name");
        if (sep != std::string_view::npos)
            password_ = Decoded(userInfo.substr(sep + 1), "password");
    }
    std::string_view hostPort = rest;
    std::string_view portText;
    // Brackets keep the colons of an IPv6 address apart from the one before the port: "[::1]:3307"
    // gives the host ::1 and the port text 3307.
    if (!hostPort.empty() && hostPort.front() == '[') {
        const size_t close = hostPort.find(']');
        if (close == std::string_view::npos)
            Unreadable("an IPv6 address without its closing bracket");
        if (close + 1 < hostPort.size()) {
            if (hostPort[close + 1] != ':')
                Unreadable("text after the IPv6 address");
            portText = hostPort.substr(close + 2);
        }
        hostPort = hostPort.substr(1, close - 1);
    } else if (const size_t c = hostPort.rfind(':'); c != std::string_view::npos) {
        portText = hostPort.substr(c + 1);
        hostPort = hostPort.substr(0, c);
    }
    host_ = Decoded(hostPort, "host");
    // An empty port, as in "db:", counts as left out and keeps port_ at 0.
    if (!portText.empty())
        port_ = Number(portText, "port", 65535);
    database_ = Decoded(path, "database name");
    // Checked after decoding, so both a second path segment and an escaped %2F are refused.
    if (database_.find('/') != std::string::npos)
        Unreadable("the database name holds a '/'");

    // Empty pairs, as in "a=1&&b=2", are skipped, and a name without '=' has an empty value. When
    // a parameter is repeated, the last one wins.
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty())
            continue;
        const size_t eq = pair.find('=');
        const std::string name = Decoded(pair.substr(0, eq), "parameter name");
        const std::string value = eq == std::string_view::npos ? std::string() : Decoded(pair.substr(eq + 1), "parameter value");
        if (name == "socket") {
            socket_ = value;
        } else if (name == "ssl-mode" || name == "sslmode" || name == "ssl_mode") {
            // Brought to one spelling, so "verify-ca" becomes VERIFY_CA: Connect compares the mode
            // with these exact words.
            std::string mode = value;
            std::transform(mode.begin(), mode.end(), mode.begin(), AsciiUpper);
            std::replace(mode.begin(), mode.end(), '-', '_');
            if (mode != "DISABLED" && mode != "PREFERRED" && mode != "REQUIRED" && mode != "VERIFY_CA"
                && mode != "VERIFY_IDENTITY")
                Unreadable("ssl-mode is one of DISABLED, PREFERRED, REQUIRED, VERIFY_CA, VERIFY_IDENTITY");
            sslMode_ = mode;
        } else if (name == "ssl-ca") {
            sslCa_ = value;
        } else if (name == "ssl-cert") {
            sslCert_ = value;
        } else if (name == "ssl-key") {
            sslKey_ = value;
        } else if (name == "connect-timeout" || name == "connect_timeout") {
            connectTimeout_ = Number(value, "connect-timeout", 3600);
        } else if (IsStallTimeoutKey(name, false)) {
            stallSeconds_ = static_cast<unsigned>(StallSecondsOf(name, value, "Cannot read the server URI: "));
        } else {
            // Named, for it is the user's own spelling and holds no secret.
            Unreadable("unknown parameter '" + name + "'");
        }
    }
}

MariaConnInfo MariaConnInfo::WithDatabase(std::string database) const
{
    // The name is taken as it is, neither percent-decoded nor checked for a '/'.
    MariaConnInfo info = *this;
    info.database_ = std::move(database);
    return info;
}

std::string MariaConnInfo::Describe() const
{
    std::string text;
    if (!user_.empty())
        AppendSetting(text, "user", user_);
    if (!host_.empty())
        AppendSetting(text, "host", host_);
    if (port_ != 0)
        AppendSetting(text, "port", std::to_string(port_));
    if (!socket_.empty())
        AppendSetting(text, "socket", socket_);
    if (!database_.empty())
        AppendSetting(text, "database", database_);
    if (!sslMode_.empty())
        AppendSetting(text, "ssl-mode", sslMode_);
    return text.empty() ? "mariadb://" : text;
}

MariaConn MariaConnInfo::Connect() const
{
    MariaConn conn(mysql_init(nullptr));
    if (!conn)
        throw std::bad_alloc();
    // Options take effect only when set between mysql_init and mysql_real_connect.
    MYSQL* const m = conn.get();
    // What the URI leaves out: ~/.my.cnf and the system's option files.
    mysql_optionsv(m, MYSQL_READ_DEFAULT_GROUP, "client");
    // The loaders read text as UTF-8 whatever the server's default.
    mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // A server that does not answer must end in an error, not a hang.
    const unsigned timeout = connectTimeout_;
    mysql_optionsv(m, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    // The library gives up on a read or write after this long without a
    // byte, once, and drops the connection.
    if (stallSeconds_ > 0) {
        mysql_optionsv(m, MYSQL_OPT_READ_TIMEOUT, &stallSeconds_);
        mysql_optionsv(m, MYSQL_OPT_WRITE_TIMEOUT, &stallSeconds_);
    }
    const char* const sslCa = sslCa_.empty() ? nullptr : sslCa_.c_str();
    const char* const sslCert = sslCert_.empty() ? nullptr : sslCert_.c_str();
    const char* const sslKey = sslKey_.empty() ? nullptr : sslKey_.c_str();
    // DISABLED ignores any certificate files given. Without a mode, or with PREFERRED, the call is
    // made only when at least one file is named.
    if (sslMode_ != "DISABLED" && (sslCa || sslCert || sslKey || (!sslMode_.empty() && sslMode_ != "PREFERRED")))
        mysql_ssl_set(m, sslKey, sslCert, sslCa, nullptr, nullptr);
    if (sslMode_ == "REQUIRED" || sslMode_ == "VERIFY_CA" || sslMode_ == "VERIFY_IDENTITY") {
        const my_bool on = 1;
        mysql_optionsv(m, MYSQL_OPT_SSL_ENFORCE, &on);
    }
    {
        // The library checks the certificate and the host name together.
        const my_bool verify = sslMode_ == "VERIFY_CA" || sslMode_ == "VERIFY_IDENTITY";
        mysql_optionsv(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify);
    }
    // Null, rather than an empty string, marks a setting as not given.
    const char* const host = host_.empty() ? nullptr : host_.c_str();
    const char* const user = user_.empty() ? nullptr : user_.c_str();
    // No password in the URI: the option files', else MYSQL_PWD.
    const char* const password = password_ ? password_->c_str() : nullptr;
    const char* const database = database_.empty() ? nullptr : database_.c_str();
    const char* const socket = socket_.empty() ? nullptr : socket_.c_str();
    // The error text and number are read from the handle, so conn must still hold it here. Only a
    // refused login keeps its own kind; every other failure becomes CannotOpen.
    if (!mysql_real_connect(m, host, user, password, database, port_, socket, 0))
        FailToOpen(Describe(), MariaErrorText(m),
                   MariaErrorKind(mysql_errno(m)) == ErrorKind::Authentication ? ErrorKind::Authentication
                                                                                 : ErrorKind::CannotOpen);
    return conn;
}

void MariaConnInfo::KillQuery(unsigned long threadId) const noexcept
{
    // A server that is stopped as a whole takes no new connection either:
    // the attempt adds at most a second to the stall. A server that still
    // answers connects in far less.
    constexpr unsigned kKillWaitSeconds = 1;
    // A second connection is needed because the first is still busy with its statement. The copy
    // keeps the same server and login, and the short stall time bounds the KILL itself as well as
    // the connecting.
    MariaConnInfo killer = *this;
    killer.connectTimeout_ = kKillWaitSeconds;
    killer.stallSeconds_ = kKillWaitSeconds;
    try {
        const MariaConn conn = killer.Connect();
        const std::string sql = "KILL QUERY " + std::to_string(threadId);
        mysql_real_query(conn.get(), sql.data(), sql.size());
    } catch (const std::exception&) {
        // The connection is dropped anyway; the server ends the statement
        // once it finds the client gone.
    }
}

} // namespace quorelly

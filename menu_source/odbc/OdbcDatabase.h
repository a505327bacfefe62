#pragma once

#include "menu_source/Database.h"
#include "menu_source/odbc/OdbcSession.h"

#include <memory>
#include <optional>
#include <string_view>
#include <string>

namespace quorelly {

// A menu database behind an ODBC driver, named by odbc: and a DSN or a
// connection string. Where the driver has transactions, each load reads in
// one (repeatable read, else serializable), in read-only access mode where
// the driver takes it, and ends it without writing.
class OdbcDatabase final : public Database {
public:
    // Connects; throws "Cannot open database '<string without secrets>': <diagnostics>".
    static std::unique_ptr<OdbcDatabase> Open(const std::string& dataSource);
    // The data source as messages show it: the connection string without
    // its secrets.
    static std::string Describe(const std::string& dataSource);

    explicit OdbcDatabase(std::shared_ptr<OdbcSession> session) : session_(std::move(session)) {}
    ~OdbcDatabase() override;

    std::unique_ptr<Query> CreateQuery() override;
    TableCatalog Tables() override;
    TreeOrderStatement TreeOrder(const MenuLayout& layout) const override;
    void BeginRead() override;
    void EndRead() override;
    std::optional<std::string> QuoteIdentifier(std::string_view name) const override
    {
        return session_->QuoteExactName(name);
    }
    IdentifierQuote BuiltInNameQuote() const override
    {
        return [session = session_](std::string_view name) { return session->QuoteIdentifier(name); };
    }

    OdbcSession& Session() const { return *session_; }

private:
    std::shared_ptr<OdbcSession> session_;
};

} // namespace quorelly

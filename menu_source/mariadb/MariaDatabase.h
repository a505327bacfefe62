#pragma once

#include "menu_source/Database.h"
#include "menu_source/mariadb/MariaSession.h"

#include <memory>
#include <string>

namespace quorelly {

// A menu database on a MariaDB or MySQL server, reached through a mariadb://
// or mysql:// URI. Each load reads one consistent snapshot in a read-only
// transaction; the session is read-only too.
class MariaDatabase final : public Database {
public:
    // Connects; throws "Cannot open database '<settings without password>': <why>".
    static std::unique_ptr<MariaDatabase> Open(const std::string& uri);

    explicit MariaDatabase(std::shared_ptr<MariaSession> session);
    ~MariaDatabase() override;

    std::unique_ptr<Query> CreateQuery() override;
    TableCatalog Tables() override;
    TreeOrderStatement TreeOrder(const MenuLayout& layout) const override;
    // Opens the transaction; a connection the server dropped since the last
    // load is opened again first.
    void BeginRead() override;
    void EndRead() override;

    MYSQL* Handle() const { return session_->Handle(); }

private:
    std::shared_ptr<MariaSession> session_;
    bool inTransaction_ = false;
};

} // namespace quorelly

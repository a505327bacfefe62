#pragma once

#include "menu_source/Database.h"
#include "menu_source/postgresql/PgConnInfo.h"
#include "menu_source/postgresql/PgSession.h"

#include <memory>
#include <optional>
#include <string>

namespace quorelly {

// A menu database on a server, reached through a postgresql:// URI. Each
// load reads one snapshot in a read-only transaction; the connection itself
// is read-only too, so no statement of the program can write.
class PgDatabase final : public Database {
public:
    // Connects; throws "Cannot open database '<settings without password>': <why>".
    static std::unique_ptr<PgDatabase> Open(const std::string& uri);

    PgDatabase(std::shared_ptr<PgSession> session, std::string description);
    ~PgDatabase() override;

    std::unique_ptr<Query> CreateQuery() override;
    TableCatalog Tables() override;
    TreeOrderStatement TreeOrder(const MenuLayout& layout) const override;
    // Opens the transaction; a connection the server dropped since the last
    // load (a restart), or that a stall closed, is opened again first.
    void BeginRead() override;
    void EndRead() override;

    PGconn* Handle() const { return session_->Handle(); }

private:
    void Reconnect();

    std::shared_ptr<PgSession> session_;
    std::string description_;
    // What a connection closed after a stall is opened again from.
    std::optional<PgConnInfo> info_;
};

} // namespace quorelly

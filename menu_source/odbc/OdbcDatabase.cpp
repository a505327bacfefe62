#include "menu_source/odbc/OdbcDatabase.h"

#include "menu_source/odbc/OdbcQuery.h"

#include <stdexcept>

namespace quorelly {

std::unique_ptr<OdbcDatabase> OdbcDatabase::Open(const std::string& dataSource)
{
    return std::make_unique<OdbcDatabase>(OdbcSession::Connect(OdbcConnString(dataSource)));
}

std::string OdbcDatabase::Describe(const std::string& dataSource)
{
    try {
        return OdbcConnString(dataSource).Describe();
    } catch (const std::runtime_error&) {
        return "an ODBC connection string that cannot be read";
    }
}

OdbcDatabase::~OdbcDatabase() { session_->Close(); }

std::unique_ptr<Query> OdbcDatabase::CreateQuery() { return std::make_unique<OdbcQuery>(session_); }

// The driver begins the transaction with the load's first statement; ending
// any before gives the load a snapshot of its own. A stall closed the
// connection: this load opens a new one.
void OdbcDatabase::BeginRead()
{
    if (!session_->IsOpen())
        session_->Reopen();
    session_->EndTransaction();
}

void OdbcDatabase::EndRead() { session_->EndTransaction(); }

} // namespace quorelly

namespace quorelly {

TreeOrderStatement OdbcDatabase::TreeOrder(const MenuLayout& layout) const
{
    // The driver names the database behind it; only the forms the program
    // writes for its own sources, where they pass through the driver.
    const std::string& dbms = session_->Features().dbms;
    const auto names = [&dbms](std::string_view product) { return dbms.find(product) != std::string::npos; };
    RecursiveDialect dialect;
    if (names("PostgreSQL"))
        dialect = RecursiveDialect::SearchClause;
    else if (names("MariaDB"))
        // Its sort path needs a longer sort key than the server's default,
        // set for the one statement, and the driver takes a statement
        // beginning with SET for one without a result.
        return {{}, "MariaDB's recursive statement does not pass through its ODBC driver"};
    else if (names("SQLite"))
        dialect = RecursiveDialect::OrderedQueue;
    else
        return {{},
                "the ODBC driver's database (" + (dbms.empty() ? std::string("unnamed") : dbms)
                    + ") has no recursive statement this program writes"};
    return {TreeOrderSQL(dialect, layout), {}};
}

} // namespace quorelly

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

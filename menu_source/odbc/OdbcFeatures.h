#pragma once

#include "menu_source/odbc/OdbcHandles.h"

#include <string>
#include <string_view>

namespace quorelly {

// What a driver says it offers, read once when the connection opens.
struct OdbcFeatures {
    std::string driver;      // the driver's file name, for reports
    std::string dbms;        // the database's product name, as the driver gives it
    char quote = '"';        // ' ' when the driver quotes no identifier
    SQLUSMALLINT identifierCase = SQL_IC_SENSITIVE;
    int maxActive = 0;       // statements with an open result at once; 0: no limit
    bool blockFetch = false; // rows in arrays
    // A value cut short in its cell of a block is read again at its row
    // (SQLSetPos, SQLGetData), and the driver was seen to do that right.
    bool positionedReads = false;
    bool transactions = false;
    SQLUINTEGER isolation = 0; // the level each load reads at; 0: none set
    bool readOnly = false;     // the driver took the read-only access mode
    // Whether statements name a table's schema, or its catalog (a MariaDB
    // database).
    bool schemas = false;
    bool catalogs = false;

    // Asks the driver, and tries what a driver may claim wrongly; the
    // probe's statement waits no longer than the stall time (0: no limit).
    static OdbcFeatures Read(SQLHDBC dbc, SQLULEN stallSeconds);
    // One transaction per load, at the best isolation offered, read-only
    // where the driver takes that; what did not take is cleared here.
    void SetUpReads(SQLHDBC dbc);

    // The identifier as the database stores it when written bare, quoted
    // with the driver's quote character.
    std::string BareName(std::string_view name) const;
    // A name exactly as written (a table of the user's own), quoted with the
    // driver's character; throws where the driver has none.
    std::string ExactName(std::string_view name) const;
};

} // namespace quorelly

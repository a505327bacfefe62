#pragma once

#include "menu_source/SourceErrors.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace quorelly {

// An integer attribute value, as SQLSetConnectAttr and SQLSetStmtAttr take it.
inline SQLPOINTER AttrValue(SQLULEN value) { return reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(value)); }

// One ODBC handle of the given type, freed with the object.
template <SQLSMALLINT Type>
class OdbcHandle {
public:
    OdbcHandle() = default;
    explicit OdbcHandle(SQLHANDLE handle) : handle_(handle) {}
    OdbcHandle(OdbcHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    OdbcHandle& operator=(OdbcHandle&& other) noexcept
    {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    OdbcHandle(const OdbcHandle&) = delete;
    OdbcHandle& operator=(const OdbcHandle&) = delete;
    ~OdbcHandle() { reset(); }

    SQLHANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void reset() noexcept
    {
        if (handle_ != nullptr)
            SQLFreeHandle(Type, handle_);
        handle_ = nullptr;
    }

private:
    SQLHANDLE handle_ = nullptr;
};

using OdbcEnv = OdbcHandle<SQL_HANDLE_ENV>;
using OdbcDbc = OdbcHandle<SQL_HANDLE_DBC>;
using OdbcStmt = OdbcHandle<SQL_HANDLE_STMT>;

// The diagnostics of a handle after a failed call, one line: each record's
// text followed by its SQLSTATE in parentheses, records joined by "; ".
// Empty when there are none.
std::string OdbcDiagnostics(SQLSMALLINT type, SQLHANDLE handle);
// The SQLSTATE of the first record, or "".
std::string OdbcFirstState(SQLSMALLINT type, SQLHANDLE handle);
// The kind of failure an SQLSTATE stands for, where drivers agree on it.
ErrorKind OdbcErrorKind(std::string_view state);

} // namespace quorelly

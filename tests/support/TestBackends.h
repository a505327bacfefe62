// The sources the tests run on: the loader cases, the random menus and the
// window's sources run on each. A new source adds its backend file in
// tests/support/backends/ and one line here (and a server its
// quorelly_test_server in CMake).
#pragma once

#include "tests/support/TestBackend.h"

#include <ostream>
#include <string>
#include <vector>

namespace quorelly {

using Backend = const TestBackend*;

Backend SqliteBackend();
Backend PostgreSQLBackend();
Backend MariaDBBackend();

// Every backend, files before servers, for testing::ValuesIn.
inline std::vector<Backend> AllBackends() { return {SqliteBackend(), PostgreSQLBackend(), MariaDBBackend()}; }

inline const char* BackendName(Backend backend) { return backend->Info().name; }
inline bool IsServer(Backend backend) { return backend->Info().server; }
// How test names and messages show the backend.
inline void PrintTo(Backend backend, std::ostream* out) { *out << BackendName(backend); }
// Names parameterized tests by their backend.
struct BackendTestName {
    template <typename ParamInfo>
    std::string operator()(const ParamInfo& info) const
    {
        return BackendName(info.param);
    }
};

} // namespace quorelly

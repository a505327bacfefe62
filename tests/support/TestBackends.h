// The sources the tests run on: the loader cases, the random menus and the
// window's sources run on each, and the shared server cases on each server.
// A new source adds its backend file in tests/support/backends/ and one
// entry here: a file in AllBackends, a server (a ServerTestBackend) in
// ServerBackends, and its quorelly_test_server in CMake.
#pragma once

#include "tests/support/ServerTestBackend.h"
#include "tests/support/TestBackend.h"

#include <ostream>
#include <string>
#include <vector>

namespace quorelly {

using Backend = const TestBackend*;
using ServerBackend = const ServerTestBackend*;

Backend SqliteBackend();
ServerBackend PostgreSQLBackend();
ServerBackend MariaDBBackend();

// Every server, for testing::ValuesIn.
inline std::vector<ServerBackend> ServerBackends() { return {PostgreSQLBackend(), MariaDBBackend()}; }

// Every backend, files before servers, for testing::ValuesIn.
inline std::vector<Backend> AllBackends()
{
    std::vector<Backend> all{SqliteBackend()};
    for (const ServerBackend server : ServerBackends())
        all.push_back(server);
    return all;
}

inline const char* BackendName(Backend backend) { return backend->Info().name; }
inline bool IsServer(Backend backend) { return backend->Info().server; }
// How test names and messages show the backend.
inline void PrintTo(Backend backend, std::ostream* out) { *out << BackendName(backend); }
inline void PrintTo(ServerBackend backend, std::ostream* out) { *out << BackendName(backend); }
// Names parameterized tests by their backend.
struct BackendTestName {
    template <typename ParamInfo>
    std::string operator()(const ParamInfo& info) const
    {
        return BackendName(info.param);
    }
};

} // namespace quorelly

#pragma once

// The password file libpq reads, looked up here for a connection that libpq
// would match under another host or port: the bench's relay.

#include <optional>
#include <string>
#include <string_view>

namespace quorelly {

// Where libpq looks: the URI's passfile, else PGPASSFILE, else ~/.pgpass.
std::string PgPassFilePath(const std::string* passfile);

// The password of the file's first line matching the server, database and
// user ("host:port:database:user:password", '*' for any, '\' escaping ':'
// and '\'). None without such a line, or, as libpq has it, when the file is
// not a regular file or others may read it.
std::optional<std::string> PgPassFilePassword(const std::string& path, std::string_view host, std::string_view port,
                                              std::string_view database, std::string_view user);

} // namespace quorelly

#pragma once

// The table of sources: one entry per kind of menu database, saying how it
// recognises a data source, opens it, describes it, quotes a name, and
// writes a generated menu. The connection and the command line find a
// source here and know none of them; a new source is its folder, its
// library and one entry in SourceTable.cpp.

#include "menu_source/MenuWriter.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace quorelly {

class Database;

struct FileHeader;

// Where a server's connections go, for the bench's relay.
struct ServerAddress {
    std::string host; // a name or an address
    std::string port;
};

struct SourceEntry {
    const char* name; // as reports name the kind: "SQLite", "PostgreSQL"
    // A server (or an ODBC connection) is named by its text: a URI of its
    // scheme, a connection string; a file is told by its first bytes, never
    // by its name. Each entry sets the one that fits it.
    bool (*isServerUri)(std::string_view dataSource);
    bool (*isFile)(const FileHeader& header);
    // How a server's data sources begin ("postgresql://"), for the message
    // about a scheme no source knows; empty for a file's source.
    std::span<const std::string_view> schemes;
    // Opens the data source read-only; a file's header is given, a server's
    // is empty. Throws "Cannot open database '...': why".
    std::unique_ptr<Database> (*open)(const std::string& dataSource, const FileHeader& header);
    // The data source as messages and reports show it, without a password;
    // null: the data source as it stands.
    std::string (*describe)(const std::string& dataSource);
    // A table or column name as the source's statements write it; null
    // where only an open connection knows (Database::QuoteIdentifier).
    std::string (*quoteIdentifier)(std::string_view name);
    // Process-wide settings of the source's library, before its first use;
    // null for none.
    void (*configure)();
    // makedb --out: a writer of the tables into the target (replace:
    // --force); null when the source cannot be written.
    std::unique_ptr<MenuWriter> (*writer)(const std::string& target, bool replace, const WrittenTable& tables);
    // bench --sizes on a server: a scratch place for the generated menus;
    // null for files, which the bench writes into a folder of its own.
    std::unique_ptr<ScratchMenus> (*scratch)(const std::string& target);
    // bench --rtt: where the data source's connections go (throws where no
    // relay on one TCP port can stand in), and the same data source with its
    // connections made to 127.0.0.1:port, all else (user, database,
    // options, TLS) kept. Null where the relay cannot be used.
    ServerAddress (*serverAddress)(const std::string& dataSource);
    std::string (*throughRelay)(const std::string& dataSource, int port);

    bool IsServer() const { return isServerUri != nullptr; }
};

// Every source, in the order they are tried.
std::span<const SourceEntry* const> Sources();

// The server source whose URI the data source is, or null: a file.
const SourceEntry* ServerSourceFor(std::string_view dataSource);
// Throws when the data source begins like a URI ("word://", or "word:"
// close to a known scheme) whose scheme no source knows, naming the known
// ones and the closest; call it once the data source is no file either.
void RefuseUnknownScheme(std::string_view dataSource);
// The file source whose first bytes these are, or null.
const SourceEntry* FileSourceFor(const FileHeader& header);
// Where makedb and the bench write a generated menu: the server the URI
// names, else the first file source that writes files. Throws when that
// source cannot be written.
const SourceEntry& WriterSourceFor(const std::string& target);

// bench --sizes: the scratch place on the server the URI names. Throws when
// that server's source has none.
std::unique_ptr<ScratchMenus> MakeScratchMenus(const std::string& uri);

// "PostgreSQL, MariaDB servers": the sources bench --rtt can relay.
std::string RelayableSources();

// "name" with inner double quotes doubled: the standard SQL form.
std::string DoubleQuotedIdentifier(std::string_view name);

} // namespace quorelly

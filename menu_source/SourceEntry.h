#pragma once

// One entry of the table of sources: how a kind of menu database recognises
// a data source, opens it, describes it, quotes a name, and writes a
// generated menu. A source's folder defines its entry with this header and
// the core's alone; only the table (SourceTable.cpp) sees every source.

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
    const char* name; // as reports name the kind of database
    // A server (or a driver's connection) is named by its text: a URI of
    // its scheme, a connection string; a file is told by its first bytes,
    // never by its name. Each entry sets the one that fits it.
    bool (*isServerUri)(std::string_view dataSource);
    bool (*isFile)(const FileHeader& header);
    // A file source's name suffixes, without the dot, for the file dialog's
    // filters alone ("<name> files (*.a *.b)"); empty for a server's.
    std::span<const std::string_view> fileSuffixes;
    // How a server's data sources begin ("scheme://"), for the message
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

} // namespace quorelly

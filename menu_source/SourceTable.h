#pragma once

// The table of sources: one entry per kind of menu database. The connection
// and the command line find a source here and know none of them; a new
// source is its folder, its library and its name in the build's list of
// sources (menu_source/CMakeLists.txt).

#include "menu_source/SourceEntry.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace quorelly {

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

// Why a file whose first bytes are no file source's cannot be opened: "not
// a menu database (neither X nor Y)", naming every file source.
std::string NotAMenuFileText();
// The file dialog's filters, ";;" between them: every file source's files
// together, each source's own, then all files.
std::string FileDialogFilters();

// bench --sizes: the scratch place on the server the URI names. Throws when
// that server's source has none.
std::unique_ptr<ScratchMenus> MakeScratchMenus(const std::string& uri);

// "X, Y servers": the sources bench --rtt can relay.
std::string RelayableSources();

} // namespace quorelly

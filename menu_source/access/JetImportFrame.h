#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace quorelly {

// What quorelly-jet-import writes on its standard output: frames, each the
// magic, a kind byte, the payload's length as 8 bytes little-endian, then the
// payload. A copy is a 'T' frame, the names of the tables the helper read
// (UTF-8, each followed by a line feed), then a 'D' frame, the serialized
// SQLite database. A failure is one 'E' frame: the reason the file could not
// be read, in UTF-8.
namespace jet_import_frame {
inline constexpr char kMagic[4] = {'Q', 'J', 'I', '1'};
inline constexpr char kTablesRead = 'T';
inline constexpr char kDatabase = 'D';
inline constexpr char kError = 'E';
inline constexpr std::size_t kHeaderSize = sizeof kMagic + 1 + 8;
} // namespace jet_import_frame

// How a reason begins when the file itself is at fault, on both sides of
// the frames.
inline constexpr std::string_view kAccessDamaged = "the Access file is damaged: ";

// A table name the helper accepts: what an Access name can be (at most 64
// characters, up to 3 bytes each in UTF-8), without control characters.
inline bool IsTableNameArgument(std::string_view name)
{
    const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; };
    return !name.empty() && name.size() <= 192 && std::none_of(name.begin(), name.end(), control);
}

} // namespace quorelly

#pragma once

#include <cstddef>

namespace quorelly {

// What quorelly-jet-import writes on its standard output: the magic, a kind
// byte, the payload's length as 8 bytes little-endian, then the payload. For
// kind 'D' the payload is the serialized SQLite database; for 'E' it is the
// reason the file could not be read, in UTF-8.
namespace jet_import_frame {
inline constexpr char kMagic[4] = {'Q', 'J', 'I', '1'};
inline constexpr char kDatabase = 'D';
inline constexpr char kError = 'E';
inline constexpr std::size_t kHeaderSize = sizeof kMagic + 1 + 8;
} // namespace jet_import_frame

} // namespace quorelly

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorelly {

// The rules every source follows when the loaders read an id: a 32-bit value
// or a ValueError (SourceErrors.h) naming the field. The column's name is only needed on error.
// A value the rules refuse is named in the error by its type where its text
// would not say what it is: "a BLOB", "a real number 2.5".
int32_t CheckedInt32(int64_t value, std::string_view column);
// Decimal text with optional spaces around it and an optional sign.
int32_t TextToInt32(std::string_view text, std::string_view column);
// A whole number within range.
int32_t RealToInt32(double value, std::string_view column);
// A BLOB is never an id.
[[noreturn]] void RejectBlob(std::string_view column);

} // namespace quorelly

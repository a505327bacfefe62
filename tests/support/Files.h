#pragma once

#include <filesystem>
#include <string>

namespace quorelly {

// A file's bytes, whole; empty when it cannot be read.
std::string ReadBytes(const std::filesystem::path& path);
// Replaces the file's contents with the bytes.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);

} // namespace quorelly

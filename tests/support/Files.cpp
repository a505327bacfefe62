/*
 * Reads and writes whole files in binary mode, so no newline translation changes the bytes; a
 * failed write is not reported to the caller.
 */
#include "tests/support/Files.h"

#include <fstream>
#include <sstream>

namespace quorelly {

std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace quorelly

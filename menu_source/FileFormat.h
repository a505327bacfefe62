#pragma once

#include <cstddef>
#include <string>

namespace quorelly {

// A file's first bytes, by which a file source knows its files (never by
// the file's name).
struct FileHeader {
    unsigned char bytes[32]{};
    std::size_t length = 0;
};

// Throws, naming the file, unless its mode is a regular file's: a FIFO
// would keep a reader waiting for a writer, and no device or socket is a
// database.
void RequireRegularFile(const std::string& path, unsigned mode);

// The first bytes of the file; throws, naming the file, when it cannot be read.
FileHeader ReadFileHeader(const std::string& path);
// The same, and an empty file is no menu database either.
FileHeader ReadMenuFileHeader(const std::string& path);

// Reads up to size bytes from offset on, fewer only at the end of the file;
// returns how many. Throws, naming the file, when the file cannot be read.
std::size_t ReadAt(int fd, const std::string& path, void* buffer, std::size_t size, long long offset);

} // namespace quorelly

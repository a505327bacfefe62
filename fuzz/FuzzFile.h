#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorelly::fuzz {

// The one file each fuzz target's readers open by path: created in $TMPDIR
// (or /tmp) at the first input, rewritten for every input, removed at exit.
class FuzzFile {
public:
    explicit FuzzFile(const char* suffix);
    ~FuzzFile();
    FuzzFile(const FuzzFile&) = delete;
    FuzzFile& operator=(const FuzzFile&) = delete;

    // Replaces the file's contents with the input.
    void Write(const uint8_t* data, size_t size) const;
    // Absolute, as the Access reader wants it.
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
};

} // namespace quorelly::fuzz

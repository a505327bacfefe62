/*
 * Keeps one temporary file open and refills it in place for each input, aborting when it cannot be
 * created, emptied or written.
 */
#include "fuzz/FuzzFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace quorelly::fuzz {
namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz file: %s: %s\n", what, std::strerror(errno));
    std::abort();
}

} // namespace

FuzzFile::FuzzFile(const char* suffix)
{
    const char* dir = std::getenv("TMPDIR");
    // An unset, empty or relative TMPDIR falls back to /tmp, which keeps the path absolute.
    path_ = std::string(dir && dir[0] == '/' ? dir : "/tmp") + "/quorelly-fuzz-XXXXXX" + suffix;
    fd_ = ::mkstemps(path_.data(), static_cast<int>(std::strlen(suffix)));
    if (fd_ < 0)
        Fail("cannot create the input file");
}

FuzzFile::~FuzzFile()
{
    ::close(fd_);
    ::unlink(path_.c_str());
}

void FuzzFile::Write(const uint8_t* data, size_t size) const
{
    // Without this, a shorter input would keep the tail of the previous one.
    if (::ftruncate(fd_, 0) != 0)
        Fail("cannot empty the input file");
    size_t done = 0;
    while (done < size) {
        const ssize_t written = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            Fail("cannot write the input file");
        // After a short write of 4 of 10 bytes, the next asks for 6 at offset 4.
        done += static_cast<size_t>(written);
    }
}

} // namespace quorelly::fuzz

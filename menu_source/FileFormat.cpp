/*
 * Reads the first bytes of a file so that its kind can be told from its content, refusing whatever
 * is not a regular file. ReadMenuFileHeader builds on ReadFileHeader, which opens the file, checks
 * its mode and fills the header through ReadAt. Failures are reported through FailToOpen with the
 * path.
 */
#include "menu_source/FileFormat.h"

#include "menu_source/SourceErrors.h"
#include "menu_source/UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorelly {

void RequireRegularFile(const std::string& path, unsigned mode)
{
    if (S_ISREG(mode))
        return;
    // A folder keeps the message it always had.
    if (S_ISDIR(mode))
        FailToOpen(path, "it is a directory");
    const char* kind = S_ISFIFO(mode)                    ? "a FIFO"
                       : S_ISSOCK(mode)                  ? "a socket"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                                                         : "not a regular file";
    FailToOpen(path, std::string("it is ") + kind + ", not a database file");
}

FileHeader ReadFileHeader(const std::string& path)
{
    // Without waiting, should the file have become a FIFO since it was looked at.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.Get() < 0)
        FailToOpen(path, std::strerror(errno));
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        FailToOpen(path, std::strerror(errno));
    // Checked on the open descriptor, so the answer holds for the very file read next, even if the
    // path was replaced meanwhile.
    RequireRegularFile(path, st.st_mode);
    FileHeader header;
    // A file under 32 bytes is no error here: length says how many bytes count, and the rest stay
    // zero.
    header.length = ReadAt(fd.Get(), path, header.bytes, sizeof header.bytes, 0);
    return header;
}

FileHeader ReadMenuFileHeader(const std::string& path)
{
    const FileHeader header = ReadFileHeader(path);
    if (header.length == 0)
        FailToOpen(path, "the file is empty, not a menu database");
    return header;
}

std::size_t ReadAt(int fd, const std::string& path, void* buffer, std::size_t size, long long offset)
{
    std::size_t done = 0;
    while (done < size) {
        // pread may return less than asked, so each turn requests the remainder: after 20 of 32
        // bytes, 12 more at offset + 20.
        const ssize_t got = ::pread(fd, static_cast<char*>(buffer) + done, size - done,
                                    static_cast<off_t>(offset + static_cast<long long>(done)));
        // A signal interrupted the call before it read anything, so it is repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            FailToOpen(path, std::strerror(errno));
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

} // namespace quorelly

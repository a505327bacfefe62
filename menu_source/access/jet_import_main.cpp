// quorelly-jet-import FILE TABLE...: reads the named tables of an Access file
// and writes them, as a serialized SQLite database, to standard output (see
// JetImportFrame.h), with the names of the tables it read.
// The program runs it in a child process under a time limit, so that a reader
// that loops or crashes on a damaged file cannot take the program with it.

#include "menu_source/access/JetCopy.h"
#include "menu_source/access/JetImportFrame.h"
#include "menu_source/sqlite/SqliteHandles.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

// The address sanitizer reserves terabytes of address space: no limit then.
// GCC says so with a macro, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define QUORELLY_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORELLY_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef QUORELLY_ADDRESS_SANITIZER
#define QUORELLY_ADDRESS_SANITIZER 0
#endif

namespace {

bool WriteAll(int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool WriteFrame(int fd, char kind, const void* payload, size_t size)
{
    unsigned char header[quorelly::jet_import_frame::kHeaderSize];
    for (size_t i = 0; i < sizeof quorelly::jet_import_frame::kMagic; ++i)
        header[i] = static_cast<unsigned char>(quorelly::jet_import_frame::kMagic[i]);
    header[sizeof quorelly::jet_import_frame::kMagic] = static_cast<unsigned char>(kind);
    uint64_t length = size;
    for (size_t i = 0; i < 8; ++i, length >>= 8)
        header[sizeof quorelly::jet_import_frame::kMagic + 1 + i] = static_cast<unsigned char>(length & 0xff);
    return WriteAll(fd, header, sizeof header) && WriteAll(fd, payload, size);
}

void Limit(int resource, rlim_t value)
{
    const rlimit limit{value, value};
    ::setrlimit(resource, &limit);
}

} // namespace

int main(int argc, char** argv)
{
    bool usable = argc >= 3 && argv[1][0] == '/';
    for (int i = 2; usable && i < argc; ++i)
        usable = quorelly::IsTableNameArgument(argv[i]);
    if (!usable) {
        std::fprintf(stderr, "usage: quorelly-jet-import /absolute/path/to/file.mdb TABLE...\n");
        return 2;
    }
    const std::vector<std::string> tables(argv + 2, argv + argc);
    // The frame goes to a private copy of standard output; whatever the
    // reader prints on its own lands on standard error instead.
    const int out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (out < 0 || ::dup2(2, 1) < 0)
        return 3;

    // The reader's environment: no file search (it can loop on an empty entry
    // of the search path), no debug output, text always as UTF-8.
    ::unsetenv("MDBPATH");
    ::unsetenv("MDBOPTS");
    ::setenv("MDBICONV", "UTF-8", 1);

    // A crash on a damaged file leaves no core dump behind, and a runaway
    // allocation ends here rather than in the machine's swap.
    Limit(RLIMIT_CORE, 0);
#if !QUORELLY_ADDRESS_SANITIZER
    Limit(RLIMIT_AS, rlim_t{4} << 30);
#endif

    using namespace quorelly::jet_import_frame;
    try {
        sqlite3* raw = nullptr;
        const int opened = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        const quorelly::SqliteDb db(raw);
        if (opened != SQLITE_OK)
            throw std::runtime_error("out of memory");
        std::string read;
        for (const std::string& name : quorelly::CopyAccessTables(argv[1], tables, db.get()))
            read += name + '\n';
        sqlite3_int64 size = 0;
        using Image = std::unique_ptr<unsigned char, decltype(&sqlite3_free)>;
        const Image image(sqlite3_serialize(db.get(), "main", &size, 0), &sqlite3_free);
        // A database without a single table has no pages to serialize.
        if (!image && size != 0)
            throw std::runtime_error("out of memory");
        const bool written = WriteFrame(out, kTablesRead, read.data(), read.size())
            && WriteFrame(out, kDatabase, image.get(), static_cast<size_t>(size));
        return written ? 0 : 4;
    } catch (const std::exception& e) {
        const std::string why = e.what();
        WriteFrame(out, kError, why.data(), why.size());
        return 1;
    }
}

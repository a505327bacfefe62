// quorelly-jet-import FILE TABLE...: reads the named tables of an Access file
// and writes them, as a serialized SQLite database, to standard output (see
// JetImportFrame.h), with the names of the tables it read.
// The program runs it in a child process under a time limit, so that a reader
// that loops or crashes on a damaged file cannot take the program with it;
// it maps the whole file, then locks itself down (JetSandbox.h) before the
// reader sees a byte of it.
//
// quorelly-jet-import --define FILE: the same for every user table, each
// without a row: only the file's catalog and table definitions are read.
//
// quorelly-jet-import --probe-lockdown ACTION...: for the tests, locks down
// as for a file, then tries each action in turn (open, socket, exec, memory),
// writing "trying ACTION" and "survived ACTION" lines to standard error.

#include "menu_source/AddressSanitizer.h"
#include "menu_source/access/JetCopy.h"
#include "menu_source/access/JetImportFrame.h"
#include "menu_source/access/JetMemoryLimit.h"
#include "menu_source/access/JetSandbox.h"
#include "menu_source/sqlite/SqliteHandles.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <iconv.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

// The address sanitizer reserves terabytes of address space, and its reports
// need what the lock forbids: no limit and no lock then.

// The converters opened before the lock stay open for the life of the
// process, so their tables stay loaded; held in a global, where the leak
// checker sees them.
iconv_t keptConverters[4] = {};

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

// The whole file, mapped before the lock takes the file system away: the
// file's cached pages, where reading it would fill as many fresh pages,
// which cost this process several times the decoding of a small file. The
// mapping is private, so nothing the reader does to it reaches the file. A
// writer that cuts the file short meanwhile ends the reader on SIGBUS, and
// the caller, which sees the change, reads the file again.
class FileImage {
public:
    explicit FileImage(const char* path)
    {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        struct stat st {};
        const bool opened = fd >= 0 && ::fstat(fd, &st) == 0;
        size_ = opened ? static_cast<size_t>(st.st_size) : 0;
        if (size_ > 0)
            data_ = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
        if (fd >= 0)
            ::close(fd);
        if (!opened || data_ == MAP_FAILED)
            throw std::runtime_error("cannot read the Access file");
    }
    ~FileImage()
    {
        if (size_ > 0)
            ::munmap(data_, size_);
    }
    FileImage(const FileImage&) = delete;
    FileImage& operator=(const FileImage&) = delete;

    std::span<unsigned char> Bytes() const { return {static_cast<unsigned char*>(data_), size_}; }

private:
    void* data_ = nullptr;
    size_t size_ = 0;
};

// What the reader and SQLite would otherwise fetch from the file system at
// first use: the character set tables of the text conversions (kept loaded;
// a Jet 3 file's code page only for such a file), SQLite's random seed, and
// unbuffered standard streams, which never look at their file.
void PrepareForLockDown(bool jet3)
{
    unsigned seed = 0;
    sqlite3_randomness(sizeof seed, &seed);
    keptConverters[0] = iconv_open("UTF-8", "UCS-2LE");
    keptConverters[1] = iconv_open("UCS-2LE", "UTF-8");
    if (jet3) {
        keptConverters[2] = iconv_open("UTF-8", "CP1252");
        keptConverters[3] = iconv_open("CP1252", "UTF-8");
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}

// SQLite sorts an index's keys in one block, which it spills into a
// temporary file once the block outgrows the cache; the lock forbids that
// file. Temporary storage in memory never spills, but allocates each key on
// its own, a tenth of a load's time. So the cache is made as large as a
// block may grow: the memory limit then ends a runaway sort before it could
// spill. Only a limit beyond that keeps temporary storage in memory.
void KeepSortingInMemory(sqlite3* db, uint64_t memoryLimit)
{
    constexpr uint64_t kLargestSortBlock = uint64_t{1} << 29;
    const std::string pragma = memoryLimit <= kLargestSortBlock
        ? "PRAGMA cache_size = -" + std::to_string(kLargestSortBlock >> 10)
        : std::string("PRAGMA temp_store = MEMORY");
    if (sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error("out of memory");
}

// The byte that tells Jet 3 (0) from later versions.
constexpr size_t kVersionOffset = 0x14;

void LockDownForFile(std::span<const unsigned char> file, int out)
{
    Limit(RLIMIT_CORE, 0);
    quorelly::LimitHelperMemory(quorelly::HelperMemoryLimit(file.size()), out);
    // A file too short to say its version is read as Jet 3 too.
    PrepareForLockDown(file.size() <= kVersionOffset || file[kVersionOffset] == 0);
#if !QUORELLY_ADDRESS_SANITIZER
    quorelly::LockDown(out);
#endif
}

// The probe: each forbidden thing must end the helper at once.
int Probe(int count, char** actions, int out)
{
    LockDownForFile({}, out);
    for (int i = 0; i < count; ++i) {
        const std::string_view action = actions[i];
        const std::string trying = "trying " + std::string(action) + "\n";
        WriteAll(2, trying.data(), trying.size());
        if (action == "open") {
            static_cast<void>(::open("/dev/null", O_RDONLY));
        } else if (action == "socket") {
            static_cast<void>(::socket(AF_INET, SOCK_STREAM, 0));
        } else if (action == "exec") {
            char* const args[] = {const_cast<char*>("true"), nullptr};
            ::execv("/bin/true", args);
        } else if (action == "memory") {
            void* volatile block = std::malloc(size_t{1} << 40);
            std::free(block);
        } else {
            return 2;
        }
        const std::string survived = "survived " + std::string(action) + "\n";
        WriteAll(2, survived.data(), survived.size());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const bool probe = argc >= 2 && std::string_view(argv[1]) == "--probe-lockdown";
    const bool define = argc >= 2 && std::string_view(argv[1]) == "--define";
    bool usable = probe || (define ? argc == 3 && argv[2][0] == '/' : argc >= 3 && argv[1][0] == '/');
    for (int i = 2; !probe && !define && usable && i < argc; ++i)
        usable = quorelly::IsTableNameArgument(argv[i]);
    if (!usable) {
        std::fprintf(stderr, "usage: quorelly-jet-import /absolute/path/to/file.mdb TABLE...\n"
                             "       quorelly-jet-import --define /absolute/path/to/file.mdb\n");
        return 2;
    }
    // The frame goes to a private copy of standard output; whatever the
    // reader prints on its own lands on standard error instead.
    const int out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (out < 0 || ::dup2(2, 1) < 0)
        return 3;
    if (probe)
        return Probe(argc - 2, argv + 2, out);
    const char* path = define ? argv[2] : argv[1];
    const std::vector<std::string> tables(argv + (define ? 3 : 2), argv + argc);

    // The reader's environment: no file search (it can loop on an empty entry
    // of the search path), no debug output, text always as UTF-8.
    ::unsetenv("MDBPATH");
    ::unsetenv("MDBOPTS");
    ::setenv("MDBICONV", "UTF-8", 1);

    using namespace quorelly::jet_import_frame;
    try {
        const FileImage mapped(path);
        const std::span<unsigned char> file = mapped.Bytes();
        sqlite3* raw = nullptr;
        const int opened = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        const quorelly::SqliteDb db(raw);
        if (opened != SQLITE_OK)
            throw std::runtime_error("out of memory");
        KeepSortingInMemory(raw, quorelly::HelperMemoryLimit(file.size()));
        // A crash on a damaged file leaves no core dump behind, a runaway
        // allocation ends at the limit rather than in the machine's swap,
        // and a reader steered by a damaged file reaches nothing.
        LockDownForFile(file, out);

        std::string read;
        const std::vector<std::string> names = define ? quorelly::DefineAccessTables(file, db.get())
                                                      : quorelly::CopyAccessTables(file, tables, db.get());
        for (const std::string& name : names)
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

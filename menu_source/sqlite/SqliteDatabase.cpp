#include "menu_source/sqlite/SqliteDatabase.h"
#include "menu_source/sqlite/SqliteStrictReads.h"

#include "menu_source/FileFormat.h"
#include "menu_source/Quoted.h"
#include "menu_source/SourceErrors.h"
#include "menu_source/UniqueFd.h"
#include "menu_source/sqlite/SqliteCatalog.h"
#include "menu_source/sqlite/SqliteHeader.h"
#include "menu_source/sqlite/SqliteQuery.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorelly {
namespace {

// Long enough to ride out a writer's short transactions, short enough that a
// database held locked by another process ends in an error, not a hang. The
// lock is tried again often: SQLite's own time-out sleeps ever longer, and a
// writer committing back to back holds the lock at most of those moments.
constexpr std::chrono::microseconds kBusyPoll{250};
constexpr int kBusyPolls = 8000; // 2 s

int PollWhileBusy(void*, int attempts)
{
    if (attempts >= kBusyPolls)
        return 0;
    std::this_thread::sleep_for(kBusyPoll);
    return 1;
}

// A copy that a writer touched while it was read is read again; a writer
// that keeps the file busy for longer makes the load fail, not hang.
constexpr int kCopyAttempts = 50;

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A file that fails to open is damaged where SQLite says so.
ErrorKind OpenErrorKind(sqlite3* db)
{
    return SqliteErrorKind(db) == ErrorKind::DamagedFile ? ErrorKind::DamagedFile : ErrorKind::CannotOpen;
}

void Touch(sqlite3* db, const std::string& path)
{
    // SQLite reads the header lazily; touch the schema now so that a file that
    // is not a database fails here, like a provider refusing to open it.
    if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)
        FailToOpen(path, SqliteErrorText(db, path), OpenErrorKind(db));
}

SqliteDb OpenLive(const std::string& path)
{
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, SqliteStrictReads());
    SqliteDb db(raw);
    if (rc != SQLITE_OK)
        FailToOpen(path, raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
    sqlite3_busy_handler(db.get(), PollWhileBusy, nullptr);
    Touch(db.get(), path);
    return db;
}

// The file's bytes, whole, in memory SQLite can take over; empty when the
// file is empty.
struct Image {
    unsigned char* bytes = nullptr;
    sqlite3_int64 size = 0;
    ~Image() { sqlite3_free(bytes); }
};

void ReadImage(const std::string& path, Image& image)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0)
        FailToOpen(path, std::strerror(errno));
    sqlite3_free(image.bytes);
    image.bytes = static_cast<unsigned char*>(sqlite3_malloc64(static_cast<sqlite3_uint64>(std::max<off_t>(st.st_size, 1))));
    image.size = 0;
    if (!image.bytes)
        FailToOpen(path, "out of memory");
    image.size = static_cast<sqlite3_int64>(ReadAt(fd.Get(), path, image.bytes, static_cast<size_t>(st.st_size), 0));
}

// A folder of this process's own for a copy, removed with all it holds.
class PrivateFolder {
public:
    explicit PrivateFolder(const std::string& forPath)
    {
        std::error_code error;
        const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
        std::string pattern = (temporary / "quorelly-XXXXXX").string();
        if (error || !::mkdtemp(pattern.data()))
            FailToOpen(forPath, "cannot make a private copy of it and its WAL file in " + Quoted(temporary.string())
                                    + ": " + (error ? error.message() : std::strerror(errno)));
        path_ = pattern;
    }
    ~PrivateFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

void CopyFile(const std::string& from, const std::string& to, const std::string& path)
{
    std::error_code error;
    std::filesystem::copy_file(from, to, error);
    if (error)
        FailToOpen(path, "cannot copy " + Quoted(from) + ": " + error.message());
}

// Whether a connection holds SQLite's write lock on the file. A writer in
// exclusive locking mode holds it all the while it is open, its WAL file
// without a shared-memory file beside it. The lock is only asked about,
// never taken.
bool WriteLocked(const std::string& path)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0)
        return false;
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0x40000000; // SQLite's lock bytes: pending, reserved, shared
    lock.l_len = 512;
    // An open file description's query also sees this process's own locks.
    return ::fcntl(fd.Get(), F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// A WAL file with no shared-memory file beside it, as a writer that was
// killed leaves it, or a copy of the two: SQLite, even read-only, would
// create the shared-memory file beside them (and fail in a read-only
// folder), and its in-process index needs an exclusive lock that a
// read-only file cannot take. So both are copied into a folder of our own,
// where SQLite takes the log's commits into the copy of the main file.
void ReadImageWithLog(const std::string& path, Image& image)
{
    const PrivateFolder folder(path);
    const std::string copy = folder.Path() + "/menu.db";
    CopyFile(path, copy, path);
    CopyFile(path + "-wal", copy + "-wal", path);
    {
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2(copy.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        const SqliteDb db(raw);
        if (rc != SQLITE_OK)
            FailToOpen(path, raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
        // Leaving WAL mode checkpoints every commit into the main file; a
        // mode left as it was would leave them out.
        std::string mode;
        const auto keep = [](void* to, int, char** values, char**) {
            *static_cast<std::string*>(to) = values[0] ? values[0] : "";
            return 0;
        };
        if (sqlite3_exec(db.get(), "PRAGMA journal_mode = DELETE", keep, &mode, nullptr) != SQLITE_OK)
            FailToOpen(path, sqlite3_errmsg(db.get()));
        if (mode != "delete")
            FailToOpen(path, "its WAL file could not be read into a copy (journal mode " + mode + ")");
    }
    ReadImage(copy, image);
}

// A WAL database with no WAL file holds every commit in its main file. Read
// read-only in place, SQLite would create the WAL and shared-memory files
// beside it and leave them there; read as immutable it would trust pages a
// writer may change under it. So it is copied into memory, with the
// commits of a WAL file no writer has open (no shared-memory file), and the
// copy kept only when no writer touched the files while they were read.
std::optional<SqliteDb> OpenCopy(const std::string& path, FileWatch& watch)
{
    Image image;
    for (int attempt = 0; attempt < kCopyAttempts; ++attempt) {
        watch.Reset();
        const bool withLog = Exists(path + "-wal");
        // A writer is there: read through its log, or wait for its lock.
        if (withLog && (Exists(path + "-shm") || WriteLocked(path)))
            return std::nullopt;
        try {
            if (withLog)
                ReadImageWithLog(path, image);
            else
                ReadImage(path, image);
        } catch (const std::runtime_error&) {
            // A writer took the WAL file away while it was copied.
            if (watch.Changed())
                continue;
            throw;
        }
        if (watch.Changed())
            continue;
        // The copy lives in memory, where there is no WAL: mark it as a
        // rollback-journal database (bytes 18 and 19 of the header).
        if (image.size >= 20) {
            image.bytes[18] = 1;
            image.bytes[19] = 1;
        }
        sqlite3* raw = nullptr;
        const int opened = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        SqliteDb db(raw);
        if (opened != SQLITE_OK)
            FailToOpen(path, "out of memory");
        const int rc = sqlite3_deserialize(db.get(), "main", image.bytes, image.size, image.size,
                                           SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY);
        image.bytes = nullptr; // SQLite owns it now, also when it failed
        if (rc != SQLITE_OK)
            FailToOpen(path, sqlite3_errmsg(db.get()));
        Touch(db.get(), path);
        return db;
    }
    FailToOpen(path, kBeingWritten);
}

} // namespace

ErrorKind SqliteErrorKind(sqlite3* db)
{
    switch (sqlite3_errcode(db)) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return ErrorKind::DamagedFile;
    case SQLITE_FULL:
        return ErrorKind::StorageFull;
    case SQLITE_ERROR: {
        // SQLite has no codes of its own for these; its texts are fixed.
        const std::string_view message = sqlite3_errmsg(db);
        if (message.starts_with("no such table"))
            return ErrorKind::NoSuchTable;
        if (message.starts_with("no such column"))
            return ErrorKind::NoSuchColumn;
        return ErrorKind::Other;
    }
    default:
        return ErrorKind::Other;
    }
}

std::string SqliteErrorText(sqlite3* db, const std::string& path)
{
    switch (sqlite3_extended_errcode(db)) {
    case SQLITE_BUSY:
    case SQLITE_BUSY_SNAPSHOT:
    case SQLITE_LOCKED:
        return kBeingWritten;
    case SQLITE_READONLY_ROLLBACK:
        return "a program that was writing the menu stopped in the middle of a change (its journal "
               + Quoted(path + "-journal") + " is still there); open the file once with a program that may write "
               "to it, such as sqlite3, so that the change is rolled back, then load again";
    default:
        return sqlite3_errmsg(db);
    }
}

void SqliteDatabase::ConfigureLibrary()
{
    // SQLite's allocation statistics take a global mutex on every malloc, a
    // quarter of a small statement's cost; no one reads them here.
    static const int unusedStats = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)unusedStats;
}

std::unique_ptr<SqliteDatabase> SqliteDatabase::OpenFile(const std::string& path, bool wal)
{
    ConfigureLibrary();
    FileWatch watch(path);
    // A WAL file beside a database whose header no longer says WAL is read
    // too, and would need the shared-memory file as well.
    if (wal || (Exists(path + "-wal") && !Exists(path + "-shm"))) {
        if (std::optional<SqliteDb> copy = OpenCopy(path, watch))
            return std::unique_ptr<SqliteDatabase>(new SqliteDatabase(std::move(*copy), File{path, std::move(watch), true}));
    }
    watch.Reset();
    SqliteDb db = OpenLive(path);
    return std::unique_ptr<SqliteDatabase>(new SqliteDatabase(std::move(db), File{path, std::move(watch), false}));
}

// A connection kept open between loads: SQLite itself sees commits to the
// file it has open, but not a copy made from it, nor a new file put in its
// place.
void SqliteDatabase::ReopenIfStale()
{
    if (!file_ || !file_->watch.Changed())
        return;
    const FileHeader header = ReadMenuFileHeader(file_->path);
    if (!IsSQLiteHeader(header))
        FailToOpen(file_->path, "the file is no longer an SQLite database");
    std::unique_ptr<SqliteDatabase> fresh = OpenFile(file_->path, IsSQLiteWalHeader(header));
    db_ = std::move(fresh->db_);
    file_ = std::move(fresh->file_);
}

std::unique_ptr<Query> SqliteDatabase::CreateQuery()
{
    return std::make_unique<SqliteQuery>(db_.get(), file_ ? file_->path : std::string());
}

TableCatalog SqliteDatabase::Tables() { return ReadSqliteCatalog(*this); }

TreeOrderStatement SqliteDatabase::TreeOrder(const MenuLayout& layout) const
{
    return {TreeOrderSQL(RecursiveDialect::OrderedQueue, layout), {}};
}

void SqliteDatabase::BeginRead()
{
    if (reading_)
        return;
    ReopenIfStale();
    if (sqlite3_exec(db_.get(), "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw SourceError(SqliteErrorKind(db_.get()), SqliteErrorText(db_.get(), file_ ? file_->path : ""));
    reading_ = true;
}

void SqliteDatabase::EndRead()
{
    if (!reading_)
        return;
    reading_ = false;
    // A read transaction has nothing to lose; rolling back just drops the lock.
    sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace quorelly

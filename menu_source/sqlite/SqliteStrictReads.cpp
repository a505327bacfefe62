/*
 * Makes SQLite fail on a main database file that ends too early, instead of reading the gap as
 * zeros. A VFS registered under its own name wraps the default one: Open has the default open the
 * file behind a File record and installs kMethods, which forwards calls to that inner file. Read
 * changes one result on the way back. SqliteStrictReads registers the layer on its first
 * successful call and returns the name to open a database with.
 */
#include "menu_source/sqlite/SqliteStrictReads.h"

#include <sqlite3.h>

#include <cstring>
#include <stdexcept>

namespace quorelly {

namespace {

// Our record first, the real layer's file after it.
struct File {
    // SQLite holds a pointer to this member, so it must stay first for the casts back to File.
    sqlite3_file base;
    bool mainFile;
    sqlite3_file* Real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->Real(); }
const sqlite3_io_methods& RealMethods(sqlite3_file* f) { return *Real(f)->pMethods; }

// SQLite takes a short read as zero-filled bytes. With a database cut to 8192 bytes, a 4096-byte
// page at offset 8192 fails here; a short read at offset 0, or of a journal, passes unchanged.
int Read(sqlite3_file* f, void* to, int amount, sqlite3_int64 offset)
{
    const int rc = RealMethods(f).xRead(Real(f), to, amount, offset);
    // A short read of the header is how SQLite sees an empty file; past
    // it, the file is shorter than the database it says it holds.
    if (rc == SQLITE_IOERR_SHORT_READ && offset > 0 && reinterpret_cast<File*>(f)->mainFile)
        return SQLITE_IOERR_READ;
    return rc;
}

const sqlite3_io_methods kMethods = {
    3,
    [](sqlite3_file* f) { return RealMethods(f).xClose(Real(f)); },
    Read,
    [](sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
        return RealMethods(f).xWrite(Real(f), data, amount, offset);
    },
    [](sqlite3_file* f, sqlite3_int64 size) { return RealMethods(f).xTruncate(Real(f), size); },
    [](sqlite3_file* f, int flags) { return RealMethods(f).xSync(Real(f), flags); },
    [](sqlite3_file* f, sqlite3_int64* size) { return RealMethods(f).xFileSize(Real(f), size); },
    [](sqlite3_file* f, int lock) { return RealMethods(f).xLock(Real(f), lock); },
    [](sqlite3_file* f, int lock) { return RealMethods(f).xUnlock(Real(f), lock); },
    [](sqlite3_file* f, int* out) { return RealMethods(f).xCheckReservedLock(Real(f), out); },
    [](sqlite3_file* f, int op, void* arg) { return RealMethods(f).xFileControl(Real(f), op, arg); },
    [](sqlite3_file* f) { return RealMethods(f).xSectorSize(Real(f)); },
    [](sqlite3_file* f) { return RealMethods(f).xDeviceCharacteristics(Real(f)); },
    [](sqlite3_file* f, int region, int size, int extend, void volatile** at) {
        // kMethods claims version 3 whatever the inner file offers, and a version 1 file has no
        // shared-memory functions to call.
        return RealMethods(f).iVersion >= 2 ? RealMethods(f).xShmMap(Real(f), region, size, extend, at)
                                            : SQLITE_IOERR_SHMMAP;
    },
    [](sqlite3_file* f, int offset, int n, int flags) {
        return RealMethods(f).iVersion >= 2 ? RealMethods(f).xShmLock(Real(f), offset, n, flags) : SQLITE_IOERR_SHMLOCK;
    },
    [](sqlite3_file* f) {
        if (RealMethods(f).iVersion >= 2)
            RealMethods(f).xShmBarrier(Real(f));
    },
    [](sqlite3_file* f, int deleteFlag) {
        return RealMethods(f).iVersion >= 2 ? RealMethods(f).xShmUnmap(Real(f), deleteFlag) : SQLITE_OK;
    },
    // Mapped pages would bypass Read: none are handed out, so SQLite reads.
    [](sqlite3_file*, sqlite3_int64, int, void** at) {
        *at = nullptr;
        return SQLITE_OK;
    },
    [](sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; },
};

struct Layer {
    sqlite3_vfs vfs{};
    sqlite3_vfs* real = nullptr;

    Layer()
    {
        real = sqlite3_vfs_find(nullptr);
        if (!real)
            throw std::runtime_error("SQLite has no file layer");
        vfs = *real;
        vfs.iVersion = real->iVersion;
        // SQLite allocates szOsFile bytes for a file, which must hold both the File record and the
        // inner file.
        vfs.szOsFile = static_cast<int>(sizeof(File)) + real->szOsFile;
        vfs.zName = "quorelly-strict-reads";
        vfs.pAppData = this;
        vfs.pNext = nullptr;
        vfs.xOpen = Open;
        if (sqlite3_vfs_register(&vfs, 0) != SQLITE_OK)
            throw std::runtime_error("cannot register SQLite's strict file layer");
    }

    static int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* outFlags)
    {
        const Layer& layer = *static_cast<const Layer*>(vfs->pAppData);
        File* const file = reinterpret_cast<File*>(f);
        // Zeroed so that pMethods is null if the inner open fails before setting it. SQLite calls
        // xClose only when the outer pMethods is set, so the two must agree even on failure.
        std::memset(file->Real(), 0, static_cast<size_t>(layer.real->szOsFile));
        file->mainFile = (flags & SQLITE_OPEN_MAIN_DB) != 0;
        const int rc = layer.real->xOpen(layer.real, name, file->Real(), flags, outFlags);
        file->base.pMethods = file->Real()->pMethods ? &kMethods : nullptr;
        return rc;
    }
};

} // namespace

const char* SqliteStrictReads()
{
    // Static, as SQLite keeps the pointer to vfs, and pAppData points at the Layer itself. A
    // constructor that throws is tried again on the next call.
    static const Layer layer;
    return layer.vfs.zName;
}

} // namespace quorelly

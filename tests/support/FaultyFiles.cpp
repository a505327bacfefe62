/*
 * Puts a layer over SQLite's default VFS that hands calls on to it, but counts reads and makes the
 * armed one fail. The first call of Installed registers it, so that has to happen before the
 * database under test is opened. Open gives each file this layer's method table, and Read then
 * finds the counters through the single instance. The count runs over all files opened through the
 * layer, so Arm comes right before the work whose reads are to be numbered.
 */
#include "tests/support/FaultyFiles.h"

#include <cstring>
#include <stdexcept>

namespace quorelly {

namespace {

sqlite3_file* Real(sqlite3_file* f)
{
    // Each file is our part (its methods) with the real file right after it.
    return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + sizeof(sqlite3_file));
}

} // namespace

FaultyFiles& FaultyFiles::Installed()
{
    // SQLite keeps the pointer to vfs_, so the object must stay at one address while registered.
    static FaultyFiles files;
    return files;
}

void FaultyFiles::Arm(long long at, ReadFault fault)
{
    reads_ = 0;
    failAt_ = at;
    fault_ = fault;
    failed_ = false;
}

FaultyFiles::FaultyFiles()
{
    // Looked up before the registration below; afterwards the default would be this layer, and
    // Open would call itself.
    real_ = sqlite3_vfs_find(nullptr);
    vfs_ = *real_;
    vfs_.zName = "quorelly-faulty";
    vfs_.pAppData = this;
    // SQLite allocates this many bytes for a file, so it must cover both our part and the real
    // one.
    vfs_.szOsFile = static_cast<int>(sizeof(sqlite3_file)) + real_->szOsFile;
    vfs_.xOpen = Open;
    // Version 1: no memory-mapped reads or shared memory, so every page
    // comes through Read. The files read live are rollback-journal ones.
    methods_.iVersion = 1;
    methods_.xClose = [](sqlite3_file* f) {
        sqlite3_file* real = Real(f);
        return real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
    };
    methods_.xRead = Read;
    methods_.xWrite = [](sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
        return Real(f)->pMethods->xWrite(Real(f), data, amount, offset);
    };
    methods_.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
        return Real(f)->pMethods->xTruncate(Real(f), size);
    };
    methods_.xSync = [](sqlite3_file* f, int flags) { return Real(f)->pMethods->xSync(Real(f), flags); };
    methods_.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
        return Real(f)->pMethods->xFileSize(Real(f), size);
    };
    methods_.xLock = [](sqlite3_file* f, int lock) { return Real(f)->pMethods->xLock(Real(f), lock); };
    methods_.xUnlock = [](sqlite3_file* f, int lock) { return Real(f)->pMethods->xUnlock(Real(f), lock); };
    methods_.xCheckReservedLock = [](sqlite3_file* f, int* out) {
        return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
    };
    methods_.xFileControl = [](sqlite3_file* f, int op, void* arg) {
        return Real(f)->pMethods->xFileControl(Real(f), op, arg);
    };
    methods_.xSectorSize = [](sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); };
    methods_.xDeviceCharacteristics = [](sqlite3_file* f) {
        return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
    };
    if (sqlite3_vfs_register(&vfs_, 1) != SQLITE_OK)
        throw std::runtime_error("cannot register the faulty file layer");
}

int FaultyFiles::Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* outFlags)
{
    FaultyFiles& self = *static_cast<FaultyFiles*>(vfs->pAppData);
    // Zeroed so that a null pMethods after the call shows that the real layer set none.
    std::memset(Real(f), 0, static_cast<size_t>(self.real_->szOsFile));
    const int rc = self.real_->xOpen(self.real_, name, Real(f), flags, outFlags);
    // SQLite calls xClose whenever pMethods is set, even after a failed open, so ours is set
    // exactly when the real one is.
    f->pMethods = Real(f)->pMethods ? &self.methods_ : nullptr;
    return rc;
}

int FaultyFiles::Read(sqlite3_file* f, void* to, int amount, sqlite3_int64 offset)
{
    FaultyFiles& self = Installed();
    // The count goes up before the comparison, so failAt_ 0 matches no read. With 3 armed, reads 1
    // and 2 pass, the third fails and the fourth passes again.
    if (++self.reads_ != self.failAt_)
        return Real(f)->pMethods->xRead(Real(f), to, amount, offset);
    self.failed_ = true;
    if (self.fault_ == ReadFault::Error)
        return SQLITE_IOERR_READ;
    // The file seems to end halfway: what came is kept, the rest zeroed.
    const int rc = Real(f)->pMethods->xRead(Real(f), to, amount / 2, offset);
    // For 4096 bytes, 2048 are read and 2048 zeroed; for an odd 5, 2 and 3.
    std::memset(static_cast<char*>(to) + amount / 2, 0, static_cast<size_t>(amount - amount / 2));
    return rc == SQLITE_OK ? SQLITE_IOERR_SHORT_READ : rc;
}

} // namespace quorelly

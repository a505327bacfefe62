// Disk read errors: SQLite reads the menu through a file layer whose k-th
// read fails, for every k a load makes, every strategy and layout. Each load
// ends with the exact tree or a clear error, the file is left as it was, and
// the next load is exact.
#include "menu_source/MenuLayout.h"
#include "tests/support/OneLoad.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace quorelly {

namespace {

// How the armed read fails.
enum class ReadFault { Error, Short };

// A file layer over the default one that counts reads and fails one of them.
// Made the default, so the source opens its files through it unchanged.
class FaultyFiles {
public:
    static FaultyFiles& Installed()
    {
        static FaultyFiles files;
        return files;
    }

    // The read numbered at (from 1, counted from now) fails; 0 fails none.
    void Arm(long long at, ReadFault fault)
    {
        reads_ = 0;
        failAt_ = at;
        fault_ = fault;
        failed_ = false;
    }
    long long Reads() const { return reads_; }
    bool Failed() const { return failed_; }

private:
    struct File {
        sqlite3_file base; // our methods; the real file follows
        sqlite3_file* Real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };

    FaultyFiles()
    {
        real_ = sqlite3_vfs_find(nullptr);
        vfs_ = *real_;
        vfs_.zName = "quorelly-faulty";
        vfs_.pAppData = this;
        vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
        vfs_.xOpen = Open;
        // Version 1: no memory-mapped reads or shared memory, so every page
        // comes through Read. The files read live are rollback-journal ones.
        methods_.iVersion = 1;
        methods_.xClose = [](sqlite3_file* f) {
            sqlite3_file* real = Of(f)->Real();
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

    static File* Of(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
    static sqlite3_file* Real(sqlite3_file* f) { return Of(f)->Real(); }

    static int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* outFlags)
    {
        FaultyFiles& self = *static_cast<FaultyFiles*>(vfs->pAppData);
        File* file = Of(f);
        std::memset(file->Real(), 0, static_cast<size_t>(self.real_->szOsFile));
        const int rc = self.real_->xOpen(self.real_, name, file->Real(), flags, outFlags);
        file->base.pMethods = file->Real()->pMethods ? &self.methods_ : nullptr;
        return rc;
    }

    static int Read(sqlite3_file* f, void* to, int amount, sqlite3_int64 offset)
    {
        FaultyFiles& self = Installed();
        if (++self.reads_ != self.failAt_)
            return Real(f)->pMethods->xRead(Real(f), to, amount, offset);
        self.failed_ = true;
        if (self.fault_ == ReadFault::Error)
            return SQLITE_IOERR_READ;
        // The file seems to end halfway: what came is kept, the rest zeroed.
        const int rc = Real(f)->pMethods->xRead(Real(f), to, amount / 2, offset);
        std::memset(static_cast<char*>(to) + amount / 2, 0, static_cast<size_t>(amount - amount / 2));
        return rc == SQLITE_OK ? SQLITE_IOERR_SHORT_READ : rc;
    }

    sqlite3_vfs* real_ = nullptr;
    sqlite3_vfs vfs_{};
    sqlite3_io_methods methods_{};
    long long reads_ = 0;
    long long failAt_ = 0;
    ReadFault fault_ = ReadFault::Error;
    bool failed_ = false;
};

const MenuLayout* const kLayouts[] = {&SimpleLayout, &ComplexLayout};

std::string Bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DiskFaults, EveryReadThatFailsEndsInTheExactTreeOrAClearError)
{
    FaultyFiles& files = FaultyFiles::Installed();
    // Several pages of rows, so reads fail in the table, the index and the
    // schema alike.
    const TestDb db(BalancedRows(600, 6));
    const std::string before = Bytes(db.Path());
    std::ostringstream table;
    for (const MenuLayout* layout : kLayouts) {
        for (const NamedLoader& strategy : kEveryStrategy) {
            files.Arm(0, ReadFault::Error);
            const LoadOutcome clean = LoadOnce(db.Path(), strategy.load, *layout);
            ASSERT_EQ(clean.error, "") << strategy.name;
            const long long reads = files.Reads();
            ASSERT_GT(reads, 0) << "the file layer saw no reads";
            for (const ReadFault fault : {ReadFault::Error, ReadFault::Short}) {
                long long exact = 0;
                long long errors = 0;
                for (long long k = 1; k <= reads; ++k) {
                    files.Arm(k, fault);
                    const LoadOutcome faulted = LoadOnce(db.Path(), strategy.load, *layout);
                    const std::string trial = std::string(layout->Name) + " " + strategy.name + ", read "
                                              + std::to_string(k) + (fault == ReadFault::Error ? " failed" : " short");
                    if (faulted.error.empty()) {
                        // A read whose failure SQLite can afford (a look
                        // ahead) may pass; what the load shows must not.
                        EXPECT_TRUE(faulted.tree == clean.tree) << trial << ": another tree";
                        EXPECT_EQ(faulted.count, clean.count) << trial;
                        ++exact;
                    } else {
                        EXPECT_TRUE(files.Failed()) << trial << ": " << faulted.error;
                        // As it opens, or in the middle of the load.
                        const bool named = faulted.error.rfind("Cannot open database '" + db.Path() + "': ", 0) == 0
                                           || faulted.error.rfind("Cannot read database '" + db.Path() + "': ", 0) == 0;
                        EXPECT_TRUE(named) << trial << ": " << faulted.error;
                        ++errors;
                    }
                    files.Arm(0, fault);
                    const LoadOutcome next = LoadOnce(db.Path(), strategy.load, *layout);
                    EXPECT_TRUE(next.tree == clean.tree) << trial << ", the load after it: " << next.error;
                }
                table << layout->Name << ", " << strategy.name << ", "
                      << (fault == ReadFault::Error ? "read error" : "short read") << ": " << reads << " trials, "
                      << exact << " exact, " << errors << " errors\n";
            }
        }
    }
    files.Arm(0, ReadFault::Error);
    EXPECT_EQ(Bytes(db.Path()), before);
    std::cout << table.str();
}

} // namespace

} // namespace quorelly

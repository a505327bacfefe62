// A file layer for SQLite that counts reads and fails the one armed, as a
// failing disk would.
#pragma once

#include <sqlite3.h>

namespace quorelly {

// How the armed read fails.
enum class ReadFault { Error, Short };

// A file layer over the default one that counts reads and fails one of them.
// Made the default, so the source opens its files through it unchanged.
class FaultyFiles {
public:
    static FaultyFiles& Installed();

    // The read numbered at (from 1, counted from now) fails; 0 fails none.
    void Arm(long long at, ReadFault fault);
    long long Reads() const { return reads_; }
    bool Failed() const { return failed_; }

private:
    FaultyFiles();
    static int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* outFlags);
    static int Read(sqlite3_file* f, void* to, int amount, sqlite3_int64 offset);

    sqlite3_vfs* real_ = nullptr;
    sqlite3_vfs vfs_{};
    sqlite3_io_methods methods_{};
    long long reads_ = 0;
    long long failAt_ = 0;
    ReadFault fault_ = ReadFault::Error;
    bool failed_ = false;
};

} // namespace quorelly

#pragma once

#include "menu_source/UniqueFd.h"

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace quorelly {

// Tells whether a menu file, or the journal or WAL file beside it, may have
// changed since the watch began: a write, a new file put in its place, a
// journal or WAL file appearing or going. It reads the kernel's change
// notices for the file's folder, so it sees every write whatever the clock's
// granularity, and writes nothing. Where notices are not available it falls
// back to the file's identity (device, inode, size, change times).
class FileWatch {
public:
    explicit FileWatch(std::string path);

    // True when anything about the file changed since construction or the
    // last Reset; the answer stays true until Reset.
    bool Changed();
    // Starts watching afresh from now.
    void Reset();

private:
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        long long modified = 0; // ns
        long long changed = 0;  // ns
        bool walExists = false;
        bool journalExists = false;
        bool operator==(const Identity&) const = default;
    };
    Identity Current() const;

    std::string path_;
    int folder_ = -1; // the notices' watch of the folder, -1 without
    std::string name_; // within its folder
    uint64_t seen_ = 0; // notices about the file counted at the last Reset
    Identity identity_;
    bool changed_ = false;
};

// A file held open, so that a new file renamed over its name leaves this one
// as it was, with a watch on its content: Changed tells whether anything
// was written into this very file since it was opened.
class PinnedFile {
public:
    // Throws, naming the file, when it cannot be opened.
    explicit PinnedFile(const std::string& path);
    ~PinnedFile();
    PinnedFile(const PinnedFile&) = delete;
    PinnedFile& operator=(const PinnedFile&) = delete;

    int Fd() const { return fd_.Get(); }
    bool Changed();

private:
    UniqueFd fd_;
    int watch_ = -1;
    uint64_t seen_ = 0;
    long long modified_ = 0; // without a watch: the change times
    long long changed_ = 0;
};

} // namespace quorelly

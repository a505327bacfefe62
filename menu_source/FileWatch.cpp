#include "menu_source/FileWatch.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorelly {
namespace {

// Every event that can change what a reader of the file sees. Reads and
// opens are left out: readers, this program among them, make no change.
constexpr uint32_t kChanges = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM
                              | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

long long Nanoseconds(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// One notice queue for the whole process, never closed: closing one waits
// for the kernel's grace period, milliseconds that would land inside the
// measured time of every load that closes its connection. Each watched file
// has a counter of the notices about it (or about its journal or WAL file);
// a lost notice, or a folder no longer watched, counts for every file.
class Notices {
public:
    static Notices& Instance()
    {
        static Notices notices;
        return notices;
    }

    // The folder's watch, or -1; the file's counter starts to count.
    int Watch(const std::string& folder, const std::string& name)
    {
        const std::lock_guard lock(mutex_);
        if (fd_ < 0)
            return -1;
        const int wd = ::inotify_add_watch(fd_, folder.c_str(), kChanges);
        if (wd >= 0)
            counts_.try_emplace({wd, name}, 0);
        return wd;
    }

    // A watch of what is written into the open file itself, or -1. Its
    // counter has the empty name. A change of its links is no change of
    // its content: a file renamed over this one's name unlinks it.
    int WatchContent(int fd)
    {
        const std::lock_guard lock(mutex_);
        if (fd_ < 0)
            return -1;
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        const int wd = ::inotify_add_watch(fd_, self.c_str(), IN_MODIFY | IN_CLOSE_WRITE);
        if (wd >= 0)
            counts_.try_emplace({wd, std::string()}, 0);
        return wd;
    }

    void Unwatch(int wd)
    {
        const std::lock_guard lock(mutex_);
        ::inotify_rm_watch(fd_, wd);
        counts_.erase({wd, std::string()});
    }

    // Notices so far about the file, lost ones included.
    uint64_t Count(int wd, const std::string& name)
    {
        const std::lock_guard lock(mutex_);
        Drain();
        return counts_[{wd, name}] + lost_;
    }

private:
    Notices() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

    void Record(int wd, std::string_view name)
    {
        // The shared-memory file beside a WAL database changes on every read
        // of other readers and says nothing about the content.
        for (const std::string_view suffix : {std::string_view("-wal"), std::string_view("-journal")})
            if (name.ends_with(suffix)) {
                name.remove_suffix(suffix.size());
                break;
            }
        const auto counter = counts_.find({wd, std::string(name)});
        if (counter != counts_.end())
            ++counter->second;
    }

    // The watched thing itself went: every file counted under it changed.
    void RecordAll(int wd)
    {
        for (auto counter = counts_.lower_bound({wd, std::string()}); counter != counts_.end() && counter->first.first == wd;
             ++counter)
            ++counter->second;
    }

    void Drain()
    {
        alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW)
                    ++lost_;
                else if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF))
                    RecordAll(event->wd);
                else
                    Record(event->wd, event->len > 0 ? event->name : "");
            }
        }
    }

    std::mutex mutex_;
    int fd_;
    std::map<std::pair<int, std::string>, uint64_t, std::less<>> counts_;
    uint64_t lost_ = 0;
};

} // namespace

FileWatch::FileWatch(std::string path) : path_(std::move(path))
{
    // Resolve links, so the folder watched is the one the file lives in.
    if (char* resolved = ::realpath(path_.c_str(), nullptr)) {
        path_ = resolved;
        std::free(resolved);
    }
    const auto slash = path_.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path_.substr(0, slash));
    name_ = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    folder_ = Notices::Instance().Watch(folder, name_);
    Reset();
}

FileWatch::Identity FileWatch::Current() const
{
    Identity identity;
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0) {
        identity.device = st.st_dev;
        identity.inode = st.st_ino;
        identity.size = st.st_size;
        identity.modified = Nanoseconds(st.st_mtim);
        identity.changed = Nanoseconds(st.st_ctim);
    }
    identity.walExists = Exists(path_ + "-wal");
    identity.journalExists = Exists(path_ + "-journal");
    return identity;
}

bool FileWatch::Changed()
{
    if (changed_)
        return true;
    // The identity is checked even with notices: it is a few stats, and it
    // also covers a watch the kernel could not give.
    changed_ = (folder_ >= 0 && Notices::Instance().Count(folder_, name_) != seen_) || Current() != identity_;
    return changed_;
}

PinnedFile::PinnedFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
{
    if (fd_.Get() < 0)
        throw std::runtime_error("Cannot open database '" + path + "': " + std::strerror(errno));
    watch_ = Notices::Instance().WatchContent(fd_.Get());
    if (watch_ >= 0) {
        seen_ = Notices::Instance().Count(watch_, std::string());
    } else {
        struct stat st {};
        ::fstat(fd_.Get(), &st);
        modified_ = Nanoseconds(st.st_mtim);
        changed_ = Nanoseconds(st.st_ctim);
    }
}

PinnedFile::~PinnedFile()
{
    if (watch_ >= 0)
        Notices::Instance().Unwatch(watch_);
}

bool PinnedFile::Changed()
{
    if (watch_ >= 0)
        return Notices::Instance().Count(watch_, std::string()) != seen_;
    struct stat st {};
    return ::fstat(fd_.Get(), &st) != 0 || Nanoseconds(st.st_mtim) != modified_ || Nanoseconds(st.st_ctim) != changed_;
}

void FileWatch::Reset()
{
    if (folder_ >= 0)
        seen_ = Notices::Instance().Count(folder_, name_);
    identity_ = Current();
    changed_ = false;
}

} // namespace quorelly

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

#include "platform/folder_watch.h"

namespace {

// A file that arrives: created, moved in, or written and closed (a writer
// that creates the name elsewhere and renames it in, or one that rewrites an
// existing file). The folder itself going away ends the watch.
constexpr std::uint32_t kWatchedEvents =
    IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

constexpr std::uint32_t kWatchEnded = IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

}  // namespace

FolderWatch::~FolderWatch() {
    if (fd_ >= 0) close(fd_);
}

void FolderWatch::watch(const std::string& folder, NameFilter wanted) {
    if (watching()) return;
    if (fd_ < 0) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0) return;
    }
    const int watched =
        inotify_add_watch(fd_, folder.empty() ? "." : folder.c_str(), kWatchedEvents);
    if (watched < 0) return;
    watched_ = watched;
    wanted_ = wanted;
}

void FolderWatch::stop() {
    // A folder moved away is still watched by the kernel; let it go.
    if (watched_ >= 0) inotify_rm_watch(fd_, watched_);
    watched_ = -1;
}

bool FolderWatch::take_arrivals() {
    if (fd_ < 0) return false;
    // Room for many events at once; the largest one is a header and a
    // NAME_MAX name.
    alignas(inotify_event) static char buffer[8192];
    bool arrived = false;
    for (;;) {
        const ssize_t got = read(fd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // Events of an earlier watch of the folder are spent.
            if (event->wd != watched_ || watched_ < 0) continue;
            if ((event->mask & kWatchEnded) != 0) {
                stop();
                continue;
            }
            if (event->len == 0 || (event->mask & IN_ISDIR) != 0) continue;
            if (wanted_ == nullptr || wanted_(event->name)) arrived = true;
        }
    }
    if (arrived) ++wakes_;
    return arrived;
}

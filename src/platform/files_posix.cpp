#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"

namespace {

// Longest part of the file's own name kept in the temporary name, so that the
// temporary name stays within the file system's limit for any file name.
constexpr std::size_t kTempNameBase = 200;

OsCode last_error() { return static_cast<OsCode>(errno); }

// The file that a write through `path` lands in: symbolic links are followed,
// so that replacing the file never turns a link into a plain file.
std::string write_target(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return path;  // no file yet: it is made under its own name
    std::string target(resolved);
    std::free(resolved);
    return target;
}

mode_t new_file_mode() {
    // Reading the umask means setting it; the daemon has a single thread, so
    // nothing can create a file between the two calls.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Writes the `count` pieces of `parts` in order, as few calls as the kernel
// allows; `parts` is used up on the way.
OsCode write_all(int fd, iovec* parts, int count) {
    while (count > 0) {
        const ssize_t written = writev(fd, parts, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        auto left = static_cast<std::size_t>(written);
        while (count > 0 && left >= parts->iov_len) {
            left -= parts->iov_len;
            ++parts;
            --count;
        }
        // Only a device that takes nothing says 0; asking it again would never end.
        if (written == 0 && count > 0) return EIO;
        if (count > 0) {
            parts->iov_base = static_cast<char*>(parts->iov_base) + left;
            parts->iov_len -= left;
        }
    }
    return 0;
}

OsCode write_all(int fd, std::string_view content) {
    iovec part{const_cast<char*>(content.data()), content.size()};
    return write_all(fd, &part, 1);
}

int open_retrying(const char* path, int flags, mode_t mode) {
    int fd;
    do {
        fd = open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// What the file open as `fd` lacks at its end to finish its last line: ""
// when it ends in LF, is empty, cannot be read or is no regular file.
std::string_view missing_line_end(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) return "";
    char last = '\n';
    if (pread(fd, &last, 1, info.st_size - 1) != 1) return "";
    if (last == '\n') return "";
    return last == '\r' ? "\n" : "\r\n";
}

// Makes the rename itself durable. The new text is already in place when this
// runs, so a failure here has nothing left to protect and is not reported.
void flush_folder(const std::string& folder) {
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Temporary names are "." + the file's name (cut to kTempNameBase) + "." +
// six letters or digits: hidden, so never taken for a command file, and
// recognisable as ours.
std::string temp_prefix(const std::string& name) {
    return "." + name.substr(0, kTempNameBase) + ".";
}

bool is_temp_name(const char* entry, const std::string& prefix) {
    if (std::strncmp(entry, prefix.c_str(), prefix.size()) != 0) return false;
    const char* suffix = entry + prefix.size();
    if (std::strlen(suffix) != 6) return false;
    for (const char* c = suffix; *c != '\0'; ++c)
        if (!std::isalnum(static_cast<unsigned char>(*c))) return false;
    return true;
}

// Gives the unnamed file open as `fd` a fresh name `base` + six characters,
// set in `temp`.
OsCode link_unnamed(int fd, const std::string& base, std::string& temp) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    std::uint64_t seed = (static_cast<std::uint64_t>(getpid()) << 32) ^
                         static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&temp));
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = base;
        for (int i = 0; i < 6; ++i) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL + attempt;
            temp += kChars[(seed >> 33) % (sizeof kChars - 1)];
        }
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return 0;
        if (errno != EEXIST) {
            const OsCode code = last_error();
            temp.clear();
            return code;
        }
    }
    temp.clear();
    return EEXIST;
}

// 0 for a regular file; otherwise the code that says why it is no file to
// read: a directory would open on Linux but fail only at the read, and a FIFO
// or a device is never read as configuration.
OsCode regular_file_code(const struct stat& info) {
    if (S_ISREG(info.st_mode)) return 0;
    if (S_ISDIR(info.st_mode)) return EISDIR;
    return EINVAL;
}

}  // namespace

OsCode file_open_read(const std::string& path, std::FILE*& file) {
    // Looked at before opening: opening a FIFO for reading waits for a
    // writer, and a device may do anything on open.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return last_error();
    if (const OsCode code = regular_file_code(info); code != 0) return code;

    int fd = -1;
    do {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return last_error();

    // The name may have been replaced between the look and the open.
    OsCode code = fstat(fd, &info) != 0 ? last_error() : regular_file_code(info);
    if (code != 0) {
        close(fd);
        return code;
    }
    file = fdopen(fd, "rb");
    if (file == nullptr) {
        const OsCode code = last_error();
        close(fd);
        return code;
    }
    return 0;
}

bool file_missing(OsCode code) { return code == ENOENT; }

std::string file_error_text(OsCode code) { return std::strerror(static_cast<int>(code)); }

OsCode file_replace(const std::string& path, std::string_view content,
                    std::string_view& failed_step) {
    const std::string target = write_target(path);
    struct stat original {};
    bool existed = true;
    if (stat(target.c_str(), &original) != 0) {
        if (errno != ENOENT) {
            failed_step = "looking at the file";
            return last_error();
        }
        existed = false;
    }
    if (existed && !S_ISREG(original.st_mode)) {
        failed_step = "looking at the file";
        return regular_file_code(original);
    }
    // Renaming needs only the folder's permission: a file the daemon may not
    // write stays as it is, as it would with a rewrite in place.
    if (existed && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        failed_step = "opening for writing";
        return last_error();
    }

    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const std::string temp_base = folder + temp_prefix(name);

    // A file without a name until it is complete: a crash while it is
    // written leaves nothing behind. File systems without O_TMPFILE get a
    // named temporary file from the start.
    std::string temp;
    int fd;
    do {
        fd = open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    const bool unnamed = fd >= 0;
    if (!unnamed) {
        temp = temp_base + "XXXXXX";
        fd = mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) {
            failed_step = "making a temporary file";
            return last_error();
        }
    }

    const auto fail = [&](std::string_view step, OsCode code) {
        if (fd >= 0) close(fd);
        if (!temp.empty()) unlink(temp.c_str());
        failed_step = step;
        return code;
    };

    if (const OsCode code = write_all(fd, content); code != 0) return fail("writing", code);

    if (existed) {
        struct stat made {};
        if (fstat(fd, &made) != 0) return fail("keeping the owner", last_error());
        // Only when it differs: an unprivileged daemon may give its own files
        // away to nobody, and need not.
        if ((made.st_uid != original.st_uid || made.st_gid != original.st_gid) &&
            fchown(fd, original.st_uid, original.st_gid) != 0)
            return fail("keeping the owner", last_error());
    }
    // After fchown, which may clear the set-user and set-group bits.
    const mode_t mode = existed ? (original.st_mode & 07777) : new_file_mode();
    if (fchmod(fd, mode) != 0) return fail("setting the permissions", last_error());

    if (fsync(fd) != 0) return fail("flushing", last_error());
    if (unnamed) {
        // A name only for the moment between linking and renaming.
        if (const OsCode code = link_unnamed(fd, temp_base, temp); code != 0)
            return fail("naming the temporary file", code);
    }
    const int closing = close(fd);
    fd = -1;
    if (closing != 0) return fail("closing", last_error());

    if (rename(temp.c_str(), target.c_str()) != 0)
        return fail("renaming over the file", last_error());
    flush_folder(folder);
    return 0;
}

void file_remove_leftovers(const std::string& path) {
    const std::string target = write_target(path);
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const std::string prefix =
        temp_prefix(slash == std::string::npos ? target : target.substr(slash + 1));
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) return;
    const int folder_fd = dirfd(listing);
    while (const dirent* entry = readdir(listing)) {
        if (!is_temp_name(entry->d_name, prefix)) continue;
        struct stat info {};
        if (fstatat(folder_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // Only what a rewrite of ours can have left: a regular file of our own.
        if (!S_ISREG(info.st_mode) || info.st_uid != geteuid()) continue;
        unlinkat(folder_fd, entry->d_name, 0);
    }
    closedir(listing);
}

OsCode file_append_line(const char* path, std::string_view line) {
    // Opened for reading as well, to look at how the file ends.
    constexpr int kAppend = O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY;
    int fd = open_retrying(path, O_RDWR | kAppend, 0666);
    if (fd < 0 && errno == EACCES) fd = open_retrying(path, O_WRONLY | kAppend, 0666);
    if (fd < 0) return last_error();

    const std::string_view line_end = missing_line_end(fd);
    // One call for both, so that a reader never sees the line end alone.
    iovec parts[] = {{const_cast<char*>(line_end.data()), line_end.size()},
                     {const_cast<char*>(line.data()), line.size()}};
    OsCode code = write_all(fd, parts, 2);
    if (close(fd) != 0 && code == 0) code = last_error();
    return code;
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

OsCode write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// Makes the rename itself durable. The new text is already in place when this
// runs, so a failure here has nothing left to protect and is not reported.
void flush_folder(const std::string& folder) {
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

OsCode file_open_read(const std::string& path, std::FILE*& file) {
    int fd = -1;
    do {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return last_error();

    struct stat info {};
    if (fstat(fd, &info) != 0) {
        const OsCode code = last_error();
        close(fd);
        return code;
    }
    // A directory opens for reading on Linux, but only fails later, at the
    // read; saying so at once keeps "cannot be opened" one clear case.
    if (S_ISDIR(info.st_mode)) {
        close(fd);
        return EISDIR;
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
    // Renaming needs only the folder's permission: a file the daemon may not
    // write stays as it is, as it would with a rewrite in place.
    if (existed && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        failed_step = "opening for writing";
        return last_error();
    }

    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // Hidden, and named after the file, so that one left by a crash is
    // recognised and never taken for a command file by the folder scan.
    std::string temp = folder + "." + name.substr(0, kTempNameBase) + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        failed_step = "making a temporary file";
        return last_error();
    }
    fcntl(fd, F_SETFD, FD_CLOEXEC);

    const auto fail = [&](std::string_view step, OsCode code) {
        if (fd >= 0) close(fd);
        unlink(temp.c_str());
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
    const int closing = close(fd);
    fd = -1;
    if (closing != 0) return fail("closing", last_error());

    if (rename(temp.c_str(), target.c_str()) != 0)
        return fail("renaming over the file", last_error());
    flush_folder(folder);
    return 0;
}

/*
 * Swaps and removes the symbolic link through plain POSIX calls, and reports failure only when
 * making it.
 */
#include "port_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>

namespace x10emu {

void point_link(const std::string& link, const std::string& target) {
    // Unique among the emulators of this process and of others.
    static std::atomic<unsigned> serial{0};
    // Beside `link`, since rename() cannot cross file systems: "port" becomes something like
    // "port.812.0.new".
    const std::string temporary =
        link + "." + std::to_string(::getpid()) + "." + std::to_string(serial++) + ".new";
    if (::symlink(target.c_str(), temporary.c_str()) != 0) {
        throw std::system_error(errno, std::generic_category(), "symlink " + temporary);
    }
    if (std::rename(temporary.c_str(), link.c_str()) != 0) {
        // Saved because unlink() may overwrite errno.
        const int error = errno;
        ::unlink(temporary.c_str());
        throw std::system_error(error, std::generic_category(), "rename to " + link);
    }
}

void remove_link(const std::string& link) {
    struct stat status {};
    // lstat() looks at the link itself, so a dangling one is removed too.
    if (::lstat(link.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) ::unlink(link.c_str());
}

}  // namespace x10emu

#include "pseudo_terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <termios.h>

#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace x10emu {
namespace {

[[noreturn]] void throw_errno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void add_fd_flags(int fd, int fd_flags, int status_flags, const std::string& what) {
    const int fd_now = ::fcntl(fd, F_GETFD);
    const int status_now = ::fcntl(fd, F_GETFL);
    if (fd_now < 0 || status_now < 0 || ::fcntl(fd, F_SETFD, fd_now | fd_flags) < 0 ||
        ::fcntl(fd, F_SETFL, status_now | status_flags) < 0) {
        throw_errno("fcntl on " + what);
    }
}

// ptsname returns a static buffer; this keeps two emulators started on two
// threads from reading each other's name.
std::string slave_name(int master) {
    static std::mutex guard;
    std::lock_guard lock(guard);
    const char* name = ::ptsname(master);
    if (name == nullptr) throw_errno("ptsname");
    return name;
}

speed_t line_speed(int bits_per_second) {
    switch (bits_per_second) {
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        default:
            throw std::invalid_argument("no such line speed: " + std::to_string(bits_per_second));
    }
}

}  // namespace

PseudoTerminal::PseudoTerminal(int bits_per_second, const PortAccess& access) {
    const speed_t speed = line_speed(bits_per_second);
    master_ = FileDescriptor(::posix_openpt(O_RDWR | O_NOCTTY));
    if (master_.get() < 0) throw_errno("posix_openpt");
    add_fd_flags(master_.get(), FD_CLOEXEC, O_NONBLOCK, "the pseudo-terminal master");
    if (::grantpt(master_.get()) != 0) throw_errno("grantpt");
    if (::unlockpt(master_.get()) != 0) throw_errno("unlockpt");
    slave_path_ = slave_name(master_.get());

    slave_ = FileDescriptor(::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (slave_.get() < 0) throw_errno("open " + slave_path_);
    if (access.handed_over()) {
        const uid_t user = access.user ? static_cast<uid_t>(*access.user) : static_cast<uid_t>(-1);
        const gid_t group =
            access.group ? static_cast<gid_t>(*access.group) : static_cast<gid_t>(-1);
        if (::fchown(slave_.get(), user, group) != 0) throw_errno("chown " + slave_path_);
        if (::fchmod(slave_.get(), access.group ? 0660 : 0600) != 0)
            throw_errno("chmod " + slave_path_);
    }

    // Raw from the start, so that nothing the device sends before the PC has
    // set the port up is echoed back or held for a line end.
    termios settings{};
    if (::tcgetattr(slave_.get(), &settings) != 0) throw_errno("tcgetattr " + slave_path_);
    ::cfmakeraw(&settings);
    ::cfsetispeed(&settings, speed);
    ::cfsetospeed(&settings, speed);
    if (::tcsetattr(slave_.get(), TCSANOW, &settings) != 0) {
        throw_errno("tcsetattr " + slave_path_);
    }
}

}  // namespace x10emu

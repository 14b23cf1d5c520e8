/*
 * Uses a pipe as a wake-up flag: notify() adds one byte, which makes the read end readable, and
 * drain() reads until nothing is left, so several notifications before a drain merge into one
 * wake-up.
 */
#include "wake_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace x10emu {
namespace {

void make_nonblocking_cloexec(int fd) {
    // The current flags are read first so that setting the new ones keeps the others.
    const int fd_flags = ::fcntl(fd, F_GETFD);
    const int status_flags = ::fcntl(fd, F_GETFL);
    if (fd_flags < 0 || status_flags < 0 || ::fcntl(fd, F_SETFD, fd_flags | FD_CLOEXEC) < 0 ||
        ::fcntl(fd, F_SETFL, status_flags | O_NONBLOCK) < 0) {
        throw std::system_error(errno, std::generic_category(), "fcntl on wake pipe");
    }
}

}  // namespace

WakePipe::WakePipe() {
    int ends[2];
    if (::pipe(ends) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
    read_ = FileDescriptor(ends[0]);
    write_ = FileDescriptor(ends[1]);
    make_nonblocking_cloexec(read_.get());
    make_nonblocking_cloexec(write_.get());
}

void WakePipe::notify() const {
    const char byte = 1;
    // A full pipe already guarantees a wake-up, so a failed write loses nothing.
    [[maybe_unused]] const auto ignored = ::write(write_.get(), &byte, 1);
}

void WakePipe::drain() const {
    char buffer[64];
    // Ends only because the read end is non-blocking: on an empty pipe read() returns -1 instead
    // of waiting.
    while (::read(read_.get(), buffer, sizeof buffer) > 0) {
    }
}

}  // namespace x10emu

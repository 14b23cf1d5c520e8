// Sole owner of a POSIX file descriptor; closes it when destroyed.
#pragma once

#include <unistd.h>

#include <utility>

namespace x10emu {

class FileDescriptor {
  public:
    FileDescriptor() = default;
    // Takes ownership of `fd` (-1 for none).
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    // The descriptor, or -1 when none is owned.
    int get() const { return fd_; }

    // Closes the owned descriptor, if any.
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

}  // namespace x10emu

#include "fuzz_line_env.h"

#include <algorithm>
#include <cerrno>

namespace fuzzing {

namespace {

// A byte takes about 2 ms on the wire at 4800 bit/s (ten bits a byte).
constexpr std::uint64_t kByteMs = 2;
// What a read waits before it reports that nothing came.
constexpr std::uint64_t kReadTimeoutMs = 1000;
constexpr int kMostCounted = 15;

}  // namespace

FuzzLineEnv::FuzzLineEnv(const std::uint8_t* data, std::size_t size, QueueCount queue,
                         unsigned lose_at_read)
    : data_(data), size_(size), queue_(queue), lose_at_read_(lose_at_read) {}

OsCode FuzzLineEnv::open_port(const std::string&, PortHandle& handle) {
    handle = 3;
    return 0;
}

OsCode FuzzLineEnv::read_byte(PortHandle, std::uint8_t& byte, std::uint32_t& count) {
    ++reads_;
    count = 0;
    if (lose_at_read_ != 0 && reads_ == lose_at_read_) return EIO;
    if (next_ < size_) {
        byte = data_[next_++];
        count = 1;
        now_ += kByteMs;
        return 0;
    }
    ++silent_reads_;
    now_ += kReadTimeoutMs;
    return 0;
}

OsCode FuzzLineEnv::write_byte(PortHandle, std::uint8_t) {
    ++writes_;
    now_ += kByteMs;
    return 0;
}

OsCode FuzzLineEnv::receive_queue(PortHandle, int& waiting) {
    if (queue_ == QueueCount::all_left) {
        waiting = static_cast<int>(std::min<std::size_t>(size_ - next_, 1 << 20));
        return 0;
    }
    waiting = 0;
    if (next_ >= size_) return 0;
    const int counted = data_[next_++] & kMostCounted;
    waiting =
        static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(counted), size_ - next_));
    return 0;
}

}  // namespace fuzzing

/*
 * Answers the daemon's serial calls from a byte buffer and adds the time each would take to a
 * virtual clock, so nothing really waits. Reads and input-driven queue queries share one cursor,
 * so both use up the same bytes. Silent reads, writes, sleeps and queue queries go through
 * check_bounds, which aborts when the call last named by begin_call has gone too far.
 */
#include "fuzz_line_env.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace fuzzing {

namespace {

// A byte takes about 2 ms on the wire at 4800 bit/s (ten bits a byte).
constexpr std::uint64_t kByteMs = 2;
// What a read waits before it reports that nothing came.
constexpr std::uint64_t kReadTimeoutMs = 1000;
// Used as a bit mask, so it must stay one less than a power of two: byte 0xA7 gives 7.
constexpr int kMostCounted = 15;

}  // namespace

FuzzLineEnv::FuzzLineEnv(const std::uint8_t* data, std::size_t size, QueueCount queue,
                         unsigned lose_at_read)
    : data_(data), size_(size), queue_(queue), lose_at_read_(lose_at_read) {}

// The silent-read and clock totals run on for the object's whole life, so a call's share is the
// difference from the values noted here.
void FuzzLineEnv::begin_call(const char* name) {
    call_ = name;
    call_silent_start_ = silent_reads_;
    call_start_ = now_;
    writes_since_read_ = 0;
    queries_since_read_ = 0;
}

void FuzzLineEnv::check_bounds() const {
    if (call_silent_reads() <= bounds_.silent_reads && call_ms() <= bounds_.virtual_ms &&
        writes_since_read_ <= bounds_.writes_between_reads &&
        queries_since_read_ <= bounds_.queue_queries_between_reads)
        return;
    std::fprintf(stderr,
                 "%s holds the line: %llu silent reads, %llu virtual ms, %llu writes and %llu "
                 "queue queries since the last read\n",
                 call_, static_cast<unsigned long long>(call_silent_reads()),
                 static_cast<unsigned long long>(call_ms()),
                 static_cast<unsigned long long>(writes_since_read_),
                 static_cast<unsigned long long>(queries_since_read_));
    std::abort();
}

OsCode FuzzLineEnv::open_port(const std::string&, PortHandle& handle) {
    handle = 3;
    return 0;
}

OsCode FuzzLineEnv::read_byte(PortHandle, std::uint8_t& byte, std::uint32_t& count) {
    ++reads_;
    writes_since_read_ = 0;
    queries_since_read_ = 0;
    count = 0;
    // Equality makes just this one read fail; it takes no byte and no time, and later reads go on
    // where the input stood.
    if (lose_at_read_ != 0 && reads_ == lose_at_read_) return EIO;
    if (next_ < size_) {
        byte = data_[next_++];
        count = 1;
        now_ += kByteMs;
        return 0;
    }
    // A time-out is success with a count of 0, not an error code.
    ++silent_reads_;
    now_ += kReadTimeoutMs;
    check_bounds();
    return 0;
}

OsCode FuzzLineEnv::write_byte(PortHandle, std::uint8_t) {
    ++writes_since_read_;
    now_ += kByteMs;
    check_bounds();
    return 0;
}

void FuzzLineEnv::sleep(std::uint32_t milliseconds) {
    now_ += milliseconds;
    check_bounds();
}

OsCode FuzzLineEnv::receive_queue(PortHandle, int& waiting) {
    ++queries_since_read_;
    check_bounds();
    if (queue_ == QueueCount::all_left) {
        // The cap keeps the cast to int in range.
        waiting = static_cast<int>(std::min<std::size_t>(size_ - next_, 1 << 20));
        return 0;
    }
    waiting = 0;
    if (next_ >= size_) return 0;
    // The count byte is itself used up before the rest is measured: with 3 bytes left and a count
    // of 15, waiting becomes 2.
    const int counted = data_[next_++] & kMostCounted;
    waiting =
        static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(counted), size_ - next_));
    return 0;
}

}  // namespace fuzzing

// Heap buffers that carry their size in front and a guard tag behind, so that
// a write past the end is noticed when the buffer is released.
#pragma once

#include <cstddef>
#include <cstdint>

// A buffer of `m` zero bytes (m >= 0), to be released with freemem. The block
// holds the size word `m`, the payload and the four characters "Kvo.". Throws
// std::bad_alloc when the heap cannot supply it.
char* getmem(std::int32_t m);

// Releases a buffer from getmem. When the guard tag behind the payload has
// been overwritten it first writes "[Memory Overrun Error.]" and CR LF to
// standard output (not to the log); the block is released either way.
void memfree(char* m);

// The same as memfree.
void freemem(char* m);

// One guarded buffer, released (and its guard tag tested) when it goes.
class GuardedBuffer {
  public:
    // `size` must fit the size word (at most INT32_MAX).
    explicit GuardedBuffer(std::size_t size)
        : data_(getmem(static_cast<std::int32_t>(size))), size_(size) {}
    ~GuardedBuffer() { freemem(data_); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    char* data() const { return data_; }
    std::size_t size() const { return size_; }

  private:
    char* data_;
    std::size_t size_;
};

/*
 * Lays each block out as size word, payload and tag, and hands out a pointer to the payload;
 * release steps back to the size word to find and test the tag.
 */
#include "config/guarded_buffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr char kGuardTag[4] = {'K', 'v', 'o', '.'};
constexpr std::size_t kSizeWord = sizeof(std::int32_t);
constexpr char kOverrunMessage[] = "[Memory Overrun Error.]\r\n";

}  // namespace

char* getmem(std::int32_t m) {
    if (m < 0) throw std::bad_alloc();
    const std::size_t payload = static_cast<std::size_t>(m);
    char* block = static_cast<char*>(std::malloc(kSizeWord + payload + sizeof kGuardTag));
    if (block == nullptr) throw std::bad_alloc();
    std::memcpy(block, &m, kSizeWord);
    std::memset(block + kSizeWord, 0, payload);
    std::memcpy(block + kSizeWord + payload, kGuardTag, sizeof kGuardTag);
    // The result lies four bytes into the block, so free cannot take it directly.
    return block + kSizeWord;
}

void memfree(char* m) {
    // `m` must not be null: the size word is read from just before it.
    char* block = m - kSizeWord;
    std::int32_t size = 0;
    std::memcpy(&size, block, kSizeWord);
    if (std::memcmp(m + size, kGuardTag, sizeof kGuardTag) != 0) {
        // Console only, past the log: memory is known to be damaged here.
        std::fwrite(kOverrunMessage, 1, sizeof kOverrunMessage - 1, stdout);
        std::fflush(stdout);
    }
    std::free(block);
}

void freemem(char* m) { memfree(m); }

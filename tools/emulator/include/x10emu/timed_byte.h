// One byte on a serial line and when the emulator read or wrote it.
#pragma once

#include <chrono>
#include <cstdint>

namespace x10emu {

struct TimedByte {
    std::uint8_t byte;
    std::chrono::steady_clock::time_point at;
};

}  // namespace x10emu

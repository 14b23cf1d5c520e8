// One block of an EEPROM download as the interface writes it: 16 bytes and
// the EEPROM address of the first.
#pragma once

#include <array>
#include <cstdint>

namespace x10emu {

struct EepromBlock {
    // Sent high byte first; a block never crosses a 256-byte page.
    std::uint16_t address = 0;
    std::array<std::uint8_t, 16> data{};

    bool operator==(const EepromBlock&) const = default;
};

}  // namespace x10emu

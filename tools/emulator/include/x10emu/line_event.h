// Traffic another transmitter puts on the power line, as the interface hears
// it: addresses in one house, then a function with whatever follows it.
#pragma once

#include <cstdint>
#include <vector>

#include "x10emu/x10_code.h"

namespace x10emu {

// The most dims the interface counts for a received Dim or Bright: the
// full range.
inline constexpr int kMaxDimAmount = 210;
// The amount a Dim or Bright carries unless told otherwise: 22 of 210
// steps, about a tenth.
inline constexpr int kDefaultDimAmount = 22;
// The extended code's command that sets a preset level: its data byte holds
// the level (0 to 63) in the low six bits and a ramp rate in the high two.
inline constexpr std::uint8_t kExtendedPresetDim = 0x31;
inline constexpr int kMaxPresetLevel = 63;

struct LineEvent {
    char house = 'A';
    // Units whose addresses go out before the function, in this order. An
    // Extended Code carries its unit itself: it is for the last of these, and
    // only the ones before it go out as addresses (so that a test can place
    // the code anywhere in an upload).
    std::vector<int> units{};
    Function function = Function::on;
    // Dim and Bright: the dims the interface counted, 0 to kMaxDimAmount.
    int dim_amount = kDefaultDimAmount;
    // Extended Code: its data and command bytes.
    std::uint8_t extended_data = 0;
    std::uint8_t extended_command = 0;

    bool operator==(const LineEvent&) const = default;
};

}  // namespace x10emu

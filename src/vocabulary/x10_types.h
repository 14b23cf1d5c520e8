// What travels on the power line, in the daemon's own terms: the sixteen
// X-10 functions, a command to send, and what went out or came in.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The function numbers of the low four bits of a function byte.
enum class X10Function : std::uint8_t {
    all_units_off = 0,
    all_lights_on = 1,
    on = 2,
    off = 3,
    dim = 4,
    bright = 5,
    all_lights_off = 6,
    extended_code = 7,
    hail_request = 8,
    hail_acknowledge = 9,
    preset_dim_1 = 10,
    preset_dim_2 = 11,
    extended_data = 12,
    status_on = 13,
    status_off = 14,
    status_request = 15,
};

// The most dim steps one Dim or Bright header carries; 22 span the range.
constexpr int kMaxDimSteps = 22;
// The dim steps of a Dim or Bright that names no amount: a client's "dim"
// alone, a remote's button.
constexpr int kDefaultDimSteps = 1;
// The amount byte of a received Dim or Bright: 210 spans the range.
constexpr int kMaxReceivedDim = 210;
// The extended code's command byte that sets a preset level (its data byte:
// level 0 to 63 in the low six bits, ramp rate in the high two).
constexpr std::uint8_t kExtendedPresetDim = 0x31;

// A house letter's number, 'A' (or 'a') 1 to 'P' 16; 0 for anything else.
constexpr int house_number_of(char letter) {
    if (letter >= 'a' && letter <= 'p') return letter - 'a' + 1;
    if (letter >= 'A' && letter <= 'P') return letter - 'A' + 1;
    return 0;
}

// The letter of house `house` (1 to 16).
constexpr char house_letter(int house) { return static_cast<char>('A' + house - 1); }

// One transmission the daemon is asked for: an address, a function, or an
// address followed by its function (the common case), or an extended code,
// which carries its unit in one exchange of its own.
struct X10Command {
    int house = 0;  // 1 to 16
    int unit = 0;   // 1 to 16; 0 for a function to the whole house (no address)
    // Nothing: the address alone.
    std::optional<X10Function> function;
    // Dim and Bright: steps, 0 to kMaxDimSteps, carried in the header.
    int dim_steps = 0;
    // Extended code: its data and command bytes.
    std::uint8_t extended_data = 0;
    std::uint8_t extended_command = 0;

    bool is_extended() const { return function == X10Function::extended_code; }
};

// One code that went out on the power line (sent: the interface confirmed
// it) or that the interface uploaded (received), or one that the radio
// receiver heard.
struct LineEvent {
    enum class Kind : std::uint8_t { address, function };

    bool sent = false;
    // Heard by the radio receiver: a remote's code, which no module on the
    // power line heard; a function with its unit (0 for the house's).
    bool radio = false;
    Kind kind = Kind::address;
    int house = 0;  // 1 to 16
    int unit = 0;   // address: 1 to 16; extended code: its unit; else 0
    X10Function function = X10Function::all_units_off;
    // Dim and Bright: the amount, in steps when sent (0 to 22) and in the
    // interface's count when received (0 to 210); -1 when it never came.
    int amount = -1;
    // Extended code: data and command bytes; known is false when they never
    // came.
    bool extended_known = false;
    std::uint8_t extended_data = 0;
    std::uint8_t extended_command = 0;
};

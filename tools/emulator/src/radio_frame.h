// The bytes a radio receiver puts on its serial line for what it hears
// (no I/O): standard codes with the remote's bank, security frames, and the
// same with a broken check.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "x10emu/radio_receiver.h"

namespace x10emu {

class RadioFrames {
  public:
    explicit RadioFrames(RadioModel model) : model_(model) {}

    // One copy of `press` in the model's frame. An On or Off (or a Dim or
    // Bright given a unit) makes its unit's bank the house's for the Dim and
    // Bright that follow. Throws std::invalid_argument as
    // RadioReceiver::press() does.
    std::vector<std::uint8_t> standard(const RadioPress& press);

    // One copy of a security frame; empty for a model that hears none.
    std::vector<std::uint8_t> security(std::uint8_t id, std::uint8_t code) const;

    // `frame` with one bit of its last byte turned over: a wrong complement
    // in a 4-byte frame, a wrong trailer in a 5-byte one.
    static std::vector<std::uint8_t> with_failed_check(std::vector<std::uint8_t> frame);

  private:
    // The frame of code bytes b0 and b2 as the model sends it.
    std::vector<std::uint8_t> framed(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) const;

    RadioModel model_;
    // Per house (A = 0): whether the remote's last unit was one of 9..16.
    std::array<bool, 16> upper_bank_{};
};

}  // namespace x10emu

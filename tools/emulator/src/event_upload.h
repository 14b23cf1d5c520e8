// Turns a power-line event into the uploads the interface would hand the PC.
#pragma once

#include <cstdint>
#include <vector>

#include "x10emu/x10_code.h"

namespace x10emu {

// The amount byte that follows a Dim or Bright function in an upload
// (22 of 210 steps, about a tenth).
inline constexpr std::uint8_t kDimAmount = 22;

// Builds the uploads (length, mask, data bytes) for the addresses of `units`
// in `house` followed by `function`; Dim and Bright carry their amount byte.
// The interface buffers at most 8 data bytes, so a longer event is split over
// several uploads in order. Throws std::invalid_argument for a house outside
// A..P or a unit outside 1..16.
std::vector<std::vector<std::uint8_t>> event_uploads(char house, const std::vector<int>& units,
                                                     Function function);

}  // namespace x10emu

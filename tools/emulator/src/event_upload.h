// Turns a power-line event into the uploads the interface would hand the PC.
#pragma once

#include <cstdint>
#include <vector>

#include "x10emu/line_event.h"

namespace x10emu {

// The units of `event` whose addresses go out before its function: all of
// them, except that an Extended Code keeps the last one for itself.
std::vector<int> addressed_units(const LineEvent& event);

// Throws std::invalid_argument, naming the fault, for a house outside A..P,
// a unit outside 1..16, a Dim or Bright amount outside 0..210, or an
// Extended Code without a unit.
void check_event(const LineEvent& event);

// Builds the uploads (length, mask, data bytes) for `event`: its addresses,
// then its function; a Dim or Bright is followed by its amount, an Extended
// Code by its unit, data and command bytes, all with their mask bits clear.
// The interface buffers at most 8 data bytes, so a longer event is split over
// several uploads in order, and the bytes that follow a function may start
// the next upload. Throws as check_event().
std::vector<std::vector<std::uint8_t>> event_uploads(const LineEvent& event);

}  // namespace x10emu

// Exchanges written as tables: what the PC sends, what the device must send
// back, what the device must NOT send, and actions on the emulator between.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pc_port.h"
#include "x10emu/interface.h"

namespace x10emu::testing {

using Bytes = std::vector<std::uint8_t>;

struct Step {
    enum class Kind { pc, device, quiet, act };
    Kind kind;
    Bytes bytes;
    std::function<void(Interface&)> action;
};

// The PC writes `bytes`.
Step pc(Bytes bytes);
// The device sends exactly `bytes` next.
Step device(Bytes bytes);
// The device has answered nothing to what the PC sent so far.
Step quiet();
// Something happens to the emulator (traffic, a fault, a wait).
Step act(std::function<void(Interface&)> action);

// Plays `steps` on `port` and checks each; stops at the first failure.
// Returns the transcript, one "PC> 04 9E" or "IF> A2" line per step.
std::string play(Interface& emulator, PcPort& port, const std::vector<Step>& steps);

}  // namespace x10emu::testing

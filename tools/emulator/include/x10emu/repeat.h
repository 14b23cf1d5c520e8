// How often the interface announces something the PC has not yet answered.
#pragma once

namespace x10emu {

enum class Repeat {
    until_answered,  // again every interval until the PC answers
    once,            // a single time; the device then waits silently
};

}  // namespace x10emu

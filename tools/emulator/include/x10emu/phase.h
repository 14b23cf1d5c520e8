// The two halves of a command the PC sends: the address, then the function.
#pragma once

namespace x10emu {

enum class Phase {
    address,   // header 0x04 (bit 1 clear) and an address byte
    function,  // header 0x06 (bit 1 set) and a function byte
};

}  // namespace x10emu

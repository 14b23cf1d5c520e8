// The emulator program's command-line options.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "x10emu/radio_receiver.h"

namespace x10emu::console {

struct Options {
    std::chrono::milliseconds ready_delay{400};
    std::chrono::milliseconds interval{1000};
    // A symbolic link kept pointing at the current port; empty for none.
    std::string link_path;
    // Bytes for the PC at the line's rate, or as fast as they come.
    bool paced = true;
    // A radio receiver beside the interface, on a port of its own; none when
    // not given.
    std::optional<RadioModel> radio;
    // Its stable link; empty for none.
    std::string radio_link_path;
    bool radio_answers_probe = true;
    // The user and group that are given the ports (names or numbers); empty
    // for none.
    std::string port_owner;
    std::string port_group;
    bool help = false;
    bool version = false;
};

// Parses argv (--ready-delay MS, --interval MS, --link PATH, --no-pacing,
// --owner USER, --group GROUP, --rf w800|mr26, --rf-link PATH,
// --rf-no-answer, --help, --version; "--name=value" too).
// On failure returns nullopt and sets `error` to a message naming the option.
std::optional<Options> parse_options(int argc, const char* const argv[], std::string& error);

// The usage text of --help, the command list included.
std::string usage();

}  // namespace x10emu::console

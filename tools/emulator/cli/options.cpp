#include "options.h"

#include <charconv>
#include <string_view>

#include "console_command.h"

namespace x10emu::console {
namespace {

// Longer than a day is surely a typing error.
constexpr long kMaxMilliseconds = 86'400'000;

// Accepts whole numbers from 0 to the limit, both included. Trailing text such as "400ms",
// negative numbers and overflow all give nullopt.
std::optional<std::chrono::milliseconds> parse_milliseconds(std::string_view text) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < 0 ||
        value > kMaxMilliseconds) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(value);
}

}  // namespace

std::optional<Options> parse_options(int argc, const char* const argv[], std::string& error) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view word = argv[i];
        if (word == "--help" || word == "-h") {
            options.help = true;
            continue;
        }
        if (word == "--version") {
            options.version = true;
            continue;
        }
        if (word == "--no-pacing") {
            options.paced = false;
            continue;
        }
        if (word == "--rf-no-answer") {
            options.radio_answers_probe = false;
            continue;
        }
        std::string_view name = word;
        std::optional<std::string_view> value;
        if (const auto equals = word.find('='); equals != std::string_view::npos) {
            name = word.substr(0, equals);
            value = word.substr(equals + 1);
        }
        std::chrono::milliseconds* target = nullptr;
        if (name == "--ready-delay") target = &options.ready_delay;
        if (name == "--interval") target = &options.interval;
        std::string* path = nullptr;
        if (name == "--link") path = &options.link_path;
        if (name == "--rf-link") path = &options.radio_link_path;
        if (name == "--owner") path = &options.port_owner;
        if (name == "--group") path = &options.port_group;
        const bool is_model = name == "--rf";
        if (target == nullptr && path == nullptr && !is_model) {
            error = "unknown option '" + std::string(word) + "'";
            return std::nullopt;
        }
        const bool names = name == "--owner" || name == "--group";
        const char* needs = names             ? (name == "--owner" ? " needs a user" : " needs a group")
                            : path != nullptr ? " needs a path"
                            : is_model      ? " needs a receiver: w800 or mr26"
                                            : " needs a number of milliseconds";
        if (!value) {
            if (i + 1 == argc) {
                error = std::string(name) + needs;
                return std::nullopt;
            }
            value = argv[++i];
        }
        if (path != nullptr) {
            if (value->empty()) {
                error = std::string(name) + needs;
                return std::nullopt;
            }
            *path = std::string(*value);
            continue;
        }
        if (is_model) {
            if (*value == "w800") {
                options.radio = RadioModel::w800;
            } else if (*value == "mr26") {
                options.radio = RadioModel::mr26;
            } else {
                error = "--rf: no such receiver '" + std::string(*value) + "' (w800 or mr26)";
                return std::nullopt;
            }
            continue;
        }
        const auto milliseconds = parse_milliseconds(*value);
        if (!milliseconds) {
            error =
                std::string(name) + ": not a number of milliseconds: '" + std::string(*value) + "'";
            return std::nullopt;
        }
        *target = *milliseconds;
    }
    if (!options.radio && (!options.radio_link_path.empty() || !options.radio_answers_probe)) {
        error = std::string(options.radio_link_path.empty() ? "--rf-no-answer" : "--rf-link") +
                " is for the radio receiver: give --rf w800|mr26 too";
        return std::nullopt;
    }
    return options;
}

std::string usage() {
    return "usage: x10-emulator [--ready-delay MS] [--interval MS] [--link PATH]\n"
           "                    [--no-pacing] [--owner USER] [--group GROUP]\n"
           "                    [--rf w800|mr26 [--rf-link PATH] [--rf-no-answer]]\n"
           "       x10-emulator --help | --version\n"
           "\n"
           "Emulates an X-10 power-line computer interface on a pseudo-terminal.\n"
           "Prints the port path alone on the first line (with --rf, the radio\n"
           "receiver's alone on the second), then one line per unit switched\n"
           "(\"F3 on\"). Reads control commands from standard input, one a line, and\n"
           "stops at end of input, 'quit', SIGINT or SIGTERM.\n"
           "\n"
           "  --ready-delay MS  power-line time before each ready byte (default 400)\n"
           "  --interval MS     gap between repeated polls and power-fail requests\n"
           "                    (default 1000)\n"
           "  --link PATH       keep a symbolic link PATH pointing at the current port\n"
           "                    (removed while unplugged and at the end)\n"
           "  --no-pacing       send as fast as possible, not at the line's rate\n"
           "  --owner USER      give the ports to USER (started by root), mode 0600\n"
           "  --group GROUP     let GROUP read and write the ports (mode 0660), e.g. the\n"
           "                    group of the ombrelay service: --group ombrelay\n"
           "  --rf MODEL        also play an X-10 radio receiver on a second port, whose\n"
           "                    path is printed alone on the second line: w800 (4-byte\n"
           "                    frames at 4800 bit/s) or mr26 (5-byte frames at 9600)\n"
           "  --rf-link PATH    keep a symbolic link PATH pointing at the receiver's port\n"
           "  --rf-no-answer    the w800 leaves the probe F0 29 unanswered, as some do\n"
           "  --help            print this text\n"
           "  --version         print the version\n"
           "\n"
           "Commands:\n" +
           std::string(command_help());
}

}  // namespace x10emu::console

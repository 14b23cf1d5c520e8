/*
 * Reads the program's command line into an Options that starts out with the defaults, and builds
 * the --help text. Flags are handled first; the other options share one path that finds the value,
 * either after an equals sign or in the next word, and then stores it as a path or as checked
 * milliseconds. The first error ends parsing with nullopt and a message.
 */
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

// When an option is repeated, the last value wins. --help does not end the loop, so a bad option
// after it is still an error.
std::optional<Options> parse_options(int argc, const char* const argv[], std::string& error) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view word = argv[i];
        if (word == "--help" || word == "-h") {
            options.help = true;
            continue;
        }
        if (word == "--no-pacing") {
            options.paced = false;
            continue;
        }
        std::string_view name = word;
        std::optional<std::string_view> value;
        // Splits at the first equals sign only, so "--link=a=b" gives the path "a=b". Flags were
        // compared as whole words above, which makes "--help=1" an unknown option.
        if (const auto equals = word.find('='); equals != std::string_view::npos) {
            name = word.substr(0, equals);
            value = word.substr(equals + 1);
        }
        // Points at the field to fill, so both delays share the parsing below; it stays null for
        // --link.
        std::chrono::milliseconds* target = nullptr;
        if (name == "--ready-delay") target = &options.ready_delay;
        if (name == "--interval") target = &options.interval;
        const bool is_link = name == "--link";
        if (target == nullptr && !is_link) {
            error = "unknown option '" + std::string(word) + "'";
            return std::nullopt;
        }
        if (!value) {
            if (i + 1 == argc) {
                error = std::string(name) +
                        (is_link ? " needs a path" : " needs a number of milliseconds");
                return std::nullopt;
            }
            // Takes the next word whatever it looks like and skips it in the loop: "--interval
            // --help" fails as a bad number.
            value = argv[++i];
        }
        if (is_link) {
            // Refused because an empty link_path means that no link is wanted.
            if (value->empty()) {
                error = "--link needs a path";
                return std::nullopt;
            }
            options.link_path = std::string(*value);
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
    return options;
}

// Ends with the same command list that the help command prints, so the two cannot differ.
std::string usage() {
    return "usage: x10-emulator [--ready-delay MS] [--interval MS] [--link PATH]\n"
           "                    [--no-pacing]\n"
           "\n"
           "Emulates an X-10 power-line computer interface on a pseudo-terminal.\n"
           "Prints the port path alone on the first line, then one line per unit\n"
           "switched (\"F3 on\"). Reads control commands from standard input, one a\n"
           "line, and stops at end of input, 'quit', SIGINT or SIGTERM.\n"
           "\n"
           "  --ready-delay MS  power-line time before each ready byte (default 400)\n"
           "  --interval MS     gap between repeated polls and power-fail requests\n"
           "                    (default 1000)\n"
           "  --link PATH       keep a symbolic link PATH pointing at the current port\n"
           "                    (removed while unplugged and at the end)\n"
           "  --no-pacing       send as fast as possible, not at 4800 bit/s\n"
           "  --help            print this text\n"
           "\n"
           "Commands:\n" +
           std::string(command_help());
}

}  // namespace x10emu::console

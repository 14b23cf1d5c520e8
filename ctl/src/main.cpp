// ombrelay-ctl: the command line of the ombrelay daemon, in the verbs CM11
// users already type ("on A7", "dim B3,5 10", "onstate A7", "monitor"),
// carried out through the daemon's client socket.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ombrelay_version.h"
#include "plan.h"
#include "platform/os.h"
#include "run.h"
#include "settings.h"

namespace {

constexpr std::string_view kProgram = "ombrelay-ctl";

// Ends with the "Commands:" heading, so callers must append help_text's list to it.
std::string usage(std::string_view program) {
    return "Usage: " + std::string(program) +
           " [-s SOCKET] [-c CONFIG] COMMAND [ADDRESS] [ARGUMENTS]\n"
           "Sends X-10 commands through the ombrelay daemon and reads what it knows of the "
           "units.\n"
           "SOCKET: the daemon's client socket (default: OMBRELAY_SOCKET, else SOCKET of\n"
           "CONFIG, default " +
           std::string(kDefaultConfigFile) +
           ").\n"
           "ADDRESS: a house A-P and units 1-16: A7, B3,5, G2,4,6-9; the house alone, B;\n"
           "'_' for the house HOUSECODE of CONFIG.\n"
           "Exit status: 0 done, 1 not done (the daemon or the interface failed, or the\n"
           "command is not available), 2 bad input.\n\nCommands:\n";
}

// The last part of the name the program was started by.
std::string program_name(const char* argv0) {
    std::string_view name = argv0 != nullptr && *argv0 != '\0' ? argv0 : kProgram;
    if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    // A name that ends in a slash is empty by now and falls back to the built-in one.
    return std::string(name.empty() ? kProgram : name);
}

}  // namespace

int main(int argc, char** argv) {
    platform_start();
    RunContext context;
    context.program = program_name(argc > 0 ? argv[0] : nullptr);
    context.version_line = std::string(kProgram) + " " + OMBRELAY_VERSION;

    // Stays unset unless the option is given, so load_settings can tell a missing option from an
    // empty path.
    std::optional<std::string> socket_option;
    std::string config_file = kDefaultConfigFile;
    int first = 1;
    // Options are read only up to the first word that is not one; whatever follows belongs to the
    // command. With "-s PATH on A7" the value moves `first` from 1 to 2, the loop moves it to 3,
    // and "on" stops it there.
    for (; first < argc; ++first) {
        const std::string_view arg = argv[first];
        const bool socket = arg == "-s" || arg == "--socket";
        const bool config = arg == "-c" || arg == "--config";
        if (socket || config) {
            // Tested before stepping on, because argv[argc] is a null pointer and must not be made
            // into a string.
            if (first + 1 == argc) {
                complain(context, std::string(arg) + " needs a path after it");
                return kExitBadInput;
            }
            const char* value = argv[++first];
            if (socket) {
                socket_option = value;
            } else {
                config_file = value;
            }
        } else if (arg.rfind("--socket=", 0) == 0) {
            // 9 is the length of "--socket=", and of "--config=" below. Nothing after the equals
            // sign gives an empty path, not an error.
            socket_option = std::string(arg.substr(9));
        } else if (arg.rfind("--config=", 0) == 0) {
            config_file = std::string(arg.substr(9));
        } else if (arg == "-h" || arg == "--help") {
            // Help and version act as soon as they are met: later arguments are not looked at and
            // no settings are loaded.
            std::fputs((usage(context.program) + help_text(context.program, "")).c_str(), stdout);
            return kExitDone;
        } else if (arg == "--version") {
            std::puts(context.version_line.c_str());
            return kExitDone;
        } else if (arg == "--") {
            // Steps past the "--" itself, so the next word is taken as the command even if it
            // starts with a dash.
            ++first;
            break;
        } else if (arg.size() > 1 && arg[0] == '-') {
            complain(context, "unknown option '" + std::string(arg) + "'");
            return kExitBadInput;
        } else {
            break;
        }
    }
    // Also reached when "--" is the last argument, since the step past it brings `first` to argc.
    if (first == argc) {
        complain(context, "no command given; '" + context.program + " help' lists them");
        return kExitBadInput;
    }
    // The words are views into argv, which lasts as long as the program runs.
    const std::vector<std::string_view> words(argv + first, argv + argc);

    // Loaded before planning because an address with "_" needs the configured house.
    const CtlSettings settings =
        load_settings(socket_option, std::getenv("OMBRELAY_SOCKET"), config_file);
    const auto planned = plan_command(words, settings.house);
    // A refusal brings its own exit status, and returning here leaves a Plan for the std::get
    // below.
    if (const auto* refused = std::get_if<Refusal>(&planned)) {
        complain(context, refused->what);
        return refused->status;
    }
    const Plan& plan = std::get<Plan>(planned);
    // Version and help are answered here, without going through run_plan; the other kinds fall out
    // of the switch to it.
    switch (plan.kind) {
        case Plan::Kind::version:
            std::puts(context.version_line.c_str());
            return kExitDone;
        case Plan::Kind::help:
            // The usage text comes only with general help; help on one topic prints that topic
            // alone.
            std::fputs(((plan.topic.empty() ? usage(context.program) : std::string()) +
                        help_text(context.program, plan.topic))
                           .c_str(),
                       stdout);
            return kExitDone;
        default:
            break;
    }
    // run_plan reads the socket from the context, so both fields must be filled before the call.
    context.socket = settings.socket;
    context.socket_why = settings.socket_why;
    return run_plan(plan, context);
}

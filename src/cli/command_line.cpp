#include "cli/command_line.h"

#include <cstdio>
#include <string_view>

#include "ombrelay_version.h"

// Help and version are read by people and scripts: plain '\n' line ends, so
// `$(ombrelay --version)` carries no carriage return. Log lines keep CR LF.

std::string usage_text() {
    return "Usage: ombrelay [CONFIG-FILE]\n"
           "Links a PC to an X-10 power-line interface (CM11) on a serial port.\n"
           "\n"
           "  CONFIG-FILE    the configuration file; default: ombrelay.cfg in the\n"
           "                 working folder. Missing settings are added to it with\n"
           "                 their defaults, and a missing file is created.\n"
           "  -h, --help     show this help and exit\n"
           "      --version  show the version and exit\n"
           "\n"
           "The log is ombrelay.log in the working folder; every line also goes to\n"
           "standard output. Command files (D<n>Y, D<n>N) are taken from the\n"
           "folder that SCANDIRECTORY names in the configuration file.\n"
           "See ombrelay(8) and ombrelay.cfg(5).\n";
}

CommandLine parse_command_line(int argc, const char* const* argv) {
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.size() < 2 || arg.front() != '-') continue;
        // The first option decides, as with the usual option parsers.
        line.run = false;
        if (arg == "-h" || arg == "--help") {
            line.output = usage_text();
        } else if (arg == "--version") {
            line.output = "ombrelay " OMBRELAY_VERSION "\n";
        } else {
            line.exit_status = 2;
            line.output = "ombrelay: unknown option '" + std::string(arg) + "'\n\n" + usage_text();
        }
        return line;
    }
    return line;
}

int finish_command_line(const CommandLine& line) {
    std::FILE* stream = line.exit_status == 0 ? stdout : stderr;
    std::fwrite(line.output.data(), 1, line.output.size(), stream);
    // A full disk or a closed pipe must not pass for success.
    if (std::fflush(stream) != 0 || std::ferror(stream)) {
        return line.exit_status == 0 ? 1 : line.exit_status;
    }
    return line.exit_status;
}

/*
 * Turns a set of units into configuration lines that run the bridge's publish mode, with the
 * program and config paths quoted once so that blanks in them survive the shell.
 */
#include "task_lines.h"

namespace ombrelay_mqtt {

std::string shell_word(std::string_view text) {
    // An empty text starts as not plain: it becomes '' and still counts as a word.
    bool plain = !text.empty();
    for (char c : text) {
        const bool literal = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') ||
                             std::string_view("/._-+,:@%=").find(c) != std::string_view::npos;
        if (!literal) plain = false;
    }
    if (plain) return std::string(text);
    std::string quoted = "'";
    // A quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
    // opens them again: it's becomes 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string task_lines(const std::string& program, const std::string& config,
                       const UnitSet& units) {
    const std::string command = shell_word(program) + " --config " + shell_word(config);
    std::string lines;
    for (int unit = 1; unit <= 16; ++unit) {
        if (!units.test(static_cast<std::size_t>(unit))) continue;
        const std::string n = std::to_string(unit);
        lines += "control" + n + "on = " + command + " publish " + n + " ON\n";
        lines += "control" + n + "off = " + command + " publish " + n + " OFF\n";
    }
    return lines;
}

}  // namespace ombrelay_mqtt

/*
 * Checks the shell commands of a documentation block against the project without running them.
 * shell_commands joins continued lines and splits them into commands with their words and the text
 * piped into them; ShellChecker strips prefixes such as sudo, picks a check by program name and
 * compares the words with the --help of the built programs, the packaging and container files or
 * the project's own request and topic code. Faults and things that could not be checked gather in
 * one verdict per block. Help texts and project files are read at first use and kept for the life
 * of the process.
 */
#include "docs/shell_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "clients/request.h"
#include "docs/block_kinds.h"
#include "support/test_support.h"

#if OMBRELAY_DOCS_WITH_MQTT
#include "parse.h"
#include "topics.h"
#endif

namespace doc_test {

namespace fs = std::filesystem;

namespace {

// Our programs and where the build put them ("" when not built here).
const std::map<std::string, std::string>& our_programs() {
    // The checks look up "x10-emulator" and "ombrelay-mqtt" by name with at(), which throws if
    // either entry is taken out.
    static const std::map<std::string, std::string> programs = {
        {"ombrelay", OMBRELAY_BINARY},
        {"x10-emulator", X10_EMULATOR_BINARY},
        {"ombrelay-mqtt", OMBRELAY_MQTT_BINARY},
        {"ombrelay-ctl", OMBRELAY_CTL_BINARY},
    };
    return programs;
}

// System programs that the docs may use, checked by what they name.
const std::set<std::string> kNamingPrograms = {
    "systemctl", "journalctl", "apt",    "apt-get",       "adduser",
    "usermod",   "touch",      "nano",   "sensible-editor", "podman", "docker",
    "cmake",     "ctest",      "nc",     "mosquitto_pub", "mosquitto_sub"};

// System programs whose use the docs need not show more of.
const std::set<std::string> kPlainPrograms = {"echo",    "printf",
                                              "sed",     "head",
                                              "tail",    "mkfifo",
                                              "sleep",   "wc",
                                              "cat",     "install",
                                              "chown",   "chmod",
                                              "stat",    "logger",
                                              "curl",    "kill",
                                              "grep",    "mkdir",
                                              "cd",      "ls",
                                              "tee",     "export",
                                              "source",  "mv",
                                              "cp",      "rm",
                                              "ln",      "id",
                                              "true",    "false",
                                              "read",    "wait",
                                              "man",     "dpkg-buildpackage",
                                              "lintian", "systemd-analyze",
                                              "git",     "less",
                                              "ps",      "[",
                                              "test",    "make"};

// Words that stand before the real command. check() strips them, so "sudo systemctl start x" is
// judged as a systemctl command.
const std::set<std::string> kPrefixes = {"until", "while", "if",   "then", "do",  "else",
                                         "elif",  "!",     "time", "sudo", "exec"};

// Drops the folders, so that "/usr/bin/nc" is looked up as "nc"; a word without a slash comes back
// whole.
std::string base_name(const std::string& program) {
    const std::size_t slash = program.rfind('/');
    return slash == std::string::npos ? program : program.substr(slash + 1);
}

// Runs the program once per path and keeps its answer. Standard error is joined in, in case the
// usage is printed there, and input comes from /dev/null so that a program which reads it cannot
// hang the test. The quotes keep a path with blanks in one piece.
std::string help_of(const std::string& binary) {
    static std::map<std::string, std::string> cache;
    if (const auto it = cache.find(binary); it != cache.end()) return it->second;
    return cache[binary] = output_of("'" + binary + "' --help 2>&1 </dev/null");
}

// Looks for the option as a whole word. The characters allowed on either side make "--port" match
// in "[--port N]" and "--port=N" but not inside "--portable" or "--rf--port". Characters other
// than letters and digits are escaped so that the option is taken literally.
bool names_option(const std::string& text, const std::string& option) {
    std::string escaped;
    for (const char c : option) {
        if (!std::isalnum(static_cast<unsigned char>(c))) escaped += '\\';
        escaped += c;
    }
    return std::regex_search(text, std::regex("(^|[\\s\\[|,(])" + escaped + "($|[\\s\\]|,=)])"));
}

// The value a configuration file gives `key`, read as the daemon reads a
// "key = value" line.
std::string setting_of(const std::string& text, const std::string& key) {
    // The first line that sets the key wins. The split is at the first "=", so a value may hold
    // more of them; a key that is not set gives an empty string.
    for (const std::string& line : split_lines(text)) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos && trimmed(line.substr(0, equals)) == key &&
            !starts_with(trimmed(line), "#"))
            return trimmed(line.substr(equals + 1));
    }
    return "";
}

// What the project's own files say, gathered once by project() for the checks to compare the docs
// with.
struct Project {
    std::string example_config;
    std::set<std::string> units;
    std::set<std::string> packages;
    std::set<std::string> groups;
    std::string packaging;  // every file of debian/, for the paths it sets up
    std::string container_start;
    std::string container_script;
};

const Project& project() {
    // Built at the first call and then shared, so a later change to the root folder or its files
    // goes unseen. A missing debian or mqtt folder makes directory_iterator throw, and the next
    // call then tries again.
    static const Project made = [] {
        const fs::path root = doc_context().root;
        Project p;
        p.example_config = testing_support::read_file(root / "examples/ombrelay.cfg");
        // Units are kept without their extension: "x.service" is stored as "x", the form that
        // check_units looks up.
        for (const fs::path& folder : {root / "debian", root / "mqtt"})
            for (const auto& entry : fs::directory_iterator(folder))
                if (entry.path().extension() == ".service")
                    p.units.insert(entry.path().stem().string());
        // The line break between files keeps the last line of one from running into a "Package: "
        // line that opens the next.
        for (const auto& entry : fs::directory_iterator(root / "debian"))
            if (entry.is_regular_file())
                p.packaging += testing_support::read_file(entry.path()) + "\n";
        for (const std::string& line : split_lines(p.packaging)) {
            if (starts_with(line, "Package: ")) p.packages.insert(trimmed(line.substr(9)));
        }
        // The group stands in different fields: "m relay dialout" puts the user relay into
        // dialout, so the third field counts, while "g" and "u" lines give it in the second, since
        // a user made this way gets a group of the same name.
        static const std::regex kSysuser(R"(([ugm])\s+(\S+)(?:\s+(\S+))?.*)");
        for (const std::string& line :
             split_lines(testing_support::read_file(root / "debian/ombrelay.sysusers"))) {
            std::smatch match;
            if (!std::regex_match(line, match, kSysuser)) continue;
            if (match[1] == "m")
                p.groups.insert(match[3].str());
            else
                p.groups.insert(match[2].str());
        }
        p.container_start = testing_support::read_file(root / "container/ombrelay-start");
        p.container_script = testing_support::read_file(root / "scripts/container") +
                             testing_support::read_file(root / "scripts/lib/container.sh");
        return p;
    }();
    return made;
}

// The text `printf` would write for its format (only \n and \t taken).
std::string printf_text(const std::string& format) {
    // Turns "a\nb" into two lines, which check_nc then judges one by one. An escape other than \n
    // and \t leaves the character after the backslash, and a "%" stays as it is.
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '\\' && i + 1 < format.size()) {
            out += format[i + 1] == 'n' ? '\n' : format[i + 1] == 't' ? '\t' : format[i + 1];
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

// Splits one logical line into commands.
void split_commands(const std::string& text, int line, std::vector<ShellCommand>& commands) {
    // One pass over the text gathers characters in `word` and closes it at blanks, operators and
    // redirections. `start` marks where the current command begins, for its text, and `piped`
    // carries what an echo or printf would send to the command after it.
    ShellCommand command;
    command.line = line;
    std::string word;
    // Tells an empty quoted word from no word at all: '' sets it although `word` stays empty, and
    // so still counts as an argument.
    bool in_word = false;
    bool skip_target = false;
    std::string piped;
    std::size_t start = 0;
    const auto end_word = [&] {
        if (!in_word) return;
        // The word after a redirection is its target, not an argument. A single digit from 3 to 9
        // marks a write to a descriptor the shell opened itself, as in "echo x >&3"; the 1 of
        // "2>&1" does not.
        if (skip_target) {
            if (std::regex_match(word, std::regex(R"([3-9])"))) command.to_descriptor = true;
            skip_target = false;
        } else {
            command.words.push_back(word);
        }
        word.clear();
        in_word = false;
    };
    // Closes the word first, or the last argument would be lost. The command then takes the text
    // left by its predecessor, and `piped` is emptied before it is filled again, so that text
    // reaches one command and no further. The caller moves `start` past the operator.
    const auto end_command = [&](std::size_t at, const std::string& op) {
        end_word();
        command.text = trimmed(text.substr(start, at - start));
        command.piped_text = piped;
        piped.clear();
        // For "echo 'a b' | nc -U s" the nc command gets "a b" as its piped text. "||" is another
        // operator and passes nothing on. Options of echo such as -n are not part of the text;
        // those of printf are not looked for.
        if (op == "|" && !command.words.empty() &&
            (command.words[0] == "echo" || command.words[0] == "printf")) {
            for (std::size_t i = 1; i < command.words.size(); ++i) {
                if (command.words[0] == "echo" && starts_with(command.words[i], "-")) continue;
                piped += (piped.empty() ? "" : " ") + command.words[i];
            }
            if (command.words[0] == "printf") piped = printf_text(piped);
        }
        // Nothing is stored when there are no words, as after a trailing ";" or for a line that
        // holds just a comment.
        if (!command.words.empty()) commands.push_back(command);
        command = ShellCommand{};
        command.line = line;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'' || c == '"') {
            // Quoted text joins the word without its quotes, and blanks and operators inside it do
            // not split: a"b c"d is the one word "ab cd". An unclosed quote runs to the end of the
            // text.
            const std::size_t close = text.find(c, i + 1);
            const std::size_t end = close == std::string::npos ? text.size() : close;
            word += text.substr(i + 1, end - i - 1);
            in_word = true;
            i = end;
        } else if (c == '$' && i + 1 < text.size() && text[i + 1] == '(') {
            // A "$(...)" is kept whole within its word by counting parentheses, so the blanks and
            // pipes inside do not split it and its content is not taken for separate commands.
            // Left unclosed, it runs to the end.
            int depth = 0;
            std::size_t j = i + 1;
            for (; j < text.size(); ++j) {
                if (text[j] == '(') ++depth;
                if (text[j] == ')' && --depth == 0) break;
            }
            word += text.substr(i, j - i + 1);
            in_word = true;
            i = j;
        } else if (c == '#' && !in_word) {
            // "#" opens a comment only where a word could start; in "a#b" it is an ordinary
            // character. The command's text ends before it.
            end_command(i, "");
            return;
        } else if (c == ' ' || c == '\t') {
            end_word();
        } else if (c == ';' || c == '&' || c == '|') {
            if (c == '&' && i > 0 && text[i - 1] == '>') continue;
            std::string op(1, c);
            if (i + 1 < text.size() && text[i + 1] == c) op += text[++i];
            // Goes back to the operator's first character. In "a && b" the first & is at 2 and i
            // has moved to 3, so `at` is 3 + 1 - 2 = 2 and the text is cut to "a".
            const std::size_t at = i + 1 - op.size();
            end_command(at, op);
            start = i + 1;
        } else if (c == '>' || c == '<') {
            // "2>&1": the descriptor number is part of the redirection.
            if (in_word && std::all_of(word.begin(), word.end(), ::isdigit)) {
                // Just a number that touches the sign is dropped. In "echo 5 > f" the blank has
                // already closed the 5, which stays an argument.
                word.clear();
                in_word = false;
            }
            end_word();
            while (i + 1 < text.size() && (text[i + 1] == '>' || text[i + 1] == '&')) ++i;
            // Set after the word before the sign has been closed, since end_word would otherwise
            // drop that word as the target. It holds until the next word ends, so "> f" and ">f"
            // come out alike.
            skip_target = true;
        } else {
            word += c;
            in_word = true;
        }
    }
    end_command(text.size(), "");
}

}  // namespace

std::vector<ShellCommand> shell_commands(const DocBlock& block) {
    std::vector<ShellCommand> commands;
    // One "$ " line makes the whole block a session, in which lines without the prompt are output
    // and are skipped. In a block with no prompt, each line is a command.
    const bool prompted = std::any_of(block.lines.begin(), block.lines.end(),
                                      [](const auto& l) { return starts_with(trimmed(l), "$ "); });
    std::string logical;
    int first = 0;
    for (std::size_t n = 0; n < block.lines.size(); ++n) {
        std::string line = block.lines[n];
        if (logical.empty()) {
            const std::string text = trimmed(line);
            if (prompted && !starts_with(text, "$ ")) continue;  // output
            line = prompted ? text.substr(2) : line;
            // Faults point at the line where a command begins, even if it runs on over several.
            first = block.line + static_cast<int>(n);
        }
        // The backslash becomes a blank so that the words on either side stay apart. As `logical`
        // is then no longer empty, the next line is taken as it stands, without asking for a
        // prompt.
        if (!line.empty() && line.back() == '\\') {
            logical += line.substr(0, line.size() - 1) + " ";
            continue;
        }
        logical += line;
        split_commands(logical, first, commands);
        logical.clear();
    }
    // A block that ends in a backslash still gives its last command.
    if (!logical.empty()) split_commands(logical, first, commands);
    return commands;
}

// Runs the command through the shell and returns its standard output; standard error is included
// if the command redirects it, as help_of does. The exit status is not reported, and a pipe that
// cannot be opened gives an empty string.
std::string output_of(const std::string& command) {
    std::string text;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
        pclose(pipe);
    }
    return text;
}

// Programs are known by their base name, but project scripts by the form of the path. Whether such
// a script exists is left to check_script.
bool is_shell_program(std::string_view word) {
    const std::string base = base_name(std::string(word));
    return our_programs().contains(base) || kNamingPrograms.contains(base) ||
           kPlainPrograms.contains(base) || kPrefixes.contains(base) ||
           std::regex_match(std::string(word), std::regex(R"((\./)?scripts/[\w.-]+)"));
}

namespace {

// Judges one block. The verdict grows as the checks run, so run() is meant for one call per
// object, and the block is held by reference and must outlive the checker.
class ShellChecker {
  public:
    explicit ShellChecker(const DocBlock& block) : block_(block) {}

    ShellVerdict run() {
        const std::vector<ShellCommand> commands = shell_commands(block_);
        // Looks through the whole block before the first check, because an "echo ... >&3" may come
        // before or after the command that starts the emulator.
        for (const ShellCommand& command : commands)
            if (!command.words.empty() && base_name(command.words[0]) == "x10-emulator")
                emulator_fed_ = true;
        // A usage text is compared as a whole; its brackets and placeholders are not commands and
        // would give false faults below.
        if (is_synopsis()) {
            check_synopsis();
            return verdict_;
        }
        for (const ShellCommand& command : commands) check(command);
        return verdict_;
    }

  private:
    const DocBlock& block_;
    ShellVerdict verdict_;
    bool emulator_fed_ = false;

    // Shows the command's text rather than its words: check() removes prefixes from the words,
    // while the text still reads as the doc has it, with sudo and the like.
    void fault(const ShellCommand& command, const std::string& why) {
        verdict_.faults.push_back("line " + std::to_string(command.line) + ", '" + command.text +
                                  "': " + why);
    }

    // "x10-emulator [--ready-delay MS] ...": a program's usage in brackets.
    bool is_synopsis() const {
        // Asks for two things: the first word is the bare name of one of our programs, and some
        // line holds "[-". A plain call such as "ombrelay --help" has no bracket and is checked as
        // a command.
        if (block_.lines.empty()) return false;
        const std::string first = trimmed(block_.lines.front());
        return our_programs().contains(first.substr(0, first.find(' '))) &&
               std::any_of(block_.lines.begin(), block_.lines.end(),
                           [](const std::string& l) { return l.find("[-") != std::string::npos; });
    }

    // Compares both ways: what the usage shows must be in the program's --help, and the long
    // options of --help must be in the usage.
    void check_synopsis() {
        const std::string first = trimmed(block_.lines.front());
        const std::string program = first.substr(0, first.find(' '));
        const std::string binary = our_programs().at(program);
        if (binary.empty()) {
            verdict_.unchecked.push_back(program + " is not built here: its usage is not checked");
            return;
        }
        const std::string help = help_of(binary);
        // The character before the option is matched but left out of the group: "[--ready-delay
        // MS]" gives "--ready-delay". It also keeps the hyphen inside a word like "x10-emulator"
        // from starting an option.
        static const std::regex kOption(R"((?:^|[\s\[|])(--?[a-z][a-z0-9-]*))");
        std::string shown;
        for (const std::string& line : block_.lines) shown += line + "\n";
        std::set<std::string> in_block;
        for (auto it = std::sregex_iterator(shown.begin(), shown.end(), kOption);
             it != std::sregex_iterator(); ++it)
            in_block.insert((*it)[1].str());
        for (const std::string& option : in_block)
            if (!names_option(help, option))
                verdict_.faults.push_back(program + " has no option " + option +
                                          " (its --help does not name it)");
        // Short options may be left out of the usage, as may --help and --version.
        for (auto it = std::sregex_iterator(help.begin(), help.end(), kOption);
             it != std::sregex_iterator(); ++it) {
            const std::string option = (*it)[1].str();
            if (starts_with(option, "--") && option != "--help" && option != "--version" &&
                !in_block.contains(option))
                verdict_.faults.push_back("the usage leaves out " + program + "'s option " +
                                          option);
            // An option that the help names more than once is then reported once.
            in_block.insert(option);
        }
    }

    // Takes the command by value because its words are stripped here. A name added to
    // kNamingPrograms also needs a branch below, or it ends at the fault on the last line.
    void check(ShellCommand command) {
        std::vector<std::string>& words = command.words;
        // Repeats until a real program is in front: "if ! sudo A=1 nc -U s" comes down to "nc -U
        // s". An assignment on its own leaves nothing to check.
        while (!words.empty() && (kPrefixes.contains(words[0]) ||
                                  std::regex_match(words[0], std::regex(R"([A-Za-z_]\w*=.*)"))))
            words.erase(words.begin());
        if (words.empty() || words[0] == "done" || words[0] == "fi") return;
        const std::string program = words[0];
        const std::string base = base_name(program);
        if (our_programs().contains(base)) return check_ours(command, base);
        if (std::regex_match(program, std::regex(R"((\./)?scripts/[\w.-]+)")))
            return check_script(command);
        // Must come before the test for plain programs: echo is one of them, and a command meant
        // for the emulator would pass unread.
        if (base == "echo" && command.to_descriptor && emulator_fed_)
            return check_emulator_input(command);
        if (kPlainPrograms.contains(base)) return;
        if (base == "nc") return check_nc(command);
        if (base == "systemctl" || base == "journalctl") return check_units(command);
        if (base == "apt" || base == "apt-get") return check_apt(command);
        if (base == "adduser" || base == "usermod") return check_group(command);
        if (base == "touch") return check_touch(command);
        // Not "editor": a minimal Debian has none of that name.
        if (base == "nano" || base == "sensible-editor") return check_editor(command);
        if (base == "podman" || base == "docker") return check_container(command);
        if (base == "cmake") return check_cmake(command);
        if (base == "ctest") return;
        if (base == "mosquitto_pub" || base == "mosquitto_sub") return check_mqtt(command);
        fault(command, "'" + program + "' is no program of ours nor one the docs use");
    }

    void check_ours(const ShellCommand& command, const std::string& program) {
        const std::string binary = our_programs().at(program);
        if (binary.empty()) {
            verdict_.unchecked.push_back(program + " is not built here: '" + command.text +
                                         "' is not checked");
            return;
        }
        const std::string help = help_of(binary);
        // Words that do not begin with "-" are arguments and are not judged, nor is a lone "-".
        // "--port=5" is looked up as "--port".
        for (std::size_t i = 1; i < command.words.size(); ++i) {
            const std::string& word = command.words[i];
            if (!starts_with(word, "-") || word == "-") continue;
            const std::string option = word.substr(0, word.find('='));
            if (!names_option(help, option))
                fault(command, program + " has no option " + option +
                                   " (its --help does not "
                                   "name it)");
        }
    }

    void check_script(const ShellCommand& command) {
        // Cuts a leading "./", so that both ways of writing the path lead to the same file under
        // the root.
        const std::string name = command.words[0].substr(command.words[0].find("scripts/"));
        const fs::path path = doc_context().root / name;
        struct stat info {};
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            (info.st_mode & S_IXUSR) == 0)
            return fault(command, name + " is no script of the project (or cannot be run)");
        // A script's options are told in the comment at its top.
        std::string header;
        // The first line is taken whatever it holds; the header then runs up to the first line
        // that does not begin with "#", which a blank line also is.
        for (const std::string& line : split_lines(testing_support::read_file(path))) {
            if (!header.empty() && !starts_with(line, "#")) break;
            header += line + "\n";
        }
        for (std::size_t i = 1; i < command.words.size(); ++i)
            if (starts_with(command.words[i], "--") &&
                !names_option(header, command.words[i].substr(0, command.words[i].find('='))))
                fault(command, name + " takes no option " + command.words[i] +
                                   " (the comment at its top names none)");
    }

    void check_emulator_input(const ShellCommand& command) {
        const std::string help = help_of(our_programs().at("x10-emulator"));
        std::set<std::string> known;
        bool in_commands = false;
        // After the line that begins with "Commands", a line that starts with a small letter gives
        // a command name, up to the first blank or comma. Indented lines add nothing.
        for (const std::string& line : split_lines(help)) {
            if (starts_with(line, "Commands")) in_commands = true;
            if (in_commands && !line.empty() && std::islower(static_cast<unsigned char>(line[0])))
                known.insert(line.substr(0, line.find_first_of(" ,")));
        }
        // The words are joined and cut again at the first blank, because a quoted command is one
        // word and an unquoted one several; both must give the same first word.
        std::string text;
        for (std::size_t i = 1; i < command.words.size(); ++i)
            text += (text.empty() ? "" : " ") + command.words[i];
        const std::string first = text.substr(0, text.find(' '));
        if (!known.contains(first))
            fault(command, "'" + first + "' is no command of the emulator (its --help lists it)");
    }

    void check_nc(const ShellCommand& command) {
        const auto& w = command.words;
        // An absolute path after -U must be the SOCKET of the example configuration; a relative
        // one is not compared.
        const std::string socket = setting_of(project().example_config, "SOCKET");
        for (std::size_t i = 1; i + 1 < w.size(); ++i)
            if (w[i] == "-U" && starts_with(w[i + 1], "/") && w[i + 1] != socket)
                fault(command, "the socket " + w[i + 1] + " is not the one the package sets (" +
                                   socket + ")");
        // Piped requests go through the clients' own parser, one line at a time, and its error
        // text becomes the fault. Blank lines are passed over.
        for (const std::string& line : split_lines(command.piped_text)) {
            if (trimmed(line).empty()) continue;
            const ParsedRequest parsed = parse_request(line);
            if (const auto* error = std::get_if<RequestError>(&parsed))
                fault(command, "the daemon refuses the request '" + line + "': " + error->what);
        }
    }

    void check_units(const ShellCommand& command) {
        const auto& w = command.words;
        static const std::set<std::string> kVerbs = {"enable",    "disable",    "start",  "stop",
                                                     "restart",   "reload",     "status", "edit",
                                                     "is-active", "is-enabled", "cat",    "show"};
        const bool journal = base_name(w[0]) == "journalctl";
        // For systemctl the verb must be the first word after the program, and the later words
        // that are not options are units, so "restart a b" checks both. For journalctl a unit is
        // the word after -u.
        for (std::size_t i = 1; i < w.size(); ++i) {
            const std::string& word = w[i];
            std::string unit;
            if (journal && word == "-u" && i + 1 < w.size()) unit = w[++i];
            if (!journal && i >= 2 && !starts_with(word, "-") && kVerbs.contains(w[1])) unit = word;
            // daemon-reload takes no unit, so it is accepted here and kept out of kVerbs.
            if (!journal && i == 1 && !kVerbs.contains(word) && word != "daemon-reload")
                fault(command, "systemctl has no verb '" + word + "' that the docs use");
            if (unit.empty()) continue;
            // Takes off the 8 characters of ".service", so that both spellings of a unit are
            // found.
            if (unit.ends_with(".service")) unit.resize(unit.size() - 8);
            if (!project().units.contains(unit))
                fault(command, "the project ships no unit " + unit + ".service");
        }
    }

    void check_apt(const ShellCommand& command) {
        // Matches the path as the docs write it, with the star unexpanded: "./dist/ombrelay_*.deb"
        // gives "ombrelay".
        static const std::regex kLocal(R"(\./dist/([a-z0-9.+-]+)_\*\.deb)");
        const auto& w = command.words;
        if (w.size() < 2) return;
        // Starts after the verb. Besides local .deb files, names are judged for remove and purge
        // alone: an install may well name a package of the distribution, which the project does
        // not build.
        for (std::size_t i = 2; i < w.size(); ++i) {
            std::smatch match;
            if (starts_with(w[i], "-")) continue;
            if (std::regex_match(w[i], match, kLocal)) {
                if (!project().packages.contains(match[1].str()))
                    fault(command, "debian/control builds no package " + match[1].str());
            } else if ((w[1] == "remove" || w[1] == "purge") &&
                       !project().packages.contains(w[i])) {
                fault(command, "debian/control builds no package " + w[i]);
            }
        }
    }

    void check_group(const ShellCommand& command) {
        const auto& w = command.words;
        std::string group;
        // "adduser user group" has three words; with two, the command makes a user and names no
        // group.
        if (base_name(w[0]) == "adduser" && w.size() == 3) group = w[2];
        for (std::size_t i = 1; i + 1 < w.size(); ++i)
            if (w[i] == "-G" || w[i] == "-aG") group = w[i + 1];
        // dialout comes with Debian itself, so the package does not have to make it.
        if (!group.empty() && group != "dialout" && !project().groups.contains(group))
            fault(command, "the package makes no group " + group);
    }

    void check_touch(const ShellCommand& command) {
        // Files with other names are passed over. A name such as "D5Y" or "d12n" is taken for a
        // command file, with its digits as the unit.
        static const std::regex kCommandFile(R"([Dd](\d+)[YyNn])");
        const std::string scan = setting_of(project().example_config, "SCANDIRECTORY");
        for (std::size_t i = 1; i < command.words.size(); ++i) {
            const fs::path path = command.words[i];
            std::smatch match;
            const std::string name = path.filename().string();
            if (!std::regex_match(name, match, kCommandFile)) continue;
            const int unit = std::stoi(match[1].str());
            // D1Y and D16Y pass; D0Y and D17Y are faults.
            if (unit < 1 || unit > 16) fault(command, name + " names no unit 1 to 16");
            if (path.is_absolute() && path.parent_path() != scan)
                fault(command, "the package's scan folder is " + scan + ", not " +
                                   path.parent_path().string());
        }
    }

    void check_editor(const ShellCommand& command) {
        // A plain search in the joined text of debian/: it is enough that one of its files
        // mentions the path.
        for (std::size_t i = 1; i < command.words.size(); ++i)
            if (starts_with(command.words[i], "/") &&
                project().packaging.find(command.words[i]) == std::string::npos)
                fault(command, "the package sets up no file " + command.words[i]);
    }

    void check_container(const ShellCommand& command) {
        const auto& w = command.words;
        if (w.size() < 2) return;
        // The file after -f is looked up from the project's root. Apart from build and run,
        // subcommands are not checked.
        if (w[1] == "build") {
            for (std::size_t i = 2; i + 1 < w.size(); ++i)
                if (w[i] == "-f" && !fs::exists(doc_context().root / w[i + 1]))
                    fault(command, "there is no " + w[i + 1]);
            return;
        }
        if (w[1] != "run") return;
        // With no bridge built, the help is empty and an MQTT_ name other than MQTT_PASSWORD has
        // to be found in the container's start script.
        const std::string bridge_help = our_programs().at("ombrelay-mqtt").empty()
                                            ? ""
                                            : help_of(our_programs().at("ombrelay-mqtt"));
        // Options followed by a value of their own. One that is missing here would have its value
        // taken for the image, so a new option in the docs that takes a value must be added.
        static const std::set<std::string> kWithValue = {
            "--name",    "--restart",   "--device", "-v",        "--volume", "-e", "--env",
            "--network", "--group-add", "-p",       "--publish", "--user",   "-u"};
        std::string image;
        for (std::size_t i = 2; i < w.size(); ++i) {
            if (kWithValue.contains(w[i]) && i + 1 < w.size()) {
                if (w[i] == "-e" || w[i] == "--env") {
                    const std::string name = w[i + 1].substr(0, w[i + 1].find('='));
                    // Names of this form carry a number and so cannot be looked up in a text:
                    // control3on and control12off both pass.
                    const bool task = std::regex_match(name, std::regex(R"(control\d+o(n|ff))"));
                    const bool bridge =
                        starts_with(name, "MQTT_") &&
                        (names_option(bridge_help, name) || name == "MQTT_PASSWORD");
                    if (!task && !bridge && !names_option(project().container_start, name))
                        fault(command, "the container's start takes no setting " + name);
                }
                ++i;
                continue;
            }
            // The first word that is neither an option nor an option's value is the image. What
            // follows belongs to the program inside the container, so the search stops.
            if (!starts_with(w[i], "-")) {
                image = w[i];
                break;
            }
        }
        if (!image.empty() && project().container_script.find(image) == std::string::npos)
            fault(command, "scripts/container builds no image " + image);
    }

    void check_cmake(const ShellCommand& command) {
        const auto& w = command.words;
        // The folder after -S is taken from the project's root, so "-S ." means the root itself;
        // other options are not judged.
        for (std::size_t i = 1; i + 1 < w.size(); ++i)
            if (w[i] == "-S" && !fs::exists(doc_context().root / w[i + 1] / "CMakeLists.txt"))
                fault(command, w[i + 1] + " holds no CMakeLists.txt");
    }

    void check_mqtt(const ShellCommand& command) {
#if OMBRELAY_DOCS_WITH_MQTT
        const auto& w = command.words;
        std::string topic;
        std::string payload;
        for (std::size_t i = 1; i + 1 < w.size(); ++i) {
            if (w[i] == "-t") topic = w[i + 1];
            if (w[i] == "-m") payload = w[i + 1];
        }
        if (topic.empty()) return fault(command, "it names no topic (-t)");
        ombrelay_mqtt::UnitSet every;
        // Covers all of the houses A to P, so that a unit missing from the set cannot be what
        // makes the bridge refuse a command.
        for (char house = 'A'; house <= 'P'; ++house) every.add(ombrelay_mqtt::whole_house(house));
        if (base_name(w[0]) == "mosquitto_pub") {
            // The bridge's own check decides, so the docs are held to the rules it applies, and
            // its refusal is passed on as the reason.
            const ombrelay_mqtt::Verdict verdict =
                ombrelay_mqtt::check_command(topic, payload, "ombrelay", every, every);
            if (!verdict.command) fault(command, "the bridge refuses it: " + verdict.refusal);
            return;
        }
        // A filter must take some topic the bridge publishes.
        const ombrelay_mqtt::Address unit{'F', 3};
        // The per-unit topics are those of F3 alone, so a filter that spells out a unit is held
        // against that one.
        const std::vector<std::string> published = {
            ombrelay_mqtt::status_topic("ombrelay"),
            ombrelay_mqtt::bridge_topic("ombrelay"),
            ombrelay_mqtt::link_topic("ombrelay"),
            ombrelay_mqtt::last_received_topic("ombrelay"),
            ombrelay_mqtt::state_topic("ombrelay", unit),
            ombrelay_mqtt::brightness_state_topic("ombrelay", unit),
            ombrelay_mqtt::event_topic("ombrelay", unit)};
        std::string pattern;
        // Turns the MQTT filter into a regular expression: "+" stands for one level and "#" for
        // the rest, so "a/+/b" becomes "a/[^/]+/b". Other special characters are escaped to stand
        // for themselves.
        for (const char c : topic) {
            if (c == '+')
                pattern += "[^/]+";
            else if (c == '#')
                pattern += ".*";
            else if (std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_')
                pattern += c;
            else
                pattern += std::string("\\") + c;
        }
        if (std::none_of(published.begin(), published.end(), [&](const std::string& t) {
                return std::regex_match(t, std::regex(pattern));
            }))
            fault(command, "the bridge publishes on no topic that " + topic + " takes");
#else
        // Without the bridge's code there is nothing to judge by, which is told as unchecked and
        // not as a fault.
        verdict_.unchecked.push_back("the MQTT bridge is not built here: '" + command.text +
                                     "' is not checked");
#endif
    }
};

}  // namespace

// A new checker per call keeps the faults of one block out of the next.
ShellVerdict check_shell(const DocBlock& block) { return ShellChecker(block).run(); }

}  // namespace doc_test

/*
 * Sorts a documentation block into a kind and checks that what it shows agrees with the daemon's
 * code, its manual page or the rules of the format. kind_of goes by the fence's tag or by the look
 * of the lines, and a check function for the kind then turns the block into a list of faults. The
 * checks of client lines work by round trip: the text is read with the client's reader, written
 * again with the daemon's formatters and compared. The manual page's log forms and the joined
 * headers are loaded on first use and kept for later blocks.
 */
#include "docs/block_kinds.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <optional>
#include <regex>
#include <set>

#include "clients/client_lines.h"
#include "clients/request.h"
#include "docs/shell_check.h"
#include "state/unit_states.h"
#include "support/line_client.h"
#include "support/test_support.h"

namespace doc_test {

namespace fs = std::filesystem;

// The switch has no default, so a compiler that warns about unhandled enumerators can point at a
// Kind added without a name. Kind::unknown leaves the switch for the return below it.
std::string_view kind_name(Kind kind) {
    switch (kind) {
        case Kind::configuration:
            return "configuration";
        case Kind::session:
            return "client session";
        case Kind::request_table:
            return "requests and replies";
        case Kind::monitor:
            return "ombrelay-ctl monitor lines";
        case Kind::line_forms:
            return "line forms";
        case Kind::status_answer:
            return "answer to st";
        case Kind::shell:
            return "shell commands";
        case Kind::systemd:
            return "systemd drop-in";
        case Kind::yaml:
            return "YAML";
        case Kind::json:
            return "JSON";
        case Kind::log:
            return "log lines";
        case Kind::bytes:
            return "bytes on the line";
        case Kind::cpp:
            return "C++ calls";
        case Kind::unknown:
            break;
    }
    return "no kind (failing)";
}

// The lambda runs on the first call alone, so the manual page is read once and the reference stays
// good for the rest of the run. The root has to be set before the page's path is built from it.
const DocContext& doc_context() {
    static const DocContext context = [] {
        DocContext made;
        made.root = OMBRELAY_SOURCE_DIR;
        made.log_forms = log_forms(testing_support::read_file(made.root / "docs/man/ombrelay.8"));
        return made;
    }();
    return context;
}

namespace {

// Blank lines go, but the others keep their blanks, because YAML indentation, the gap before a
// note and the monitor's columns are read from them later. No line in the result is empty, which
// is what lets other functions call front() on one.
std::vector<std::string> content_lines(const DocBlock& block) {
    std::vector<std::string> lines;
    for (const std::string& line : block.lines)
        if (!trimmed(line).empty()) lines.push_back(line);
    return lines;
}

// A configuration key may hold digits and underscores and have blanks before its '='; a
// directive's may not. Every directive line therefore fits kConfigLine too, and it takes a
// [Section] line for kind_of to choose systemd.
const std::regex kConfigLine(R"(\s*[A-Za-z_][A-Za-z0-9_]*\s*=.*)");
const std::regex kSectionLine(R"(\s*\[[A-Za-z]+\]\s*)");
const std::regex kDirectiveLine(R"(\s*[A-Za-z]+=.*)");
// "12/16/2026 11:30:02p-" as the log writes it (the month and hour may be
// padded with a blank).
const std::regex kLogStamp(R"(\s?\d{1,2}/\d{2}/\d{4}\s+\d{1,2}:\d{2}:\d{2}[ap]-)");
// A request, at least two blanks, then a reply that begins with <ts> or a real date and time. The
// lazy first group lets single blanks stay inside the request, as in "pl a17 on".
const std::regex kTableRow(R"((\S.*?)\s{2,}(<ts>.*|\d\d/\d\d \d\d:\d\d:\d\d .*))");
const std::regex kAlternativesRow(R"((\S.*?)\s+->\s+(.*))");

bool is_comment(const std::string& line) { return starts_with(trimmed(line), "#"); }

// match_continuous ties the stamp to the start of the line, so a date further in stays part of the
// message. A line without a stamp is taken whole, which lets a block show bare messages.
std::string log_message(const std::string& line) {
    std::smatch stamp;
    if (std::regex_search(line, stamp, kLogStamp, std::regex_constants::match_continuous))
        return line.substr(stamp.length());
    return trimmed(line);
}

// The whole message has to fit one of the manual's forms; a form found inside a longer message is
// not enough.
bool is_log_line(const std::string& line) {
    const std::string message = log_message(line);
    for (const LogForm& form : doc_context().log_forms)
        if (std::regex_match(message, form.match)) return true;
    return false;
}

// An indented line passes without a timestamp because it may carry on the note of the line above.
// The line must not be empty, since front() is read.
bool is_form_line(const std::string& line) {
    return has_client_timestamp(line) || line.front() == ' ' || line.front() == '\t';
}

bool is_table_row(const std::string& line) {
    return std::regex_match(line, kTableRow) || std::regex_match(line, kAlternativesRow);
}

bool mentions_line_bytes(const std::string& line) {
    for (const char* marker : {"PC>", "IF>", "RF>", "PC:"})
        if (line.find(marker) != std::string::npos) return true;
    return false;
}

// std::all_of is true for an empty range; the extra test keeps a block without lines from fitting
// whichever kind is tried first.
template <typename Pred>
bool all_of_lines(const std::vector<std::string>& lines, Pred pred) {
    return !lines.empty() && std::all_of(lines.begin(), lines.end(), pred);
}

}  // namespace

// A real stamp is recognised by taking it off: when without_timestamp returns a string of another
// length, there was one.
bool has_client_timestamp(std::string_view line) {
    return starts_with(line, "<ts>") ||
           testing_support::without_timestamp(std::string(line)).size() != line.size();
}

std::string without_client_timestamp(std::string_view line) {
    if (starts_with(line, "<ts>")) return std::string(line.substr(4));
    return testing_support::without_timestamp(std::string(line));
}

// "Port: lost   the serial port is gone" gives "Port: lost" and "the serial port is gone"; single
// blanks stay in the form. A line that starts with two blanks would give an empty form, so the
// checks skip lines without a timestamp and cut the stamp off first.
std::pair<std::string, std::string> form_and_note(std::string_view line) {
    const std::size_t gap = line.find("  ");
    if (gap == std::string_view::npos) return {std::string(line), ""};
    return {std::string(line.substr(0, gap)), trimmed(line.substr(gap))};
}

namespace {

// A line of "ombrelay-ctl monitor": the time, two blanks, the source, then
// an address ("addr unit  3 : hu A3  (alias)") or a function ("func  On :
// hc A", Dim and Bright with their amount), the colons of both in one column.
const std::regex kMonitorLine(
    R"(\d\d/\d\d \d\d:\d\d:\d\d  (sndc|snds|sndm|sndt|rcvi|rcva) )"
    R"((addr unit +([1-9]|1[0-6]) : hu [A-P]([1-9]|1[0-6])  \([^)]*\)|func +\S+ : hc [A-P].*))");

bool is_monitor_line(const std::string& line) { return std::regex_match(line, kMonitorLine); }

}  // namespace

// Each valid line is compared with the valid one before it. A line that is not the monitor's is
// reported and skipped, so it does not move the column the next one is held to.
Faults check_monitor(const DocBlock& block) {
    Faults faults;
    std::optional<std::size_t> colon;
    for (const std::string& line : content_lines(block)) {
        if (!is_monitor_line(line)) {
            faults.push_back("'" + line + "' is no line ombrelay-ctl monitor prints");
            continue;
        }
        // The blanks around the ':' keep the colons of the time from being found. The pattern has
        // matched by now, so there is a " : " to find.
        const std::size_t at = line.find(" : ");
        if (colon && *colon != at)
            faults.push_back("'" + line + "': its ':' is not in the column of the lines before");
        colon = at;
    }
    return faults;
}

// A tag that is listed here decides alone, whatever its case. With any other the lines decide, and
// the first test that fits wins, so the order of the tests below is part of the result.
Kind kind_of(const DocBlock& block) {
    std::string info = block.info;
    std::transform(info.begin(), info.end(), info.begin(), ::tolower);
    if (info == "sh" || info == "shell" || info == "bash" || info == "console") return Kind::shell;
    if (info == "ini" || info == "systemd") return Kind::systemd;
    if (info == "yaml" || info == "yml") return Kind::yaml;
    if (info == "json") return Kind::json;
    if (info == "cpp" || info == "c++") return Kind::cpp;
    if (info == "cfg") return Kind::configuration;

    const std::vector<std::string> lines = content_lines(block);
    // Beyond this return lines.front() may be used.
    if (lines.empty()) return Kind::unknown;
    const std::string first = trimmed(lines.front());
    // This has to come before the shell test, because "$ nc " also begins with "$ ".
    if (starts_with(first, "$ nc ")) return Kind::session;
    // One line with a marker is enough here, unlike the tests below that ask every line to fit.
    if (std::any_of(lines.begin(), lines.end(), mentions_line_bytes)) return Kind::bytes;
    // At least one section line is required: "Restart=always" by itself goes on to the
    // configuration test and fits there.
    if (std::any_of(lines.begin(), lines.end(),
                    [](const std::string& l) { return std::regex_match(l, kSectionLine); }) &&
        all_of_lines(lines, [](const std::string& l) {
            return std::regex_match(l, kSectionLine) || std::regex_match(l, kDirectiveLine) ||
                   is_comment(l);
        }))
        return Kind::systemd;
    if (all_of_lines(lines, is_log_line)) return Kind::log;
    // Comments may stand among the settings, but a block of nothing but comments is not
    // configuration and goes on to the later tests.
    if (all_of_lines(lines,
                     [](const std::string& l) {
                         return is_comment(l) || std::regex_match(l, kConfigLine);
                     }) &&
        !all_of_lines(lines, is_comment))
        return Kind::configuration;
    // Monitor lines begin with a date and time just as a stamped client line does, so they have to
    // be picked out before the timestamp test that follows.
    if (all_of_lines(lines, is_monitor_line)) return Kind::monitor;
    if (has_client_timestamp(lines.front()) && all_of_lines(lines, is_form_line)) {
        // An answer to st has the same look as a list of line forms; its "Device selected" header
        // is what tells them apart.
        for (const std::string& line : lines)
            if (without_client_timestamp(line) == "Device selected") return Kind::status_answer;
        return Kind::line_forms;
    }
    if (all_of_lines(lines, is_table_row)) return Kind::request_table;
    // For a one-word command find returns npos and substr keeps the whole line, so that word is
    // still looked up as a program.
    if (starts_with(first, "$ ") || is_shell_program(first.substr(0, first.find(' '))))
        return Kind::shell;
    return Kind::unknown;
}

std::string why_no_kind(const DocBlock& block) {
    return "no kind of check knows this block (configuration lines, a client session after "
           "'$ nc', line forms after <ts>, requests with their replies, shell commands of known "
           "programs, log lines that ombrelay(8) lists, bytes after PC>/IF>/RF>, or a fence "
           "tagged sh, ini, yaml, json or cpp; it has '" +
           block.info + "'): give it one, or mark it as an illustration with its reason";
}

// ---- line forms -------------------------------------------------------------

namespace {

// The formatters' text is compared with a form taken from a block's line, so any line end they add
// has to go first.
std::string without_line_end(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The line as the daemon's own writer puts what read_client_line read in
// it; nothing for a line it reads as no line of the daemon's.
std::optional<std::string> written_again(const ClientLine& line) {
    using K = ClientLine::Kind;
    // Each formatter gets an empty timestamp, since the form it is compared with has had its stamp
    // cut off.
    std::string text;
    switch (line.kind) {
        case K::code:
            text = format_line_event(line.event, "");
            break;
        case K::security:
            text = format_security(line.sensor.id, line.text, "");
            break;
        case K::sensor:
            text = format_sensor(line.sensor, "");
            break;
        case K::acted:
            text = format_acted(line.event, line.units, "");
            break;
        case K::state:
            text = format_state(line.house, line.unit, line.state, "");
            break;
        case K::module:
            text = format_module_kind(line.house, line.unit, line.module, "");
            break;
        case K::macro:
            text = format_macro(line.macro, "");
            break;
        case K::info:
            text = format_interface(line.interface, "");
            break;
        case K::radio:
            text = format_radio(line.ok, "");
            break;
        case K::port:
            text = format_port(line.ok, "");
            break;
        case K::watch:
            text = format_watch(line.ok, "");
            break;
        case K::sent:
            text = format_sent(line.request, "");
            break;
        case K::given_up:
            text = format_given_up(line.request, line.text, "");
            break;
        case K::error:
            text = format_error(line.text, "");
            break;
        // There is nothing to format again for an answer, so here the check rests on
        // read_client_line having recognised the line.
        case K::answer:
            text = line.text;
            break;
        case K::other:
            return std::nullopt;
    }
    return without_line_end(text);
}

// Put before a form so that the reader gets a stamped line whether the block wrote <ts> or a real
// time. The value does not matter, as written_again leaves the stamp out.
constexpr std::string_view kAnyStamp = "01/02 03:04:05 ";

}  // namespace

// "<ts>State: A3 on 45   a unit changed" is cut to "State: A3 on 45", read with kAnyStamp in front
// and written again without a stamp; the result must be the same text. A form that the reader
// accepts but the daemon would spell differently is therefore still a fault.
Faults check_line_forms(const DocBlock& block) {
    Faults faults;
    for (const std::string& line : content_lines(block)) {
        if (!has_client_timestamp(line)) continue;  // a note going on from the line above
        const std::string form = form_and_note(without_client_timestamp(line)).first;
        const ClientLine read = read_client_line(std::string(kAnyStamp) + form);
        const auto again = written_again(read);
        if (!again)
            faults.push_back("'" + form +
                             "' is no line the daemon writes (read_client_line "
                             "takes it for none of its kinds)");
        else if (*again != form)
            faults.push_back("'" + form + "' reads as another line: the daemon writes it '" +
                             *again + "'");
    }
    return faults;
}

// ---- the answer to st ---------------------------------------------------------

Faults check_status_answer(const DocBlock& block) {
    // The check rebuilds the state the block shows, lets format_status write the answer for that
    // state and compares the two. Layout rules thus stay in the daemon's formatter and are not
    // repeated here.
    static const std::regex kSelected(R"(House ([A-P]): (\d+(?:,\d+)*))");
    static const std::regex kKnown(R"(House ([A-P]): (\d+=[01](?:,\d+=[01])*))");
    static const std::regex kHeard(R"((Sensor: .*) heard (\d\d)/(\d\d) (\d\d):(\d\d):(\d\d))");
    Faults faults;
    std::vector<std::string> forms;
    // The header seen last. Each pattern is tried only under its own header, so a House line after
    // "End status", or before the first header, is a fault.
    std::string section;
    // Keyed by house number counted from 1, so A is 1 and P is 16.
    std::map<int, std::vector<int>> selected;
    // Text for UnitStates::from_text, one unit a line: "3=1" under house A becomes "A3 on -".
    std::string known;
    std::vector<SensorStatus> sensors;
    for (const std::string& line : content_lines(block)) {
        if (!has_client_timestamp(line)) continue;
        const std::string form = form_and_note(without_client_timestamp(line)).first;
        forms.push_back(form);
        std::smatch match;
        if (form == "Device selected" || form == "Device status" ||
            form == "Security sensor status" || form == "End status") {
            section = form;
        } else if (section == "Device selected" && std::regex_match(form, match, kSelected)) {
            std::string units = match[2].str();
            for (std::size_t at = 0; at < units.size();) {
                std::size_t end = units.find(',', at);
                if (end == std::string::npos) end = units.size();
                // std::stoi stops at the comma, so the rest of the list can be passed uncut. For
                // "1,3,5" at goes 0, 2, 4 and then 6, which is past the end and stops the loop.
                selected[match[1].str()[0] - 'A' + 1].push_back(std::stoi(units.substr(at)));
                at = end + 1;
            }
        } else if (section == "Device status" && std::regex_match(form, match, kKnown)) {
            const std::string house = match[1].str();
            std::string units = match[2].str();
            for (std::size_t at = 0; at < units.size();) {
                std::size_t end = units.find(',', at);
                if (end == std::string::npos) end = units.size();
                const std::string pair = units.substr(at, end - at);
                known += house + pair.substr(0, pair.find('=')) +
                         (pair.back() == '1' ? " on -\n" : " off -\n");
                at = end + 1;
            }
        } else if (section == "Security sensor status" && std::regex_match(form, match, kHeard)) {
            // The part before " heard" is a client line of its own, so the client's reader takes
            // it apart. If it reads as another kind, the sensor is reported and left out of the
            // rebuilt state.
            const ClientLine read = read_client_line(std::string(kAnyStamp) + match[1].str());
            if (read.kind != ClientLine::Kind::sensor) {
                faults.push_back("'" + match[1].str() + "' is no sensor's line");
                continue;
            }
            std::tm when{};
            // The block gives no year, so the current local one is used. tm_mon counts from 0,
            // hence "12" becomes 11. tm_isdst must be -1 so that mktime works out daylight saving
            // for that date; today's flag could shift the hour for a date in the other half of the
            // year.
            const std::time_t now = std::time(nullptr);
            localtime_r(&now, &when);
            when.tm_mon = std::stoi(match[2].str()) - 1;
            when.tm_mday = std::stoi(match[3].str());
            when.tm_hour = std::stoi(match[4].str());
            when.tm_min = std::stoi(match[5].str());
            when.tm_sec = std::stoi(match[6].str());
            when.tm_isdst = -1;
            sensors.push_back({read.sensor, std::mktime(&when)});
        } else {
            faults.push_back("'" + form + "' is no line of the answer to st here (after '" +
                             section + "')");
        }
    }
    UnitStates states;
    if (!known.empty()) states.from_text(known);
    // Each selected unit is fed in as a line event with just its house and unit filled in and the
    // rest left at its defaults.
    for (const auto& [house, units] : selected)
        for (const int unit : units) {
            LineEvent address;
            address.house = house;
            address.unit = unit;
            states.learn(address);
        }
    const std::vector<std::string> written = split_lines(format_status(states, sensors, ""));
    // The lines must agree in number, order and text. A difference is reported with the whole
    // expected answer, not line by line.
    if (written != forms) {
        std::string text;
        for (const std::string& line : written) text += "\n    " + line;
        faults.push_back("the daemon answers st for the state this block shows with:" + text);
    }
    return faults;
}

// ---- log lines ------------------------------------------------------------------

Faults check_log(const DocBlock& block) {
    Faults faults;
    // The fault quotes the message without its stamp, since that is the text compared with the
    // manual's forms.
    for (const std::string& line : content_lines(block))
        if (!is_log_line(line))
            faults.push_back("'" + log_message(line) +
                             "' is no line that the LOG section of ombrelay(8) lists");
    return faults;
}

// ---- systemd drop-ins -------------------------------------------------------------

Faults check_systemd(const DocBlock& block) {
    static const std::set<std::string> kSections = {"Unit",   "Service", "Install",
                                                    "Socket", "Timer",   "Path"};
    // Stricter than kDirectiveLine, which only helps to choose the kind: "restart=always" under a
    // section gets this far and is reported here for its small first letter.
    static const std::regex kDirective(R"(\s*([A-Z][A-Za-z]+)=(.*))");
    Faults faults;
    bool in_section = false;
    for (const std::string& line : content_lines(block)) {
        const std::string text = trimmed(line);
        std::smatch match;
        if (starts_with(text, "#") || starts_with(text, ";")) continue;
        if (text.front() == '[') {
            // In "[Service]" the ']' is at 8, so the name is the 7 characters from index 1.
            const std::string section = text.substr(1, text.find(']') - 1);
            if (!kSections.contains(section))
                faults.push_back("[" + section + "] is no section of a unit file");
            // Set for an unknown section too, so that the lines under it are not reported a second
            // time as coming before any section.
            in_section = true;
        } else if (!std::regex_match(text, match, kDirective)) {
            faults.push_back("'" + text + "' is no Key=value line");
        } else if (!in_section) {
            faults.push_back("'" + text + "' comes before any section");
        } else if (trimmed(match[2].str()).empty()) {
            faults.push_back("'" + text + "' gives no value (that would reset the setting)");
        }
    }
    return faults;
}

// ---- YAML -------------------------------------------------------------------------

Faults check_yaml(const DocBlock& block) {
    // The plain subset a Home Assistant configuration is written in: mappings
    // and lists by indentation, scalars after "key: ".
    static const std::regex kLine(R"(( *)(- )?([A-Za-z_][A-Za-z0-9_]*):(?: (.*))?)");
    // A list item that is a plain scalar. An item holding "key:" fits kLine instead, with "- " as
    // its second group.
    static const std::regex kItem(R"(( *)- ([^:]+))");
    Faults faults;
    std::vector<int> open{0};  // the indentations that may follow
    for (const std::string& line : content_lines(block)) {
        if (starts_with(trimmed(line), "#")) continue;
        std::smatch match;
        int indent = 0;
        bool opens = false;
        int item_indent = -1;
        if (std::regex_match(line, match, kLine)) {
            indent = static_cast<int>(match[1].length());
            // A key with no value, or a blank one, may have deeper lines below it.
            opens = !match[4].matched || trimmed(match[4].str()).empty();
            // Further keys of an item line up behind its "- ": after "  - platform: x", with
            // indent 2, they stand at 4.
            if (match[2].matched) item_indent = indent + 2;
            if (match[3].str() == "address" && match[4].matched) {
                // The daemon's own parser judges the address; getstatus merely serves as a request
                // that takes a unit, and nothing is sent.
                const ParsedRequest request = parse_request("getstatus " + match[4].str());
                if (!std::holds_alternative<Request>(request))
                    faults.push_back("address '" + match[4].str() +
                                     "' is no X-10 unit: " + std::get<RequestError>(request).what);
            }
            if (match[3].str() == "port" && match[4].matched &&
                !std::regex_match(match[4].str(), std::regex(R"([1-9]\d{0,4})")))
                faults.push_back("port '" + match[4].str() + "' is no port number");
        } else if (std::regex_match(line, match, kItem)) {
            indent = static_cast<int>(match[1].length());
        } else {
            // A line that is reported and skipped leaves the open levels as they were, so the next
            // line is judged against the last good one.
            faults.push_back("'" + line + "' is no 'key: value' or '- item' line");
            continue;
        }
        // "cover:" turns {0} into {0, 2}, and "  - platform: x" adds 4. A line back at 2 then
        // closes 4, and one at 3 is a fault. As the indent is known to be in the list, the popping
        // below stops at the entry equal to it.
        if (std::find(open.begin(), open.end(), indent) == open.end()) {
            faults.push_back("'" + line + "' is indented where nothing opens that level");
            continue;
        }
        while (!open.empty() && open.back() > indent) open.pop_back();
        if (open.empty() || open.back() != indent) open.push_back(indent);
        if (item_indent >= 0) open.push_back(item_indent);
        // What a key opens must be two blanks deeper. A list may also start in the key's own
        // column, since that level stays open.
        if (opens) open.push_back(indent + 2);
    }
    return faults;
}

// ---- JSON -------------------------------------------------------------------------

namespace {

// A recursive descent that only tests the syntax and builds no values. at_ is the next unread
// character and is not put back after a failure, so a reader serves for one pass. It holds a view,
// so the text has to outlive it.
class JsonReader {
  public:
    explicit JsonReader(std::string_view text) : text_(text) {}

    // After the one value only blanks may be left: "{} x" fails here although "{}" was read.
    bool whole() {
        if (!value()) return false;
        blanks();
        return at_ == text_.size();
    }

  private:
    void blanks() {
        while (at_ < text_.size() &&
               std::string_view(" \t\r\n").find(text_[at_]) != std::string_view::npos)
            ++at_;
    }
    // Blanks are skipped first, so the grammar below need not deal with them between tokens. They
    // stay skipped even when the character is not there.
    bool take(char c) {
        blanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool string() {
        if (!take('"')) return false;
        while (at_ < text_.size() && text_[at_] != '"') at_ += text_[at_] == '\\' ? 2 : 1;
        // True only when the loop stopped at a closing quote, which is then stepped over. A
        // backslash takes the next character with it, so an escaped quote does not end the string;
        // one at the very end moves at_ past the text, and the comparison fails.
        return at_++ < text_.size();
    }
    bool value() {
        blanks();
        if (at_ == text_.size()) return false;
        const char c = text_[at_];
        if (c == '"') return string();
        if (c == '{') {
            ++at_;
            // The empty object needs its own test, since the loop asks for a quoted key at once.
            // For the same reason a comma before the '}' fails.
            if (take('}')) return true;
            do {
                if (!string() || !take(':') || !value()) return false;
            } while (take(','));
            return take('}');
        }
        if (c == '[') {
            ++at_;
            if (take(']')) return true;
            do {
                if (!value()) return false;
            } while (take(','));
            return take(']');
        }
        // What follows the word is not looked at here: in "nullx" the null is taken, and the
        // caller then fails on the x.
        for (const std::string_view word : {"true", "false", "null"})
            if (text_.substr(at_, word.size()) == word) {
                at_ += word.size();
                return true;
            }
        // Only the start of the rest has to match, as more text may follow the number. Of "01"
        // just the 0 is taken, and the 1 left over makes whole() fail.
        static const std::regex kNumber(R"(-?(0|[1-9]\d*)(\.\d+)?([eE][+-]?\d+)?)");
        std::cmatch number;
        if (std::regex_search(text_.data() + at_, text_.data() + text_.size(), number, kNumber,
                              std::regex_constants::match_continuous)) {
            at_ += number.length();
            return true;
        }
        return false;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

Faults check_json(const DocBlock& block) {
    // Blank lines can stay in, since the reader skips them between tokens. A block with no text at
    // all is a fault, because value() finds nothing to read.
    std::string text;
    for (const std::string& line : block.lines) text += line + "\n";
    if (JsonReader(text).whole()) return {};
    return {"the block is no JSON value"};
}

// ---- bytes on the line ------------------------------------------------------------

namespace {

// One marker with what follows it up to the next marker or the end of the line, so a single line
// of the block may give several groups.
struct ByteGroup {
    std::string side;  // "PC", "IF", "RF"
    std::vector<int> bytes;
    std::string note;  // the words after the bytes, to the end of the line
    // block.line plus the line's index in the block. check_bytes also uses it to tell which groups
    // stand on the same line.
    int line = 0;
};

std::vector<ByteGroup> byte_groups(const DocBlock& block) {
    static const std::regex kSide(R"(\b(PC|IF|RF)>)");
    static const std::regex kHex(R"([0-9A-Fa-f]{2})");
    std::vector<ByteGroup> groups;
    for (std::size_t n = 0; n < block.lines.size(); ++n) {
        const std::string& line = block.lines[n];
        std::vector<std::pair<std::size_t, std::string>> sides;
        for (auto it = std::sregex_iterator(line.begin(), line.end(), kSide);
             it != std::sregex_iterator(); ++it)
            sides.emplace_back(it->position() + it->length(), (*it)[1].str());
        for (std::size_t s = 0; s < sides.size(); ++s) {
            // The stored position is just after a marker of three characters. In "PC> 04 66  IF>
            // 6A" the second one is 14, so the first group ends at 11, where "IF>" begins.
            const std::size_t end = s + 1 < sides.size() ? sides[s + 1].first - 3 : line.size();
            std::string_view rest(line.data() + sides[s].first, end - sides[s].first);
            ByteGroup group{sides[s].second, {}, "", block.line + static_cast<int>(n)};
            // A group's bytes are one blank apart; two or more end it (a note
            // such as "A1 On" follows).
            for (bool first = true;; first = false) {
                std::size_t blanks = 0;
                while (blanks < rest.size() && rest[blanks] == ' ') ++blanks;
                // The width of the gap matters because "A1" is itself two hex digits: in "04 66
                // A1 On" only the two blanks keep it from being read as a third byte.
                if (!first && blanks != 1) break;
                rest.remove_prefix(blanks);
                const std::size_t space = rest.find(' ');
                const std::string word(rest.substr(0, space));
                // Any word that is not exactly two hex digits ends the bytes too, and stays in
                // rest to become the note.
                if (word.empty() || !std::regex_match(word, kHex)) break;
                group.bytes.push_back(std::stoi(word, nullptr, 16));
                rest.remove_prefix(space == std::string_view::npos ? rest.size() : space);
            }
            // A marker with no hex bytes behind it still makes a group, with an empty list, so the
            // size has to be tested before a byte is read.
            group.note = trimmed(rest);
            groups.push_back(group);
        }
    }
    return groups;
}

// Two capital digits for the low eight bits: 106 gives "6A".
std::string hex(int byte) {
    static const char* digits = "0123456789ABCDEF";
    return {digits[(byte >> 4) & 15], digits[byte & 15]};
}

// The X-10 code of house letters and unit numbers alike, A/1 to P/16.
int x10_code(int index) {
    // The index counts from 0 for both uses, so B is 1 and unit 3 is 2. With the house in the high
    // half of the byte, B3 is E2.
    static const int codes[16] = {6, 14, 2, 10, 1, 9, 5, 13, 7, 15, 3, 11, 0, 8, 4, 12};
    return codes[index];
}

}  // namespace

Faults check_bytes(const DocBlock& block) {
    static const std::regex kUnitNote(R"(([A-P])([1-9]|1[0-6])\b.*)");
    Faults faults;
    // Counts the places where a rule applied, whether it held or not, so that a block in which
    // nothing was tested does not pass.
    int checked = 0;
    const std::vector<ByteGroup> groups = byte_groups(block);
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const ByteGroup& pc = groups[i];
        const std::string at = "line " + std::to_string(pc.line) + ": ";
        if (pc.side == "RF" && pc.bytes.size() == 4) {
            ++checked;
            const auto& b = pc.bytes;
            // ~ works on an int and would give a negative number, hence the mask. After 60 both
            // 9F, the complement, and 6F, which is 60 ^ 0F, are accepted.
            if (b[1] != (~b[0] & 0xFF) && b[1] != (b[0] ^ 0x0F))
                faults.push_back(at + "RF> " + hex(b[0]) + " " + hex(b[1]) +
                                 ": the second byte is neither the first's complement nor its "
                                 "id check (id ^ 0F)");
            if (b[3] != (~b[2] & 0xFF))
                faults.push_back(at + "RF> .. .. " + hex(b[2]) + " " + hex(b[3]) +
                                 ": the fourth byte is not the third's complement");
        }
        if (pc.side == "RF" && pc.bytes.size() == 5) {
            ++checked;
            if (pc.bytes[0] != 0xD5 || pc.bytes[1] != 0xAA || pc.bytes[4] != 0xAD)
                faults.push_back(at + "a 5-byte frame is D5 AA b0 b2 AD");
        }
        // An exchange is a PC group and the group right after it, on the same line or a later one.
        // The last group has none after it to be its reply.
        if (pc.side != "PC" || i + 1 == groups.size()) continue;
        const ByteGroup& reply = groups[i + 1];
        if (reply.side != "IF" || reply.bytes.empty()) continue;
        const auto& b = pc.bytes;
        // Only the low three bits of the first byte are compared, so its upper five may have any
        // value.
        const bool standard = b.size() == 2 && ((b[0] & 7) == 4 || (b[0] & 7) == 6);
        const bool extended = b.size() == 5 && b[0] == 7;
        if ((standard || extended) && reply.bytes.size() == 1) {
            ++checked;
            int sum = 0;
            for (const int byte : b) sum += byte;
            // The checksum is the low byte of the sum: 04 and 66 give 6A.
            sum &= 0xFF;
            const int got = reply.bytes[0];
            // A poll or a power-fail request may come where the checksum was due.
            if (got != sum && got != 0x5A && got != 0xA5)
                faults.push_back(at + "PC> " + hex(b[0]) + " " + hex(b[1]) +
                                 (extended ? " ..." : "") + " is answered with the checksum " +
                                 hex(sum) + ", not " + hex(got));
            std::smatch unit;
            std::string last_note;
            // In "PC> 04 66  IF> 6A  A1 On" the note belongs to the IF group, so the last group of
            // the line is the one to ask. With the reply on a line of its own the note stays empty
            // and the address is not compared.
            for (std::size_t j = i + 1; j < groups.size() && groups[j].line == pc.line; ++j)
                last_note = groups[j].note;
            if (standard && b[0] == 4 && std::regex_match(last_note, unit, kUnitNote)) {
                // The house code goes in the high four bits and the unit code in the low four: A3
                // is 6 and 2, so 62.
                const int code =
                    x10_code(unit[1].str()[0] - 'A') << 4 | x10_code(std::stoi(unit[2].str()) - 1);
                if (code != b[1])
                    faults.push_back(at + "the address " + hex(b[1]) + " is not " + unit[1].str() +
                                     unit[2].str() + " (" + hex(code) + ")");
            }
        }
        if (b.size() == 1 && b[0] == 0xC3 && reply.bytes.size() >= 2) {
            ++checked;
            // The length does not count itself: a reply of four bytes has to begin with 03.
            if (reply.bytes[0] != static_cast<int>(reply.bytes.size()) - 1)
                faults.push_back(at + "the upload's length " + hex(reply.bytes[0]) +
                                 " is not the count of bytes after it (" +
                                 std::to_string(reply.bytes.size() - 1) + ")");
        }
    }
    if (checked == 0)
        faults.push_back(
            "nothing in it can be checked (no header and code with their checksum, "
            "no upload, no radio frame in hex): mark it as an illustration with the "
            "reason");
    return faults;
}

// ---- C++ calls --------------------------------------------------------------------

Faults check_cpp(const DocBlock& block) {
    // All headers are read once and joined into one text, which later blocks search again without
    // touching the files.
    static const std::string headers = [] {
        std::string text;
        const fs::path root = doc_context().root;
        for (const fs::path& folder : {root / "tools/emulator/include", root / "src"})
            for (const auto& entry : fs::recursive_directory_iterator(folder))
                if (entry.path().extension() == ".h")
                    text += testing_support::read_file(entry.path()) + "\n";
        return text;
    }();
    // A word counts as declared when it stands as a whole word somewhere in the joined text; after
    // can also require what comes behind it, such as the '(' of a function.
    const auto declared = [](const std::string& word, const std::string& after = "") {
        return std::regex_search(headers, std::regex("\\b" + word + "\\b" + after));
    };
    // Comments are cut off so that their words are not looked up. Without a "//" find returns npos
    // and the whole line is kept.
    std::string code;
    for (const std::string& line : block.lines) code += line.substr(0, line.find("//")) + "\n";
    Faults faults;
    // Keyed by role and word together, so a word used often is looked up and reported once in each
    // role.
    std::set<std::string> seen;
    const auto need = [&](const std::regex& pattern, int group, const std::string& after,
                          const std::string& what) {
        for (auto it = std::sregex_iterator(code.begin(), code.end(), pattern);
             it != std::sregex_iterator(); ++it) {
            const std::string word = (*it)[group].str();
            // std and chrono are passed over as qualifiers, but the names behind them are still
            // looked up.
            if (word == "std" || word == "chrono" || !seen.insert(what + word).second) continue;
            if (!declared(word, after))
                faults.push_back(what + " '" + word +
                                 "' is declared in no header of the emulator "
                                 "or the daemon");
        }
    };
    // The first two patterns share one role, so in "a::b::c" the b, which both of them find, is
    // checked once.
    need(std::regex(R"((\w+)::)"), 1, "", "the name");
    need(std::regex(R"(::(\w+))"), 1, "", "the name");
    // A call must match a name followed by '(' in the headers, so a field of the same name does
    // not satisfy it.
    need(std::regex(R"((?:\.|->)(\w+)\()"), 1, R"(\s*\()", "the member function");
    // Finds fields named in an initializer, such as ".name = value" after '{' or ','.
    need(std::regex(R"([{,]\s*\.(\w+)\s*=)"), 1, "", "the field");
    return faults;
}

}  // namespace doc_test

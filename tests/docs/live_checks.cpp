/*
 * Tries documentation blocks against a real daemon that talks to an emulated interface. A
 * configuration block is rewritten to fit the test's own folder, ports and broker, then loaded,
 * and what the daemon and the MQTT bridge say at start-up is judged. A session block is replayed
 * line by line over a client connection, with traffic from the power line played into the
 * emulator, and a request table is sent row by row. The checks return their faults as text and use
 * the fixture's dir, emulator and unchecked list. In each of them the daemon must be up before a
 * client or the bridge connects.
 */
#include "docs/live_checks.h"

#include <sys/stat.h>

#include <algorithm>
#include <regex>

#include "clients/client_lines.h"
#include "clients/request.h"
#include "x10emu/radio_receiver.h"

#if OMBRELAY_DOCS_WITH_MQTT
#include "broker.h"
#endif

namespace doc_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::DaemonLimits;
using testing_support::DaemonProcess;
using testing_support::LineClient;
using testing_support::wait_until;

namespace {

// The lines a good configuration gives at start-up; any other is a refusal
// (or a warning) that the doc's block would meet.
bool good_start_up_line(const std::string& message) {
    // Each pattern must match a whole message. A start-up message that is new or reworded in the
    // daemon has to be entered here, or the configuration blocks that bring it about will fail.
    static const std::vector<std::regex> kGood = {
        std::regex(R"(ombrelay: X-10 power-line interface daemon\..*)"),
        std::regex(R"(\S+ Release \S+)"),
        std::regex(R"(Reading from config file: .+)"),
        std::regex(R"(Scan Directory: .+)"),
        std::regex(R"(Serial Port: .+)"),
        std::regex(R"(Housecode: \d+)"),
        std::regex(R"(Radio receiver port: .+ \(.+\))"),
        std::regex(R"(Module kinds: .+; every other unit a lamp\.)"),
        std::regex(R"(Listening for clients on '.+'\.)"),
        std::regex(R"(Listening for clients on TCP \S+\.)"),
        std::regex(R"(Radio receiver on '.+' \(.+\)\.)"),
    };
    return std::any_of(kGood.begin(), kGood.end(),
                       [&](const std::regex& good) { return std::regex_match(message, good); });
}

struct Setting {
    std::string key;  // in upper case
    std::string value;
};

// Splits at the first '=', so a value may hold more of them: "socket = a=b" gives SOCKET and
// "a=b". A comment behind the value stays part of it. A line that starts with '#' is no setting,
// since a key starts with a letter or an underscore.
std::optional<Setting> setting_in(const std::string& line) {
    static const std::regex kLine(R"(\s*([A-Za-z_][A-Za-z0-9_]*)\s*=(.*))");
    std::smatch match;
    if (!std::regex_match(line, match, kLine)) return std::nullopt;
    std::string key = match[1].str();
    std::transform(key.begin(), key.end(), key.begin(), ::toupper);
    return Setting{key, trimmed(match[2].str())};
}

// "#LISTEN = localhost:1099": a setting shown commented out, to be taken in
// by removing the '#'.
bool commented_setting(const std::string& line) {
    const std::string text = trimmed(line);
    // A blank after the '#' marks prose: "# LISTEN = x" stays a comment, "#LISTEN = x" is a
    // setting. The size is tested before text[1] is read.
    return starts_with(text, "#") && text.size() > 1 && text[1] != ' ' &&
           setting_in(text.substr(1)).has_value();
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "\n    " + line;
    return text;
}

}  // namespace

// Loads the block as it stands and, if it shows settings commented out, a second time with those
// active. Each load starts a daemon of its own; the prefix tells which of the two met the fault.
Faults DocBlockTest::check_configuration(const DocBlock& block) {
    Faults faults = load_configuration(block.lines);
    if (std::none_of(block.lines.begin(), block.lines.end(), commented_setting)) return faults;
    std::vector<std::string> uncommented;
    for (const std::string& line : block.lines)
        uncommented.push_back(commented_setting(line) ? trimmed(line).substr(1) : line);
    for (const std::string& fault : load_configuration(uncommented))
        faults.push_back("with the commented-out settings taken in: " + fault);
    return faults;
}

Faults DocBlockTest::load_configuration(const std::vector<std::string>& lines) {
    Faults faults;
    std::error_code ignored;
    // Both loads of one block use the same folder, so the log of the first must not be there when
    // the second is judged. With the error code, a log that does not exist raises nothing.
    fs::remove(dir / "ombrelay.log", ignored);

    // A pass of its own before the text is rewritten: the receiver's model and the need for a
    // broker must be known when RFPORT or MQTT_HOST comes up, wherever in the block the other
    // settings stand.
    bool mqtt = false;
    x10emu::RadioSettings radio_settings;
    for (const std::string& line : lines)
        if (const auto setting = setting_in(line)) {
            if (starts_with(setting->key, "MQTT_")) mqtt = true;
            if (setting->key == "RFRECEIVER" && setting->value == "mr26")
                radio_settings.model = x10emu::RadioModel::mr26;
        }
    std::unique_ptr<x10emu::RadioReceiver> receiver;

#if OMBRELAY_DOCS_WITH_MQTT
    std::unique_ptr<mqtt_testing::Broker> broker;
    const bool run_bridge = mqtt && !mqtt_testing::installed_program("mosquitto").empty();
    // The daemon still loads the block without a broker; only the bridge's part is left out, and
    // the note makes that visible in the test's output.
    if (mqtt && !run_bridge)
        unchecked.push_back("mosquitto is not installed: the bridge did not read the block");
    if (run_bridge) broker = std::make_unique<mqtt_testing::Broker>(dir / "broker");
#else
    const bool run_bridge = false;
    if (mqtt) unchecked.push_back("the MQTT bridge is not built here: it did not read the block");
#endif

    // The file is built line by line. Settings that name a port, a path or an address of the
    // user's machine get a value that works here; the rest goes in as the doc writes it, because
    // that is what is being tested.
    std::string text;
    std::set<std::string> keys;
    for (const std::string& line : lines) {
        const auto setting = setting_in(line);
        if (!setting || starts_with(trimmed(line), "#")) {
            text += line + "\n";
            continue;
        }
        keys.insert(setting->key);
        // A comment pasted behind the value stays behind the new one.
        std::smatch pasted;
        // For "localhost:1099  # local only" bare becomes "localhost:1099", and pasted keeps the
        // blanks and the comment. The match points into setting->value, so it is good only while
        // this turn's setting lives.
        const bool commented = std::regex_search(setting->value, pasted, std::regex(R"(\s+#.*$)"));
        const std::string bare =
            commented ? setting->value.substr(0, pasted.position()) : setting->value;
        const std::string& key = setting->key;
        std::optional<std::string> value;
        if (key == "PORT") value = emulator.port_path();
        if (key == "SCANDIRECTORY") value = "scan";
        if (key == "SOCKET") value = "ombrelay.sock";
        if (key == "STATEFILE") value = "state";
        if (key == "LISTEN") {
            // The system picks a free port; a host that is not loopback is
            // made loopback, so that nothing listens beyond this machine.
            const std::string host = bare.substr(0, bare.rfind(':'));
            value = (host == "localhost" || host == "[::1]" ? host : "127.0.0.1") + ":0";
        }
        if (key == "RFPORT") {
            // Made on first need and kept in a variable outside the loop, so that its port is
            // still open while the daemon runs.
            if (!receiver) receiver = std::make_unique<x10emu::RadioReceiver>(radio_settings);
            value = receiver->port_path();
        }
        if (key == "MQTT_PASSWORD_FILE") {
            testing_support::write_file(dir / "mqtt.secret", "secret\n");
            // The file holds a password, so only its owner may read or write it.
            chmod((dir / "mqtt.secret").c_str(), 0600);
            value = "mqtt.secret";
        }
#if OMBRELAY_DOCS_WITH_MQTT
        // Without a running broker these two lines keep the doc's values.
        if (broker && key == "MQTT_HOST") value = "127.0.0.1";
        if (broker && key == "MQTT_PORT") value = std::to_string(broker->port());
#endif
        if (!value) {
            text += line + "\n";
            continue;
        }
        // The key as the doc writes it, so that its letter case is tried too.
        text += line.substr(0, line.find('=')) + "= " + *value +
                (commented ? pasted.str() : std::string()) + "\n";
    }
    // A block of a few settings goes into a file that names the interface's
    // port and a scan folder already.
    if (!keys.contains("PORT")) text += "PORT = " + emulator.port_path() + "\n";
    if (!keys.contains("SCANDIRECTORY")) text += "SCANDIRECTORY = scan\n";
#if OMBRELAY_DOCS_WITH_MQTT
    // keys holds active settings only, so a commented-out MQTT_HOST does not stop this line from
    // being added.
    if (broker && !keys.contains("MQTT_HOST")) text += "MQTT_HOST = 127.0.0.1\n";
    if (broker && !keys.contains("MQTT_PORT"))
        text += "MQTT_PORT = " + std::to_string(broker->port()) + "\n";
#endif
    testing_support::write_file(dir / "ombrelay.cfg", text);

    auto daemon = start_daemon();
    // Start-up is over once the settings are logged, the status exchange
    // has been asked for, and each client door and the receiver said how
    // they went.
    std::vector<std::vector<std::string>> outcomes = {{"Housecode: "}};
    // Each inner list holds alternatives, for success and for refusal, and one of them must turn
    // up for each list. With SOCKET and LISTEN set there are three lists to satisfy. They tell
    // only that the daemon got this far; whether a message is acceptable is decided further down.
    if (keys.contains("SOCKET"))
        outcomes.push_back(
            {"Listening for clients on '", "clients on '", "Client socket '", "SOCKET = '"});
    if (keys.contains("LISTEN")) outcomes.push_back({"on TCP", "LISTEN = '"});
    if (keys.contains("RFPORT"))
        outcomes.push_back({"Radio receiver on '", "radio receiver port", "RFPORT = '"});
    const bool started = wait_until([&] {
        // A daemon that has ended will log nothing more, so there is no sense in waiting out the
        // deadline.
        if (!daemon->running()) return true;
        const std::vector<std::string> messages = daemon->messages();
        return std::all_of(outcomes.begin(), outcomes.end(), [&](const auto& any) {
            return std::any_of(messages.begin(), messages.end(), [&](const std::string& m) {
                return std::any_of(any.begin(), any.end(), [&](const std::string& fragment) {
                    return m.find(fragment) != std::string::npos;
                });
            });
        });
    });
    // Seen from the emulator's side: the byte 0x8B among those it received shows that the daemon
    // has asked. If the daemon has ended, the deadline is 0 s and only what has already come is
    // looked at.
    const bool asked_status = emulator.wait_for(
        [](const e2e::Bytes& got) { return std::find(got.begin(), got.end(), 0x8B) != got.end(); },
        daemon->running() ? 15s : 0s);
    // The messages are read after both waits, so that what was logged in the meantime is judged
    // too.
    for (const std::string& message : daemon->messages())
        if (!good_start_up_line(message)) faults.push_back("the daemon logs: " + message);
    if (!daemon->running())
        faults.push_back("the daemon ended at start-up, with status " +
                         std::to_string(daemon->wait_exit().value_or(-1)));
    else if ((!started || !asked_status) && faults.empty())
        faults.push_back("the daemon's start-up did not finish within its deadline");

    if (run_bridge && daemon->running()) {
        DaemonLimits limits;
        // Standard error is kept apart, because any line there counts as a fault, while standard
        // output is only searched for the two connection messages.
        limits.own_stderr = true;
        DaemonProcess bridge(OMBRELAY_MQTT_BINARY, dir.path(), {"--config", "ombrelay.cfg"},
                             limits);
        // Ends early when the bridge dies; otherwise it must report both connections, to the
        // daemon started above and to the test's broker.
        const bool connected = wait_until([&] {
            const std::string out = bridge.standard_output();
            return !bridge.running() ||
                   (out.find("Connected to the daemon at") != std::string::npos &&
                    out.find("Connected to the broker at") != std::string::npos);
        });
        if (!bridge.running())
            faults.push_back("the bridge ended at its start, with status " +
                             std::to_string(bridge.wait_exit().value_or(-1)));
        else if (!connected)
            faults.push_back("the bridge reached neither the daemon nor the broker in time:" +
                             joined(split_lines(bridge.standard_output())));
        for (const std::string& line : split_lines(bridge.standard_error()))
            faults.push_back("the bridge says: " + line);
        // The bridge is stopped before the daemon it is connected to, and its output has been read
        // by then. Broker and receiver go last, when the function returns.
        bridge.kill_now();
    }
    daemon->kill_now();
    return faults;
}

namespace {

// A line of a session as the doc shows it.
struct SessionLine {
    // The line in the doc's file, not in the block, so that a fault leads straight to the place.
    int line = 0;
    std::string text;
    bool reply = false;
};

// Both number the functions by their X-10 codes.
x10emu::Function emulator_function(X10Function function) {
    // The cast goes through the number, so it is right only as long as both enumerations keep the
    // same values.
    return static_cast<x10emu::Function>(static_cast<int>(function));
}

}  // namespace

// Works in two steps. First each line is sorted into request or reply, without a daemon; then the
// requests are sent and the replies compared in the order shown. The first difference ends the
// check, as what follows would no longer line up.
Faults DocBlockTest::check_session(const DocBlock& block) {
    Faults faults;
    std::vector<SessionLine> lines;
    bool tcp = false;
    bool after_getstatus = false;
    for (std::size_t n = 0; n < block.lines.size(); ++n) {
        const std::string text = trimmed(block.lines[n]);
        if (text.empty()) continue;
        const int at = block.line + static_cast<int>(n);
        if (lines.empty() && starts_with(text, "$ nc ")) {
            // The first line tells how the user connects: nc with -U means the Unix socket,
            // without it TCP.
            tcp = text.find(" -U ") == std::string::npos;
            lines.push_back({at, text, false});
            continue;
        }
        const ClientLine read = read_client_line(text);
        // An answer to getstatus may stand without a timestamp, so it is taken for a reply only
        // while such a request is open. The first answer closes it, and so does any other request;
        // stamped lines in between do not.
        const bool answer = after_getstatus && read.kind == ClientLine::Kind::answer;
        const bool reply = has_client_timestamp(text) || answer;
        lines.push_back({at, text, reply});
        if (!reply) {
            const ParsedRequest parsed = parse_request(text);
            const auto* request = std::get_if<Request>(&parsed);
            after_getstatus = request != nullptr && request->kind == Request::Kind::getstatus;
        } else if (answer) {
            after_getstatus = false;
        }
    }

    // For TCP the port is 0, so the system picks a free one, and the real number has to be read
    // from the daemon's log below.
    std::unique_ptr<DaemonProcess> daemon =
        start_with_socket(tcp ? "LISTEN = localhost:0\r\n" : "");
    std::optional<LineClient> client = [&]() -> std::optional<LineClient> {
        if (!tcp) return LineClient::unix_socket(socket_path());
        static const std::regex kPort(R"(Listening for clients on TCP 127\.0\.0\.1:(\d+)\.)");
        EXPECT_TRUE(daemon->wait_for_message("Listening for clients on TCP 127.0.0.1"));
        for (const std::string& message : daemon->messages()) {
            std::smatch match;
            if (std::regex_match(message, match, kPort))
                return LineClient::tcp("127.0.0.1", std::stoi(match[1].str()));
        }
        return std::nullopt;
    }();
    if (!client) return {"no connection to the daemon"};

    // Replies shown but not yet read. The pointers stay valid because lines does not grow any
    // more.
    std::vector<const SessionLine*> pending;
    // Reads the replies the doc shows so far; false after a fault.
    const auto drain = [&]() {
        for (const SessionLine* expected : pending) {
            const std::optional<std::string> got = client->read_line(20s);
            const std::string shown = without_client_timestamp(expected->text);
            if (!got) {
                faults.push_back("line " + std::to_string(expected->line) +
                                 ": no reply came where the doc shows '" + expected->text + "'");
                return false;
            }
            const bool stamped = has_client_timestamp(expected->text);
            // The time itself is not compared, since the doc's is from another day, but a stamp
            // must be present in both or in neither.
            if (without_client_timestamp(*got) != shown || stamped != has_client_timestamp(*got)) {
                faults.push_back("line " + std::to_string(expected->line) + ": the daemon says '" +
                                 *got + "' where the doc shows '" + expected->text + "'");
                return false;
            }
        }
        pending.clear();
        return true;
    };

    // Starts at 1: the nc line was acted on by connecting, and the test for a run below looks at
    // the line before.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const SessionLine& line = lines[i];
        if (!line.reply) {
            // What the doc shows before a request must have arrived before the request is sent;
            // otherwise replies to two requests could mix.
            if (!drain()) return faults;
            client->write(line.text + "\n");
            continue;
        }
        const auto received = [](const SessionLine& l) {
            const ClientLine read = read_client_line(l.text);
            return l.reply && read.kind == ClientLine::Kind::code && !read.event.sent;
        };
        // Only the first line of a run makes an event. The later ones are queued as expected
        // replies, as are lines the daemon sends on its own account.
        if (!received(line) || received(lines[i - 1])) {
            pending.push_back(&line);
            continue;
        }
        // A run of Rx lines: what comes from the power line, played into the
        // emulator once what the doc shows before it has come.
        if (!drain()) return faults;
        // Address lines gather units until a function line completes the event: an address of A3
        // followed by On for house A becomes house 'A', units {3} and that function. Houses count
        // from 1 in the client's event, so 1 gives 'A' and 16 gives 'P'.
        x10emu::LineEvent event;
        bool has_function = false;
        for (std::size_t j = i; j < lines.size() && lines[j].reply; ++j) {
            const ClientLine code = read_client_line(lines[j].text);
            if (code.kind != ClientLine::Kind::code || code.event.sent) break;
            if (code.event.radio) {
                faults.push_back("line " + std::to_string(lines[j].line) +
                                 ": a radio line is not played here");
                return faults;
            }
            event.house = static_cast<char>('A' + code.event.house - 1);
            if (code.event.kind == LineEvent::Kind::address) {
                event.units.push_back(code.event.unit);
                continue;
            }
            has_function = true;
            event.function = emulator_function(code.event.function);
            // A negative amount stands for none and leaves the event's default alone.
            if (code.event.amount >= 0) event.dim_amount = code.event.amount;
            // An extended code names its unit itself, together with its data and command, so the
            // unit is taken from the function line.
            if (code.event.function == X10Function::extended_code) {
                event.units.push_back(code.event.unit);
                event.extended_data = code.event.extended_data;
                event.extended_command = code.event.extended_command;
            }
            break;
        }
        if (!has_function) {
            faults.push_back("line " + std::to_string(line.line) +
                             ": addresses without a function cannot be played from the line");
            return faults;
        }
        // Injected before the line is queued; the lines of the run are then read by the next
        // drain.
        emulator.inject_event(event);
        pending.push_back(&line);
    }
    if (!drain()) return faults;
    // Whatever comes before the answer to one more request is more than the
    // doc shows.
    client->write("getstatus a1\n");
    while (const auto got = client->read_line(20s)) {
        if (read_client_line(*got).kind == ClientLine::Kind::answer) return faults;
        faults.push_back("the daemon also says '" + *got + "', which the doc does not show");
    }
    faults.push_back("the daemon did not answer a getstatus after the session");
    return faults;
}

// Sends the rows in order over one connection to one daemon, so a row sees the state that earlier
// rows left. Each row is one request and one reply line. A fault does not end the check; the other
// rows are still tried.
Faults DocBlockTest::check_request_table(const DocBlock& block) {
    // At least two blanks part request and reply, because a request holds single blanks itself.
    // The reply must start with <ts> or a date and time.
    static const std::regex kRow(R"((\S.*?)\s{2,}(<ts>.*|\d\d/\d\d \d\d:\d\d:\d\d .*))");
    static const std::regex kAlternatives(R"((\S.*?)\s+->\s+(.*))");
    Faults faults;
    auto daemon = start_with_socket();
    LineClient client = connect();
    for (std::size_t n = 0; n < block.lines.size(); ++n) {
        const std::string& line = block.lines[n];
        if (trimmed(line).empty()) continue;
        const std::string at = "line " + std::to_string(block.line + static_cast<int>(n)) + ": ";
        std::smatch match;
        std::vector<std::string> replies;
        std::string request;
        // The arrow form is tried first and gives several replies of which one must come: "x -> a
        // | b" means the request "x" and the replies "a" and "b".
        if (std::regex_match(line, match, kAlternatives)) {
            request = match[1].str();
            std::string rest = match[2].str();
            // The last piece sets from to one past the size, which ends the loop. Using <= also
            // keeps an empty piece after a final '|'.
            for (std::size_t from = 0; from <= rest.size();) {
                std::size_t bar = rest.find('|', from);
                if (bar == std::string::npos) bar = rest.size();
                replies.push_back(trimmed(rest.substr(from, bar - from)));
                from = bar + 1;
            }
        } else if (std::regex_match(line, match, kRow)) {
            request = match[1].str();
            replies.push_back(trimmed(match[2].str()));
        } else {
            faults.push_back(at + "no request and reply in '" + line + "'");
            continue;
        }
        client.write(request + "\n");
        const std::optional<std::string> got = client.read_line(20s);
        if (!got) {
            faults.push_back(at + "no reply to '" + request + "'");
            continue;
        }
        const bool shown = std::any_of(replies.begin(), replies.end(), [&](const std::string& r) {
            return without_client_timestamp(r) == without_client_timestamp(*got) &&
                   has_client_timestamp(r) == has_client_timestamp(*got);
        });
        if (!shown)
            faults.push_back(at + "'" + request + "' is answered '" + *got + "', not as shown");
    }
    return faults;
}

}  // namespace doc_test

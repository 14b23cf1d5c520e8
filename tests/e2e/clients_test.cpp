// Clients on the daemon's socket, end to end: the real daemon, the emulator
// on a pseudo-terminal and real UNIX and TCP sockets. Clients send requests
// in the text protocol and read whole lines, as the hubs' libraries do.

#include <signal.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "e2e/socket_fixture.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using x10emu::Function;

// At the device's own pace: 0.4 s a code on the power line, polls a second
// apart.
class Clients : public SocketTest {
  protected:
    Clients() : SocketTest(device_pace()) {}
    explicit Clients(const x10emu::Settings& settings) : SocketTest(settings) {}

    // The text after the timestamp of the next line that holds `fragment`.
    static std::string next(LineClient& client, const std::string& fragment) {
        const auto line = client.read_until(fragment);
        return line ? without_timestamp(*line) : "(no line with '" + fragment + "')";
    }

    // The whole of the next line, or a note that none came.
    static std::string whole_line(LineClient& client) {
        const auto line = client.read_line();
        return line ? *line : "(no line)";
    }

    // The whole of the next line that holds `fragment`, or a note that none
    // came.
    static std::string whole_line_with(LineClient& client, const std::string& fragment) {
        const auto line = client.read_until(fragment);
        return line ? *line : "(no line with '" + fragment + "')";
    }
};

// Whether the hubs' readers of the CM15 daemons' text protocol take `line`
// as a code, by the line rules their documented formats give: the
// timestamp, Rx or Tx, PL or RF, then an address, a function of a house
// (Dim and Bright with their amount) or an extended code with its unit and
// two hex bytes. The names are the ones those readers look for.
bool hub_reads_as_code(const std::string& line) {
    static const std::string start = R"(\d\d/\d\d \d\d:\d\d:\d\d (Rx|Tx) (PL|RF) )";
    static const std::string unit = R"([A-P](1[0-6]|[1-9]))";
    static const std::regex rules[] = {
        std::regex(start + "HouseUnit: " + unit),
        std::regex(start +
                   "House: [A-P] Func: (All units off|All lights on|On|Off|All lights off|Hail "
                   "request|Hail ack|Extended data transfer|Status on|Status off|Status "
                   "request|(Dim|Bright)(\\(\\d+\\))?)"),
        std::regex(start + "HouseUnit: " + unit +
                   " Func: Ext code 1, data, control Data: [0-9A-F]{2} Command: [0-9A-F]{2}"),
    };
    for (const std::regex& rule : rules)
        if (std::regex_match(line, rule)) return true;
    return false;
}

TEST_F(Clients, EveryFunctionOfEveryHouseGoesOutAndEveryClientSeesItsTxLines) {
    auto daemon = start_with_socket();
    auto sender = connect();
    auto other = connect();
    const struct {
        const char* request;
        std::string tx;      // the last Tx line
        std::string report;  // what reached the power line
    } cases[] = {
        {"pl a3 on", "Tx PL House: A Func: On", "A3 on"},
        {"PL B2 DIM 5", "Tx PL House: B Func: Dim(5)", "B2 dim 5"},
        {"pl c bright 30", "Tx PL House: C Func: Bright(22)", "C bright 22 (no unit addressed)"},
        {"pl d all_units_off", "Tx PL House: D Func: All units off", "D all-units-off"},
        {"pl e4 xdim 40",
         "Tx PL HouseUnit: E4 Func: Ext code 1, data, control Data: 28 Command: 31",
         "E4 preset 40"},
        {"pl e5 extended_code_1 0x3f 0x37",
         "Tx PL HouseUnit: E5 Func: Ext code 1, data, control Data: 3F Command: 37",
         "E5 extended-code data 0x3f command 0x37"},
        {"pl h hail_ack", "Tx PL House: H Func: Hail ack",
         "H hail-acknowledge (no unit addressed)"},
        {"rf g7 off", "Tx PL House: G Func: Off", "G7 off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        ASSERT_TRUE(sender.write(std::string(c.request) + "\r\n"));
        EXPECT_EQ(next(sender, c.tx), c.tx);
        EXPECT_EQ(next(other, c.tx), c.tx);
        EXPECT_TRUE(emulator.wait_for_report(c.report, 10s));
    }
    // The address comes first, as its own line.
    EXPECT_EQ(without_timestamp(sender.lines().front()), "Tx PL HouseUnit: A3");

    // A command file's codes are told to every client too.
    drop_file("D5N");
    EXPECT_EQ(next(other, "HouseUnit"), "Tx PL HouseUnit: F5");
    EXPECT_EQ(next(other, "Func"), "Tx PL House: F Func: Off");
    EXPECT_TRUE(file_gone("D5N"));

    // Every line reads as a code by the rules of the hubs' readers.
    for (const std::string& line : other.lines()) EXPECT_TRUE(hub_reads_as_code(line)) << line;
}

TEST_F(Clients, TrafficOfEveryHouseComesAsRxLinesAndTheStateFollowsIt) {
    auto daemon = start_with_socket();
    auto client = connect();
    emulator.inject_event('B', {2}, Function::on);
    EXPECT_EQ(next(client, "Rx"), "Rx PL HouseUnit: B2");
    EXPECT_EQ(next(client, "Rx"), "Rx PL House: B Func: On");
    x10emu::LineEvent dim;
    dim.house = 'C';
    dim.units = {9};
    dim.function = Function::dim;
    dim.dim_amount = 105;
    emulator.inject_event(dim);
    EXPECT_EQ(next(client, "Func"), "Rx PL House: C Func: Dim(105)");
    emulator.inject_event('D', {}, Function::all_lights_off);
    EXPECT_EQ(next(client, "Rx"), "Rx PL House: D Func: All lights off");
    emulator.inject_event('E', {4}, Function::hail_acknowledge);
    EXPECT_EQ(next(client, "Func"), "Rx PL House: E Func: Hail ack");
    x10emu::LineEvent preset;
    preset.house = 'E';
    preset.units = {5};
    preset.function = Function::extended_code;
    preset.extended_data = 0x28;
    preset.extended_command = 0x31;
    emulator.inject_event(preset);
    EXPECT_EQ(next(client, "Func"),
              "Rx PL HouseUnit: E5 Func: Ext code 1, data, control Data: 28 Command: 31");
    for (const std::string& line : client.lines()) EXPECT_TRUE(hub_reads_as_code(line)) << line;

    // A unit switched by a client, one switched at the wall, one never seen.
    ASSERT_TRUE(client.write("pl a1 off\n"));
    ASSERT_TRUE(client.read_until("Func: Off"));
    ASSERT_TRUE(client.write("st\n"));
    std::vector<std::string> status;
    for (;;) {
        const auto line = client.read_line();
        ASSERT_TRUE(line);
        status.push_back(without_timestamp(*line));
        if (status.back() == "End status") break;
    }
    const std::vector<std::string> expected = {"Device selected",
                                               "House A: 1",
                                               "House B: 2",
                                               "House C: 9",
                                               "House E: 4",
                                               "Device status",
                                               "House A: 1=0",
                                               "House B: 2=1",
                                               "House C: 9=1",
                                               // All lights off: every unit of the house.
                                               "House D: 1=0,2=0,3=0,4=0,5=0,6=0,7=0,8=0,9=0,"
                                               "10=0,11=0,12=0,13=0,14=0,15=0,16=0",
                                               "House E: 5=1",
                                               "Security sensor status",
                                               "End status"};
    EXPECT_EQ(status, expected);
    // getstatus answers with the bare word or level, nothing before it.
    for (const auto& [request, answer] : std::vector<std::pair<std::string, std::string>>{
             {"getstatus b2", "on"},
             {"getstatus a1", "off"},
             {"getstatus p16", "unknown"},
             {"getstatus e5 xdim", "40"},
             {"getstatus c9 xdim", "unknown"}}) {
        ASSERT_TRUE(client.write(request + "\n"));
        EXPECT_EQ(whole_line(client), answer) << request;
    }
}

TEST_F(Clients, BadInputGetsAnErrorLineAndSwitchesNothing) {
    auto daemon = start_with_socket();
    auto client = connect();
    const std::string requests[] = {
        "pl a3 frobnicate",        "pl q3 on", "pl a17 on", "pl a3 dim 300", "hello",
        std::string("pl a3 on\x01", 9), std::string("pl a3\0 on", 9), std::string(300, 'x'),
        "rf a3 all_units_off",
    };
    for (const std::string& request : requests) {
        ASSERT_TRUE(client.write(request + "\n"));
        const auto line = client.read_line();
        ASSERT_TRUE(line) << request;
        EXPECT_EQ(without_timestamp(*line).rfind("Error: ", 0), 0u) << *line;
        // An error line never carries a byte that is not printable.
        for (const char c : *line) EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << *line;
    }
    // Still served, and nothing went out.
    ASSERT_TRUE(client.write("getstatus a3\n"));
    EXPECT_EQ(whole_line_with(client, "unknown"), "unknown");
    EXPECT_EQ(emulator.received(), Bytes{});
}

TEST_F(Clients, AnswersComeInTheOrderOfTheRequests) {
    auto daemon = start_with_socket();
    auto client = connect();
    // One write: the status comes after the command's lines, not before.
    ASSERT_TRUE(client.write("pl a3 on\ngetstatus a3\nwatch\n"));
    const std::vector<std::string> expected = {"Tx PL HouseUnit: A3", "Tx PL House: A Func: On",
                                               "on", "Watch: on", "Port: ok"};
    std::vector<std::string> got;
    while (got.size() < expected.size()) {
        const auto line = client.read_line();
        ASSERT_TRUE(line) << ::testing::PrintToString(got);
        got.push_back(without_timestamp(*line));
    }
    EXPECT_EQ(got, expected);
}

TEST_F(Clients, AWatcherStartsFromWhatIsKnownAndHearsEveryChange) {
    auto daemon = start_with_socket();
    auto client = connect();
    ASSERT_TRUE(client.write("pl c2 on\n"));
    ASSERT_TRUE(client.read_until("Func: On"));
    auto watcher = connect();
    ASSERT_TRUE(watcher.write("watch\n"));
    const std::vector<std::string> expected = {"Watch: on", "Port: ok", "State: C2 on unknown"};
    std::vector<std::string> got;
    while (got.size() < expected.size()) {
        const auto line = watcher.read_line();
        ASSERT_TRUE(line) << ::testing::PrintToString(got);
        got.push_back(without_timestamp(*line));
    }
    EXPECT_EQ(got, expected);
    emulator.inject_event('C', {2}, Function::off);
    EXPECT_EQ(next(watcher, "State"), "State: C2 off unknown");
}

TEST_F(Clients, AThousandCommandsInOneWriteAreQueuedOrRefusedAndOthersAreStillServed) {
    auto daemon = start_with_socket();
    auto flooder = connect();
    auto other = connect();
    std::string flood;
    for (int i = 0; i < 1000; ++i) flood += "pl a" + std::to_string(i % 16 + 1) + " on\n";
    ASSERT_TRUE(flooder.write(flood));
    // Another client is answered at once, ahead of the flood's commands.
    ASSERT_TRUE(other.write("getstatus p16\n"));
    EXPECT_EQ(whole_line_with(other, "unknown"), "unknown");

    // 64 wait, the rest are refused with a line each; the queued ones all go
    // (a house's units that follow each other, addressed together and
    // switched by one On).
    std::size_t refused = 0;
    std::size_t sent = 0;
    while (refused + sent < 1000) {
        const auto line = flooder.read_line(30s);
        ASSERT_TRUE(line) << "refused " << refused << ", sent " << sent;
        if (line->find("Error: 64 commands") != std::string::npos) ++refused;
        if (line->find("Tx PL HouseUnit: A") != std::string::npos) ++sent;
    }
    EXPECT_GE(sent, 64u);
    EXPECT_GT(refused, 0u);
    EXPECT_EQ(daemon->count_messages("Error"), 0u);
}

TEST_F(Clients, AClientThatDoesNotReadIsClosedAndTheOthersAreStillServed) {
    auto daemon = start_with_socket();
    auto sleeper = connect();
    auto reader = connect();
    // Each status answer is small; thousands of them pile up unread.
    std::string asks;
    for (int i = 0; i < 4000; ++i) asks += "st\n";
    ASSERT_TRUE(sleeper.write(asks));
    EXPECT_TRUE(daemon->wait_for_message("64 KiB"));
    ASSERT_TRUE(reader.write("getstatus a1\n"));
    EXPECT_EQ(whole_line_with(reader, "unknown"), "unknown");
    EXPECT_TRUE(sleeper.wait_closed());
}

TEST_F(Clients, TheThirtyThirdClientIsToldAndClosed) {
    auto daemon = start_with_socket();
    std::vector<LineClient> clients;
    for (int i = 0; i < 32; ++i) {
        clients.push_back(connect());
        // Admitted: it is answered.
        ASSERT_TRUE(clients.back().write("getstatus a1\n"));
        ASSERT_TRUE(clients.back().read_line()) << "client " << i + 1;
    }
    auto extra = connect();
    const auto line = extra.read_line();
    ASSERT_TRUE(line);
    EXPECT_NE(line->find("Error: too many clients"), std::string::npos) << *line;
    EXPECT_TRUE(extra.wait_closed());
}

TEST_F(Clients, ACommandWhileThePortIsLostIsRefusedAtOnce) {
    // A stable name for the adapter, as a user's udev link is: a
    // pseudo-terminal's own number may go to another program meanwhile.
    x10emu::Settings settings = device_pace();
    settings.link_path = (dir / "ttyX10").string();
    x10emu::Interface cable(settings);
    auto daemon = start_on_port(settings.link_path);
    auto client = connect();
    ASSERT_TRUE(client.write("watch\n"));
    ASSERT_TRUE(client.read_until("Port: ok"));
    cable.unplug();
    EXPECT_EQ(next(client, "Port"), "Port: lost");
    ASSERT_TRUE(client.write("pl a3 on\n"));
    EXPECT_EQ(next(client, "Given up"),
              "Given up: pl a3 on: the serial port to the interface is lost");
    cable.replug();
    EXPECT_EQ(without_timestamp(client.read_until("Port", 20s).value_or("")), "Port: ok");
}

TEST_F(Clients, TcpOnLoopbackAndTheSocketFileGoesAtAStop) {
    // A port of our own choosing that is free now.
    const unsigned port = 20000 + static_cast<unsigned>(getpid() % 20000);
    auto daemon = start_with_socket("LISTEN = localhost:" + std::to_string(port) + "\r\n");
    auto client = LineClient::tcp("127.0.0.1", port);
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->write("pl f3 on\n"));
    EXPECT_EQ(next(*client, "Func"), "Tx PL House: F Func: On");
    ASSERT_EQ(kill(daemon->pid(), SIGTERM), 0);
    ASSERT_EQ(daemon->wait_exit(), std::optional<int>(0));
    EXPECT_FALSE(std::filesystem::exists(socket_path()));
}

// A web page can make the browser send to the port: a form's POST with its
// body as plain text, or any request once DNS rebinding points a name there.
TEST_F(Clients, AWebPageThatPostsToThePortSwitchesNothingAndIsClosed) {
    const unsigned port = 20000 + static_cast<unsigned>((getpid() + 13) % 20000);
    auto daemon = start_with_socket("LISTEN = localhost:" + std::to_string(port) + "\r\n");
    ASSERT_TRUE(daemon->wait_for_message("Listening for clients on TCP 127.0.0.1"));
    auto browser = LineClient::tcp("127.0.0.1", port);
    ASSERT_TRUE(browser);
    // All of it in one write, as a browser sends a small request.
    ASSERT_TRUE(browser->write("POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                               "\r\nOrigin: http://example.com\r\nContent-Type: text/plain\r\n"
                               "Content-Length: 10\r\n\r\npl a5 on\r\n"));
    EXPECT_TRUE(browser->wait_closed());
    EXPECT_EQ(browser->lines(), std::vector<std::string>{});
    EXPECT_TRUE(daemon->wait_for_message(
        "Client 1 closed: it spoke HTTP (a web page?); nothing it sent was carried out."));

    // A client's command after it goes out, and it alone: the page's would
    // have been queued first.
    auto client = connect();
    ASSERT_TRUE(client.write("pl a6 on\n"));
    EXPECT_EQ(next(client, "Func"), "Tx PL House: A Func: On");
    EXPECT_TRUE(emulator.wait_for_report("A6 on", 10s));
    EXPECT_EQ(emulator.reports(), std::vector<std::string>{"A6 on"});
}

// What a command prints, run in the daemon's folder.
std::string output_of(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[512];
        while (const std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, got);
        pclose(pipe);
    }
    return output;
}

// Whether the nc on the PATH is the one that shell scripts of the protocol
// use, OpenBSD's: -U for a UNIX socket, -N to end the connection at the end
// of its input.
bool nc_speaks_unix_sockets() {
    const std::string help = output_of("nc -h 2>&1");
    return help.find("-N\t") != std::string::npos && help.find("-U\t") != std::string::npos;
}

TEST_F(Clients, AHubLibraryAndAShellScriptWorkUnchanged) {
    const unsigned port = 20000 + static_cast<unsigned>((getpid() + 7) % 20000);
    auto daemon = start_with_socket("LISTEN = localhost:" + std::to_string(port) + "\r\n");
    ASSERT_TRUE(daemon->wait_for_message("Listening for clients on TCP 127.0.0.1"));
    // A library that sends a line and reads until a line ends, with no time
    // limit: the first line of each answer is what it takes as the reply.
    const std::string hub = output_of("python3 " OMBRELAY_TEST_SOURCE_DIR "/e2e/hub_client.py 127.0.0.1 " +
                                      std::to_string(port) + " 'pl a1 on' 'getstatus a1' 2>&1");
    EXPECT_NE(hub.find("Tx PL HouseUnit: A1"), std::string::npos) << hub;
    EXPECT_TRUE(emulator.wait_for_report("A1 on", 10s));

    // A script with nc: the connection ends once the command's lines are out.
    if (!nc_speaks_unix_sockets())
        GTEST_SKIP() << "the shell script's half needs OpenBSD's nc (-N, -U; Debian's "
                        "netcat-openbsd), which is not installed";
    const std::string script = output_of("printf 'pl b2 off\\n' | timeout 20 nc -N -U " +
                                         socket_path() + " 2>&1");
    EXPECT_NE(script.find("Tx PL House: B Func: Off"), std::string::npos) << script;
    EXPECT_TRUE(emulator.wait_for_report("B2 off", 10s));
}

// The lines of `text`, without their line ends.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The pattern of the client library behind Home Assistant's integration:
// each request on a new connection, which is closed as soon as what was read
// ends in a line end.
TEST_F(Clients, AHubLibraryWithAConnectionPerRequestReadsEachAnswerAsOneLine) {
    const unsigned port = 20000 + static_cast<unsigned>((getpid() + 13) % 20000);
    auto daemon = start_with_socket("LISTEN = localhost:" + std::to_string(port) + "\r\n");
    ASSERT_TRUE(daemon->wait_for_message("Listening for clients on TCP 127.0.0.1"));
    const auto per_request = [&](const std::string& requests) {
        return output_of("python3 " OMBRELAY_TEST_SOURCE_DIR
                         "/e2e/hub_client.py --per-request 127.0.0.1 " +
                         std::to_string(port) + " " + requests + " 2>&1");
    };
    auto watcher = connect();

    // A switch turned on: the client is gone after the address's line, and
    // the function still goes out.
    const std::vector<std::string> switched = lines_of(per_request("'pl a1 on'"));
    ASSERT_FALSE(switched.empty());
    EXPECT_EQ(without_timestamp(switched.front()), "Tx PL HouseUnit: A1");
    EXPECT_EQ(next(watcher, "Func"), "Tx PL House: A Func: On");
    EXPECT_TRUE(emulator.wait_for_report("A1 on", 10s));

    // An extended code is one line; every status answer is the bare word or
    // level.
    const std::vector<std::string> read =
        lines_of(per_request("'pl e4 xdim 40' 'getstatus e4 xdim' 'getstatus e4' 'getstatus a1' "
                             "'getstatus a1 xdim' 'getstatus b7'"));
    ASSERT_EQ(read.size(), 6u) << ::testing::PrintToString(read);
    EXPECT_EQ(without_timestamp(read[0]),
              "Tx PL HouseUnit: E4 Func: Ext code 1, data, control Data: 28 Command: 31");
    const std::vector<std::string> answers(read.begin() + 1, read.end());
    EXPECT_EQ(answers, (std::vector<std::string>{"40", "on", "on", "unknown", "unknown"}));
    EXPECT_TRUE(emulator.wait_for_report("E4 preset 40", 10s));
}

// Home Assistant's lights and switches of this protocol at start: each entity
// asks for its unit's status on a fresh connection and takes the unit as on
// only when the line it read, less its line end, is "on".
TEST_F(Clients, HomeAssistantAtStartSeesTheUnitsThatAreOnAsOn) {
    // Kept from an earlier run, in houses that the interface does not
    // monitor (its status reply at start speaks for house A).
    write_file(dir / "state", "C1 on 100\nC2 off 40\n");
    const unsigned port = 20000 + static_cast<unsigned>((getpid() + 17) % 20000);
    auto daemon = start_with_socket(
        "STATEFILE = state\r\nLISTEN = localhost:" + std::to_string(port) + "\r\n");
    ASSERT_TRUE(daemon->wait_for_message("Listening for clients on TCP 127.0.0.1"));
    const std::string seen =
        output_of("python3 " OMBRELAY_TEST_SOURCE_DIR "/e2e/hub_client.py --status 127.0.0.1 " +
                  std::to_string(port) + " c1 c2 c3 2>&1");
    EXPECT_EQ(seen, "c1: 'on' -> on\nc2: 'off' -> off\nc3: 'unknown' -> off\n");
}

TEST_F(Clients, ASecondDaemonLeavesTheFirstOnesSocketAloneAndGoesOnWithItsJobs) {
    auto first = start_with_socket();
    // The second has a folder and an interface of its own, and the same
    // socket path.
    TempDir second_dir;
    x10emu::Interface second_line(device_pace());
    std::filesystem::create_directory(second_dir.path() / "scan");
    write_file(second_dir.path() / "ombrelay.cfg",
               "SCANDIRECTORY = scan\r\nPORT = " + second_line.port_path() +
                   "\r\nHOUSECODE = F\r\nSOCKET = " + socket_path() + "\r\n");
    DaemonProcess second(OMBRELAY_BINARY, second_dir.path());
    EXPECT_TRUE(second.wait_for_message("in use by another running daemon"));
    write_file(second_dir.path() / "scan" / "D2Y", "");
    EXPECT_TRUE(second_line.wait_for_report("F2 on", 15s));

    // The second's clean stop leaves the socket alone, and the first still
    // answers on it.
    ASSERT_EQ(kill(second.pid(), SIGTERM), 0);
    ASSERT_EQ(second.wait_exit(), std::optional<int>(0));
    EXPECT_TRUE(std::filesystem::exists(socket_path()));
    auto client = connect();
    ASSERT_TRUE(client.write("getstatus f2\n"));
    EXPECT_EQ(whole_line_with(client, "unknown"), "unknown");
}

TEST_F(Clients, AStaleSocketFileIsReplaced) {
    {
        auto daemon = start_with_socket();
        // Killed: no clean stop, the file stays.
        ASSERT_EQ(kill(daemon->pid(), SIGKILL), 0);
        daemon->wait_exit();
    }
    ASSERT_TRUE(std::filesystem::exists(socket_path()));
    auto daemon = start_ready();
    EXPECT_TRUE(daemon->wait_for_message("Listening for clients on 'ombrelay.sock'."));
    auto client = connect();
    ASSERT_TRUE(client.write("getstatus f1\n"));
    EXPECT_TRUE(client.read_line());
}

}  // namespace
}  // namespace e2e

// Clients on the daemon's socket, end to end: the real daemon, the emulator
// on a pseudo-terminal and real UNIX and TCP sockets. Clients send requests
// in the text protocol and read whole lines, as the hubs' libraries do.

#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "e2e/emulator_fixture.h"
#include "support/line_client.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using x10emu::Function;

class Clients : public EmulatorTest {
  protected:
    std::string socket_path() const { return (dir / "ombrelay.sock").string(); }

    std::unique_ptr<DaemonProcess> start_with_socket(const std::string& extra = "") {
        write_config("SOCKET = ombrelay.sock\r\n" + extra);
        auto daemon = start_ready();
        EXPECT_TRUE(daemon->wait_for_message("Listening for clients on 'ombrelay.sock'."));
        return daemon;
    }

    LineClient connect() {
        auto client = LineClient::unix_socket(socket_path());
        EXPECT_TRUE(client.has_value()) << "no connection to " << socket_path();
        return std::move(*client);
    }

    // The text after the timestamp of the next line that holds `fragment`.
    static std::string next(LineClient& client, const std::string& fragment) {
        const auto line = client.read_until(fragment);
        return line ? without_timestamp(*line) : "(no line with '" + fragment + "')";
    }
};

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
        {"pl e4 xdim 40", "Tx PL HouseUnit: E4 Func: Extended code(data 0x28, command 0x31)",
         "E4 preset 40"},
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
                                               "Device status",
                                               "House A: 1=0",
                                               "House B: 2=1",
                                               "House C: 9=1",
                                               // All lights off: every unit of the house.
                                               "House D: 1=0,2=0,3=0,4=0,5=0,6=0,7=0,8=0,9=0,"
                                               "10=0,11=0,12=0,13=0,14=0,15=0,16=0",
                                               "Security sensor status",
                                               "End status"};
    EXPECT_EQ(status, expected);
    for (const auto& [request, answer] : std::vector<std::pair<std::string, std::string>>{
             {"getstatus b2", "on"}, {"getstatus a1", "off"}, {"getstatus p16", "unknown"}}) {
        ASSERT_TRUE(client.write(request + "\n"));
        const auto line = client.read_line();
        ASSERT_TRUE(line) << request;
        EXPECT_EQ(without_timestamp(*line), answer) << request;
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
    EXPECT_EQ(next(client, "unknown"), "unknown");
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
    EXPECT_EQ(next(other, "unknown"), "unknown");

    // 64 wait, the rest are refused with a line each; the queued ones all go.
    std::size_t refused = 0;
    std::size_t sent = 0;
    while (refused + sent < 1000) {
        const auto line = flooder.read_line(30s);
        ASSERT_TRUE(line) << "refused " << refused << ", sent " << sent;
        if (line->find("Error: 64 commands") != std::string::npos) ++refused;
        if (line->find("Func: On") != std::string::npos) ++sent;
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
    EXPECT_EQ(next(reader, "unknown"), "unknown");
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
    auto daemon = start_with_socket();
    auto client = connect();
    ASSERT_TRUE(client.write("watch\n"));
    ASSERT_TRUE(client.read_until("Port: ok"));
    emulator.unplug();
    EXPECT_EQ(next(client, "Port"), "Port: lost");
    ASSERT_TRUE(client.write("pl a3 on\n"));
    EXPECT_EQ(next(client, "Given up"),
              "Given up: pl a3 on: the serial port to the interface is lost");
    emulator.replug();
    EXPECT_EQ(next(client, "Port"), "Port: ok");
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

TEST_F(Clients, ASecondDaemonLeavesTheFirstOnesSocketAloneAndGoesOnWithItsJobs) {
    auto first = start_with_socket();
    // The second has a folder and an interface of its own, and the same
    // socket path.
    TempDir second_dir;
    x10emu::Interface second_line(fast_interface());
    std::filesystem::create_directory(second_dir.path() / "scan");
    write_file(second_dir.path() / "ombrelay.cfg",
               "SCANDIRECTORY = scan\r\nPORT = " + second_line.port_path() +
                   "\r\nHOUSECODE = F\r\nSOCKET = " + socket_path() + "\r\n");
    DaemonProcess second(OMBRELAY_BINARY, second_dir.path());
    EXPECT_TRUE(second.wait_for_message("in use by another running daemon"));
    write_file(second_dir.path() / "scan" / "D2Y", "");
    EXPECT_TRUE(second_line.wait_for_report("F2 on", 15s));

    // The first still answers on it.
    auto client = connect();
    ASSERT_TRUE(client.write("getstatus f2\n"));
    EXPECT_EQ(next(client, "unknown"), "unknown");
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

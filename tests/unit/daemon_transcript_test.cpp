// The daemon's core against scripted exchanges, its loop played on the
// line's virtual clock: while an exchange with the interface is under way
// (a ready byte a power line's time away, a busy line, an upload), clients
// are answered at once, and the line still sees exactly the bytes of one
// transmission after another, in the queue's order.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "config/settings.h"
#include "daemon/daemon_core.h"
#include "support/scripted_env.h"
#include "support/test_support.h"
#include "support/virtual_loop.h"
#include "x10/serial_link.h"

namespace {

using namespace testing_support;

constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

// House F: unit 1 is 96 (checksum 9A), unit 2 9E (A2), unit 3 92 (96),
// unit 4 9A (9E), unit 5 91 (95); On is 92 (98), Off 93 (99).
const std::string kF1 = "PC> 04 96\nIF> 9A\nPC> 00\nIF> +400 55\n";
const std::string kF2 = "PC> 04 9E\nIF> A2\nPC> 00\nIF> +400 55\n";
const std::string kF3 = "PC> 04 92\nIF> 96\nPC> 00\nIF> +400 55\n";
const std::string kF4 = "PC> 04 9A\nIF> 9E\nPC> 00\nIF> +400 55\n";
const std::string kF5 = "PC> 04 91\nIF> 95\nPC> 00\nIF> +400 55\n";
const std::string kOn = "PC> 06 92\nIF> 98\nPC> 00\nIF> +400 55\n";
const std::string kOff = "PC> 06 93\nIF> 99\nPC> 00\nIF> +400 55\n";
// Unit A1 switched on at the wall, as the interface uploads it.
const std::string kPollA1On = "IF> 5A\nPC> C3\nIF> 03 02 66 62\n";

std::string repeat(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

class DaemonTranscript : public LoggingFolderTest {
  protected:
    void SetUp() override {
        reset_x10_state();
        HOUSECODE = 6;
        CFGFILE = (dir / "none.cfg").string();
        write_file(CFGFILE, "");
        SCANDIRECTORY = (dir / "scan").string() + "/";
        std::filesystem::create_directory(dir / "scan");
        STATEFILE.clear();
    }
    void TearDown() override {
        use_env(system_env());
        reset_x10_state();
        LoggingFolderTest::TearDown();
    }
};

// One scripted line, the core and its played loop.
struct Played {
    ScriptedEnv line;
    RecordingClients clients{line};
    std::unique_ptr<DaemonCore> core;
    std::unique_ptr<VirtualLoop> loop;

    explicit Played(const std::string& transcript) : line(transcript) {
        use_env(line);
        x10.sport = 3;
        core = std::make_unique<DaemonCore>(clients);
        loop = std::make_unique<VirtualLoop>(line, *core);
    }
    ~Played() { use_env(system_env()); }

    void say(std::uint64_t at, ClientId client, std::string line_text) {
        loop->at(at, [this, client, line_text] { core->on_line(client, line_text); });
    }
    void run(std::uint64_t until = 20'000) {
        EXPECT_TRUE(loop->run_until(until));
        EXPECT_TRUE(line.played_through()) << line.problem() << "\nPC wrote: " << line.written();
        EXPECT_FALSE(core->exchanging());
    }
};

TEST_F(DaemonTranscript, ClientsAreAnsweredWhileATransmissionWaitsForThePowerLine) {
    // F3 On: the address's ready byte comes 400 ms after the acknowledgement
    // (at about 400 ms), the function's at about 800 ms.
    Played played(kF3 + kOn);
    played.say(0, 1, "pl f3 on");
    played.say(100, 2, "getstatus f3");
    played.say(600, 2, "st");
    played.say(650, 3, "watch");
    played.say(1200, 2, "getstatus f3");
    played.run();

    const RecordingClients& told = played.clients;
    EXPECT_EQ(told.when_told(2, "unknown"), 100u);
    EXPECT_EQ(told.when_told(2, "End status"), 600u);
    EXPECT_EQ(told.when_told(3, "Watch: on"), 650u);
    EXPECT_EQ(told.when_told(2, "on"), 1200u);
    // The function went out after the answers, at the line's own time.
    EXPECT_GE(told.when_told(0, "Tx PL House: F Func: On"), 800u);
    EXPECT_LT(told.when_told(0, "Tx PL House: F Func: On"), 1200u);
}

TEST_F(DaemonTranscript, OneTransmissionAtATimeInTheOrderOfTheQueue) {
    const struct {
        const char* rule;
        std::string transcript;
        std::vector<std::pair<std::uint64_t, std::string>> lines;  // client 1, then 2
    } cases[] = {
        {"a second client's command waits for the one on the line",
         kF3 + kOn + kF4 + kOff,
         {{0, "pl f3 on"}, {300, "pl f4 off"}}},
        {"a command file found meanwhile waits its turn too",
         kF3 + kOn + kF5 + kOn,
         {{0, "pl f3 on"}}},
        {"traffic that meets a code on the line is served, and the command goes on after it",
         "PC> 04 92\nIF> 96\nPC> 00\n" + kPollA1On + kOn + kF4 + kOff,
         {{0, "pl f3 on"}, {200, "pl f4 off"}}},
        {"traffic announced between two transmissions is taken before the next",
         kF3 + kOn + "IF> +100 5A\nPC> C3\nIF> 03 02 66 62\n" + kF4 + kOff,
         {{0, "pl f3 on"}, {900, "pl f4 off"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        Played played(c.transcript);
        ClientId client = 1;
        for (const auto& [at, text] : c.lines) played.say(at, client++, text);
        if (std::string(c.rule).find("file") != std::string::npos)
            played.loop->at(200, [&] { write_file(dir / "scan" / "D5Y", ""); });
        played.run();
    }
}

TEST_F(DaemonTranscript, ABusyLineOrAnUploadHoldsNobodyElse) {
    // The address's ready byte 3 s late, as a busy power line delays it.
    Played busy("PC> 04 92\nIF> 96\nPC> 00\nIF> +3000 55\n" + kOn);
    busy.say(0, 1, "pl f3 on");
    busy.say(1500, 2, "getstatus f3");
    busy.say(2500, 2, "st");
    busy.run();
    EXPECT_EQ(busy.clients.when_told(2, "unknown"), 1500u);
    EXPECT_EQ(busy.clients.when_told(2, "End status"), 2500u);

    // An upload whose bytes come slowly: the length at once, the rest a
    // while later.
    Played upload("IF> 5A\nPC> C3\nIF> 03\nIF> +300 02 66 62\n");
    upload.say(100, 2, "getstatus a1");
    upload.run();
    EXPECT_EQ(upload.clients.when_told(2, "unknown"), 100u);
    EXPECT_LT(upload.clients.when_told(0, "Rx PL House: A Func: On"), kNever);
}

TEST_F(DaemonTranscript, AClientsAnswersWaitForItsOwnCommandsBeforeThem) {
    Played played(kF3 + kOn);
    played.say(0, 1, "pl f3 on");
    played.say(0, 1, "getstatus f3");
    played.run();
    // Answered once its command's last code went out, and so: on.
    EXPECT_GE(played.clients.when_told(1, "on"), 800u);
    EXPECT_EQ(played.clients.lines_to(1).back(), "on");
}

TEST_F(DaemonTranscript, InfoTellsTheInterfacesLastStatusReplyAndIsAnErrorBeforeOne) {
    PORT = "/dev/ttyUSB7";
    Played played("");
    played.say(0, 1, "info");
    // 11:01:02 (hours byte 5, minutes 61: the odd hour) on day 3, a
    // Wednesday, house F (code 9), revision 1.
    const StatusReply reply = {0xFF, 0xFF, 2, 61, 5, 3, 0x08, 0x91, 0, 0, 0, 0, 0, 0};
    played.loop->at(100, [&] { played.core->status_reply(reply); });
    played.say(200, 2, "info");
    played.run(1000);
    EXPECT_EQ(played.clients.lines_to(1),
              (std::vector<std::string>{"Error: info: the interface has not answered a status "
                                        "request since the daemon started"}));
    const std::vector<std::string> answer = played.clients.lines_to(2);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].rfind("Interface: revision 1 battery 65535 clock 11:01:02 day 3 "
                              "weekdays 0x08 house F replied ",
                              0),
              0u)
        << answer[0];
    EXPECT_EQ(answer[0].substr(answer[0].size() - 18), " port /dev/ttyUSB7") << answer[0];
}

TEST_F(DaemonTranscript, CommandsWaitingForOneHouseAndOneFunctionGoOutAsOneScene) {
    // House G: unit 1 is 56 (checksum 5A), On 52 (58).
    const std::string g1 = "PC> 04 56\nIF> 5A\nPC> 00\nIF> +400 55\n";
    const std::string g_on = "PC> 06 52\nIF> 58\nPC> 00\nIF> +400 55\n";
    // Dim 3 and Dim 4 of house F: the steps in the header.
    const std::string dim3 = "PC> 1E 94\nIF> B2\nPC> 00\nIF> +400 55\n";
    const std::string dim4 = "PC> 26 94\nIF> BA\nPC> 00\nIF> +400 55\n";
    const struct {
        const char* rule;
        std::vector<std::string> lines;  // one client, all at once
        std::string transcript;
    } cases[] = {
        {"every address, then the function once",
         {"pl f1 on", "pl f2 on", "pl f3 on"},
         kF1 + kF2 + kF3 + kOn},
        {"Dim of the same steps goes together", {"pl f1 dim 3", "pl f2 dim 3"}, kF1 + kF2 + dim3},
        {"Dim of other steps does not", {"pl f1 dim 3", "pl f2 dim 4"}, kF1 + dim3 + kF2 + dim4},
        {"another function for one of the units keeps its place between",
         {"pl f1 on", "pl f1 off", "pl f2 on"},
         kF1 + kOn + kF1 + kOff + kF2 + kOn},
        {"anything of another house queued between keeps its place",
         {"pl f1 on", "pl g1 on", "pl f2 on"},
         kF1 + kOn + g1 + g_on + kF2 + kOn},
        {"an answer between them keeps its place",
         {"pl f1 on", "getstatus f1", "pl f2 on"},
         kF1 + kOn + kF2 + kOn},
        {"a unit named twice goes again", {"pl f1 on", "pl f1 on"}, kF1 + kOn + kF1 + kOn},
        {"an address alone is no scene", {"pl f1", "pl f2 on"}, kF1 + kF2 + kOn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        Played played(c.transcript);
        played.say(0, 1, "watch");
        for (const std::string& line : c.lines) played.say(0, 1, line);
        played.run();
        // Each command is told as sent, in the order of its request.
        std::vector<std::string> sent;
        for (const std::string& line : played.clients.lines_to(1))
            if (line.rfind("Sent: ", 0) == 0) sent.push_back(line.substr(6));
        std::vector<std::string> commands;
        for (const std::string& line : c.lines)
            if (line.rfind("pl ", 0) == 0) commands.push_back(line);
        EXPECT_EQ(sent, commands);
    }
}

TEST_F(DaemonTranscript, ASceneNeverWaitsForCompanyAndAnotherHousesTrafficUndoesNothing) {
    // The second command comes while the first is on the line: it goes on
    // its own after it.
    Played lone(kF1 + kOn + kF2 + kOn);
    lone.say(0, 1, "pl f1 on");
    lone.say(100, 2, "pl f2 on");
    lone.run();

    // Traffic of house A in place of the second address's ready byte: the
    // upload is taken, the address went out all the same, and the function
    // follows.
    Played met("PC> 04 96\nIF> 9A\nPC> 00\nIF> +400 55\nPC> 04 9E\nIF> A2\nPC> 00\n" + kPollA1On +
               kOn);
    met.say(0, 1, "pl f1 on");
    met.say(0, 2, "pl f2 on");
    met.say(0, 3, "watch");
    met.run();
    // Every client hears each code as it went out, the traffic before the
    // code it met.
    std::vector<std::string> codes;
    for (const std::string& line : met.clients.lines_to(3))
        if (line.rfind("Tx ", 0) == 0 || line.rfind("Rx ", 0) == 0) codes.push_back(line);
    EXPECT_EQ(codes, (std::vector<std::string>{"Tx PL HouseUnit: F1", "Rx PL HouseUnit: A1",
                                               "Rx PL House: A Func: On", "Tx PL HouseUnit: F2",
                                               "Tx PL House: F Func: On"}));
}

// The units the function of house F reached, as the Acted lines of the Tx
// On lines said them to `client`.
std::set<int> units_reached_by_on(const RecordingClients& clients, ClientId client) {
    const std::string acted = "Acted: Tx PL House: F Func: On Units: ";
    std::set<int> units;
    for (const std::string& line : clients.lines_to(client)) {
        if (line.rfind(acted, 0) != 0) continue;
        std::string list = line.substr(acted.size());
        for (std::size_t at = 0; at < list.size();) {
            const std::size_t comma = std::min(list.find(',', at), list.size());
            units.insert(std::stoi(list.substr(at, comma - at)));
            at = comma + 1;
        }
    }
    return units;
}

// What the daemon answers getstatus for `unit` of house F once all is done.
std::string status_after(Played& played, int unit) {
    constexpr ClientId kAsker = 9;
    played.core->on_line(kAsker, "getstatus f" + std::to_string(unit));
    return played.clients.lines_to(kAsker).back();
}

// The scene F1, F2, F3 On, one command from each of clients 1 to 3, all
// watching; what each is told and what the table ends with.
void expect_scene_told_and_switched(Played& played, const std::vector<bool>& sent,
                                    const std::string& f5) {
    for (int unit = 1; unit <= 3; ++unit) {
        const ClientId client = static_cast<ClientId>(unit);
        const std::string request = "pl f" + std::to_string(unit) + " on";
        const auto lines = played.clients.lines_to(client);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Sent: " + request),
                  sent[unit - 1] ? 1 : 0)
            << request;
        const auto given_up = std::count_if(lines.begin(), lines.end(), [](const auto& line) {
            return line.rfind("Given up: ", 0) == 0;
        });
        EXPECT_EQ(given_up, sent[unit - 1] ? 0 : 1) << request;
        EXPECT_EQ(status_after(played, unit), sent[unit - 1] ? "on" : "unknown") << request;
    }
    EXPECT_EQ(status_after(played, 5), f5);
}

void say_scene(Played& played, int units) {
    for (int unit = 1; unit <= units; ++unit) {
        played.say(0, static_cast<ClientId>(unit), "watch");
        played.say(0, static_cast<ClientId>(unit), "pl f" + std::to_string(unit) + " on");
    }
}

TEST_F(DaemonTranscript, TrafficInPlaceOfAnyByteOfASceneIsServedAndOnlyWhatItUndidGoesAgain) {
    // What the traffic was: another house's, an address alone of the scene's
    // house (F5 is 91), or an address and a function of it (F5 Off).
    const struct Traffic {
        const char* what;
        std::string upload;
        bool takes_selection;
        std::string f5;  // what F5 ends as, unless the traffic met the function's ready byte
    } traffics[] = {
        {"another house's traffic", "IF> 5A\nPC> C3\nIF> 03 02 66 62\n", false, "unknown"},
        {"an address alone of the house", "IF> 5A\nPC> C3\nIF> 02 00 91\n", false, "on"},
        {"a function of the house", "IF> 5A\nPC> C3\nIF> 03 02 91 93\n", true, "off"},
    };
    const std::string addresses[] = {kF1, kF2, kF3};
    const auto header = [](const std::string& exchange) {
        return exchange.substr(0, exchange.find('\n') + 1);
    };
    const auto up_to_ack = [](const std::string& exchange) {
        return exchange.substr(0, exchange.find("IF> +"));
    };
    const auto one_by_one = [&](int first) {
        std::string all = first >= 0 ? addresses[first] + kOn : "";
        for (int k = 0; k < 3; ++k)
            if (k != first) all += addresses[k] + kOn;
        return all;
    };
    for (const Traffic& traffic : traffics) {
        // Codes 0 to 2 are the addresses, 3 the function.
        for (int code = 0; code <= 3; ++code) {
            for (const bool at_ready : {false, true}) {
                const bool function = code == 3;
                SCOPED_TRACE(std::string(traffic.what) +
                             (at_ready ? " at the ready byte" : " at the checksum") + " of " +
                             (function ? "the function" : "address " + std::to_string(code + 1)));
                std::string transcript;
                for (int k = 0; k < code; ++k) transcript += addresses[k];
                const std::string& met = function ? kOn : addresses[code];
                transcript += (at_ready ? up_to_ack(met) : header(met)) + traffic.upload;
                std::set<int> reached = {1, 2, 3};
                std::string f5 = traffic.f5;
                if (function && at_ready) {
                    // The function went out; the traffic came first, so its
                    // unit was still selected for the function.
                    if (traffic.takes_selection) f5 = "on";
                } else if (traffic.takes_selection) {
                    // The function of the house took the units addressed so
                    // far: one by one, first the address that went out after
                    // the traffic, as it selects its unit alone.
                    transcript += one_by_one(at_ready && !function ? code : -1);
                } else {
                    if (!at_ready) transcript += met == kOn ? "" : met;
                    for (int k = code + 1; k < 3; ++k) transcript += addresses[k];
                    transcript += kOn;
                }
                if (f5 == "on") reached.insert(5);
                Played played(transcript);
                say_scene(played, 3);
                played.run();
                expect_scene_told_and_switched(played, {true, true, true}, f5);
                EXPECT_EQ(units_reached_by_on(played.clients, 1), reached);
            }
        }
    }
}

TEST_F(DaemonTranscript, APowerFailureInASceneSendsItsCommandsAgainOneByOne) {
    // The second address is lost with the power, and so are the units the
    // modules had selected: the clock, then each command on its own.
    const std::string clock =
        "IF> A5\nPC> 9B 00 00 00 00 01 90\nIF> 91\nPC> 8B\nIF>" + repeat(" 00", 14) + "\n";
    Played played(kF1 + "PC> 04 9E\nIF> A2\nPC> 00\n" + clock + kF1 + kOn + kF2 + kOn + kF3 + kOn);
    say_scene(played, 3);
    played.run();
    expect_scene_told_and_switched(played, {true, true, true}, "unknown");
}

TEST_F(DaemonTranscript, CollisionsCountPerCommandAndACommandPastThemWaitsAfterTheOthersWentOut) {
    // The interface's requests refuse the third address six times: the first
    // two get the function, the third goes again at the next pass.
    const std::string refused_address = "PC> 04 92\nIF> 5A\nPC> C3\nIF> 01 00\n";
    Played address(kF1 + kF2 + repeat(refused_address, 6) + kOn + kF3 + kOn);
    say_scene(address, 3);
    address.run();
    expect_scene_told_and_switched(address, {true, true, true}, "unknown");
    EXPECT_LT(address.clients.when_told(1, "Sent: pl f1 on"),
              address.clients.when_told(3, "Sent: pl f3 on"));
    EXPECT_EQ(address.clients.when_told(1, "Acted: Tx PL House: F Func: On Units: 1,2"),
              address.clients.when_told(1, "Acted: Tx PL House: F Func: On"));

    // Six refusals of the function count for all three: the scene goes
    // again at the next pass.
    const std::string refused_function = "PC> 06 92\nIF> 5A\nPC> C3\nIF> 01 00\n";
    Played function(kF1 + kF2 + kF3 + repeat(refused_function, 6) + kF1 + kF2 + kF3 + kOn);
    say_scene(function, 3);
    function.run();
    expect_scene_told_and_switched(function, {true, true, true}, "unknown");
}

TEST_F(DaemonTranscript, AStopDuringASceneSendsTheFunctionToTheAddressesOutAndLeavesTheRest) {
    Played played(kF1 + kF2 + kOn);
    say_scene(played, 3);
    // The first address is out, the second on the power line.
    EXPECT_TRUE(played.loop->run_until(500));
    EXPECT_TRUE(played.core->stop());
    EXPECT_TRUE(played.line.played_through()) << played.line.problem();
    expect_scene_told_and_switched(played, {true, true, false}, "unknown");
    EXPECT_EQ(played.clients.lines_to(3).back(),
              "Given up: pl f3 on: the daemon stopped before it went out");
}

TEST_F(DaemonTranscript, BlankLinesBehindAWaitingCommandTakeNoPlaceInTheQueue) {
    Played played(kF3 + kOn);
    played.say(0, 1, "pl f3 on");
    for (int i = 0; i < 100; ++i) played.say(0, 1, i % 2 ? "" : " \t ");
    played.say(0, 1, "getstatus f3");
    played.run();
    EXPECT_EQ(played.clients.lines_to(1),
              (std::vector<std::string>{"Tx PL HouseUnit: F3", "Tx PL House: F Func: On", "on"}));
}

TEST_F(DaemonTranscript, ACommandFileDeletedWhileItWaitsIsDroppedWithOneLine) {
    // A busy line holds the client's command for seconds: the pass at 1 s
    // queues the file behind it, and it is deleted meanwhile.
    Played played("PC> 04 92\nIF> 96\nPC> 00\nIF> +3000 55\n" + kOn);
    played.say(0, 1, "pl f3 on");
    played.loop->at(200, [&] { write_file(dir / "scan" / "D5Y", ""); });
    played.loop->at(1500, [&] { std::filesystem::remove(dir / "scan" / "D5Y"); });
    played.run();
    EXPECT_EQ(messages(),
              std::vector<std::string>{"Command file D5Y was deleted while it waited: not sent."});
}

TEST_F(DaemonTranscript, AWatcherHearsTheUnitsOfEachFunctionBeforeWhatItChanged) {
    Played played(kF1 + kF2 + kF3 + kOn + kPollA1On);
    played.say(0, 1, "watch");
    played.say(0, 1, "pl f1 on");
    played.say(0, 1, "pl f2 on");
    played.say(0, 2, "pl f3 on");
    played.run();
    std::vector<std::string> lines;
    for (const std::string& line : played.clients.lines_to(1))
        if (line.rfind("Watch", 0) != 0 && line.rfind("Port", 0) != 0) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Tx PL HouseUnit: F1",
                         "Tx PL HouseUnit: F2",
                         "Tx PL HouseUnit: F3",
                         "Tx PL House: F Func: On",
                         "Acted: Tx PL House: F Func: On Units: 1,2,3",
                         "State: F1 on unknown",
                         "State: F2 on unknown",
                         "State: F3 on unknown",
                         "Sent: pl f1 on",
                         "Sent: pl f2 on",
                         "Rx PL HouseUnit: A1",
                         "Rx PL House: A Func: On",
                         "Acted: Rx PL House: A Func: On Units: 1",
                         "State: A1 on unknown",
                     }));
}

TEST_F(DaemonTranscript, ACommandRefusedForAFullQueueIsNamedToAWatcher) {
    // 64 commands of one client wait; another client's goes after them.
    std::string transcript;
    for (int i = 0; i < 64; ++i) transcript += (i % 2 ? kF2 + kOff : kF1 + kOn);
    transcript += kF3 + kOn;
    Played played(transcript);
    played.say(0, 1, "watch");
    for (int i = 0; i < 65; ++i) played.say(0, 1, i % 2 ? "pl f2 off" : "pl f1 on");
    played.say(0, 1, "pl f3 on");
    played.say(0, 2, "pl f3 on");
    played.run(100'000);
    EXPECT_EQ(played.clients.when_told(1,
                                       "Given up: pl f3 on: 64 commands of this client are waiting "
                                       "already, this one is not sent"),
              0u);
    EXPECT_LT(played.clients.when_told(2, "Tx PL HouseUnit: F3"), kNever);
}

TEST_F(DaemonTranscript, AStopDuringATransmissionFinishesIt) {
    Played played(kF3 + kOn);
    played.say(0, 1, "watch");
    played.say(0, 1, "pl f3 on");
    EXPECT_TRUE(played.loop->run_until(500));
    EXPECT_TRUE(played.core->exchanging());
    EXPECT_TRUE(played.core->stop());
    EXPECT_TRUE(played.line.played_through()) << played.line.problem();
    EXPECT_EQ(played.clients.lines_to(1).back(), "Sent: pl f3 on");
}

}  // namespace

// ombrelay-ctl end to end: the real program and the real daemon, the
// interface emulator on a pseudo-terminal at the device's own pace. What is
// checked is what users and their scripts see: the exit status, standard
// output and error, the codes the power line carried (the emulator's
// reports) and the Tx lines the daemon told its clients.

#include <signal.h>

#include <filesystem>
#include <regex>

#include "e2e/socket_fixture.h"
#include "program_run.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using ctl_test::Finished;
using ctl_test::Program;
using x10emu::Function;
using Lines = std::vector<std::string>;

class Ctl : public SocketTest {
  protected:
    // Runs at the device's own pace unless a derived fixture passes other settings through the
    // second constructor.
    Ctl() : SocketTest(device_pace()) {}
    explicit Ctl(const x10emu::Settings& settings) : SocketTest(settings) {}

    // Receives the output of the programs run, and is also where tests name files that do not
    // exist, such as none.sock and missing.cfg.
    TempDir outputs;

    std::string config() const { return (dir / "ombrelay.cfg").string(); }

    // The program with the daemon's configuration file, as a user runs it.
    Finished ctl(const Lines& args, const std::map<std::string, std::string>& environment = {},
                 std::chrono::milliseconds timeout = 60s) {
        // The -c pair goes in front, so a test can add options of its own before the verb and the
        // verb's arguments stay last.
        Lines all = {"-c", config()};
        all.insert(all.end(), args.begin(), args.end());
        return ctl_test::run_program(OMBRELAY_CTL_BINARY, all, outputs.path(), environment,
                                     timeout);
    }

    // Returns while the program is still running, for commands such as monitor that do not end by
    // themselves; the test ends it or waits for it through finish().
    std::unique_ptr<Program> start_ctl(const Lines& args) {
        Lines all = {"-c", config()};
        all.insert(all.end(), args.begin(), args.end());
        return std::make_unique<Program>(OMBRELAY_CTL_BINARY, all, outputs.path());
    }

    // The next `count` Tx lines a client was told, without their timestamps.
    static Lines tx_lines(LineClient& client, std::size_t count) {
        Lines got;
        while (got.size() < count) {
            const auto line = client.read_until("Tx PL ");
            // A line that does not come ends the loop, so the caller's comparison fails with a
            // shorter list. An extra line is not noticed here, but stays unread and shifts the
            // comparison of the next call.
            if (!line) break;
            got.push_back(without_timestamp(*line));
        }
        return got;
    }
};

// The status is optional, so a run without an exit status prints as "none" instead of reading an
// empty optional.
std::string describe(const Finished& run) {
    return "status " + (run.status ? std::to_string(*run.status) : std::string("none")) +
           ", out '" + run.out + "', err '" + run.err + "'";
}

TEST_F(Ctl, EveryDirectCommandSendsItsCodesAndExitsZeroOnceTheDaemonSaysSent) {
    auto daemon = start_with_socket();
    // Connected before the first command, because the Tx lines are read from what this client is
    // told while the commands run.
    auto watcher = connect();
    // The reports follow the units and the Tx lines follow the codes, so their counts differ: "on
    // A3,5" makes three Tx lines but two reports. For the extended presets the data byte is the
    // level in hex, so 40 appears as 28 and 63 as 3F.
    const struct {
        Lines args;
        Lines tx;
        Lines reports;
    } cases[] = {
        // The units of one function go out as one scene: every address,
        // then the function once.
        {{"on", "A3,5"},
         {"Tx PL HouseUnit: A3", "Tx PL HouseUnit: A5", "Tx PL House: A Func: On"},
         {"A3 on", "A5 on"}},
        {{"off", "a3"}, {"Tx PL HouseUnit: A3", "Tx PL House: A Func: Off"}, {"A3 off"}},
        {{"dim", "A3", "2"}, {"Tx PL HouseUnit: A3", "Tx PL House: A Func: Dim(2)"}, {"A3 dim 2"}},
        {{"bright", "A3", "2"},
         {"Tx PL HouseUnit: A3", "Tx PL House: A Func: Bright(2)"},
         {"A3 bright 2"}},
        {{"dimb", "A3", "2"},
         {"Tx PL HouseUnit: A3", "Tx PL House: A Func: Bright(22)", "Tx PL House: A Func: Dim(2)"},
         {"A3 bright 22", "A3 dim 2"}},
        {{"brightb", "A3", "2"},
         {"Tx PL HouseUnit: A3", "Tx PL House: A Func: Bright(22)",
          "Tx PL House: A Func: Bright(2)"},
         {"A3 bright 22", "A3 bright 2"}},
        {{"obdim", "A3", "2"},
         {"Tx PL HouseUnit: A3", "Tx PL House: A Func: On", "Tx PL House: A Func: Bright(22)",
          "Tx PL House: A Func: Dim(2)"},
         {"A3 on", "A3 bright 22", "A3 dim 2"}},
        {{"turn", "A3", "up", "2"},
         {"Tx PL HouseUnit: A3", "Tx PL House: A Func: Bright(2)"},
         {"A3 bright 2"}},
        {{"turn", "A3", "off"}, {"Tx PL HouseUnit: A3", "Tx PL House: A Func: Off"}, {"A3 off"}},
        // Level 20 is Preset Dim (2) with the low four bits 4, house O's
        // code: the emulator takes it for a function of house O.
        {{"preset", "A3", "20"},
         {"Tx PL HouseUnit: A3", "Tx PL House: O Func: Preset dim 2"},
         {"O preset-dim-2 (no unit addressed)"}},
        {{"xpreset", "A3,4", "40"},
         {"Tx PL HouseUnit: A3 Func: Ext code 1, data, control Data: 28 Command: 31",
          "Tx PL HouseUnit: A4 Func: Ext code 1, data, control Data: 28 Command: 31"},
         {"A3 preset 40", "A4 preset 40"}},
        {{"xon", "A3"},
         {"Tx PL HouseUnit: A3 Func: Ext code 1, data, control Data: 3F Command: 31"},
         {"A3 preset 63"}},
        {{"xoff", "A3"},
         {"Tx PL HouseUnit: A3 Func: Ext code 1, data, control Data: 00 Command: 31"},
         {"A3 preset 0"}},
        {{"lightson", "B"}, {"Tx PL House: B Func: All lights on"}, {"B all-lights-on"}},
        {{"lightsoff", "B"}, {"Tx PL House: B Func: All lights off"}, {"B all-lights-off"}},
        {{"alloff", "B"}, {"Tx PL House: B Func: All units off"}, {"B all-units-off"}},
        {{"on", "_7"}, {"Tx PL HouseUnit: F7", "Tx PL House: F Func: On"}, {"F7 on"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args[1]);
        // Drops the codes of the case before, so the exact comparison below sees this command's
        // codes alone.
        emulator.clear_reports();
        const Finished run = ctl(c.args);
        EXPECT_EQ(run.status, 0) << describe(run);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        // Read without waiting: the comparison holds only if the program exits after its codes
        // have gone out, which is what scripts rely on when they run commands in a row.
        EXPECT_EQ(emulator.reports(), c.reports);
        EXPECT_EQ(tx_lines(watcher, c.tx.size()), c.tx);
    }

    // allon: all sixteen units addressed, then On once.
    emulator.clear_reports();
    const Finished run = ctl({"allon", "C"});
    EXPECT_EQ(run.status, 0) << describe(run);
    Lines tx;
    Lines reports;
    // Sixteen addresses and one function make 17 Tx lines, while the emulator gives 16 reports,
    // one for each unit switched on.
    for (int unit = 1; unit <= 16; ++unit) {
        tx.push_back("Tx PL HouseUnit: C" + std::to_string(unit));
        reports.push_back("C" + std::to_string(unit) + " on");
    }
    tx.push_back("Tx PL House: C Func: On");
    EXPECT_EQ(emulator.reports(), reports);
    EXPECT_EQ(tx_lines(watcher, tx.size()), tx);
}

// Follows unit A3 through unseen, on, dimmed, brightened and off, and after each step asks all six
// queries. The answers are those UnitTable works out from the daemon's State and Kind lines.
TEST_F(Ctl, StateQueriesReadWhatTheWallSwitchesAndCommandsDid) {
    // A6 and A7 get their own module kinds so that rawlevel can be checked on three scales; A3 is
    // in neither list and is answered as a lamp.
    auto daemon = start_with_socket("APPLIANCES = A6\r\nPRESETS = A7\r\n");
    auto watcher = connect();
    ASSERT_TRUE(watcher.write("watch\n"));
    // Waits for the unit's next State line, so the daemon has taken in the event before a query
    // runs. The first two characters select the unit, which suits one-digit units; if no line
    // comes, the empty text fails the comparison.
    const auto told = [&](const std::string& state) {
        return without_timestamp(watcher.read_until("State: " + state.substr(0, 2)).value_or(""));
    };
    // Runs the program anew for each verb, so every answer comes from a fresh connection and
    // nothing is carried over from the query before.
    const auto answers = [&](const Lines& verbs, const std::string& unit) {
        Lines got;
        for (const std::string& verb : verbs) {
            const Finished run = ctl({verb, unit});
            EXPECT_EQ(run.status, 0) << verb << " " << unit << ": " << describe(run);
            EXPECT_EQ(run.err, "");
            got.push_back(run.out);
        }
        return got;
    };
    // The expected lists for A3 below follow this order of verbs.
    const Lines all = {"onstate", "offstate", "dimstate", "fullonstate", "dimlevel", "rawlevel"};

    // Never seen: off.
    EXPECT_EQ(answers(all, "A3"), (Lines{"0\n", "1\n", "0\n", "0\n", "0\n", "0\n"}));
    // Switched on at the wall: on, at a level nobody has seen, so full.
    emulator.inject_event('A', {3}, Function::on);
    // The level is unknown, and UnitTable counts that as full: dimlevel 100 and rawlevel 210, with
    // fullonstate 1 and dimstate 0.
    EXPECT_EQ(told("A3"), "State: A3 on unknown");
    EXPECT_EQ(answers(all, "A3"), (Lines{"1\n", "0\n", "0\n", "1\n", "100\n", "210\n"}));
    // Dimmed at the wall over the whole range, then brightened by half.
    x10emu::LineEvent dim{'A', {3}, Function::dim, 210};
    emulator.inject_event(dim);
    // 210 dims cover a lamp's whole range, so the level drops to 0, yet the unit is still on:
    // level 0 and off are different states.
    EXPECT_EQ(told("A3"), "State: A3 on 0");
    x10emu::LineEvent bright{'A', {3}, Function::bright, 105};
    emulator.inject_event(bright);
    EXPECT_EQ(told("A3"), "State: A3 on 50");
    // Brightening by 105 of 210 gives 50 percent. The raw level is worked back from the
    // percentage: (50 * 210 + 50) / 100 is 105 in whole numbers.
    EXPECT_EQ(answers(all, "A3"), (Lines{"1\n", "0\n", "1\n", "0\n", "50\n", "105\n"}));

    // A client's command and the wall switch of another unit: the house's
    // bitmap, unit 1 in bit 0.
    ASSERT_EQ(ctl({"on", "A5"}).status, 0);
    emulator.inject_event('A', {6}, Function::on);
    // Only the start of the line is compared, which leaves the level open. The wait makes sure A6
    // is in the daemon's table before the house is asked.
    EXPECT_EQ(told("A6").rfind("State: A6 on", 0), 0u);
    // A3, A5 and A6 are on, which is 4 + 16 + 32 = 52. A3 alone is dimmed, giving 4, and the other
    // two are fully on, giving 48.
    EXPECT_EQ(answers({"onstate", "dimstate", "fullonstate"}, "A"), (Lines{"52\n", "4\n", "48\n"}));
    // An appliance's native level is on or off; a preset unit's 0-63.
    EXPECT_EQ(answers({"rawlevel"}, "A6"), Lines{"1\n"});
    ASSERT_EQ(ctl({"xpreset", "A7", "40"}).status, 0);
    // Level 40 of 63 is 63 percent when rounded. Going back, (63 * 63 + 50) / 100 gives 40, so the
    // trip through percent keeps this level.
    EXPECT_EQ(answers({"dimlevel", "rawlevel"}, "A7"), (Lines{"63\n", "40\n"}));

    // Switched off at the wall.
    emulator.inject_event('A', {3}, Function::off);
    // The daemon still tells the last level of a unit that is off, but both level queries answer
    // 0, because UnitTable::level looks at the switch first.
    EXPECT_EQ(told("A3"), "State: A3 off 50");
    EXPECT_EQ(answers(all, "A3"), (Lines{"0\n", "1\n", "0\n", "0\n", "0\n", "0\n"}));
}

TEST_F(Ctl, MonitorShowsAWallSwitchAClientsCommandAndACommandFileUntilInterrupted) {
    auto daemon = start_with_socket();
    auto client = connect();
    auto monitor = start_ctl({"monitor"});
    // Once the monitor shows an address sent for the purpose, it is
    // listening: nothing after it can be missed.
    ASSERT_TRUE(wait_until(
        [&] {
            // Reading the address back before looking at the monitor keeps the tries in step:
            // another P16 is not written until this client has been told of the last one.
            if (!client.write("pl p16\n") || !client.read_until("HouseUnit: P16")) return false;
            return monitor->out_so_far().find("hu P16") != std::string::npos;
        },
        20s));
    // A P16 written again while the monitor started may still be on its way:
    // one more address, after all of them, marks where the test's lines begin.
    ASSERT_TRUE(client.write("pl p15\n"));
    ASSERT_TRUE(wait_until(
        [&] { return monitor->out_so_far().find("hu P15  (_no_alias_)\n") != std::string::npos; },
        10s));
    // The offset just behind the marker line. Everything before it depends on how many tries the
    // start took, so the comparison begins here.
    const std::size_t before = monitor->out_so_far().find("hu P15  (_no_alias_)\n") +
                               std::string("hu P15  (_no_alias_)\n").size();

    emulator.inject_event('A', {3}, Function::on);
    // Each source is seen through before the next one starts, since the expected text fixes the
    // order of the three.
    ASSERT_TRUE(client.read_until("Rx PL House: A Func: On"));
    EXPECT_EQ(ctl({"dim", "B5", "2"}).status, 0);
    drop_file("D4Y");
    ASSERT_TRUE(client.read_until("Tx PL House: F Func: On"));
    // Searching from `before` keeps earlier output from ending the wait. The function of the
    // command file is the last line expected, so once it shows, the monitor can be interrupted
    // without losing output.
    ASSERT_TRUE(wait_until(
        [&] { return monitor->out_so_far().find("hc F\n", before) != std::string::npos; }, 10s));
    // An interrupt is the normal way to end monitor, so status 0 and an empty error output are
    // expected.
    monitor->signal(SIGINT);
    const Finished run = monitor->finish(10s);
    EXPECT_EQ(run.status, 0) << describe(run);
    EXPECT_EQ(run.err, "");

    const std::string stamp = R"(\d\d/\d\d \d\d:\d\d:\d\d  )";
    const std::string shown = run.out.substr(before);
    // The wall switch shows as rcvi, and what the daemon sent shows as sndc, whether a client or a
    // command file asked for it. The dim of 2 out of 22 steps appears as 9 percent with the step
    // count in brackets.
    const std::regex expected(stamp + R"(rcvi addr unit       3 : hu A3  \(_no_alias_\)\n)" +
                              stamp + R"(rcvi func           On : hc A\n)" + stamp +
                              R"(sndc addr unit       5 : hu B5  \(_no_alias_\)\n)" + stamp +
                              R"(sndc func          Dim : hc B dim %9 \[2\]\n)" + stamp +
                              R"(sndc addr unit       4 : hu F4  \(_no_alias_\)\n)" + stamp +
                              R"(sndc func           On : hc F\n)");
    // regex_match has to cover the whole text, so an extra, missing or reordered line fails the
    // test.
    EXPECT_TRUE(std::regex_match(shown, expected)) << shown;
}

TEST_F(Ctl, MonitorEndsWithTheDaemonAndSaysSo) {
    auto daemon = start_with_socket();
    auto monitor = start_ctl({"monitor"});
    auto client = connect();
    // The monitor has to be listening before the daemon is ended; otherwise it could fail while
    // connecting, with a different message.
    ASSERT_TRUE(wait_until(
        [&] {
            if (!client.write("pl p16\n") || !client.read_until("HouseUnit: P16")) return false;
            return monitor->out_so_far().find("hu P16") != std::string::npos;
        },
        20s));
    // Ending the daemon is a failure for the monitor, unlike the user's interrupt: status 1 and
    // one line that says what happened.
    ASSERT_EQ(kill(daemon->pid(), SIGTERM), 0);
    const Finished run = monitor->finish(20s);
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_EQ(run.err, "ombrelay-ctl: the daemon closed the connection\n");
}

TEST_F(Ctl, TheX10IntegrationsSequenceRunsAsAScriptCallsTheProgramByAnotherName) {
    auto daemon = start_with_socket();
    // The program on the path under another name, and the socket from the
    // environment: no option, as the integration calls it.
    const std::filesystem::path bin = dir / "bin";
    std::filesystem::create_directory(bin);
    // The link comes first on PATH below, so the script's "cm11" starts this program under that
    // name.
    std::filesystem::create_symlink(OMBRELAY_CTL_BINARY, bin / "cm11");
    // With set -e a failing command ends the script, also inside s1=$(...), so the single status
    // check below covers all the calls.
    write_file(dir / "sequence.sh",
               "set -e\n"
               "cm11 info > info.txt\n"
               "cm11 on a2\n"
               "s1=$(cm11 onstate a2)\n"
               "cm11 dim a2 5\n"
               "cm11 dimb a2 5\n"
               "cm11 bright a2 5\n"
               "cm11 off a2\n"
               "s2=$(cm11 onstate a2)\n"
               // The integration reads the first character as the state.
               "printf '%.1s %.1s\\n' \"$s1\" \"$s2\"\n");
    emulator.clear_reports();
    // Changing into the test's folder puts info.txt where it is read back later. The socket comes
    // from the environment alone, as no -s or -c is given.
    const Finished run = ctl_test::run_program(
        "/bin/sh", {"-c", "cd '" + dir.path().string() + "' && sh sequence.sh"}, outputs.path(),
        {{"PATH", bin.string() + ":/usr/bin:/bin"}, {"OMBRELAY_SOCKET", socket_path()}}, 120s);
    EXPECT_EQ(run.status, 0) << describe(run);
    EXPECT_EQ(run.out, "1 0\n");
    EXPECT_EQ(run.err, "");
    // dimb accounts for two of the six entries, full bright and then the dim; info and the two
    // onstate queries put nothing on the power line.
    EXPECT_EQ(emulator.reports(),
              (Lines{"A2 on", "A2 dim 5", "A2 bright 22", "A2 dim 5", "A2 bright 5", "A2 off"}));
    const std::string info = read_file(dir / "info.txt");
    EXPECT_NE(info.find("Serial port: " + emulator.port_path() + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Firmware revision: 1\n"), std::string::npos) << info;
}

// Status 2 stands for input that is wrong in itself, and status 1 for the known words "fon" and
// "upload", which are refused with advice or an explanation.
TEST_F(Ctl, BadInputIsRefusedWithStatusTwoAndOneLineAndSendsNothing) {
    auto daemon = start_with_socket();
    const struct {
        Lines args;
        int status;
        std::string err;
    } cases[] = {
        {{"on", "q3"}, 2, "house out of A-P in 'q3'"},
        {{"on", "a17"}, 2, "unit out of 1-16 in 'a17'"},
        {{"on", "porch"}, 2, "'porch' is not an address such as A7"},
        {{"dim", "A3", "23"}, 2, "level '23' of 'dim' is not 1 to 22"},
        {{"dim", "A3"}, 2, "'dim' needs a level 1 to 22, as in 'dim A3 5'"},
        {{"xpreset", "A3", "64"}, 2, "level '64' of 'xpreset' is not 0 to 63"},
        {{"on"}, 2, "'on' needs a house and units, as in 'on A7'"},
        {{"lightson", "B3"}, 2, "'lightson' takes a house alone"},
        {{"onstate", "A3,4"}, 2, "'onstate' takes one unit or a house alone"},
        {{"frobnicate", "A3"}, 2, "unknown command 'frobnicate'"},
        {{}, 2, "no command given"},
        {{"--frob"}, 2, "unknown option '--frob'"},
        {{"fon", "A3"}, 1, "use 'on' instead"},
        {{"upload"}, 1, "'upload' stores timers and macros"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("(nothing)") : c.args.front());
        const Finished run = ctl(c.args);
        EXPECT_EQ(run.status, c.status) << describe(run);
        EXPECT_EQ(run.out, "");
        // Together with the newline count below, this requires a single line that begins with the
        // program's name, while the text itself is matched in part, so its wording may go on after
        // the quoted piece.
        EXPECT_EQ(run.err.rfind("ombrelay-ctl: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    // The daemon's own commands have nothing to do.
    for (const char* verb : {"start", "stop", "restart", "engine"}) {
        const Finished run = ctl({verb});
        EXPECT_EQ(run.status, 0) << verb << ": " << describe(run);
        // Joining both outputs checks in one step that neither has any text.
        EXPECT_EQ(run.out + run.err, "") << verb;
    }
    // Nothing of them went out: the next command's codes are the first.
    ASSERT_EQ(ctl({"on", "A1"}).status, 0);
    // The reports are not cleared anywhere in this test, so a code sent by one of the refused
    // commands would still stand in front of "A1 on".
    EXPECT_EQ(emulator.reports(), Lines{"A1 on"});
}

TEST_F(Ctl, TheSocketIsTheOptionsThenTheEnvironmentsThenTheConfigurations) {
    auto daemon = start_with_socket();
    // Nothing is created at this path, so a run that picks it fails with "No such file or
    // directory", which shows the source that won.
    const std::string elsewhere = (outputs / "none.sock").string();
    const struct {
        Lines args;
        std::map<std::string, std::string> environment;
        bool reached;
    } cases[] = {
        // SOCKET = ombrelay.sock, taken from the configuration file's folder.
        {{}, {}, true},
        {{}, {{"OMBRELAY_SOCKET", socket_path()}}, true},
        {{}, {{"OMBRELAY_SOCKET", elsewhere}}, false},
        {{"-s", elsewhere}, {}, false},
        {{"--socket=" + socket_path()}, {{"OMBRELAY_SOCKET", elsewhere}}, true},
        {{"-s", socket_path(), "-c", (outputs / "missing.cfg").string()}, {}, true},
    };
    for (const auto& c : cases) {
        Lines args = c.args;
        // A query is used because it changes nothing: A1 has not been seen, so a daemon that was
        // reached answers 0. The options of the case have to come before it.
        args.insert(args.end(), {"onstate", "A1"});
        SCOPED_TRACE(::testing::PrintToString(args));
        const Finished run = ctl(args, c.environment);
        EXPECT_EQ(run.status, c.reached ? 0 : 1) << describe(run);
        EXPECT_EQ(run.out, c.reached ? "0\n" : "");
        if (!c.reached) {
            EXPECT_EQ(run.err, "ombrelay-ctl: no daemon on the socket '" + elsewhere +
                                   "': No such file or directory\n");
        }
    }
    // Without the file nor an option nothing says where the daemon is.
    const Finished lost = ctl_test::run_program(
        OMBRELAY_CTL_BINARY, {"-c", (outputs / "missing.cfg").string(), "on", "A1"},
        outputs.path());
    // The program is run directly here because ctl() would add the valid configuration file. The
    // text is the one load_settings builds when it has no socket either, with the -s hint at its
    // end.
    EXPECT_EQ(lost.status, 1);
    EXPECT_EQ(lost.err, "ombrelay-ctl: cannot read the configuration file '" +
                            (outputs / "missing.cfg").string() +
                            "': No such file or directory (or give the socket with -s)\n");
}

TEST_F(Ctl, WithoutTheInterfaceCommandsAndInfoFailWithTheDaemonsWordsAndStateStillAnswers) {
    x10emu::Settings settings = device_pace();
    settings.link_path = (dir / "ttyX10").string();
    // An interface of the test's own, on a fixed link path, so it can be unplugged and plugged in
    // again under the same name while the daemon runs.
    x10emu::Interface cable(settings);
    auto daemon = start_on_port(settings.link_path);
    auto watcher = connect();
    ASSERT_TRUE(watcher.write("watch\n"));
    // Info is asked once the port is reported as working, so that the first run shows the
    // successful answer.
    ASSERT_TRUE(watcher.read_until("Port: ok"));

    const Finished info = ctl({"info"});
    EXPECT_EQ(info.status, 0) << describe(info);
    // The clock, battery, house and reply time differ between runs, so these are matched by shape,
    // and the port and firmware revision by value.
    const std::regex shape("ombrelay-ctl \\d+\\.\\d+\\.\\d+\nSerial port: " + settings.link_path +
                           "\nFirmware revision: 1\nBattery usage: .*\nInterface clock: day \\d+, "
                           "\\d\\d:\\d\\d:\\d\\d.*\nMonitored house: [A-P]\nStatus reply at: "
                           "\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\n");
    EXPECT_TRUE(std::regex_match(info.out, shape)) << info.out;

    // Switches A3 on while the interface is there; the onstate case below expects the 1 that this
    // leaves in the daemon's table.
    ASSERT_EQ(ctl({"on", "A3"}).status, 0);
    cable.unplug();
    // Waits until the daemon has noticed the loss, because the cases below expect its words for a
    // lost port.
    ASSERT_TRUE(watcher.read_until("Port: lost"));
    const struct {
        Lines args;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {{"on", "A3"}, 1, "", "ombrelay-ctl: pl a3 on: the serial port to the interface is lost\n"},
        {{"dimb", "A3", "4"},
         1,
         "",
         "ombrelay-ctl: pl a3 bright 22: the serial port to the interface is lost\n"
         "ombrelay-ctl: pl a dim 4: the serial port to the interface is lost\n"},
        {{"info"}, 1, "", "ombrelay-ctl: info: the serial port to the interface is lost\n"},
        {{"onstate", "A3"}, 0, "1\n", ""},
    };
    // The dimb case expects two error lines: its second request is still answered after the first
    // has failed. The onstate case succeeds because it needs the daemon and not the interface.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        const Finished run = ctl(c.args);
        EXPECT_EQ(run.status, c.status) << describe(run);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
    cable.replug();
    // The port has to be back before the next command, or that would fail for the lost port and
    // not for the missing confirmation.
    ASSERT_TRUE(watcher.read_until("Port: ok", 20s));
    // A code the interface never confirms is given up by the daemon, in its
    // words.
    cable.withhold_ready(10);
    const Finished unconfirmed = ctl({"off", "A3"});
    EXPECT_EQ(unconfirmed.status, 1) << describe(unconfirmed);
    EXPECT_EQ(unconfirmed.err,
              "ombrelay-ctl: pl a3 off: the interface did not confirm it (see the "
              "daemon's log)\n");
}

TEST_F(Ctl, ADaemonThatDoesNotAnswerIsGivenUpWithinSecondsAndGetsNoCommand) {
    auto daemon = start_with_socket();
    // A stopped process keeps its listening socket, and the system still completes connections to
    // it. The programs therefore get connected and then wait for a daemon that says nothing.
    ASSERT_EQ(kill(daemon->pid(), SIGSTOP), 0);
    // Started ahead of the two commands so that its waiting time overlaps with theirs.
    auto monitor = start_ctl({"monitor"});
    const Finished run = ctl({"on", "A3"});
    const Finished asked = ctl({"onstate", "A3"});
    const Finished watched = monitor->finish(20s);
    // All three programs have ended by now, so none can still hand over a command when the daemon
    // wakes. No ASSERT stands between the stop and this line, so a failed check cannot leave the
    // daemon stopped.
    ASSERT_EQ(kill(daemon->pid(), SIGCONT), 0);
    for (const Finished* each : {&run, &asked, &watched}) {
        EXPECT_EQ(each->status, 1) << describe(*each);
        EXPECT_EQ(each->err, "ombrelay-ctl: the daemon on '" + socket_path() +
                                 "' did not answer within 5 seconds\n");
        // Leaves room above the 5 seconds in the message for a slow machine, yet still catches a
        // program that hangs.
        EXPECT_LT(each->took, 15s);
    }
    // The command it was never given does not go out once it runs again.
    ASSERT_EQ(ctl({"on", "A1"}).status, 0);
    EXPECT_EQ(emulator.reports(), Lines{"A1 on"});
}

// An interface that never answered the status request since the daemon
// started: info has nothing to tell.
class CtlSilentInterface : public Ctl {
  protected:
    // No wait here depends on the pace of the power line, so the device's slow timing is left out.
    CtlSilentInterface() : Ctl(instant_power_line()) {}
};

TEST_F(CtlSilentInterface, InfoFailsWhenTheInterfaceNeverAnsweredTheStatusRequest) {
    // Has to come before the daemon starts; otherwise a status request at startup could be
    // answered and info would have something to tell.
    emulator.set_silent(true);
    auto daemon = start_on_port(emulator.port_path());
    const Finished run = ctl({"info"});
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "ombrelay-ctl: info: the interface has not answered a status request since "
              "the daemon started\n");
}

}  // namespace
}  // namespace e2e

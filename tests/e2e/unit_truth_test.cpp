// What the daemon tells of the units is as true as the power line allows,
// end to end at the device's pace: each kind of module follows the codes it
// obeys, a power-cycled interface erases nothing it cannot know, and the
// interface's own macros are told without a fault counted.

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "e2e/socket_fixture.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using x10emu::Function;

class UnitTruth : public SocketTest {
  protected:
    UnitTruth() : SocketTest(device_pace()) {}

    // The next bare answer (of getstatus), past the lines that every client
    // gets unasked.
    static std::string next_answer(LineClient& client) {
        for (auto line = client.read_line(); line; line = client.read_line())
            if (without_timestamp(*line) == *line) return *line;
        return "(none)";
    }

    // The watcher's State lines (without their timestamps) from its line
    // `from` on, up to the answer of a getstatus it sends as a marker: all
    // that the daemon said since.
    static std::vector<std::string> states_since(LineClient& watcher, std::size_t from) {
        EXPECT_TRUE(watcher.write("getstatus a1\n"));
        next_answer(watcher);
        std::vector<std::string> states;
        for (std::size_t i = from; i < watcher.lines().size(); ++i) {
            const std::string text = without_timestamp(watcher.lines()[i]);
            if (text.rfind("State: ", 0) == 0) states.push_back(text);
        }
        return states;
    }

    // "getstatus" of each unit, as "on off unknown".
    static std::string getstatus(LineClient& client, const std::vector<std::string>& units,
                                 bool xdim = false) {
        std::string words;
        for (const std::string& unit : units) {
            EXPECT_TRUE(client.write("getstatus " + unit + (xdim ? " xdim" : "") + "\n"));
            words += (words.empty() ? "" : " ") + next_answer(client);
        }
        return words;
    }

    // The st answer's "House X: ..." line of the units' state, or nothing.
    static std::string st_house(LineClient& client, char house) {
        EXPECT_TRUE(client.write("st\n"));
        std::string found;
        bool status = false;
        for (auto line = client.read_line(); line; line = client.read_line()) {
            const std::string text = without_timestamp(*line);
            if (text == "End status") return found;
            if (text == "Device status") status = true;
            if (status && text.rfind(std::string("House ") + house + ":", 0) == 0) found = text;
        }
        return "(no end of status)";
    }
};

// The units of house C: C1 an appliance, C2 a lamp, C3 a preset lamp, C4
// named by no setting. Each step is what a remote, another client or a
// command file does, with what every client reads after it.
TEST_F(UnitTruth, EachKindOfModuleReadsAsTheHouseIsForEveryClient) {
    auto daemon = start_with_socket("APPLIANCES = C1\r\nLAMPS = C2\r\nPRESETS = C3\r\n");
    EXPECT_TRUE(daemon->wait_for_message(
        "Module kinds: appliance C1; preset C3; lamp C2; every other unit a lamp."));
    auto watcher = connect();
    ASSERT_TRUE(watcher.write("watch\n"));
    ASSERT_TRUE(watcher.read_until("Watch: on"));
    const std::vector<std::string> told_kinds = {"Kind: C1 appliance", "Kind: C2 lamp",
                                                 "Kind: C3 preset"};
    for (const std::string& kind : told_kinds)
        EXPECT_TRUE(watcher.read_until(kind)) << "a watcher is told the kinds at once: " << kind;
    auto asker = connect();
    auto sender = connect();
    const auto send = [&](const std::string& request) {
        ASSERT_TRUE(sender.write(request + "\n"));
    };
    const auto remote = [&](std::vector<int> units, Function function) {
        emulator.inject_event('C', std::move(units), function);
    };

    const struct Step {
        const char* what;
        std::function<void()> act;
        const char* last_line;            // the watcher's line that ends the step
        std::vector<std::string> states;  // what the watcher was told of C1-C4
        const char* getstatus;            // c1 c2 c3 c4
        const char* st;                   // st's line of house C, units 1 to 4 first
    } steps[] = {
        {"all four switched off by a client",
         // In one write, so that they wait together and go out as one scene.
         [&] { send("pl c1 off\npl c2 off\npl c3 off\npl c4 off"); },
         "Acted: Tx PL House: C Func: Off Units: 1,2,3,4",
         {"State: C1 off 100", "State: C2 off unknown", "State: C3 off unknown",
          "State: C4 off unknown"},
         "off off off off",
         "House C: 1=0,2=0,3=0,4=0"},
        {"a remote's All lights on: the appliance ignores it",
         [&] { remote({}, Function::all_lights_on); },
         "Acted: Rx PL House: C Func: All lights on",
         {"State: C2 on 100", "State: C3 on 100", "State: C4 on 100"},
         "off on on on",
         "House C: 1=0,2=1,3=1,4=1"},
        {"the appliance switched on again: its state line comes",
         [&] { send("pl c1 on"); },
         "Acted: Tx PL House: C Func: On Units: 1",
         {"State: C1 on 100"},
         "on on on on",
         "House C: 1=1,2=1,3=1,4=1"},
        {"a remote's Dim to all four: the appliance stays at full",
         [&] {
             remote({1, 2, 3, 4}, Function::dim);
         },
         "Acted: Rx PL House: C Func: Dim(22) Units: 1,2,3,4",
         {"State: C2 on 90", "State: C3 on 90", "State: C4 on 90"},
         "on on on on",
         "House C: 1=1,2=1,3=1,4=1"},
        {"another client's All lights off: the appliance stays on",
         [&] { send("pl c all_lights_off"); },
         "Acted: Tx PL House: C Func: All lights off",
         {"State: C2 off 90", "State: C3 off 90", "State: C4 off 90"},
         "on off off off",
         "House C: 1=1,2=0,3=0,4=0"},
        {"a remote's Bright to all four: lamps light, the appliance is on already",
         [&] {
             remote({1, 2, 3, 4}, Function::bright);
         },
         "Acted: Rx PL House: C Func: Bright(22) Units: 1,2,3,4",
         {"State: C2 on 100", "State: C3 on 100", "State: C4 on 100"},
         "on on on on",
         "House C: 1=1,2=1,3=1,4=1"},
        {"All units off from a remote: every kind obeys",
         [&] { remote({}, Function::all_units_off); },
         "Acted: Rx PL House: C Func: All units off",
         {"State: C1 off 100", "State: C2 off 100", "State: C3 off 100", "State: C4 off 100"},
         "off off off off",
         "House C: 1=0,2=0,3=0,4=0"},
        {"a preset level to each: only the preset module and the unnamed unit take it",
         [&] {
             send("pl c1 xdim 32"), send("pl c2 xdim 32"), send("pl c3 xdim 32"),
                 send("pl c4 xdim 32");
         },
         "Tx PL HouseUnit: C4 Func: Ext code 1",
         {"State: C3 on 51", "State: C4 on 51"},
         "off off on on",
         "House C: 1=0,2=0,3=1,4=1"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const std::size_t from = watcher.lines().size();
        step.act();
        ASSERT_TRUE(watcher.read_until(step.last_line, 20s)) << "no '" << step.last_line << "'";
        std::vector<std::string> states;
        for (const std::string& state : states_since(watcher, from))
            if (state.rfind("State: C", 0) == 0 && state.size() > 9 && state[9] == ' ' &&
                state[8] >= '1' && state[8] <= '4')
                states.push_back(state);
        EXPECT_EQ(states, step.states);
        EXPECT_EQ(getstatus(asker, {"c1", "c2", "c3", "c4"}), step.getstatus);
        EXPECT_EQ(st_house(asker, 'C').substr(0, 24), step.st);
    }
    EXPECT_EQ(getstatus(asker, {"c1", "c2", "c3", "c4"}, true), "0 0 32 32");
}

// The state file says F1 and F2 are on; the interface has just been
// plugged in (its bitmaps all clear) and loses power twice, warm and cold.
TEST_F(UnitTruth, APowerCycledInterfaceErasesNothingItCannotKnow) {
    write_file(dir / "state", "F1 on 40\nF2 on -\nF3 off 20\n");
    auto daemon = start_with_socket("STATEFILE = state\r\n");
    auto client = connect();
    EXPECT_EQ(getstatus(client, {"f1", "f2", "f3"}), "on on off")
        << "the start's status reply knows nothing of the units";

    // F3's traffic goes through the interface from now on: it follows F3.
    ASSERT_TRUE(client.write("watch\n"));
    ASSERT_TRUE(client.write("pl f3 on\n"));
    ASSERT_TRUE(client.read_until("Sent: pl f3 on", 20s));
    for (const bool cold : {false, true}) {
        SCOPED_TRACE(cold ? "cold start" : "warm power failure");
        if (cold) {
            emulator.cold_start();
        } else {
            emulator.power_fail();
        }
        ASSERT_TRUE(daemon->wait_for_messages("Reset complete.", cold ? 2 : 1, 20s));
        // A command goes out once the recovery's status exchange is over.
        const std::string marker = cold ? "pl f4 on" : "pl f4 off";
        ASSERT_TRUE(client.write(marker + "\n"));
        ASSERT_TRUE(client.read_until("Sent: " + marker, 20s));
        EXPECT_EQ(getstatus(client, {"f1", "f2", "f3"}), "on on on");
    }
    EXPECT_TRUE(client.write("st\n"));
    ASSERT_TRUE(client.read_until("End status"));
    EXPECT_EQ(daemon->count_messages("Too many errors"), 0u);
}

TEST_F(UnitTruth, MacrosTheInterfaceRunsByItselfAreToldAndCountNoError) {
    auto daemon = start_with_socket();
    auto client = connect();
    // Sixty of its timers in a row, with no other traffic between them.
    for (int i = 0; i < 60; ++i) emulator.report_macro(0x80, 0x11);
    int told = 0;
    while (told < 60 && client.read_until("Rx Macro: 0x0011", 20s)) ++told;
    EXPECT_EQ(told, 60);
    EXPECT_TRUE(daemon->running());
    EXPECT_EQ(daemon->count_messages("Got data from port"), 0u);
    EXPECT_EQ(daemon->count_messages("The interface ran the macro at 0x011 of its own memory (tag "
                                     "0); what it switched is not reported."),
              60u);
    // Nothing of the units changed, and the line still works.
    ASSERT_TRUE(client.write("pl f3 on\n"));
    EXPECT_TRUE(client.read_until("Tx PL House: F Func: On", 20s));
}

}  // namespace
}  // namespace e2e

// Every X-10 function of every house, both ways, against scripted exchanges
// on a virtual clock: what the daemon writes for a command, and what it makes
// of the codes the interface uploads.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "support/scripted_env.h"
#include "support/test_support.h"
#include "tasks/launcher.h"
#include "x10/polling.h"
#include "x10/protocol_observer.h"
#include "x10/transmit.h"

namespace {

using namespace testing_support;

// The codes told to the observer, as "Tx F3", "Rx F dim 105", "Tx A1 ext 28 31".
class RecordingObserver : public ProtocolObserver {
  public:
    std::vector<std::string> codes;

    void code_on_line(const LineEvent& event) override {
        std::string text = event.sent ? "Tx " : "Rx ";
        text += house_letter(event.house);
        if (event.kind == LineEvent::Kind::address) {
            codes.push_back(text + std::to_string(event.unit));
            return;
        }
        if (event.function == X10Function::extended_code) {
            char bytes[16];
            std::snprintf(bytes, sizeof bytes, " ext %02X %02X", event.extended_data,
                          event.extended_command);
            codes.push_back(text + std::to_string(event.unit) + bytes);
            return;
        }
        // The function is written as its enum value, so a Dim of house F by five steps reads "Tx F
        // f4 amount 5". A negative amount means the event carries none, as with On ("Tx G f2").
        text += " f" + std::to_string(static_cast<int>(event.function));
        if (event.amount >= 0) text += " amount " + std::to_string(event.amount);
        codes.push_back(text);
    }
};

// `unit` is 0 for a function to a whole house, and `function` is std::nullopt for an address sent
// alone.
X10Command command(char house, int unit, std::optional<X10Function> function, int steps = 0) {
    X10Command c;
    c.house = house_number_of(house);
    c.unit = unit;
    c.function = function;
    c.dim_steps = steps;
    return c;
}

X10Command extended(char house, int unit, std::uint8_t data, std::uint8_t command_byte) {
    X10Command c = command(house, unit, X10Function::extended_code);
    c.extended_data = data;
    c.extended_command = command_byte;
    return c;
}

class LineCodes : public LoggingFolderTest {
  protected:
    RecordingObserver observer;

    void SetUp() override {
        reset_x10_state();
        CFGFILE = (dir / "none.cfg").string();
        write_file(CFGFILE, "");
        observe_protocol(&observer);
    }
    // The observer is a member of this fixture, so it must be taken out before it is destroyed, or
    // later protocol events would reach a dead object.
    void TearDown() override {
        observe_protocol(nullptr);
        use_env(system_env());
        reset_x10_state();
        LoggingFolderTest::TearDown();
    }

    // Plays `transcript` while `run` talks to it; the codes told, in order.
    template <typename Run>
    std::vector<std::string> play(const std::string& transcript, Run run) {
        observer.codes.clear();
        ScriptedEnv line(transcript);
        use_env(line);
        x10.sport = 3;
        run();
        // Tasks queued by the run are carried out while the script is still the environment. After
        // the switch back they would act on the real system, and `line` must be out of use before
        // it goes out of scope.
        run_all_tasks_now();
        use_env(system_env());
        EXPECT_TRUE(line.played_through()) << line.problem() << "\nPC wrote: " << line.written();
        return observer.codes;
    }
};

TEST_F(LineCodes, EveryCommandGoesOutAsTheInterfaceTakesIt) {
    // The interface answers a message with the low byte of its sum, the PC confirms with 00 and
    // the interface ends with 55. For F3, 04 + 92 = 96. A Dim by 5 steps has the header 5 * 8 + 6
    // = 46, hex 2E; Bright by 22 has 182, hex B6, and B6 + 95 = 14B is cut to 4B.
    const struct {
        const char* rule;
        X10Command command;
        // 5A is also the byte with which the interface asks to be polled, so a checksum of 5A (04
        // + 56 for G1) must be taken as the answer to the message. The extended code 28 31 adds up
        // to CD, so a 5A there is a real poll: the upload is fetched with C3 and the message sent
        // again.
        std::string transcript;
        // A code is told after the 55 that confirms it. Where 41 comes instead, neither the
        // address nor the On meant to follow it is told, yet send_x10() still reports finished.
        std::vector<std::string> told;
    } cases[] = {
        {"Dim carries its steps in the header", command('F', 3, X10Function::dim, 5),
         "PC> 04 92\nIF> 96\nPC> 00\nIF> 55\nPC> 2E 94\nIF> C2\nPC> 00\nIF> 55\n",
         {"Tx F3", "Tx F f4 amount 5"}},
        {"Bright by the whole range", command('F', 3, X10Function::bright, 22),
         "PC> 04 92\nIF> 96\nPC> 00\nIF> 55\nPC> B6 95\nIF> 4B\nPC> 00\nIF> 55\n",
         {"Tx F3", "Tx F f5 amount 22"}},
        {"a function to the whole house has no address", command('B', 0, X10Function::all_units_off),
         "PC> 06 E0\nIF> E6\nPC> 00\nIF> 55\n", {"Tx B f0"}},
        {"an address alone", command('P', 16, std::nullopt), "PC> 04 CC\nIF> D0\nPC> 00\nIF> 55\n",
         {"Tx P16"}},
        {"an extended code is one message of five bytes, its checksum over all five",
         extended('A', 1, 0x28, 0x31), "PC> 07 67 06 28 31\nIF> CD\nPC> 00\nIF> 55\n",
         {"Tx A1 ext 28 31"}},
        {"an address whose checksum looks like a poll (G1)", command('G', 1, X10Function::on),
         "PC> 04 56\nIF> 5A\nPC> 00\nIF> 55\nPC> 06 52\nIF> 58\nPC> 00\nIF> 55\n",
         {"Tx G1", "Tx G f2"}},
        {"a Dim whose checksum looks like a poll", command('M', 1, X10Function::dim, 10),
         "PC> 04 06\nIF> 0A\nPC> 00\nIF> 55\nPC> 56 04\nIF> 5A\nPC> 00\nIF> 55\n",
         {"Tx M1", "Tx M f4 amount 10"}},
        {"an extended code whose checksum looks like a poll", extended('A', 1, 0xB5, 0x31),
         "PC> 07 67 06 B5 31\nIF> 5A\nPC> 00\nIF> 55\n", {"Tx A1 ext B5 31"}},
        {"an extended code refused by traffic: served, then sent again",
         extended('A', 1, 0x28, 0x31),
         "PC> 07 67 06 28 31\nIF> 5A\nPC> C3\nIF> 03 02 92 92\n"
         "PC> 07 67 06 28 31\nIF> CD\nPC> 00\nIF> 55\n",
         {"Rx F3", "Rx F f2", "Tx A1 ext 28 31"}},
        {"a code the interface never confirmed is not told", command('F', 3, X10Function::on),
         "PC> 04 92\nIF> 96\nPC> 00\nIF> 41\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(play(c.transcript, [&] { EXPECT_EQ(send_x10(c.command), CommandOutcome::finished); }),
                  c.told);
    }
}

TEST_F(LineCodes, EveryReceivedFunctionIsToldWithItsBytes) {
    const auto poll = [] { EXPECT_TRUE(poll_serialport()); };
    // The first byte of an upload counts those after it, and the second is a mask whose lowest bit
    // belongs to the first code: 0 for an address, 1 for a function. In 04 02 92 94 69, mask 02
    // makes 92 the address F3 and 94 the function Dim of F, with 69 (105) as its amount.
    const struct {
        const char* rule;
        std::string transcript;
        // A Dim or extended code cut off at the end of one upload takes its missing bytes from the
        // next, so two polls are needed. The 69 that opens the second upload is then the amount,
        // though its mask bit is that of an address.
        int polls;
        std::vector<std::string> told;
    } cases[] = {
        {"a Dim with its amount", "IF> 5A\nPC> C3\nIF> 04 02 92 94 69\n", 1,
         {"Rx F3", "Rx F f4 amount 105"}},
        {"a Dim whose amount comes first in the next upload",
         "IF> 5A\nPC> C3\nIF> 03 02 92 94\nIF> +1000 5A\nPC> C3\nIF> 03 00 69 92\n", 2,
         {"Rx F3", "Rx F f4 amount 105", "Rx F3"}},
        {"an extended code with its unit, data and command", "IF> 5A\nPC> C3\nIF> 05 01 97 02 28 31\n",
         1, {"Rx F3 ext 28 31"}},
        {"an extended code whose last bytes come in the next upload",
         "IF> 5A\nPC> C3\nIF> 03 01 97 02\nIF> +1000 5A\nPC> C3\nIF> 03 00 28 31\n", 2,
         {"Rx F3 ext 28 31"}},
        {"a function to a whole house of another house", "IF> 5A\nPC> C3\nIF> 02 01 E6\n", 1,
         {"Rx B f6"}},
        {"the rest of an upload is read after a function without addresses",
         "IF> 5A\nPC> C3\nIF> 04 05 E6 C6 C2\n", 1, {"Rx B f6", "Rx P1", "Rx P f2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(play(c.transcript,
                       [&] {
                           for (int i = 0; i < c.polls; ++i) {
                               // The next upload is announced a second later.
                               if (i > 0) DosSleep(1000);
                               poll();
                           }
                       }),
                  c.told);
    }
}

TEST_F(LineCodes, TasksStillRunForOnAndOffOnlyAndAnAmountIsNoAddress) {
    // Mask 0A marks 94 and the last 92 as functions, Dim and On. The 69 between them has the mask
    // bit of an address, and the second message shows that it was not kept as one for the On.
    play("IF> 5A\nPC> C3\nIF> 05 0A 92 94 69 92\n", [] { EXPECT_TRUE(poll_serialport()); });
    // F3 dim 105 then On to the units selected anew (none: the amount is no
    // unit), as the task lines show.
    EXPECT_EQ(messages(), (std::vector<std::string>{"Unhandled notification: con, function: 3, 4",
                                                    "Function but no addresses. Nothing to do."}));
}

}  // namespace

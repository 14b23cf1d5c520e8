// The control commands of the emulator program.
#include "console_command.h"

#include <gtest/gtest.h>

#include "options.h"
#include "pc_port.h"

namespace x10emu::console {
namespace {

using x10emu::testing::fast_settings;
using x10emu::testing::kPatience;
using x10emu::testing::PcPort;

// Each line is parsed on its own and compared as a whole Command, so a wrong value in a field the
// line doesn't mention can fail it too. The cases settle how words are read: letter case and extra
// spaces don't matter, house and unit may be joined as in F3, and an empty line or a comment gives
// Nothing.
TEST(ConsoleCommand, LinesParseIntoCommands) {
    // Without a function name, the last number is the function: "event F 2 4" is unit 2 with
    // function 4, dim, and "event M 10" has no unit and function 10, preset-dim-1. The number base
    // depends on the command: "preset 40" is decimal and "extended 28 31" hexadecimal, so both
    // give the data byte 0x28 with command 0x31.
    const struct {
        const char* line;
        Command command;
    } cases[] = {
        {"event F 3 on", Event{'F', {3}, Function::on}},
        {"event F3 on", Event{'F', {3}, Function::on}},
        {"  EVENT  a 1 2 3  OFF ", Event{'A', {1, 2, 3}, Function::off}},
        {"event j16 bright", Event{'J', {16}, Function::bright}},
        {"event F all-units-off", Event{'F', {}, Function::all_units_off}},
        {"event F 2 4", Event{'F', {2}, Function::dim}},
        {"event F 3 dim 50",
         Event{.house = 'F', .units = {3}, .function = Function::dim, .dim_amount = 50}},
        {"event F3 bright 210",
         Event{.house = 'F', .units = {3}, .function = Function::bright, .dim_amount = 210}},
        {"event F dim 0", Event{.house = 'F', .function = Function::dim, .dim_amount = 0}},
        {"event F 3 dim", Event{'F', {3}, Function::dim, kDefaultDimAmount}},
        {"event F 3 preset 40", Event{.house = 'F',
                                      .units = {3},
                                      .function = Function::extended_code,
                                      .extended_data = 40,
                                      .extended_command = 0x31}},
        {"event F 3 extended 28 31", Event{.house = 'F',
                                           .units = {3},
                                           .function = Function::extended_code,
                                           .extended_data = 0x28,
                                           .extended_command = 0x31}},
        {"event F 1 2 3 extended-code 0xE8 37", Event{.house = 'F',
                                                      .units = {1, 2, 3},
                                                      .function = Function::extended_code,
                                                      .extended_data = 0xE8,
                                                      .extended_command = 0x37}},
        {"event F all_units_off", Event{'F', {}, Function::all_units_off}},
        {"event P 16 Status_Request", Event{'P', {16}, Function::status_request}},
        {"event M 10", Event{'M', {}, Function::preset_dim_1}},
        {"upload 03 02 66 62", Upload{{0x03, 0x02, 0x66, 0x62}}},
        {"upload 0x29 FF", Upload{{0x29, 0xFF}}},
        {"upload", Upload{{}}},
        {"raw 5a 5a 41", Raw{{0x5A, 0x5A, 0x41}}},
        {"powerfail", PowerFail{Repeat::until_answered}},
        {"powerfail once", PowerFail{Repeat::once}},
        {"poll once", PollMode{Repeat::once}},
        {"poll repeat", PollMode{Repeat::until_answered}},
        {"bad-checksum 5", BadChecksum{5, std::nullopt}},
        {"bad-checksum 2 function", BadChecksum{2, Phase::function}},
        {"no-ready 0", NoReady{0, std::nullopt}},
        {"no-ready 1 Address", NoReady{1, Phase::address}},
        {"no-upload 2", NoUpload{2}},
        {"macro 01 23", Macro{0x01, 0x23}},
        {"silent on", Silent{true}},
        {"silent OFF", Silent{false}},
        {"noise 16", Noise{16}},
        {"unplug", Unplug{}},
        {"replug", Replug{}},
        {"state", ShowState{}},
        {"help", Help{}},
        {"quit", Quit{}},
        {"", Nothing{}},
        {"# a comment", Nothing{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Fresh for each line, so the text printed on a failure belongs to this line.
        std::string error;
        const auto command = parse_command(c.line, error);
        // Has to be an ASSERT, since the next line dereferences the optional. It ends the whole
        // test, while a mere difference in value lets the remaining lines run.
        ASSERT_TRUE(command.has_value()) << error;
        EXPECT_EQ(*command, c.command);
    }
}

TEST(ConsoleCommand, MistakesAreRefusedWithAMessageNamingTheWord) {
    // The second column is a fragment the message must contain: the offending word where there is
    // one, otherwise part of the expected usage. Several cases sit one step past a limit: house Q,
    // unit 17, and dim 211, where 210 parses above. 1FF is too large for a byte.
    const struct {
        const char* line;
        const char* named;
    } cases[] = {
        {"jump", "jump"},
        {"event Q 1 on", "Q"},
        {"event F 17 on", "17"},
        {"event F 3 sideways", "sideways"},
        {"event F", "usage"},
        {"event F 3 dim 211", "211"},
        {"event F 3 bright -1", "-1"},
        {"event F 3 dim 5 6", "AMOUNT"},
        {"event F 3 dim half", "half"},
        {"event F 3 preset 64", "64"},
        {"event F 3 preset", "LEVEL"},
        {"event F preset 40", "needs the unit"},
        {"event F extended-code 28 31", "needs the unit"},
        {"event F 3 extended 28", "DATA COMMAND"},
        {"event F 3 extended 28 1FF", "1FF"},
        {"event F 3 on 5", "'5'"},
        {"event F 3 4 50", "50"},
        {"upload 03 1FF", "1FF"},
        {"raw zz", "zz"},
        {"bad-checksum -1", "-1"},
        {"no-ready", "no-ready N"},
        {"no-ready 1 power", "power"},
        {"silent maybe", "silent on|off"},
        {"no-upload many", "many"},
        {"macro 01", "macro HEX HEX"},
        {"noise 100000", "at most"},
        {"powerfail twice", "once"},
        {"poll", "once|repeat"},
        {"quit now", "quit"},
        {"replug now", "replug"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string error;
        EXPECT_FALSE(parse_command(c.line, error).has_value());
        // find() returns npos when the fragment is absent, and the full message is then printed.
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
    }
}

TEST(ConsoleCommand, StatePrintsTheUnitsThatAreOnAndQuitStops) {
    Interface emulator(fast_settings());
    std::vector<std::string> printed;
    // The console hands its output to this callback. The vector it fills is declared first and so
    // outlives the console.
    Console console(emulator, [&](const std::string& line) { printed.push_back(line); });

    // Run before any code is sent, which yields the "on: none" line. The result true means carry
    // on; Quit at the end returns false.
    EXPECT_TRUE(console.run(ShowState{}));
    PcPort port(emulator.port_path());
    // The address goes first, then the function: 0x9E selects F2, and 0x92 switches on whatever
    // house F has selected.
    ASSERT_NO_FATAL_FAILURE(x10emu::testing::send_code(port, 0x04, 0x9E));
    ASSERT_NO_FATAL_FAILURE(x10emu::testing::send_code(port, 0x06, 0x92));
    // The second ShowState must come after the code has reached the power line, so the test waits
    // for its report.
    ASSERT_TRUE(emulator.wait_for_report("F2 on", kPatience));
    EXPECT_TRUE(console.run(ShowState{}));
    EXPECT_EQ(printed, (std::vector<std::string>{"on: none", "on: F2"}));

    EXPECT_FALSE(console.run(Quit{}));
}

TEST(ConsoleCommand, PollOnceAppliesToEventsQueuedAfterIt) {
    Interface emulator(fast_settings());
    Console console(emulator, [](const std::string&) {});
    PcPort port(emulator.port_path());

    console.run(PollMode{Repeat::once});
    console.run(Event{'A', {1}, Function::on});
    EXPECT_EQ(port.read(1), std::vector<std::uint8_t>{0x5A});
    // The first poll was never answered, so a repeating one would show up here as a second 0x5A.
    // An empty read after 350 ms means it was sent just once.
    EXPECT_EQ(port.read(1, std::chrono::milliseconds(350)), std::vector<std::uint8_t>{});
}

TEST(ProgramOptions, MillisecondsAreTakenInBothSpellingsAndMistakesNamed) {
    // One delay is given as a separate word and the other after an equals sign. The array has
    // seven entries, the count passed below.
    const char* good[] = {"x10-emulator", "--ready-delay", "0",          "--interval=250",
                          "--link",       "/tmp/port",     "--no-pacing"};
    std::string error;
    const auto options = parse_options(7, good, error);
    ASSERT_TRUE(options.has_value()) << error;
    EXPECT_EQ(options->ready_delay, std::chrono::milliseconds(0));
    EXPECT_EQ(options->interval, std::chrono::milliseconds(250));
    EXPECT_EQ(options->link_path, "/tmp/port");
    EXPECT_FALSE(options->paced);
    // A count of 1 leaves only the program name, so the same array now yields the defaults.
    EXPECT_TRUE(parse_options(1, good, error)->paced) << "paced by default";

    // The arguments are vectors because their lengths differ, and no null pointer ends them, so
    // parsing has to stop at the count. The "-5" must be taken as the value of --ready-delay and
    // refused as such, and "--link=" with nothing after it counts as a missing path, just like a
    // bare --link.
    const struct {
        std::vector<const char*> argv;
        const char* named;
    } bad[] = {
        {{"x10-emulator", "--speed", "9"}, "--speed"},
        {{"x10-emulator", "--interval"}, "--interval"},
        {{"x10-emulator", "--ready-delay", "-5"}, "-5"},
        {{"x10-emulator", "--interval=soon"}, "soon"},
        {{"x10-emulator", "--link"}, "--link needs a path"},
        {{"x10-emulator", "--link="}, "--link needs a path"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.named);
        EXPECT_FALSE(parse_options(static_cast<int>(c.argv.size()), c.argv.data(), error));
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace x10emu::console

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
using namespace std::chrono_literals;

// Each row pairs a typed line with the whole command it must become, so both the kind of command
// and its fields are compared. The rows pin down that letter case and extra spaces do not matter,
// that house and unit may be joined or apart, and that names take hyphens or underscores alike.
TEST(ConsoleCommand, LinesParseIntoCommands) {
    // Number bases differ by command. Units, dim amounts and preset levels are decimal, while
    // extended, upload, raw and sec bytes are hexadecimal with or without 0x: "preset 40" carries
    // 40, but "extended 28 31" carries 0x28. A bare last number can stand for the function, so
    // "event F 2 4" is unit 2 with Function::dim and "event M 10" has no unit at all.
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
        {"powerfail cold", PowerFail{Repeat::until_answered, true}},
        {"powerfail COLD once", PowerFail{Repeat::once, true}},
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
        {"rf A 1 on", RadioKey{.press = {'A', 1, RadioFunction::on}}},
        {"RF a1 OFF copies 3 gap 50",
         RadioKey{.press = {'A', 1, RadioFunction::off}, .copies = 3, .gap = 50ms}},
        {"rf K 9 dim", RadioKey{.press = {'K', 9, RadioFunction::dim}}},
        {"rf A dim hold 1000", RadioKey{.press = {'A', 0, RadioFunction::dim}, .hold = 1000ms}},
        {"rf A bright hold 500 gap 50",
         RadioKey{.press = {'A', 0, RadioFunction::bright}, .gap = 50ms, .hold = 500ms}},
        {"rf A 1 on single", RadioKey{.press = {'A', 1, RadioFunction::on}, .copies = 1}},
        {"rf B all-units-off", RadioKey{.press = {'B', 0, RadioFunction::all_lights_off}}},
        {"rf B All_Lights_On", RadioKey{.press = {'B', 0, RadioFunction::all_lights_on}}},
        {"sec 0x79 door alert", SecurityReport{.id = 0x79, .code = 0x00}},
        {"sec 0x79 door alert min low tamper", SecurityReport{.id = 0x79, .code = 0x45}},
        {"sec 79 window normal max", SecurityReport{.id = 0x79, .code = 0x80}},
        {"sec 0x9f motion normal low", SecurityReport{.id = 0x9F, .code = 0x8D}},
        {"sec 0x2a keychain lights-off", SecurityReport{.id = 0x2A, .code = 0xC6}},
        {"sec 0x2a keychain panic", SecurityReport{.id = 0x2A, .code = 0x26}},
        {"sec 0x40 console arm_home min", SecurityReport{.id = 0x40, .code = 0x0E}},
        {"sec 0x40 console arm_away", SecurityReport{.id = 0x40, .code = 0x02}},
        {"sec 0x40 console disarm single", SecurityReport{.id = 0x40, .code = 0x82, .copies = 1}},
        {"sec 0x33 big-button panic", SecurityReport{.id = 0x33, .code = 0x03}},
        {"sec 0x55 raw 0x0C copies 2 gap 90",
         SecurityReport{.id = 0x55, .code = 0x0C, .copies = 2, .gap = 90ms}},
        {"together rf A 1 on + sec 0x79 door normal",
         RadioTogether{RadioKey{.press = {'A', 1, RadioFunction::on}},
                       SecurityReport{.id = 0x79, .code = 0x80}}},
        {"together rf K dim hold 1000 + rf B 2 off copies 3",
         RadioTogether{RadioKey{.press = {'K', 0, RadioFunction::dim}, .hold = 1000ms},
                       RadioKey{.press = {'B', 2, RadioFunction::off}, .copies = 3}}},
        {"rfnoise 16", RadioNoise{16}},
        {"rfsplit D5 AA 60 00 AD", RadioSplit{{{0xD5, 0xAA}, {0x60, 0x00, 0xAD}}, 5ms}},
        {"rfsplit D5 | AA 60 | 00 AD gap 0", RadioSplit{{{0xD5}, {0xAA, 0x60}, {0x00, 0xAD}}, 0ms}},
        {"rfbad", RadioBad{{'A', 1, RadioFunction::on}}},
        {"rfbad K 9 off", RadioBad{{'K', 9, RadioFunction::off}}},
        {"rfunplug", RadioUnplug{}},
        {"rfreplug", RadioReplug{}},
        {"", Nothing{}},
        {"# a comment", Nothing{}},
    };
    // Rows that leave out copies, gap or hold expect those fields at their defaults, which is what
    // lets the console fall back on the receiver's settings. "single" is the same as one copy, and
    // a radio press without a unit carries unit 0. "rfsplit" without bars cuts after the second
    // byte with a 5 ms gap, and with bars it cuts where they stand.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Fresh for each row, so a message printed on failure belongs to this line.
        std::string error;
        const auto command = parse_command(c.line, error);
        // Must be fatal: the next check dereferences the optional.
        ASSERT_TRUE(command.has_value()) << error;
        // Not fatal, so one wrong row does not hide the rows after it.
        EXPECT_EQ(*command, c.command);
    }
}

// Each row is a line that must be refused, with a piece of text its message must hold: the
// offending word, the form that was expected or the rule that was broken.
TEST(ConsoleCommand, MistakesAreRefusedWithAMessageNamingTheWord) {
    // Several rows sit just past a limit whose last good value is accepted in the test above: unit
    // 17 against 16, and dim 211 against 210. 1FF does not fit in a byte. Others combine options
    // that contradict each other, such as hold with copies, since a hold works out its own count.
    // A hold also needs a gap above 0, because the count comes from dividing by it.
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
        {"rf Q 1 on", "Q"},
        {"rf A 17 on", "17"},
        {"rf A", "usage"},
        {"rf A 1 2 on", "1 2 on"},
        {"rf A 1 sideways", "sideways"},
        {"rf A on", "needs the unit"},
        {"rf A 3 all-lights-on", "whole house"},
        {"rf A 1 on copies 0", "'0'"},
        {"rf A 1 on copies 1001", "1001"},
        {"rf A 1 on gap", "needs a number"},
        {"rf A 1 on gap soon", "soon"},
        {"rf A 1 on single copies 2", "single"},
        {"rf A dim hold 100 copies 3", "not both"},
        {"rf A dim hold 100 gap 0", "gap above 0"},
        {"sec zz door alert", "zz"},
        {"sec 0x79", "usage"},
        {"sec 0x79 door open", "door alert|normal"},
        {"sec 0x79 door alert min max", "door alert|normal"},
        {"sec 0x79 door alert low low", "door alert|normal"},
        {"sec 0x79 door alert hold 100", "'hold'"},
        {"sec 0x9f motion alert tamper", "motion alert|normal"},
        {"sec 0x2a keychain dance", "keychain arm"},
        {"sec 0x40 console disarm min", "console arm_home"},
        {"sec 0x33 big-button", "big-button panic"},
        {"sec 0x2a smoke alarm", "smoke"},
        {"sec 0x55 raw 1FF", "raw HEX"},
        {"together rf A 1 on", "usage: together"},
        {"together rf A 1 on + rf B 1 on + rf C 1 on", "usage: together"},
        {"together rf A 1 on + noise 3", "usage: together"},
        {"together rf A 1 on + sec 0x79 door open", "door alert|normal"},
        {"rfnoise 100000", "at most"},
        {"rfsplit", "usage"},
        {"rfsplit D5 zz", "zz"},
        {"rfsplit D5 AA gap -1", "-1"},
        {"rfbad A on", "needs the unit"},
        {"rfunplug now", "rfunplug"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string error;
        EXPECT_FALSE(parse_command(c.line, error).has_value());
        // Looks for a fragment rather than the full message, so the wording around it may change
        // freely.
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
    }
}

// Drives the emulator as a PC would, through its port, and checks that the console's view of the
// units follows.
TEST(ConsoleCommand, StatePrintsTheUnitsThatAreOnAndQuitStops) {
    Interface emulator(fast_settings());
    std::vector<std::string> printed;
    Console console(emulator, [&](const std::string& line) { printed.push_back(line); });

    // Asked before any code is sent, so this yields the "on: none" line expected first below.
    EXPECT_TRUE(console.run(ShowState{}));
    PcPort port(emulator.port_path());
    // The helper's own fatal checks would merely return from the helper; this wrapper makes them
    // end the test as well.
    ASSERT_NO_FATAL_FAILURE(x10emu::testing::send_code(port, 0x04, 0x9E));
    ASSERT_NO_FATAL_FAILURE(x10emu::testing::send_code(port, 0x06, 0x92));
    // The two codes together amount to "F2 on". Waiting for that report keeps the second state
    // request from running before the unit has changed.
    ASSERT_TRUE(emulator.wait_for_report("F2 on", kPatience));
    EXPECT_TRUE(console.run(ShowState{}));
    // Comparing the whole list also shows that nothing else was printed and that the two answers
    // came in order.
    EXPECT_EQ(printed, (std::vector<std::string>{"on: none", "on: F2"}));

    // A false result is how run() says the program should stop; the state requests above return
    // true.
    EXPECT_FALSE(console.run(Quit{}));
}

// The order of the two commands is the point: the mode is set first and has to hold for the event
// queued afterwards.
TEST(ConsoleCommand, PollOnceAppliesToEventsQueuedAfterIt) {
    Interface emulator(fast_settings());
    Console console(emulator, [](const std::string&) {});
    PcPort port(emulator.port_path());

    console.run(PollMode{Repeat::once});
    console.run(Event{'A', {1}, Function::on});
    // The event makes the emulator ask for attention with one 0x5A byte.
    EXPECT_EQ(port.read(1), std::vector<std::uint8_t>{0x5A});
    // The test does not answer that byte, so an emulator still in its repeating mode would send
    // another. An empty read over 350 ms shows that it did not.
    EXPECT_EQ(port.read(1, std::chrono::milliseconds(350)), std::vector<std::uint8_t>{});
}

// Checks the number of copies by counting bytes on the radio line: every frame here is 4 bytes
// long, so the expected sizes are written as copies times 4.
TEST(ConsoleCommand, RadioCommandsUseTheReceiversCopiesUnlessToldAndNeedAReceiver) {
    Interface emulator(fast_settings());
    RadioSettings settings;
    // Without pacing a byte takes no line time, leaving the silences between copies as the
    // scheduled waiting.
    settings.paced = false;
    // Two copies by default, so a row using the default can be told from one that says "single" or
    // gives its own count.
    settings.copies = {2, 10ms};
    RadioReceiver radio(settings);
    std::vector<std::string> printed;
    Console console(
        emulator, [&](const std::string& line) { printed.push_back(line); }, &radio);

    // The hold row gives (250 - 1) / 100 + 1 = 3 copies, 12 bytes. In the last row the radio key
    // keeps the default 2 copies while the sensor asks for 3, so 5 frames make 20 bytes. Split and
    // noise rows send their bytes once, whatever the default count.
    const struct {
        const char* line;
        std::size_t bytes;
    } cases[] = {
        {"rf A 1 on", 2 * 4},
        {"rf A 1 on copies 3 gap 0", 3 * 4},
        {"rf A dim hold 250 gap 100", 3 * 4},
        {"sec 0x79 door alert", 2 * 4},
        {"sec 0x79 door alert single", 1 * 4},
        {"rfbad", 1 * 4},
        {"rfsplit 60 9F 00 FF gap 0", 4},
        {"rfnoise 7", 7},
        {"together rf A 1 on + sec 0x79 door normal copies 3", 2 * 4 + 3 * 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Drops what earlier rows sent, so the size below counts this row alone.
        radio.clear_records();
        std::string error;
        const auto command = parse_command(c.line, error);
        ASSERT_TRUE(command.has_value()) << error;
        EXPECT_TRUE(console.run(*command));
        // Copies go out over time after the command has been queued, so counting straight away
        // could miss the later ones.
        ASSERT_TRUE(radio.wait_until_sent(kPatience));
        EXPECT_EQ(radio.sent_timed().size(), c.bytes);
    }
    EXPECT_TRUE(console.run(RadioReplug{}));
    // The new port path is the sole line printed, which also shows that the transmitting commands
    // in the loop printed nothing.
    EXPECT_EQ(printed, std::vector<std::string>{radio.port_path()});

    // Built without the receiver argument, as when the program runs with no radio.
    Console without(emulator, [](const std::string&) {});
    // A try block rather than EXPECT_THROW, because the message has to be examined too.
    try {
        without.run(RadioKey{.press = {'A', 1, RadioFunction::on}});
        // Reached if run() returns normally, which would otherwise let the test pass unnoticed.
        ADD_FAILURE() << "a radio command ran without a receiver";
    } catch (const std::runtime_error& failure) {
        // The message must name the option that provides a receiver.
        EXPECT_NE(std::string(failure.what()).find("--rf"), std::string::npos) << failure.what();
    }
}

// Covers values given as a separate word and after an equals sign, the defaults when an option is
// absent, and the text of refusals.
TEST(ProgramOptions, MillisecondsAreTakenInBothSpellingsAndMistakesNamed) {
    const char* good[] = {"x10-emulator", "--ready-delay", "0",          "--interval=250",
                          "--link",       "/tmp/port",     "--no-pacing"};
    std::string error;
    // The count includes the program name, as argc does in main().
    const auto options = parse_options(7, good, error);
    ASSERT_TRUE(options.has_value()) << error;
    EXPECT_EQ(options->ready_delay, std::chrono::milliseconds(0));
    EXPECT_EQ(options->interval, std::chrono::milliseconds(250));
    EXPECT_EQ(options->link_path, "/tmp/port");
    EXPECT_FALSE(options->paced);
    // A count of 1 hides all but the program name from the parser, so the same array serves to
    // test the default.
    EXPECT_TRUE(parse_options(1, good, error)->paced) << "paced by default";
    EXPECT_FALSE(options->radio.has_value()) << "no radio receiver unless asked";

    const char* radio[] = {"x10-emulator", "--rf",       "mr26",
                           "--rf-link",    "/tmp/radio", "--rf-no-answer"};
    const auto with_radio = parse_options(6, radio, error);
    ASSERT_TRUE(with_radio.has_value()) << error;
    EXPECT_EQ(with_radio->radio, RadioModel::mr26);
    EXPECT_EQ(with_radio->radio_link_path, "/tmp/radio");
    EXPECT_FALSE(with_radio->radio_answers_probe);
    const char* w800[] = {"x10-emulator", "--rf=w800"};
    // The same option as above in its equals spelling, with the other receiver model.
    EXPECT_EQ(parse_options(2, w800, error)->radio, RadioModel::w800);

    // Besides unknown options and bad values, the rows cover a value that is missing or empty,
    // which get the same message for --link, and radio options given without the --rf they depend
    // on.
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
        {{"x10-emulator", "--rf", "zigbee"}, "zigbee"},
        {{"x10-emulator", "--rf"}, "--rf needs a receiver"},
        {{"x10-emulator", "--rf-link", "/tmp/radio"}, "give --rf"},
        {{"x10-emulator", "--rf-no-answer"}, "--rf-no-answer"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.named);
        // These arrays lack the null pointer that ends main()'s argv, so the parser has to stop at
        // the count. "--interval" as the last word tests exactly that edge.
        EXPECT_FALSE(parse_options(static_cast<int>(c.argv.size()), c.argv.data(), error));
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace x10emu::console

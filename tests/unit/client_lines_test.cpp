// The lines clients read: the timestamp, the Tx/Rx lines, the status answers,
// errors and our own opt-in lines; written by the daemon, and read back by
// the one reader the bridge uses.

#include "clients/client_lines.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "state/unit_states.h"

namespace {

// The formatters take the timestamp ready made, so a fixed one keeps the expected lines free of
// the clock and the time zone. It has the full fifteen characters, the closing space included, as
// the reader wants them.
constexpr std::string_view kPrefix = "12/17 03:50:01 ";

// Each case goes from local fields through mktime to a time_t, and the prefix must turn it back
// into the same local fields. The round trip makes the expected text hold in whatever time zone
// the test runs.
TEST(ClientLines, TimestampIsMonthDayAndTimeInLocalTimeFifteenCharacters) {
    struct Case {
        int year, month, day, hour, minute, second;
        std::string expected;
    };
    const Case cases[] = {
        {2023, 12, 17, 3, 50, 1, "12/17 03:50:01 "},
        {2024, 1, 2, 23, 59, 59, "01/02 23:59:59 "},
        {2024, 2, 29, 0, 0, 0, "02/29 00:00:00 "},
    };
    for (const Case& c : cases) {
        std::tm fields{};
        // std::tm counts years from 1900 and months from 0, so December 2023 goes in as 123 and
        // 11.
        fields.tm_year = c.year - 1900;
        fields.tm_mon = c.month - 1;
        fields.tm_mday = c.day;
        fields.tm_hour = c.hour;
        fields.tm_min = c.minute;
        fields.tm_sec = c.second;
        // A negative value lets mktime find out whether daylight saving applies. The zero left by
        // the initializer would claim standard time, and the hour could come out shifted where
        // summer time is in force on that date.
        fields.tm_isdst = -1;
        EXPECT_EQ(timestamp_prefix(std::mktime(&fields)), c.expected);
    }
}

// Builds a power line event. Unit 0 means that no unit is named, which turns "HouseUnit: A1" into
// "House: A", and amount -1 means that no amount is known, which leaves out the parentheses after
// Dim. The default function is a mere filler for address events, whose lines do not show it.
LineEvent code(bool sent, LineEvent::Kind kind, int house, int unit,
               X10Function function = X10Function::all_units_off, int amount = -1) {
    LineEvent event;
    event.sent = sent;
    event.kind = kind;
    event.house = house;
    event.unit = unit;
    event.function = function;
    event.amount = amount;
    return event;
}

// Builds a received extended code for house 3, which is C. With `known` false the two bytes stay 0
// and must not show in the line, which then ends after "control". Mind the order: data comes
// before command, as in the text.
LineEvent extended(int unit, bool known, std::uint8_t data = 0, std::uint8_t command = 0) {
    LineEvent event = code(false, LineEvent::Kind::function, 3, unit, X10Function::extended_code);
    event.extended_known = known;
    event.extended_data = data;
    event.extended_command = command;
    return event;
}

TEST(ClientLines, LineEventsReadAsTxOrRxWithTheirFunctionNames) {
    using K = LineEvent::Kind;
    using F = X10Function;
    struct Case {
        LineEvent event;
        std::string expected;
    };
    // Amounts are written as given, with no scaling: 5 is "Dim(5)" and 210 is "Bright(210)". The
    // extended bytes are two upper case hex digits with a leading zero, so 0x0A reads "0A". Houses
    // and units at both ends of their range, A1 and P16, are covered.
    const Case cases[] = {
        {code(true, K::address, 1, 1), "Tx PL HouseUnit: A1"},
        {code(false, K::address, 16, 16), "Rx PL HouseUnit: P16"},
        {code(true, K::function, 6, 0, F::on), "Tx PL House: F Func: On"},
        {code(false, K::function, 6, 0, F::off), "Rx PL House: F Func: Off"},
        {code(true, K::function, 6, 0, F::dim, 5), "Tx PL House: F Func: Dim(5)"},
        {code(false, K::function, 6, 0, F::bright, 210), "Rx PL House: F Func: Bright(210)"},
        {code(false, K::function, 6, 0, F::dim), "Rx PL House: F Func: Dim"},
        {code(true, K::function, 1, 0, F::all_units_off), "Tx PL House: A Func: All units off"},
        {code(true, K::function, 1, 0, F::all_lights_on), "Tx PL House: A Func: All lights on"},
        {code(true, K::function, 1, 0, F::all_lights_off), "Tx PL House: A Func: All lights off"},
        {code(true, K::function, 1, 0, F::hail_request), "Tx PL House: A Func: Hail request"},
        {code(true, K::function, 1, 0, F::hail_acknowledge), "Tx PL House: A Func: Hail ack"},
        {code(true, K::function, 1, 0, F::preset_dim_1), "Tx PL House: A Func: Preset dim 1"},
        {code(true, K::function, 1, 0, F::preset_dim_2), "Tx PL House: A Func: Preset dim 2"},
        {code(true, K::function, 1, 0, F::extended_data),
         "Tx PL House: A Func: Extended data transfer"},
        {code(true, K::function, 1, 0, F::status_on), "Tx PL House: A Func: Status on"},
        {code(true, K::function, 1, 0, F::status_off), "Tx PL House: A Func: Status off"},
        {code(true, K::function, 1, 0, F::status_request), "Tx PL House: A Func: Status request"},
        {extended(12, true, 0x28, 0x31),
         "Rx PL HouseUnit: C12 Func: Ext code 1, data, control Data: 28 Command: 31"},
        {extended(1, true, 0x00, 0xFF),
         "Rx PL HouseUnit: C1 Func: Ext code 1, data, control Data: 00 Command: FF"},
        {extended(12, true, 0x3F, 0x0A),
         "Rx PL HouseUnit: C12 Func: Ext code 1, data, control Data: 3F Command: 0A"},
        // The bytes never came, and the unit neither.
        {extended(12, false), "Rx PL HouseUnit: C12 Func: Ext code 1, data, control"},
        {extended(0, false), "Rx PL House: C Func: Ext code 1, data, control"},
    };
    // The expected texts leave out the prefix and the LF, which are added here, so a formatter
    // that drops the LF or writes two fails every case.
    for (const Case& c : cases)
        EXPECT_EQ(format_line_event(c.event, kPrefix), std::string(kPrefix) + c.expected + "\n");
}

TEST(ClientLines, StatusAnswerListsSelectedThenKnownUnitsPerHouse) {
    UnitStates states;
    // Loading states selects nothing: A2 and C16 turn up under "Device status" alone. D4 has a
    // level but an unknown switch, so house D gets no line at all.
    ASSERT_TRUE(states.from_text("A1 on 40\nA2 off -\nA3 on -\nC16 off 5\nD4 unknown 30\n"));
    // Addresses in one house add up while no function comes between them, so A1 and then A3 leave
    // both selected, listed as "1,3".
    for (const int unit : {1, 3}) {
        LineEvent address;
        address.house = 1;
        address.unit = unit;
        states.learn(address);
    }
    // B10 is addressed but has no known state, so house B is listed among the selected and not in
    // the status part.
    LineEvent address;
    address.house = 2;
    address.unit = 10;
    states.learn(address);

    const std::string t(kPrefix);
    // Every line of the dump carries the timestamp, not just the first. The status shows the
    // switch and not the level: A1, on at 40, is "1=1", and C16, off at 5, is "16=0".
    EXPECT_EQ(format_status(states, {}, kPrefix),
              t + "Device selected\n" +           //
                  t + "House A: 1,3\n" +          //
                  t + "House B: 10\n" +           //
                  t + "Device status\n" +         //
                  t + "House A: 1=1,2=0,3=1\n" +  //
                  t + "House C: 16=0\n" +         //
                  t + "Security sensor status\n" + t + "End status\n");

    // The headings and the end line come even when there is nothing to list, so a client can read
    // up to "End status" in any state. An empty prefix leaves the lines bare.
    EXPECT_EQ(format_status(UnitStates(), {}, ""),
              "Device selected\nDevice status\nSecurity sensor status\nEnd status\n");
}

// The answer is the bare word, as clients of the CM15 daemons compare it:
// no timestamp before it.
TEST(ClientLines, GetstatusSaysOnOffOrUnknownAndWithXdimTheLevelOnTheSixtyFourScale) {
    struct Case {
        UnitState state;
        bool xdim;
        std::string expected;
    };
    // Levels are kept in percent and answered as 0 to 63, rounded to the nearest: 63 percent is
    // 39.69 and gives "40", 2 percent is 1.26 and gives "1". The switch goes before the level: off
    // answers "0" even with 63 stored, and an unknown switch answers "unknown" whatever the level.
    // A unit that is on with no known level is "unknown" too.
    const Case cases[] = {
        {{UnitSwitch::on, 45}, false, "on"},
        {{UnitSwitch::off, 45}, false, "off"},
        {{UnitSwitch::unknown, -1}, false, "unknown"},
        {{UnitSwitch::on, 100}, true, "63"},
        {{UnitSwitch::on, 63}, true, "40"},
        {{UnitSwitch::on, 2}, true, "1"},
        {{UnitSwitch::on, -1}, true, "unknown"},
        {{UnitSwitch::off, 63}, true, "0"},
        {{UnitSwitch::unknown, 63}, true, "unknown"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_getstatus(c.state, c.xdim), c.expected + "\n") << c.expected;
    // Every preset level reads back as itself.
    for (int level = 0; level <= 63; ++level) {
        // Adding 31 before dividing by 63 rounds to the nearest percent: level 1 gives 131 / 63 =
        // 2, and level 40 gives 4031 / 63 = 63. That is off by at most half a percent, about a
        // third of a level step, so rounding back finds the same level.
        const UnitState state{UnitSwitch::on, (level * 100 + 31) / 63};
        EXPECT_EQ(format_getstatus(state, true), std::to_string(level) + "\n");
    }
}

TEST(ClientLines, ErrorAndOptInLines) {
    struct Case {
        std::string got;
        std::string expected;
    };
    // Houses and units go in as numbers from 1, so 16 and 16 are P16. In a state line a level of
    // -1 is written as "unknown" after the switch, but an unknown switch drops the level
    // altogether. Macro addresses are padded to four upper case hex digits: 0x3FF is "0x03FF".
    const Case cases[] = {
        {format_error("unknown request 'x'", kPrefix), "Error: unknown request 'x'"},
        {format_watch(true, kPrefix), "Watch: on"},
        {format_watch(false, kPrefix), "Watch: off"},
        {format_port(true, kPrefix), "Port: ok"},
        {format_port(false, kPrefix), "Port: lost"},
        {format_radio(true, kPrefix), "Radio: ok"},
        {format_radio(false, kPrefix), "Radio: lost"},
        {format_state(1, 3, {UnitSwitch::on, 45}, kPrefix), "State: A3 on 45"},
        {format_state(1, 3, {UnitSwitch::off, 45}, kPrefix), "State: A3 off 45"},
        {format_state(1, 3, {UnitSwitch::on, -1}, kPrefix), "State: A3 on unknown"},
        {format_state(16, 16, {UnitSwitch::off, 0}, kPrefix), "State: P16 off 0"},
        {format_state(1, 3, {UnitSwitch::unknown, -1}, kPrefix), "State: A3 unknown"},
        {format_module_kind(3, 1, ModuleKind::appliance, kPrefix), "Kind: C1 appliance"},
        {format_module_kind(1, 5, ModuleKind::preset, kPrefix), "Kind: A5 preset"},
        {format_macro(0x011, kPrefix), "Rx Macro: 0x0011"},
        {format_macro(0x3FF, kPrefix), "Rx Macro: 0x03FF"},
        {format_sent("pl a3 on", kPrefix), "Sent: pl a3 on"},
        {format_given_up("pl a3 on", "no answer from the interface", kPrefix),
         "Given up: pl a3 on: no answer from the interface"},
    };
    // The table holds finished lines, so one comparison checks the prefix and the single LF for
    // all these formatters.
    for (const Case& c : cases) EXPECT_EQ(c.got, std::string(kPrefix) + c.expected + "\n");
}

using Kind = ClientLine::Kind;

// Reads a line as a client gets it, timestamp first and without the LF. Bare answers must go to
// read_client_line directly, since a timestamp before them changes what they are.
ClientLine read(const std::string& text) { return read_client_line(std::string(kPrefix) + text); }

TEST(ClientLines, CodesOfEitherDirectionAreRead) {
    // When `is_function` is false the function column is a filler and is not compared. `extended`
    // says whether the two bytes were in the line; without them both are expected to be 0. Hex
    // digits are read in either case, so "fF" is 0xFF and "0a" is 0x0A, though the daemon writes
    // upper case.
    const struct {
        const char* text;
        bool sent;
        int house;
        int unit;
        bool is_function;
        X10Function function;
        int amount;
        bool extended;
        int data;
        int command;
    } cases[] = {
        {"Tx PL HouseUnit: A3", true, 1, 3, false, X10Function::on, -1, false, 0, 0},
        {"Rx PL HouseUnit: P16", false, 16, 16, false, X10Function::on, -1, false, 0, 0},
        {"Tx PL House: A Func: On", true, 1, 0, true, X10Function::on, -1, false, 0, 0},
        {"Rx PL House: B Func: All units off", false, 2, 0, true, X10Function::all_units_off, -1,
         false, 0, 0},
        {"Tx PL House: A Func: Dim(5)", true, 1, 0, true, X10Function::dim, 5, false, 0, 0},
        {"Rx PL House: A Func: Bright(105)", false, 1, 0, true, X10Function::bright, 105, false, 0,
         0},
        {"Rx PL House: A Func: Dim", false, 1, 0, true, X10Function::dim, -1, false, 0, 0},
        {"Tx PL HouseUnit: A3 Func: Ext code 1, data, control Data: 28 Command: 31", true, 1, 3,
         true, X10Function::extended_code, -1, true, 0x28, 0x31},
        {"Rx PL HouseUnit: P16 Func: Ext code 1, data, control Data: fF Command: 0a", false, 16, 16,
         true, X10Function::extended_code, -1, true, 0xFF, 0x0A},
        {"Rx PL HouseUnit: C2 Func: Ext code 1, data, control", false, 3, 2, true,
         X10Function::extended_code, -1, false, 0, 0},
        {"Rx PL House: D Func: Hail ack", false, 4, 0, true, X10Function::hail_acknowledge, -1,
         false, 0, 0},
        {"Rx PL House: D Func: Preset dim 2", false, 4, 0, true, X10Function::preset_dim_2, -1,
         false, 0, 0},
    };
    for (const auto& c : cases) {
        const ClientLine line = read(c.text);
        SCOPED_TRACE(c.text);
        // A failed ASSERT leaves the whole test, not just this case, since the event of a line
        // read as something else would tell nothing. The trace set before it names the line in the
        // failure.
        ASSERT_EQ(line.kind, Kind::code);
        EXPECT_EQ(line.event.sent, c.sent);
        EXPECT_EQ(line.event.house, c.house);
        EXPECT_EQ(line.event.unit, c.unit);
        EXPECT_EQ(line.event.kind == LineEvent::Kind::function, c.is_function);
        // An address line carries no function, so what the event holds there is left open.
        if (c.is_function) {
            EXPECT_EQ(line.event.function, c.function);
        }
        EXPECT_EQ(line.event.amount, c.amount);
        EXPECT_EQ(line.event.extended_known, c.extended);
        EXPECT_EQ(line.event.extended_data, c.data);
        EXPECT_EQ(line.event.extended_command, c.command);
    }
}

TEST(ClientLines, TheUnitsAFunctionActedOnAreRead) {
    // `units` is a bit mask with unit 1 in the lowest bit: "1,3" is 0b101, "16" is 0x8000 and
    // "none" is 0. A list with a fault is refused whole, not read as far as it goes, so "1," and
    // "17" make the line `other`. An address line cannot be acted on, and an acted line must have
    // its units.
    const struct {
        const char* text;
        Kind kind;
        X10Function function;
        std::uint16_t units;
    } cases[] = {
        {"Acted: Rx PL House: A Func: On Units: 1,3", Kind::acted, X10Function::on, 0b101},
        {"Acted: Tx PL House: P Func: Dim(5) Units: 16", Kind::acted, X10Function::dim, 0x8000},
        {"Acted: Rx PL House: B Func: Hail request Units: none", Kind::acted,
         X10Function::hail_request, 0},
        {"Acted: Rx PL HouseUnit: C2 Func: Ext code 1, data, control Data: 28 Command: 31 Units: 2",
         Kind::acted, X10Function::extended_code, 0b10},
        {"Acted: Rx PL HouseUnit: A3 Units: 3", Kind::other, X10Function::all_units_off, 0},
        {"Acted: Rx PL House: A Func: On Units: 17", Kind::other, X10Function::on, 0},
        {"Acted: Rx PL House: A Func: On Units: 1,", Kind::other, X10Function::on, 0},
        {"Acted: Rx PL House: A Func: On", Kind::other, X10Function::on, 0},
    };
    for (const auto& c : cases) {
        const ClientLine line = read(c.text);
        SCOPED_TRACE(c.text);
        ASSERT_EQ(line.kind, c.kind);
        // For a refused line the kind is all that counts; its function and units are not looked
        // at.
        if (c.kind != Kind::acted) continue;
        EXPECT_EQ(line.event.function, c.function);
        EXPECT_EQ(line.units, c.units);
    }
}

TEST(ClientLines, StatesAndEveryOtherForm) {
    // `ok` is true just for "ok" and "on"; kinds that have no such word, as `sent`, are expected
    // to leave it false. Strings that a kind does not use must stay empty. The refused forms show
    // that the whole line has to match: "Onward" merely starts with "On", "On(5)" has an amount
    // that belongs to Dim and Bright, and "Dim(99999999999)" is too big for a 32-bit int.
    const struct {
        std::string text;
        Kind kind;
        bool ok;
        const char* request;
        const char* text_part;
    } cases[] = {
        {"Port: ok", Kind::port, true, "", ""},
        {"Port: lost", Kind::port, false, "", ""},
        {"Radio: ok", Kind::radio, true, "", ""},
        {"Radio: lost", Kind::radio, false, "", ""},
        {"Watch: on", Kind::watch, true, "", ""},
        {"Sent: pl a3 on", Kind::sent, false, "pl a3 on", ""},
        {"Given up: pl a3 dim 5: the serial port to the interface is lost", Kind::given_up, false,
         "pl a3 dim 5", "the serial port to the interface is lost"},
        {"Error: unknown request 'hello'", Kind::error, false, "", "unknown request 'hello'"},
        {"Device selected", Kind::other, false, "", ""},
        {"House A: 1=1,2=0", Kind::other, false, "", ""},
        {"State: A17 on 45", Kind::other, false, "", ""},
        {"State: A3 dim 45", Kind::other, false, "", ""},
        {"State: A3 on 145", Kind::other, false, "", ""},
        {"Tx PL HouseUnit: A", Kind::other, false, "", ""},
        {"Tx PL House: Q Func: On", Kind::other, false, "", ""},
        {"Tx PL House: A Func: Toggle", Kind::other, false, "", ""},
        {"Tx PL House: A Func: Onward", Kind::other, false, "", ""},
        {"Rx PL House: A Func: Dim(x)", Kind::other, false, "", ""},
        {"Rx PL House: A Func: Dim()", Kind::other, false, "", ""},
        {"Rx PL House: A Func: Dim(99999999999)", Kind::other, false, "", ""},
        {"Rx PL House: A Func: On(5)", Kind::other, false, "", ""},
        {"Rx PL HouseUnit: A3 Func: Ext code 1, data, control Data: 28 Command: 3G", Kind::other,
         false, "", ""},
        // The answer to getstatus comes bare: after a timestamp it is no
        // answer.
        {"on", Kind::other, false, "", ""},
    };
    for (const auto& c : cases) {
        const ClientLine line = read(c.text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(line.kind, c.kind);
        EXPECT_EQ(line.ok, c.ok);
        EXPECT_EQ(line.request, c.request);
        EXPECT_EQ(line.text, c.text_part);
    }
    // A good state line is checked apart because it fills house, unit and state, which the table
    // has no columns for. "unknown" after the switch comes back as level -1.
    const ClientLine state = read("State: P16 on unknown");
    ASSERT_EQ(state.kind, Kind::state);
    EXPECT_EQ(state.house, 16);
    EXPECT_EQ(state.unit, 16);
    EXPECT_EQ(state.state, (UnitState{UnitSwitch::on, -1}));
}

TEST(ClientLines, GetstatusAnswersComeBareAndLinesWithoutTheTimestampAreNotRead) {
    // Any whole number from 0 to 63 in its plain form is an answer, so "64", "-1" and "040" with
    // its leading zero are not. The twenty nines would overflow even 64 bits and must be refused,
    // not wrapped. "on" and "unknown" are answers without a level, hence -1. The last line has a
    // timestamp without its closing space, which is not a timestamp to the reader.
    const struct {
        const char* line;
        Kind kind;
        int level;
    } cases[] = {
        {"on", Kind::answer, -1},
        {"unknown", Kind::answer, -1},
        {"0", Kind::answer, 0},
        {"63", Kind::answer, 63},
        {"64", Kind::other, -1},
        {"040", Kind::other, -1},
        {"-1", Kind::other, -1},
        {"99999999999999999999", Kind::other, -1},
        {"On", Kind::other, -1},
        {"on ", Kind::other, -1},
        {"", Kind::other, -1},
        {"Port: ok", Kind::other, -1},
        {"12/17 03:50:01Port: ok", Kind::other, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Not through read(), which would put a timestamp before the answer.
        const ClientLine line = read_client_line(c.line);
        EXPECT_EQ(line.kind, c.kind);
        EXPECT_EQ(line.level, c.level);
    }
}

TEST(ClientLines, RadioCodesSensorsAndTheirStatusAreWrittenAndReadBack) {
    // `sent` is left at its default, which gives "Rx". Unlike a plain function on the power line,
    // a radio code names its unit along with the function: "HouseUnit: A1 Func: On".
    LineEvent press;
    press.radio = true;
    press.kind = LineEvent::Kind::function;
    press.house = 1;
    press.unit = 1;
    press.function = X10Function::on;
    // A copy of the press without a unit, so the line falls back to "House: A". No amount is set,
    // so "Dim" has no parentheses.
    LineEvent dim = press;
    dim.unit = 0;
    dim.function = X10Function::dim;
    EXPECT_EQ(format_line_event(press, kPrefix),
              std::string(kPrefix) + "Rx RF HouseUnit: A1 Func: On\n");
    EXPECT_EQ(format_line_event(dim, kPrefix), std::string(kPrefix) + "Rx RF House: A Func: Dim\n");
    EXPECT_EQ(format_security(0x79, "Contact_alert_min_DS10A", kPrefix),
              std::string(kPrefix) + "Rx RFSEC Addr: 0x79 Func: Contact_alert_min_DS10A\n");

    for (const LineEvent& event : {press, dim}) {
        std::string text = format_line_event(event, kPrefix);
        // The formatters end the line with an LF, and the reader is given the line without it.
        text.pop_back();
        const ClientLine line = read_client_line(text);
        ASSERT_EQ(line.kind, Kind::code) << text;
        EXPECT_TRUE(line.event.radio);
        EXPECT_FALSE(line.event.sent);
        EXPECT_EQ(line.event.unit, event.unit);
        EXPECT_EQ(line.event.function, event.function);
    }
    const ClientLine security = read("Rx RFSEC Addr: 0x79 Func: Contact_alert_min_DS10A");
    ASSERT_EQ(security.kind, Kind::security);
    EXPECT_EQ(security.sensor.id, 0x79);
    EXPECT_EQ(security.text, "Contact_alert_min_DS10A");
    EXPECT_EQ(read("Rx RF HouseUnit: A1").kind, Kind::other) << "a radio code has its function";

    // After the id and kind come `missing`, `said`, the event, `low_battery` and `tamper`. The
    // third report has `said` false: the sensor is known but has reported nothing, so its event is
    // a filler that must not be written, and the line ends after "missing".
    const SensorReport reports[] = {
        {0x79, SensorKind::door, false, true, SecurityEvent::door_alert, true, false},
        {0x9F, SensorKind::motion, true, true, SecurityEvent::motion_normal, false, true},
        {0x9F, SensorKind::motion, true, false, SecurityEvent::door_alert, false, false},
        {0x2A, SensorKind::keychain, false, true, SecurityEvent::panic, false, false},
        {0x01, SensorKind::unknown, false, true, SecurityEvent::lights_off, false, false},
    };
    // Matched to the reports by index, so both arrays must keep the same order and length.
    const char* written[] = {
        "Sensor: 0x79 door door_alert battery low tamper no",
        "Sensor: 0x9F motion missing motion_normal battery ok tamper yes",
        "Sensor: 0x9F motion missing",
        "Sensor: 0x2A keychain panic battery ok tamper no",
        "Sensor: 0x01 unknown lights_off battery ok tamper no",
    };
    for (std::size_t i = 0; i < std::size(reports); ++i) {
        std::string text = format_sensor(reports[i], kPrefix);
        EXPECT_EQ(text, std::string(kPrefix) + written[i] + "\n");
        text.pop_back();
        const ClientLine line = read_client_line(text);
        ASSERT_EQ(line.kind, Kind::sensor) << text;
        EXPECT_EQ(line.sensor.id, reports[i].id);
        EXPECT_EQ(line.sensor.kind, reports[i].kind);
        EXPECT_EQ(line.sensor.missing, reports[i].missing);
        EXPECT_EQ(line.sensor.said, reports[i].said);
        // Without a report the line holds no event, battery or tamper, so there is nothing to
        // compare.
        if (!reports[i].said) continue;
        EXPECT_EQ(line.sensor.event, reports[i].event);
        EXPECT_EQ(line.sensor.low_battery, reports[i].low_battery);
        EXPECT_EQ(line.sensor.tamper, reports[i].tamper);
    }
    // The event, battery and tamper come together or not at all: a line that breaks off after the
    // battery is refused, while one that ends before the event is read.
    EXPECT_EQ(read("Sensor: 0x79 door door_alert battery low").kind, Kind::other);

    // In the status dump a sensor line goes on with when it was heard. The comparison stops after
    // "heard " and leaves the time itself open.
    const SensorStatus heard[] = {{reports[0], std::time_t{0}}};
    const std::string status = format_status(UnitStates(), heard, "");
    EXPECT_NE(status.find("Security sensor status\nSensor: 0x79 door door_alert battery low "
                          "tamper no heard "),
              std::string::npos)
        << status;
}

// Whatever the daemon writes, the reader reads back as what was written.
TEST(ClientLines, EveryLineTheDaemonWritesIsReadBack) {
    // Runs through all sixteen function codes by number and gives each its own house, 1 to 16, so
    // every house letter is read back too.
    for (int function = 0; function < 16; ++function) {
        for (const bool with_detail : {false, true}) {
            LineEvent event;
            event.sent = with_detail;
            event.kind = LineEvent::Kind::function;
            event.house = function + 1;
            event.function = static_cast<X10Function>(function);
            const bool extended = event.function == X10Function::extended_code;
            // Each function is tried bare and with details. The amount and the extended bytes are
            // set for every function here, even where the line has no place for them, to show that
            // they are left out of it. A unit is set for the extended code alone.
            if (with_detail) {
                event.amount = 200 - function;
                event.unit = extended ? 16 - function : 0;
                event.extended_known = extended;
                event.extended_data = 0xA7;
                event.extended_command = 0x3C;
            }
            // 0x8421 has bits 0, 5, 10 and 15 set, which are units 1, 6, 11 and 16, both ends of
            // the range included. The bare round has no units and is written as "none".
            const std::uint16_t units = with_detail ? 0x8421 : 0;
            for (const bool acted : {false, true}) {
                std::string text =
                    acted ? format_acted(event, units, kPrefix) : format_line_event(event, kPrefix);
                ASSERT_EQ(text.back(), '\n');
                text.pop_back();
                SCOPED_TRACE(text);
                const ClientLine line = read_client_line(text);
                ASSERT_EQ(line.kind, acted ? Kind::acted : Kind::code);
                // A plain code line has no unit list, so its mask must read as 0 even when units
                // were at hand.
                EXPECT_EQ(line.units, acted ? units : 0);
                EXPECT_EQ(line.event.sent, event.sent);
                EXPECT_EQ(line.event.house, event.house);
                EXPECT_EQ(line.event.unit, event.unit);
                EXPECT_EQ(line.event.function, event.function);
                const bool dims =
                    event.function == X10Function::dim || event.function == X10Function::bright;
                // The amount survives for Dim and Bright; for any other function it was set but
                // not written, and reads back as -1.
                EXPECT_EQ(line.event.amount, dims ? event.amount : -1);
                EXPECT_EQ(line.event.extended_known, event.extended_known);
                EXPECT_EQ(line.event.extended_data, event.extended_known ? 0xA7 : 0);
            }
        }
    }
    // Steps through houses 1, 6, 11 and 16 with units 16, 11, 6 and 1, so that a mix-up of house
    // and unit shows.
    for (int house = 1; house <= 16; house += 5)
        for (const UnitState state : {UnitState{UnitSwitch::on, 45}, UnitState{UnitSwitch::off, -1},
                                      UnitState{UnitSwitch::unknown, -1}}) {
            std::string text = format_state(house, 17 - house, state, kPrefix);
            text.pop_back();
            const ClientLine line = read_client_line(text);
            ASSERT_EQ(line.kind, Kind::state) << text;
            EXPECT_EQ(line.house, house);
            EXPECT_EQ(line.unit, 17 - house);
            EXPECT_EQ(line.state, state) << text;
        }
    for (const ModuleKind kind : {ModuleKind::appliance, ModuleKind::lamp, ModuleKind::preset}) {
        std::string text = format_module_kind(3, 16, kind, kPrefix);
        text.pop_back();
        const ClientLine line = read_client_line(text);
        ASSERT_EQ(line.kind, Kind::module) << text;
        EXPECT_EQ(line.house, 3);
        EXPECT_EQ(line.unit, 16);
        EXPECT_EQ(line.module, kind) << text;
    }
    // Address 0 is a macro like any other and must not be taken for none.
    for (const int address : {0, 0x011, 0x3FF}) {
        std::string text = format_macro(address, kPrefix);
        text.pop_back();
        const ClientLine line = read_client_line(text);
        ASSERT_EQ(line.kind, Kind::macro) << text;
        EXPECT_EQ(line.macro, address) << text;
    }
    // The reason holds a colon of its own. The line is split at the first ": " after the request,
    // so "why: this" stays whole.
    std::string given_up = format_given_up("pl a3 on", "why: this", kPrefix);
    given_up.pop_back();
    EXPECT_EQ(read_client_line(given_up).request, "pl a3 on");
    EXPECT_EQ(read_client_line(given_up).text, "why: this");
}

TEST(ClientLines, TheInterfacesStatusIsWrittenInWordsAndReadBack) {
    // Battery 0x0102 minutes, 13:05:07 (hours byte 6, minutes 65), day 300
    // (bit 8 in byte 6) on a Tuesday (bit 2), house B (code 14) and
    // revision 3; the bitmaps after them say nothing here.
    const StatusReply reply = {0x02, 0x01, 7,    65,   6,    300 - 256, 0x80 | 0x04,
                               0xE3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,      0xFF};
    const InterfaceStatus status = decode_status_reply(reply);
    // The clock is twice the hours byte plus the minutes: 12:00 and 65 minutes make 13:05. The day
    // is 44 with 256 added for the top bit of the weekdays byte, and 0xE3 holds the house code 14
    // above the revision 3. The battery comes low byte first, so it is 258 in the line below.
    EXPECT_EQ(status, (InterfaceStatus{0x0102, 13, 5, 7, 300, 0x04, 2, 3}));
    // The port has a space in it on purpose: it is the last field and takes the rest of the line.
    const InterfaceReport report{status, "01/05 14:25:09", "/dev/serial/by-id/usb x"};
    std::string text = format_interface(report, kPrefix);
    EXPECT_EQ(text, std::string(kPrefix) +
                        "Interface: revision 3 battery 258 clock 13:05:07 day 300 weekdays 0x04 "
                        "house B replied 01/05 14:25:09 port /dev/serial/by-id/usb x\n");
    text.pop_back();
    const ClientLine line = read_client_line(text);
    ASSERT_EQ(line.kind, Kind::info);
    EXPECT_EQ(line.interface.status, status);
    EXPECT_EQ(line.interface.replied, report.replied);
    EXPECT_EQ(line.interface.port, report.port);

    // Each line spoils one thing in a good one: a revision beyond four bits, hour 24, an eighth
    // weekday bit (0x84), house Q, month 13, an empty port, and an end before the reply time. One
    // bad field refuses the whole line.
    for (const char* bad : {
             "Interface: revision 16 battery 258 clock 13:05:07 day 300 weekdays 0x04 house B "
             "replied 01/05 14:25:09 port x",
             "Interface: revision 3 battery 258 clock 24:05:07 day 300 weekdays 0x04 house B "
             "replied 01/05 14:25:09 port x",
             "Interface: revision 3 battery 258 clock 13:05:07 day 300 weekdays 0x84 house B "
             "replied 01/05 14:25:09 port x",
             "Interface: revision 3 battery 258 clock 13:05:07 day 300 weekdays 0x04 house Q "
             "replied 01/05 14:25:09 port x",
             "Interface: revision 3 battery 258 clock 13:05:07 day 300 weekdays 0x04 house B "
             "replied 13/05 14:25:09 port x",
             "Interface: revision 3 battery 258 clock 13:05:07 day 300 weekdays 0x04 house B "
             "replied 01/05 14:25:09 port ",
             "Interface: revision 3 battery 258 clock 13:05:07 day 300 weekdays 0x04 house B",
         }) {
        EXPECT_EQ(read(bad).kind, Kind::other) << bad;
    }
}

}  // namespace

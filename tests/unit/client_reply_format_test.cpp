// The lines clients read: the timestamp, the Tx/Rx lines, the status answers,
// errors and our own opt-in lines.

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "clients/reply_format.h"
#include "state/unit_states.h"

namespace {

// The formatters take their prefix as an argument, so no expectation built on this one depends on
// the clock or the time zone. It has the fifteen characters of a real timestamp, the closing space
// included.
constexpr std::string_view kPrefix = "12/17 03:50:01 ";

TEST(ClientReplyFormat, TimestampIsMonthDayAndTimeInLocalTimeFifteenCharacters) {
    struct Case {
        int year, month, day, hour, minute, second;
        std::string expected;
    };
    const Case cases[] = {
        {2023, 12, 17, 3, 50, 1, "12/17 03:50:01 "},
        {2024, 1, 2, 23, 59, 59, "01/02 23:59:59 "},
        {2024, 2, 29, 0, 0, 0, "02/29 00:00:00 "},
    };
    // The date goes through mktime, which reads its fields as local time, so the expected text
    // holds in whatever zone the test runs.
    for (const Case& c : cases) {
        std::tm fields{};
        // A tm counts years from 1900 and months from 0, so December 2023 goes in as 123 and 11.
        fields.tm_year = c.year - 1900;
        fields.tm_mon = c.month - 1;
        fields.tm_mday = c.day;
        fields.tm_hour = c.hour;
        fields.tm_min = c.minute;
        fields.tm_sec = c.second;
        // A negative value leaves it to mktime to find out whether daylight saving time applies.
        // The 0 from the braces above would claim standard time, and a date in summer time could
        // then come out an hour off.
        fields.tm_isdst = -1;
        EXPECT_EQ(timestamp_prefix(std::mktime(&fields)), c.expected);
    }
}

// Builds one event for the tables below. Address rows leave out the function, which their text
// doesn't show. An amount of -1 means that none is known: dim then reads "Dim", while 5 gives
// "Dim(5)".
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

// Builds a received extended code on house 3, which prints as C. The flag, not the bytes, decides
// whether the data is printed: a known 0x00 still reads "Data: 00", and with known false both
// fields are left out.
LineEvent extended(int unit, bool known, std::uint8_t data = 0, std::uint8_t command = 0) {
    LineEvent event = code(false, LineEvent::Kind::function, 3, unit, X10Function::extended_code);
    event.extended_known = known;
    event.extended_data = data;
    event.extended_command = command;
    return event;
}

TEST(ClientReplyFormat, LineEventsReadAsTxOrRxWithTheirFunctionNames) {
    using K = LineEvent::Kind;
    using F = X10Function;
    struct Case {
        LineEvent event;
        std::string expected;
    };
    // House numbers 1 to 16 print as A to P. Unit 0 stands for no unit and turns "HouseUnit: C12"
    // into "House: C". The amount is printed as it came, so a received bright of 210 isn't cut to
    // any range.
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
    for (const Case& c : cases)
        EXPECT_EQ(format_line_event(c.event, kPrefix), std::string(kPrefix) + c.expected + "\n");
}

TEST(ClientReplyFormat, StatusAnswerListsSelectedThenKnownUnitsPerHouse) {
    UnitStates states;
    // The states cover what the answer must drop: levels don't appear in it, so A1 at 40 becomes
    // 1=1, and D4, whose switch is unknown, gives house D no line at all.
    ASSERT_TRUE(states.from_text("A1 on 40\nA2 off -\nA3 on -\nC16 off 5\nD4 unknown 30\n"));
    // The two addresses for house A add up instead of replacing each other, which is why the
    // answer lists 1,3.
    for (const int unit : {1, 3}) {
        LineEvent address;
        address.house = 1;
        address.unit = unit;
        states.learn(address);
    }
    LineEvent address;
    // House B is selected but has no known state, so it must appear in the first list and be
    // absent from the second. House C is the opposite case.
    address.house = 2;
    address.unit = 10;
    states.learn(address);

    const std::string t(kPrefix);
    EXPECT_EQ(format_status(states, kPrefix),
              t + "Device selected\n" +           //
                  t + "House A: 1,3\n" +          //
                  t + "House B: 10\n" +           //
                  t + "Device status\n" +         //
                  t + "House A: 1=1,2=0,3=1\n" +  //
                  t + "House C: 16=0\n" +         //
                  t + "Security sensor status\n" + t + "End status\n");

    // With nothing known the four headings still come, so a client can wait for "End status"
    // whatever the state.
    EXPECT_EQ(format_status(UnitStates(), ""),
              "Device selected\nDevice status\nSecurity sensor status\nEnd status\n");
}

// The answer is the bare word, as clients of the CM15 daemons compare it:
// no timestamp before it.
TEST(ClientReplyFormat, GetstatusSaysOnOffOrUnknownAndWithXdimTheLevelOnTheSixtyFourScale) {
    struct Case {
        UnitState state;
        bool xdim;
        std::string expected;
    };
    // Levels are held as 0 to 100 and answered as 0 to 63, rounded to the nearest: 63 * 63 / 100
    // is 39.69 and reads 40, 2 gives 1.26 and reads 1. A unit that is off answers 0 whatever level
    // it still holds, and a level of -1 answers "unknown" even when the unit is on.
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
        // Adding 31, half of 63 rounded down, makes the whole-number division round to the nearest
        // percent. Level 40 becomes 4031 / 63 = 63, which reads back as 40. The percent scale is
        // finer than the 64 levels, so the rounding can't merge two of them.
        const UnitState state{UnitSwitch::on, (level * 100 + 31) / 63};
        EXPECT_EQ(format_getstatus(state, true), std::to_string(level) + "\n");
    }
}

TEST(ClientReplyFormat, ErrorAndOptInLines) {
    struct Case {
        std::string got;
        std::string expected;
    };
    // Here, unlike in getstatus with xdim, a unit that is off keeps its level in the text. An
    // unknown level is spelled out after the switch, but an unknown switch is said once, with no
    // level after it.
    const Case cases[] = {
        {format_error("unknown request 'x'", kPrefix), "Error: unknown request 'x'"},
        {format_watch(true, kPrefix), "Watch: on"},
        {format_watch(false, kPrefix), "Watch: off"},
        {format_port(true, kPrefix), "Port: ok"},
        {format_port(false, kPrefix), "Port: lost"},
        {format_state(1, 3, {UnitSwitch::on, 45}, kPrefix), "State: A3 on 45"},
        {format_state(1, 3, {UnitSwitch::off, 45}, kPrefix), "State: A3 off 45"},
        {format_state(1, 3, {UnitSwitch::on, -1}, kPrefix), "State: A3 on unknown"},
        {format_state(16, 16, {UnitSwitch::off, 0}, kPrefix), "State: P16 off 0"},
        {format_state(1, 3, {UnitSwitch::unknown, -1}, kPrefix), "State: A3 unknown"},
        {format_sent("pl a3 on", kPrefix), "Sent: pl a3 on"},
        {format_given_up("pl a3 on", "no answer from the interface", kPrefix),
         "Given up: pl a3 on: no answer from the interface"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, std::string(kPrefix) + c.expected + "\n");
}

}  // namespace

// The daemon's socket lines as the bridge reads them.

#include "daemon_lines.h"

#include <gtest/gtest.h>

#include <string>

#include "clients/reply_format.h"

namespace ombrelay_mqtt {
namespace {

using Kind = DaemonLine::Kind;
// The trailing space is part of the prefix. The reader takes a stamped line only with it: "12/17
// 03:50:01Port: ok", with the space left out, reads as Kind::other in a test below.
constexpr const char* kTs = "12/17 03:50:01 ";

// Puts the timestamp in front, so the tables below hold just what follows it. Lines that must
// arrive bare, such as the getstatus answers, go to read_daemon_line directly instead.
DaemonLine read(const std::string& text) { return read_daemon_line(kTs + text); }

// Tx lines read as sent and Rx lines as received. A "HouseUnit" line without a "Func" part is an
// address, not a function, and a "House" line leaves the unit at 0.
TEST(DaemonLines, CodesOfEitherDirection) {
    const struct {
        const char* text;
        bool received;
        char house;
        int unit;
        bool is_function;
        X10Function function;
        // -1 stands for a line that gives no amount: "Dim(5)" reads as 5, a bare "Dim" as -1. The
        // number is not held to 100, since "Bright(105)" must come out as 105.
        int amount;
        // True when the line carries both bytes of the extended code. Without them the function is
        // still extended_code, and data and command stay 0, so this flag is what tells absent
        // bytes from bytes that are zero.
        bool extended;
        // The two bytes are written in hexadecimal without a prefix and in either letter case:
        // "28" is 0x28, which is 40 and not 28, and "fF" is 0xFF.
        int data;
        int command;
    } cases[] = {
        {"Tx PL HouseUnit: A3", false, 'A', 3, false, X10Function::on, -1, false, 0, 0},
        {"Rx PL HouseUnit: P16", true, 'P', 16, false, X10Function::on, -1, false, 0, 0},
        {"Tx PL House: A Func: On", false, 'A', 0, true, X10Function::on, -1, false, 0, 0},
        {"Rx PL House: B Func: All units off", true, 'B', 0, true, X10Function::all_units_off, -1,
         false, 0, 0},
        {"Tx PL House: A Func: Dim(5)", false, 'A', 0, true, X10Function::dim, 5, false, 0, 0},
        {"Rx PL House: A Func: Bright(105)", true, 'A', 0, true, X10Function::bright, 105, false,
         0, 0},
        {"Rx PL House: A Func: Dim", true, 'A', 0, true, X10Function::dim, -1, false, 0, 0},
        {"Tx PL HouseUnit: A3 Func: Ext code 1, data, control Data: 28 Command: 31", false, 'A', 3,
         true, X10Function::extended_code, -1, true, 0x28, 0x31},
        {"Rx PL HouseUnit: P16 Func: Ext code 1, data, control Data: fF Command: 0a", true, 'P', 16,
         true, X10Function::extended_code, -1, true, 0xFF, 0x0A},
        {"Rx PL HouseUnit: C2 Func: Ext code 1, data, control", true, 'C', 2, true,
         X10Function::extended_code, -1, false, 0, 0},
        {"Rx PL House: C Func: Ext code 1, data, control", true, 'C', 0, true,
         X10Function::extended_code, -1, false, 0, 0},
        {"Rx PL House: D Func: Status request", true, 'D', 0, true, X10Function::status_request,
         -1, false, 0, 0},
        {"Rx PL House: D Func: Hail ack", true, 'D', 0, true, X10Function::hail_acknowledge, -1,
         false, 0, 0},
        {"Rx PL House: D Func: Preset dim 2", true, 'D', 0, true, X10Function::preset_dim_2, -1,
         false, 0, 0},
    };
    for (const auto& c : cases) {
        const DaemonLine line = read(c.text);
        SCOPED_TRACE(c.text);
        // A line of another kind has no code worth comparing, so the test ends here at the first
        // such row, and the trace names its text.
        ASSERT_EQ(line.kind, Kind::code);
        EXPECT_EQ(line.code.received, c.received);
        EXPECT_EQ(line.code.house, c.house);
        EXPECT_EQ(line.code.unit, c.unit);
        EXPECT_EQ(line.code.is_function, c.is_function);
        // An address line names no function. The X10Function::on in those rows only fills the
        // column and is not compared.
        if (c.is_function) {
            EXPECT_EQ(line.code.function, c.function);
        }
        EXPECT_EQ(line.code.amount, c.amount);
        EXPECT_EQ(line.code.extended_known, c.extended);
        EXPECT_EQ(line.code.extended_data, c.data);
        EXPECT_EQ(line.code.extended_command, c.command);
    }
}

// The switch and the level are read independently of each other: "off 100" keeps its 100, and "on
// unknown" is a known switch with level -1. A lone "unknown" leaves both open.
TEST(DaemonLines, StatesOfUnits) {
    const struct {
        const char* text;
        Address unit;
        UnitKnowledge knowledge;
    } cases[] = {
        {"State: A3 on 45", {'A', 3}, {UnitSwitch::on, 45}},
        {"State: P16 off 0", {'P', 16}, {UnitSwitch::off, 0}},
        {"State: B1 off 100", {'B', 1}, {UnitSwitch::off, 100}},
        {"State: A3 on unknown", {'A', 3}, {UnitSwitch::on, -1}},
        {"State: A3 unknown", {'A', 3}, {UnitSwitch::unknown, -1}},
    };
    for (const auto& c : cases) {
        const DaemonLine line = read(c.text);
        ASSERT_EQ(line.kind, Kind::state) << c.text;
        EXPECT_EQ(line.unit, c.unit) << c.text;
        EXPECT_EQ(line.knowledge, c.knowledge) << c.text;
    }
}

// The lines that carry neither a code nor a unit's state, followed by near misses. A near miss
// must come out as Kind::other with ok false and both strings empty, so that nothing half read
// reaches the caller.
TEST(DaemonLines, EveryOtherForm) {
    const struct {
        std::string text;
        Kind kind;
        // Set by "Port: ok" and "Watch: on". In the other rows it stays false, also for "Sent", so
        // it says nothing about whether a request succeeded.
        bool ok;
        // The request as the daemon quotes it back. In "Given up: pl a3 dim 5: the serial port to
        // the interface is lost" it ends before the second colon, and the reason after that colon
        // goes to the text.
        const char* request;
        const char* text_part;
    } cases[] = {
        {"Port: ok", Kind::port, true, "", ""},
        {"Port: lost", Kind::port, false, "", ""},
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
        {"Rx PL House: A Func: Dim(", Kind::other, false, "", ""},
        {"Rx PL House: A Func: Dim()", Kind::other, false, "", ""},
        {"Rx PL House: A Func: Dim(99999999999)", Kind::other, false, "", ""},
        {"Rx PL House: A Func: On(5)", Kind::other, false, "", ""},
        {"Rx PL House: A Func: Hail acknowledge", Kind::other, false, "", ""},
        {"Rx PL HouseUnit: A3 Func: Ext code 1, data, control Data: 2", Kind::other, false, "",
         ""},
        {"Rx PL HouseUnit: A3 Func: Ext code 1, data, control Data: 28 Command: 3G", Kind::other,
         false, "", ""},
        {"Rx PL HouseUnit: A3 Func: Ext code 1, data, control Data: 0x28 Command: 0x31",
         Kind::other, false, "", ""},
        {"Rx PL HouseUnit: A3 Func: Extended code(data 0x28, command 0x31)", Kind::other, false,
         "", ""},
        // The answer to getstatus comes bare: after a timestamp it is no
        // answer.
        {"on", Kind::other, false, "", ""},
    };
    // The near misses fix the limits of the reader: unit 17, house Q and level 145 are out of
    // range, "Onward" must not pass as "On", "On(5)" has an amount where none belongs, and
    // "Dim(99999999999)" must be refused rather than wrapped to some smaller number.
    for (const auto& c : cases) {
        const DaemonLine line = read(c.text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(line.kind, c.kind);
        EXPECT_EQ(line.ok, c.ok);
        EXPECT_EQ(line.request, c.request);
        EXPECT_EQ(line.text, c.text_part);
    }
}

// An answer is exactly "on", "off", "unknown" or a plain decimal number from 0 to 63. So 64, the
// leading zero of "040", the capital in "On" and the blank after "on" each make the line something
// else.
TEST(DaemonLines, GetstatusAnswersComeBareWithTheirLevel) {
    const struct {
        const char* line;
        Kind kind;
        // -1 when the answer is a word or the line is no answer. It must differ from 0, which is a
        // level a unit can really report.
        int level;
    } cases[] = {
        {"on", Kind::answer, -1},
        {"off", Kind::answer, -1},
        {"unknown", Kind::answer, -1},
        {"0", Kind::answer, 0},
        {"40", Kind::answer, 40},
        {"63", Kind::answer, 63},
        {"64", Kind::other, -1},
        {"040", Kind::other, -1},
        {"-1", Kind::other, -1},
        {"99999999999999999999", Kind::other, -1},
        {"On", Kind::other, -1},
        {"on ", Kind::other, -1},
        {"", Kind::other, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const DaemonLine line = read_daemon_line(c.line);
        EXPECT_EQ(line.kind, c.kind);
        EXPECT_EQ(line.level, c.level);
        // An answer keeps its whole line as text, so "40" gives both level 40 and text "40". A
        // refused line leaves the text empty.
        EXPECT_EQ(line.text, c.kind == Kind::answer ? c.line : "");
    }
}

TEST(DaemonLines, LinesWithoutTheTimestampAreNotRead) {
    EXPECT_EQ(read_daemon_line("Port: ok").kind, Kind::other);
    EXPECT_EQ(read_daemon_line("Tx PL House: A Func: On").kind, Kind::other);
    EXPECT_EQ(read_daemon_line("12/17 03:50:01Port: ok").kind, Kind::other);
}

// Whatever the daemon writes for a code, the bridge reads back: both sides
// use one table of names.
TEST(DaemonLines, EveryCodeTheDaemonWritesIsReadBack) {
    // The sixteen function numbers, each written twice: first as a received code with the event's
    // default details, then as a sent one with details filled in. That covers both directions and
    // both forms of the extended code.
    for (int function = 0; function < 16; ++function) {
        for (const bool with_detail : {false, true}) {
            ::LineEvent event;
            event.sent = with_detail;
            event.kind = ::LineEvent::Kind::function;
            // Houses are numbered from 1 on the daemon's side and are letters on the bridge's.
            // Function 4 goes out with house 5 and must come back as 'A' + 4, which is 'E', so
            // each function also tries a different house.
            event.house = function + 1;
            event.function = static_cast<::X10Function>(function);
            const bool extended = event.function == ::X10Function::extended_code;
            if (with_detail) {
                // The amount differs for each function, from 200 down to 185, and is set even
                // where the written line has no place for one. The check below then expects -1 for
                // everything but dim and bright.
                event.amount = 200 - function;
                event.unit = extended ? 16 - function : 0;
                event.extended_known = extended;
                event.extended_data = 0xA7;
                event.extended_command = 0x3C;
            }
            std::string text = format_line_event(event, kTs);
            // The written line ends in a newline, while the reader takes a line without it.
            // Checking first makes sure that pop_back removes the newline and not a character of
            // the message.
            ASSERT_EQ(text.back(), '\n');
            text.pop_back();
            SCOPED_TRACE(text);
            const DaemonLine line = read_daemon_line(text);
            ASSERT_EQ(line.kind, Kind::code);
            EXPECT_EQ(line.code.received, !with_detail);
            EXPECT_EQ(line.code.house, 'A' + function);
            EXPECT_EQ(line.code.unit, event.unit);
            EXPECT_TRUE(line.code.is_function);
            // Compared as numbers, so both sides must also agree on the numeric value of each
            // function, not just on its name.
            EXPECT_EQ(static_cast<int>(line.code.function), function);
            const bool dims = event.function == ::X10Function::dim ||
                              event.function == ::X10Function::bright;
            EXPECT_EQ(line.code.amount, dims ? event.amount : -1);
            EXPECT_EQ(line.code.extended_known, event.extended_known);
            if (event.extended_known) {
                EXPECT_EQ(line.code.extended_data, 0xA7);
                EXPECT_EQ(line.code.extended_command, 0x3C);
            }
        }
    }
}

// The blanks of the daemon's names become underscores: "All units off" on the socket is
// "all_units_off" here. Home Assistant matches these strings exactly.
TEST(DaemonLines, EventTypesAreTheFunctionNamesInLowerCase) {
    EXPECT_EQ(event_type(X10Function::on), "on");
    EXPECT_EQ(event_type(X10Function::all_units_off), "all_units_off");
    EXPECT_EQ(event_type(X10Function::status_request), "status_request");
}

}  // namespace
}  // namespace ombrelay_mqtt

// The lines the daemon sends its clients, written and read in one place:
// the daemon writes them with the format_ functions, the MQTT bridge reads
// them with read_client_line, so the two cannot drift apart. Every line but
// the answer to "getstatus" starts with the 15-character timestamp prefix,
// and every line ends in LF; each format_ function returns whole lines, the
// prefix given.
#pragma once

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>

#include "rf/sensor_report.h"
#include "state/unit_states.h"
#include "vocabulary/status_reply.h"
#include "vocabulary/x10_types.h"

// "MM/DD HH:MM:SS " of `when` in local time: 15 characters.
std::string timestamp_prefix(std::time_t when);
// The same stamp without its blank, for a time within a line.
std::string timestamp_text(std::time_t when);

// A code that went out ("Tx") or came in ("Rx"), its function named as in
// kFunctionNames; a radio code is "Rx RF", its unit and function on one line:
//   "Rx RF HouseUnit: A1 Func: On", "Rx RF House: A Func: Dim"
//   "Tx PL HouseUnit: A1"                  an address
//   "Tx PL House: A Func: On"              a function ("Dim(5)" with its
//                                          amount when it came: steps sent,
//                                          the interface's count received)
//   "Rx PL HouseUnit: A1 Func: Ext code 1, data, control Data: 3F Command: 31"
//                                          an extended code with its unit
//                                          and bytes in hex (the name alone,
//                                          after "House: A" when its unit
//                                          never came, when they never came)
std::string format_line_event(const LineEvent& event, std::string_view prefix);

// "Rx RFSEC Addr: 0x79 Func: Contact_alert_min_DS10A": a security sensor's
// frame, `name` what its code means (its byte in hex, "0x41", when it means
// nothing for the sensor's kind).
std::string format_security(std::uint8_t id, std::string_view name, std::string_view prefix);

// "Sensor: 0x79 door door_alert battery low tamper no", or when it is missed
// "Sensor: 0x79 door missing door_alert battery low tamper no" (what it said
// last; "Sensor: 0x79 door missing" when it never said anything): for
// watchers, after each sensor frame and when a sensor is missed.
std::string format_sensor(const SensorReport& report, std::string_view prefix);

// The answer to "st": the selected units of each house, then each house's
// units of known state (1 on, 0 off), then the security sensors heard, each
// as its Sensor line with " heard MM/DD HH:MM:SS" (its last state, when
// missing, after "missing"), then "End status".
std::string format_status(const UnitStates& states, std::span<const SensorStatus> sensors,
                          std::string_view prefix);

// The answer to "getstatus", the bare word and LF with no timestamp: "on",
// "off" or "unknown"; with `xdim` the level on the 0-63 scale of a preset
// dim (0 when off), or "unknown".
std::string format_getstatus(const UnitState& state, bool xdim);

// "Error: <what>".
std::string format_error(std::string_view what, std::string_view prefix);

// Our own lines, for clients that asked for them with "watch".
// "Watch: on" / "Watch: off": the answer to "watch" / "unwatch".
std::string format_watch(bool on, std::string_view prefix);
// "Port: ok" / "Port: lost".
std::string format_port(bool ok, std::string_view prefix);
// "Radio: ok" / "Radio: lost": whether the radio receiver's port (RFPORT) is
// open; only with a receiver set.
std::string format_radio(bool ok, std::string_view prefix);
// "State: A3 on 45", "State: A3 off unknown", "State: A3 unknown" (level in
// percent).
std::string format_state(int house, int unit, const UnitState& state, std::string_view prefix);
// "Acted: Rx PL House: A Func: On Units: 1,3": which units of the code's
// house a function (`event`) was addressed to, `units` bit unit - 1, as X-10
// addressing gives it: the units selected in its house, every unit for All
// units off, All lights on and All lights off, its own unit for an extended
// code; "Units: none" when there are none. The part before " Units: " is the
// function's code line, without its timestamp.
std::string format_acted(const LineEvent& event, std::uint16_t units, std::string_view prefix);
// "Kind: C1 appliance": the kind of module a unit is, for each unit whose
// kind the settings name (any other unit is a lamp), after "Watch: on".
std::string format_module_kind(int house, int unit, ModuleKind kind, std::string_view prefix);
// "Rx Macro: 0x0123": the interface ran a macro of its own memory (a timer
// or a trigger) at that EEPROM address, 0 to 0x3FF.
std::string format_macro(int address, std::string_view prefix);
// What "info" answers: the interface's last status reply, when it came
// ("MM/DD HH:MM:SS", local time) and the serial port it came on (PORT).
struct InterfaceReport {
    InterfaceStatus status;
    std::string replied;
    std::string port;
};
// "Interface: revision 1 battery 65535 clock 14:25:09 day 5 weekdays 0x01
// house A replied 01/05 14:25:09 port /dev/ttyUSB0": the battery timer in
// minutes, the interface's clock, its day of the year and week-day mask (two
// hex digits, bit 0 Sunday) and the house it monitors; the port last, as it
// may hold any printable text.
std::string format_interface(const InterfaceReport& report, std::string_view prefix);
// "Sent: pl a3 on": the command's last code went out.
std::string format_sent(std::string_view request, std::string_view prefix);
// "Given up: pl a3 on: <why>".
std::string format_given_up(std::string_view request, std::string_view why,
                            std::string_view prefix);

// One line as a client reads it, without its line end.
struct ClientLine {
    enum class Kind : std::uint8_t {
        code,      // "Tx PL HouseUnit: A3", "Rx PL House: A Func: Dim(105)", "Rx RF ..."
        security,  // "Rx RFSEC Addr: 0x79 Func: Contact_alert_min_DS10A"
        sensor,    // "Sensor: 0x79 door door_alert battery low tamper no"
        acted,     // "Acted: Rx PL House: A Func: On Units: 1,3"
        state,     // "State: A3 on 45"
        module,    // "Kind: C1 appliance"
        macro,     // "Rx Macro: 0x0123"
        info,      // "Interface: revision 1 battery 65535 clock 14:25:09 ...", info's answer
        port,      // "Port: ok" / "Port: lost"
        radio,     // "Radio: ok" / "Radio: lost"
        watch,     // "Watch: on" / "Watch: off"
        sent,      // "Sent: pl a3 on"
        given_up,  // "Given up: pl a3 on: why"
        error,     // "Error: what"
        answer,    // the answer to getstatus, bare: "on", "off", "unknown", "40"
        other,     // anything else (the st answer's lines, a line not understood)
    };
    Kind kind = Kind::other;
    // code and acted: the code (`sent` for Tx), and for acted its units.
    LineEvent event;
    std::uint16_t units = 0;
    // state and module: the unit (house and unit 1 to 16), what is known of
    // it, its kind of module.
    int house = 0;
    int unit = 0;
    UnitState state;
    ModuleKind module = ModuleKind::lamp;
    // macro: its EEPROM address.
    int macro = 0;
    // info: what the interface said of itself.
    InterfaceReport interface;
    // sensor: what it said; security: its id (and `text` its code's name).
    SensorReport sensor;
    bool ok = false;      // port, radio and watch: ok, on
    std::string request;  // sent, given up: the command as the daemon names it
    std::string text;     // given up: why; error: what; answer: the word; security: the name
    int level = -1;       // answer: the level 0 to 63 when it is one
};

// Reads one line as the format_ functions write it (any letter case in the
// hex bytes of an extended code). The answer to getstatus comes bare ("on",
// "off", "unknown" or a level 0 to 63); every other line starts with a
// 15-character timestamp, which is skipped. Anything else is `other`. Never
// throws on what it is given.
ClientLine read_client_line(std::string_view line);

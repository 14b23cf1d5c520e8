// The lines the daemon sends on its client socket, read into what they say.
// Pure text work: nothing here touches the socket, so every line form is
// checked by table tests.
#pragma once

#include <string>
#include <string_view>

#include "units.h"

namespace ombrelay_mqtt {

// The X-10 functions in the order of their codes, 0 to 15.
enum class X10Function {
    all_units_off,
    all_lights_on,
    on,
    off,
    dim,
    bright,
    all_lights_off,
    extended_code,
    hail_request,
    hail_acknowledge,
    preset_dim_1,
    preset_dim_2,
    extended_data_transfer,
    status_on,
    status_off,
    status_request,
};

// The function's name as an event type: "on", "all_units_off".
std::string_view event_type(X10Function function);

// A code that went out on the power line (Tx) or came in (Rx), read with the
// daemon's own function names (clients/function_names.h).
struct LineCode {
    bool received = false;
    char house = 'A';
    // The addressed unit, or the unit an extended code names; 0 for a
    // function of the house.
    int unit = 0;
    bool is_function = false;
    X10Function function = X10Function::on;
    // Dim and Bright: steps when sent, the interface's count when received;
    // -1 when the line gives none.
    int amount = -1;
    // Extended code: its bytes, when the line gives them.
    bool extended_known = false;
    int extended_data = 0;
    int extended_command = 0;
};

enum class UnitSwitch { unknown, on, off };

// What the daemon knows of one unit.
struct UnitKnowledge {
    UnitSwitch switched = UnitSwitch::unknown;
    // Percent of the dim range, 0 to 100; -1 unknown.
    int level = -1;

    friend bool operator==(const UnitKnowledge&, const UnitKnowledge&) = default;
};

struct DaemonLine {
    enum class Kind {
        code,      // "Tx PL HouseUnit: A3", "Rx PL House: A Func: Dim(105)"
        state,     // "State: A3 on 45"
        port,      // "Port: ok" / "Port: lost"
        watch,     // "Watch: on" / "Watch: off"
        sent,      // "Sent: pl a3 on"
        given_up,  // "Given up: pl a3 on: why"
        error,     // "Error: what"
        answer,    // the answer to getstatus, bare: "on", "off", "unknown", "40"
        other,     // anything else (the st answer's lines, a line not understood)
    };
    Kind kind = Kind::other;
    LineCode code;
    Address unit;              // state
    UnitKnowledge knowledge;   // state
    bool ok = false;           // port and watch: ok, on
    std::string request;       // sent, given up: the command as the daemon names it
    std::string text;          // given up: why; error: what; answer: the word
    int level = -1;            // answer: the level 0 to 63 when it is one
};

// Reads one line (without its line end). The answer to getstatus comes bare
// ("on", "off", "unknown" or a level 0 to 63); every other line starts with
// a 15-character timestamp, which is skipped. Anything else is `other`.
// Never throws on what it is given.
DaemonLine read_daemon_line(std::string_view line);

}  // namespace ombrelay_mqtt

// What monitor prints for each line of the daemon: addresses and functions
// with their source, in the layout scripts match.

#include "monitor_lines.h"

#include <gtest/gtest.h>

namespace {

// The daemon's line goes in twice, once as read_client_line reads it and once as raw text; the
// result holds one string for each line printed, newline included.
std::vector<std::string> lines_for(const std::string& text) {
    return monitor_lines(read_client_line(text), text);
}

// The expected percentages rest on two scales: the sent Dim(5) is 5 of 22 steps, 22.7 and so %23,
// while the received Bright(105) is 105 of 210, so %50. Extended data is hexadecimal: with command
// 31, 28 reads as level 40, while command 37 has no level form and keeps its raw bytes. Names are
// right-aligned in 12 columns; a longer one such as Contact_alert_min_DS10A is not cut and pushes
// the colon to the right.
TEST(MonitorLines, EachCodeIsOneLineWithItsSourceAndTheLayoutScriptsMatch) {
    const struct {
        const char* daemon;
        // Empty for daemon lines that monitor passes over, such as State, Acted and Sent; two
        // strings for a radio line with both a unit and a function, the address first.
        std::vector<std::string> printed;
    } cases[] = {
        {"01/05 14:25:09 Rx PL HouseUnit: A3",
         {"01/05 14:25:09  rcvi addr unit       3 : hu A3  (_no_alias_)\n"}},
        {"01/05 14:25:09 Rx PL House: A Func: On",
         {"01/05 14:25:09  rcvi func           On : hc A\n"}},
        {"01/05 14:25:12 Tx PL HouseUnit: B16",
         {"01/05 14:25:12  sndc addr unit      16 : hu B16  (_no_alias_)\n"}},
        {"01/05 14:25:13 Tx PL House: B Func: Dim(5)",
         {"01/05 14:25:13  sndc func          Dim : hc B dim %23 [5]\n"}},
        {"01/05 14:25:13 Rx PL House: B Func: Bright(105)",
         {"01/05 14:25:13  rcvi func       Bright : hc B bright %50 [105]\n"}},
        {"01/05 14:25:13 Rx PL House: B Func: Dim",
         {"01/05 14:25:13  rcvi func          Dim : hc B\n"}},
        {"01/05 14:25:13 Tx PL House: C Func: All units off",
         {"01/05 14:25:13  sndc func       AllOff : hc C\n"}},
        {"01/05 14:25:13 Tx PL House: C Func: All lights on",
         {"01/05 14:25:13  sndc func     LightsOn : hc C\n"}},
        {"01/05 14:25:13 Tx PL HouseUnit: E4 Func: Ext code 1, data, control Data: 28 Command: 31",
         {"01/05 14:25:13  sndc func      xPreset : hu E4 level 40\n"}},
        {"01/05 14:25:13 Tx PL HouseUnit: E5 Func: Ext code 1, data, control Data: 3F Command: 37",
         {"01/05 14:25:13  sndc func     Extended : hu E5 data 0x3F command 0x37\n"}},
        {"01/05 14:25:13 Rx PL House: E Func: Ext code 1, data, control",
         {"01/05 14:25:13  rcvi func     Extended : hc E\n"}},
        // A preset dim's house is its level: M is code 0 (16), E code 1.
        {"01/05 14:25:13 Tx PL House: M Func: Preset dim 1",
         {"01/05 14:25:13  sndc func       Preset : level 16\n"}},
        {"01/05 14:25:13 Tx PL House: E Func: Preset dim 2",
         {"01/05 14:25:13  sndc func       Preset : level 17\n"}},
        {"01/05 14:25:13 Rx RF HouseUnit: A1 Func: Off",
         {"01/05 14:25:13  rcva addr unit       1 : hu A1  (_no_alias_)\n",
          "01/05 14:25:13  rcva func          Off : hc A\n"}},
        {"01/05 14:25:13 Rx RF House: A Func: Bright",
         {"01/05 14:25:13  rcva func       Bright : hc A\n"}},
        {"01/05 14:25:13 Rx RFSEC Addr: 0x79 Func: Contact_alert_min_DS10A",
         {"01/05 14:25:13  rcva func Contact_alert_min_DS10A : sensor 0x79\n"}},
        {"01/05 14:25:13 Rx Macro: 0x0011",
         {"01/05 14:25:13  sndm macro       0x011 : run by the interface itself\n"}},
        {"01/05 14:25:13 State: A3 on 45", {}},
        {"01/05 14:25:13 Acted: Rx PL House: A Func: On Units: 3", {}},
        {"01/05 14:25:13 Sent: pl a3 on", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.daemon);
        // Whole vectors are compared, so a missing, extra or reordered line fails as well as a
        // wrong column.
        EXPECT_EQ(lines_for(c.daemon), c.printed);
    }
}

}  // namespace

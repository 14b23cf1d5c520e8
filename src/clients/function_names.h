// The words of the Tx and Rx lines that name a function. The daemon writes
// them and the MQTT bridge reads them from these same constants, so the two
// cannot drift apart. They are the names that clients written for the CM15
// daemons' text protocol look for, so those clients read our lines
// unchanged.
#pragma once

#include <array>
#include <string_view>

// After "Func: ", in the order of the X-10 function codes 0 to 15. Dim and
// Bright may be followed by their amount in brackets, "Dim(5)"; the
// extended code by its bytes, kExtendedDataWord and kExtendedCommandWord
// each followed by two upper-case hex digits:
//   "Ext code 1, data, control Data: 28 Command: 31".
inline constexpr std::array<std::string_view, 16> kFunctionNames = {
    "All units off",
    "All lights on",
    "On",
    "Off",
    "Dim",
    "Bright",
    "All lights off",
    "Ext code 1, data, control",
    "Hail request",
    "Hail ack",
    "Preset dim 1",
    "Preset dim 2",
    "Extended data transfer",
    "Status on",
    "Status off",
    "Status request",
};

inline constexpr std::string_view kExtendedDataWord = " Data: ";
inline constexpr std::string_view kExtendedCommandWord = " Command: ";

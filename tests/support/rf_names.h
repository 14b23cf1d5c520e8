// How the radio tests show a standard code's function in their tables.
#pragma once

#include <string>

#include "vocabulary/x10_types.h"

namespace testing_support {

// "On", "Off", "Dim", "Bright", "AllLightsOn", "AllLightsOff"; any other
// function (which no remote sends) by its number.
inline std::string radio_function_name(X10Function function) {
    switch (function) {
        case X10Function::on:
            return "On";
        case X10Function::off:
            return "Off";
        case X10Function::dim:
            return "Dim";
        case X10Function::bright:
            return "Bright";
        case X10Function::all_lights_on:
            return "AllLightsOn";
        case X10Function::all_lights_off:
            return "AllLightsOff";
        default:
            return "function " + std::to_string(static_cast<int>(function));
    }
}

}  // namespace testing_support

/*
 * Writes a number in Roman numerals by taking the largest table step that still fits, again and
 * again, and applies this to the release number.
 */
#include "release.h"

#include "ombrelay_version.h"

namespace {

// The major version, shown in Roman numerals at start-up.
constexpr int kRelease = OMBRELAY_RELEASE;

struct RomanStep {
    const char* symbol;
    int value;
    bool repeats;
};

// Must run from large to small, with each subtractive pair before the smaller symbols: 1994 takes
// M, CM, XC and IV, leaving 994, 94, 4 and 0.
constexpr RomanStep kSteps[] = {
    {"M", 1000, true}, {"CM", 900, false}, {"D", 500, true},  {"CD", 400, false}, {"C", 100, true},
    {"XC", 90, false}, {"L", 50, true},    {"XL", 40, false}, {"X", 10, true},    {"IX", 9, false},
    {"V", 5, true},    {"IV", 4, false},   {"I", 1, true},
};

}  // namespace

std::string roman(int value) {
    std::string out;
    for (const RomanStep& step : kSteps) {
        if (step.repeats) {
            while (value >= step.value) {
                out += step.symbol;
                value -= step.value;
            }
        } else if (value >= step.value) {
            out += step.symbol;
            value -= step.value;
        }
    }
    return out;
}

std::string getrdate() { return roman(kRelease); }

void initset() {}

// One radio frame at a time: its check, its class and the code it carries,
// for both receivers.

#include "rf/rf_frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/rf_names.h"
#include "vocabulary/code_table.h"
#include "vocabulary/unit_name.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string hex(std::uint8_t byte) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

// The frame as "A1 On", "K Dim", "security 79 04", "entertainment",
// "unknown" or "failed".
std::string describe(const RfFrame& frame) {
    switch (frame.kind) {
        case RfFrameKind::standard: {
            std::string text;
            append_unit_name(text, frame.code.house, frame.code.unit);
            return text + " " + testing_support::radio_function_name(frame.code.function);
        }
        case RfFrameKind::security:
            return "security " + hex(frame.security.id) + " " + hex(frame.security.code);
        case RfFrameKind::no_sensor_code:
            return "no sensor's " + hex(frame.security.id) + " " + hex(frame.security.code);
        case RfFrameKind::entertainment:
            return "entertainment";
        case RfFrameKind::unknown:
            return "unknown";
        case RfFrameKind::failed_check:
            break;
    }
    return "failed";
}

std::string decode(RfReceiver receiver, const Bytes& bytes) {
    return describe(decode_rf_frame(receiver, bytes));
}

struct FrameCase {
    const char* what;
    RfReceiver receiver;
    Bytes bytes;
    std::string expected;
};

void expect_frames(const std::vector<FrameCase>& cases) {
    for (const FrameCase& c : cases) {
        EXPECT_EQ(decode(c.receiver, c.bytes), c.expected) << c.what;
    }
}

constexpr RfReceiver w800 = RfReceiver::w800;
constexpr RfReceiver mr26 = RfReceiver::mr26;

TEST(RfFrame, CapturedFramesOfBothReceiversDecodeToTheirCodes) {
    expect_frames({
        {"W800 A1 On", w800, {0x60, 0x9F, 0x00, 0xFF}, "A1 On"},
        {"W800 A1 Off", w800, {0x60, 0x9F, 0x20, 0xDF}, "A1 Off"},
        {"W800 M1 On: house M is b0 00", w800, {0x00, 0xFF, 0x00, 0xFF}, "M1 On"},
        {"MR26A A1 On", mr26, {0xD5, 0xAA, 0x60, 0x00, 0xAD}, "A1 On"},
        {"MR26A K9 On", mr26, {0xD5, 0xAA, 0xC4, 0x00, 0xAD}, "K9 On"},
        {"MR26A Dim after K9, bank bit set", mr26, {0xD5, 0xAA, 0xC4, 0x98, 0xAD}, "K Dim"},
        {"MR26A L16 On", mr26, {0xD5, 0xAA, 0xD4, 0x58, 0xAD}, "L16 On"},
    });
}

// The power-line code of a house, its four bits reversed, is b0's top nibble.
TEST(RfFrame, EveryHouseIsItsPowerLineCodeWithTheBitsReversed) {
    for (int house = 1; house <= 16; ++house) {
        const std::uint8_t code = x10_code(house);
        const std::uint8_t nibble = static_cast<std::uint8_t>(
            ((code & 1) << 3) | ((code & 2) << 1) | ((code & 4) >> 1) | ((code & 8) >> 3));
        const std::uint8_t b0 = static_cast<std::uint8_t>(nibble << 4);
        const RfFrame frame =
            decode_rf_frame(w800, Bytes{b0, static_cast<std::uint8_t>(~b0), 0x00, 0xFF});
        ASSERT_EQ(frame.kind, RfFrameKind::standard) << house_letter(house);
        EXPECT_EQ(frame.code, (RfStandardCode{house, 1, X10Function::on})) << house_letter(house);
    }
}

TEST(RfFrame, UnitBitsSpellUnitsOneToSixteenAndTheOffBitSaysOff) {
    struct Case {
        int unit;
        std::uint8_t b0;
        std::uint8_t b2;
    };
    // House A: b0 60, +8 in b0 04; b2 +4 in 40, +2 in 08, +1 in 10.
    const Case cases[] = {
        {1, 0x60, 0x00},  {2, 0x60, 0x10},  {3, 0x60, 0x08},  {4, 0x60, 0x18},
        {5, 0x60, 0x40},  {6, 0x60, 0x50},  {7, 0x60, 0x48},  {8, 0x60, 0x58},
        {9, 0x64, 0x00},  {10, 0x64, 0x10}, {11, 0x64, 0x08}, {12, 0x64, 0x18},
        {13, 0x64, 0x40}, {14, 0x64, 0x50}, {15, 0x64, 0x48}, {16, 0x64, 0x58},
    };
    for (const Case& c : cases) {
        for (const std::uint8_t off : {0x00, 0x20}) {
            const std::uint8_t b2 = c.b2 | off;
            const Bytes bytes{c.b0, static_cast<std::uint8_t>(~c.b0), b2,
                              static_cast<std::uint8_t>(~b2)};
            EXPECT_EQ(decode(w800, bytes), "A" + std::to_string(c.unit) + (off ? " Off" : " On"))
                << "b0 " << hex(c.b0) << " b2 " << hex(b2);
        }
    }
}

TEST(RfFrame, OldTransmittersPlusFourInTheHouseByteCountsAsThePlusFour) {
    expect_frames({
        {"b0 08 alone", w800, {0x68, 0x97, 0x00, 0xFF}, "A5 On"},
        {"b0 08 with b2 10", w800, {0x68, 0x97, 0x10, 0xEF}, "A6 On"},
        {"b0 08 and 04 with b2 18, Off", w800, {0x6C, 0x93, 0x38, 0xC7}, "A16 Off"},
        {"b0 08 and b2 40 are the same +4", w800, {0x68, 0x97, 0x40, 0xBF}, "A5 On"},
    });
}

TEST(RfFrame, HouseFunctionsHaveNoUnitAndTheBankBitLeavesTheHouseAlone) {
    expect_frames({
        {"80 All Lights Off", w800, {0x60, 0x9F, 0x80, 0x7F}, "A AllLightsOff"},
        {"88 Bright", w800, {0x60, 0x9F, 0x88, 0x77}, "A Bright"},
        {"90 All Lights On", w800, {0x60, 0x9F, 0x90, 0x6F}, "A AllLightsOn"},
        {"98 Dim", w800, {0x60, 0x9F, 0x98, 0x67}, "A Dim"},
        {"Dim of the 9-16 bank", w800, {0x64, 0x9B, 0x98, 0x67}, "A Dim"},
        {"Bright of the 9-16 bank", w800, {0x64, 0x9B, 0x88, 0x77}, "A Bright"},
        {"K Dim of the 9-16 bank", w800, {0xC4, 0x3B, 0x98, 0x67}, "K Dim"},
        {"P Bright, MR26A", mr26, {0xD5, 0xAA, 0x30, 0x88, 0xAD}, "P Bright"},
    });
}

// These pass the complement check, so a reader keeps in step after them, but
// they are no code.
TEST(RfFrame, AnAlwaysZeroBitOrAnUnlistedHouseFunctionMakesAnUnknownFrame) {
    expect_frames({
        {"b0 01", w800, {0x61, 0x9E, 0x00, 0xFF}, "unknown"},
        {"b0 02", w800, {0x62, 0x9D, 0x00, 0xFF}, "unknown"},
        {"b2 01", w800, {0x60, 0x9F, 0x01, 0xFE}, "unknown"},
        {"b2 02", w800, {0x60, 0x9F, 0x02, 0xFD}, "unknown"},
        {"b2 04", w800, {0x60, 0x9F, 0x04, 0xFB}, "unknown"},
        {"b2 A0", w800, {0x60, 0x9F, 0xA0, 0x5F}, "unknown"},
        {"b2 B0", w800, {0x60, 0x9F, 0xB0, 0x4F}, "unknown"},
        {"b2 C0", w800, {0x60, 0x9F, 0xC0, 0x3F}, "unknown"},
        {"b2 D8", w800, {0x60, 0x9F, 0xD8, 0x27}, "unknown"},
        {"MR26A, h with 01", mr26, {0xD5, 0xAA, 0x61, 0x00, 0xAD}, "unknown"},
        {"MR26A has no sensors: an id in h", mr26, {0xD5, 0xAA, 0x79, 0x04, 0xAD}, "unknown"},
    });
}

TEST(RfFrame, UnitsNineToSixteenMayComplementTheirCodeWithFB) {
    expect_frames({
        {"A9 On, b3 = b2 ^ FB", w800, {0x64, 0x9B, 0x00, 0xFB}, "A9 On"},
        {"A16 Off, b3 = b2 ^ FB", w800, {0x64, 0x9B, 0x78, 0x83}, "A16 Off"},
        {"Dim of the 9-16 bank, b3 = b2 ^ FB", w800, {0x64, 0x9B, 0x98, 0x63}, "A Dim"},
        {"A1 On, b3 = b2 ^ FB: units 1 to 8 never", w800, {0x60, 0x9F, 0x00, 0xFB}, "failed"},
        {"a sensor, b3 = b2 ^ FB", w800, {0x7D, 0x72, 0x00, 0xFB}, "failed"},
    });
}

TEST(RfFrame, EntertainmentRemoteIsTakenBeforeTheComplementCheck) {
    expect_frames({
        {"EE 11 passes a naive complement check", w800, {0xEE, 0x11, 0x40, 0xBF}, "entertainment"},
        {"only b0 and b1 name it", w800, {0xEE, 0x11, 0x12, 0x34}, "entertainment"},
        {"MR26A, h EE", mr26, {0xD5, 0xAA, 0xEE, 0x40, 0xAD}, "entertainment"},
    });
}

TEST(RfFrame, SecurityFrameCarriesTheIdAsReceivedAndTheCode) {
    expect_frames({
        {"door 79, alert min", w800, {0x79, 0x76, 0x04, 0xFB}, "security 79 04"},
        {"id 00, normal", w800, {0x00, 0x0F, 0x80, 0x7F}, "security 00 80"},
        {"id F0, motion", w800, {0xF0, 0xFF, 0x0C, 0xF3}, "security F0 0C"},
        {"id with a standard frame's zero bits", w800, {0x63, 0x6C, 0x26, 0xD9}, "security 63 26"},
    });
}

// Two stray bytes with b1 = b0 ^ 0F pass a sensor id's check and take the
// first half of the frame behind them for a code.
TEST(RfFrame, ASecurityFrameOfACodeNoSensorSendsIsSetApartFromTheSensors) {
    expect_frames({
        {"9A 95 before a remote's 70 8F", w800, {0x9A, 0x95, 0x70, 0x8F}, "no sensor's 9A 70"},
        {"a code with 10 set", w800, {0x79, 0x76, 0x10, 0xEF}, "no sensor's 79 10"},
        {"FF", w800, {0x79, 0x76, 0xFF, 0x00}, "no sensor's 79 FF"},
        {"a door's low battery with tamper", w800, {0x79, 0x76, 0xC5, 0x3A}, "security 79 C5"},
        {"a console's lights off with a low battery",
         w800,
         {0x40, 0x4F, 0xC3, 0x3C},
         "security 40 C3"},
    });
    EXPECT_TRUE(rf_frame_may_start_with(w800, Bytes{0x9A, 0x95, 0x70, 0x8F}))
        << "it passes its check: the reader tells it before dropping its first byte";
}

TEST(RfFrame, FramesThatFailTheirCheckAreNoFrame) {
    expect_frames({
        {"b3 not ~b2", w800, {0x60, 0x9F, 0x00, 0xFE}, "failed"},
        {"b1 neither ~b0 nor b0 ^ 0F", w800, {0x60, 0x9E, 0x00, 0xFF}, "failed"},
        {"sensor, b3 not ~b2", w800, {0x79, 0x76, 0x04, 0xFA}, "failed"},
        {"three bytes", w800, {0x60, 0x9F, 0x00}, "failed"},
        {"five bytes", w800, {0x60, 0x9F, 0x00, 0xFF, 0x00}, "failed"},
        {"MR26A, header D4", mr26, {0xD4, 0xAA, 0x60, 0x00, 0xAD}, "failed"},
        {"MR26A, header AB", mr26, {0xD5, 0xAB, 0x60, 0x00, 0xAD}, "failed"},
        {"MR26A, trailer AC", mr26, {0xD5, 0xAA, 0x60, 0x00, 0xAC}, "failed"},
        {"MR26A, four bytes", mr26, {0xD5, 0xAA, 0x60, 0x00}, "failed"},
        {"MR26A, a W800 frame", mr26, {0x60, 0x9F, 0x00, 0xFF}, "failed"},
    });
}

TEST(RfFrame, PrefixFailsAsSoonAsItsBytesCanBeginNoFrame) {
    struct Case {
        const char* what;
        RfReceiver receiver;
        Bytes prefix;
        bool may_start;
    };
    const Case cases[] = {
        {"nothing yet", w800, {}, true},
        {"any first byte", w800, {0x12}, true},
        {"b1 = ~b0", w800, {0x60, 0x9F}, true},
        {"b1 = b0 ^ 0F", w800, {0x79, 0x76}, true},
        {"b1 neither", w800, {0x60, 0x9E}, false},
        {"three bytes, b2 not yet checked", w800, {0x60, 0x9F, 0x12}, true},
        {"whole, b3 = ~b2", w800, {0x60, 0x9F, 0x00, 0xFF}, true},
        {"whole, unknown class", w800, {0x61, 0x9E, 0x00, 0xFF}, true},
        {"whole, b3 not ~b2", w800, {0x60, 0x9F, 0x00, 0xFE}, false},
        {"longer than a frame", w800, {0x60, 0x9F, 0x00, 0xFF, 0x60}, false},
        {"MR26A D5", mr26, {0xD5}, true},
        {"MR26A D4", mr26, {0xD4}, false},
        {"MR26A D5 AA", mr26, {0xD5, 0xAA}, true},
        {"MR26A D5 AB", mr26, {0xD5, 0xAB}, false},
        {"MR26A h and u are anything", mr26, {0xD5, 0xAA, 0x12, 0x34}, true},
        {"MR26A whole", mr26, {0xD5, 0xAA, 0x12, 0x34, 0xAD}, true},
        {"MR26A trailer AC", mr26, {0xD5, 0xAA, 0x12, 0x34, 0xAC}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rf_frame_may_start_with(c.receiver, c.prefix), c.may_start) << c.what;
    }
}

}  // namespace

#include "rf/rf_frame.h"

#include <array>
#include <optional>

#include "rf/rf_security.h"

namespace {

// A frame in the W800's layout; an MR26A frame is read as one.
struct W800Bytes {
    std::uint8_t b0 = 0;
    std::uint8_t b1 = 0;
    std::uint8_t b2 = 0;
    std::uint8_t b3 = 0;
};

// The house of b0's top nibble, which is the power-line house code with its
// bits reversed: house M, code 0, is b0 = 00.
constexpr std::array<char, 16> kHouseOfNibble = {
    //  0    1    2    3    4    5    6    7    8    9    A    B    C    D    E    F
    'M', 'N', 'O', 'P', 'C', 'D', 'A', 'B', 'E', 'F', 'G', 'H', 'K', 'L', 'I', 'J'};

// The bits of b0 below the house.
constexpr std::uint8_t kUnitPlus8 = 0x04;     // units 9 to 16; for Dim and Bright the remote's bank
constexpr std::uint8_t kOldUnitPlus4 = 0x08;  // where some old transmitters put the +4
constexpr std::uint8_t kHouseZeroBits = 0x03;

// The bits of b2.
constexpr std::uint8_t kHouseFunction = 0x80;
constexpr std::uint8_t kUnitPlus4 = 0x40;
constexpr std::uint8_t kOff = 0x20;
constexpr std::uint8_t kUnitPlus1 = 0x10;
constexpr std::uint8_t kUnitPlus2 = 0x08;
constexpr std::uint8_t kCodeZeroBits = 0x07;

// The functions for a whole house, by b2; any other b2 with 80 set is no code.
struct HouseFunction {
    std::uint8_t b2;
    X10Function function;
};
constexpr HouseFunction kHouseFunctions[] = {
    {0x88, X10Function::bright},
    {0x90, X10Function::all_lights_on},
    {0x98, X10Function::dim},
    // Read as All Lights Off rather than All Units Off: it differs from All
    // Lights On (90) in one bit, as the two buttons of a pair do, and of the
    // two readings it is the narrower one, which leaves appliances alone.
    {0x80, X10Function::all_lights_off},
};

// The fixed bytes of an MR26A frame around h and u.
constexpr std::array<std::uint8_t, 2> kMr26Header = {0xD5, 0xAA};
constexpr std::uint8_t kMr26Trailer = 0xAD;
constexpr std::size_t kMr26TrailerAt = 4;

constexpr int bit(std::uint8_t byte, std::uint8_t mask) { return (byte & mask) != 0 ? 1 : 0; }

bool is_entertainment(const W800Bytes& b) { return b.b0 == 0xEE && b.b1 == 0x11; }

// b1 = ~b0 and b3 = ~b2, or b3 = b2 ^ FB, which some receivers send for
// units 9 to 16.
bool passes_standard_check(const W800Bytes& b) {
    const std::uint8_t code_pair = b.b2 ^ b.b3;
    return (b.b0 ^ b.b1) == 0xFF &&
           (code_pair == 0xFF || (code_pair == 0xFB && (b.b0 & kUnitPlus8) != 0));
}

bool passes_security_check(const W800Bytes& b) {
    return (b.b0 ^ b.b1) == 0x0F && (b.b2 ^ b.b3) == 0xFF;
}

bool passes_check(const W800Bytes& b) {
    return passes_standard_check(b) || passes_security_check(b);
}

std::optional<RfStandardCode> standard_code(const W800Bytes& b) {
    if (!passes_standard_check(b)) return std::nullopt;
    if ((b.b0 & kHouseZeroBits) != 0 || (b.b2 & kCodeZeroBits) != 0) return std::nullopt;
    RfStandardCode code;
    // The house is the top nibble alone, so the bank bit of Dim and Bright
    // never reaches it.
    code.house = house_number_of(kHouseOfNibble[b.b0 >> 4]);
    if ((b.b2 & kHouseFunction) != 0) {
        for (const HouseFunction& entry : kHouseFunctions) {
            if (entry.b2 != b.b2) continue;
            code.function = entry.function;
            return code;
        }
        return std::nullopt;
    }
    const int plus4 = bit(b.b2, kUnitPlus4) | bit(b.b0, kOldUnitPlus4);
    code.unit = 1 + 8 * bit(b.b0, kUnitPlus8) + 4 * plus4 + 2 * bit(b.b2, kUnitPlus2) +
                bit(b.b2, kUnitPlus1);
    code.function = (b.b2 & kOff) != 0 ? X10Function::off : X10Function::on;
    return code;
}

bool is_standard(const W800Bytes& b) { return standard_code(b).has_value(); }

bool is_security(const W800Bytes& b) { return passes_security_check(b) && some_sensor_sends(b.b2); }

// The classes in the order they are tried. The entertainment remote comes
// first: EE 11 is a complement pair too, which a bare complement test would
// take for a standard code and the zero bits of b0 for an unknown frame.
// A security frame with a code no sensor sends is set apart before unknown,
// which takes whatever passes the check but no class before it.
struct FrameClass {
    RfFrameKind kind;
    bool (*matches)(const W800Bytes&);
};
constexpr FrameClass kFrameClasses[] = {
    {RfFrameKind::entertainment, is_entertainment},
    {RfFrameKind::standard, is_standard},
    {RfFrameKind::security, is_security},
    {RfFrameKind::no_sensor_code, passes_security_check},
    {RfFrameKind::unknown, passes_check},
};

RfFrame decode_w800(const W800Bytes& b) {
    RfFrame frame;
    for (const FrameClass& frame_class : kFrameClasses) {
        if (!frame_class.matches(b)) continue;
        frame.kind = frame_class.kind;
        if (frame.kind == RfFrameKind::standard) frame.code = *standard_code(b);
        if (frame.kind == RfFrameKind::security || frame.kind == RfFrameKind::no_sensor_code)
            frame.security = {b.b0, b.b2};
        return frame;
    }
    return frame;
}

bool has_mr26_frame_bytes(std::span<const std::uint8_t> prefix) {
    for (std::size_t i = 0; i < prefix.size() && i < kMr26Header.size(); ++i) {
        if (prefix[i] != kMr26Header[i]) return false;
    }
    return prefix.size() <= kMr26TrailerAt || prefix[kMr26TrailerAt] == kMr26Trailer;
}

}  // namespace

RfFrame decode_rf_frame(RfReceiver receiver, std::span<const std::uint8_t> frame) {
    if (frame.size() != rf_frame_size(receiver)) return RfFrame{};
    if (receiver == RfReceiver::w800) return decode_w800({frame[0], frame[1], frame[2], frame[3]});
    if (!has_mr26_frame_bytes(frame)) return RfFrame{};
    const std::uint8_t h = frame[2];
    const std::uint8_t u = frame[3];
    return decode_w800({h, static_cast<std::uint8_t>(~h), u, static_cast<std::uint8_t>(~u)});
}

bool rf_frame_may_start_with(RfReceiver receiver, std::span<const std::uint8_t> prefix) {
    const std::size_t size = rf_frame_size(receiver);
    if (prefix.size() > size) return false;
    if (prefix.size() == size)
        return decode_rf_frame(receiver, prefix).kind != RfFrameKind::failed_check;
    if (receiver == RfReceiver::mr26) return has_mr26_frame_bytes(prefix);
    if (prefix.size() < 2) return true;
    const std::uint8_t id_pair = prefix[0] ^ prefix[1];
    return id_pair == 0xFF || id_pair == 0x0F;
}

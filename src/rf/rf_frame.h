// One frame of an X-10 radio receiver, as it arrives on the receiver's serial
// port: whether it passes its check, which class it is, and what it says.
// Bytes in, values out; the stream around the frames is rf_reader.h's job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "vocabulary/x10_types.h"

// The receiver on the port; it fixes the shape of a frame.
enum class RfReceiver : std::uint8_t {
    // W800RF32 and W800RF32A: 4 bytes b0 b1 b2 b3 with no header; b1 and b3
    // are b0 and b2 complemented, which is the frame's only check.
    w800,
    // MR26A: 5 bytes D5 AA h u AD, where h is a W800's b0 and u its b2; no
    // complements, so the fixed header and trailer are the check.
    mr26,
};

// The most bytes a frame of any receiver has.
constexpr std::size_t kMostRfFrameBytes = 5;

// The number of bytes in one frame of `receiver`.
constexpr std::size_t rf_frame_size(RfReceiver receiver) {
    return receiver == RfReceiver::mr26 ? 5 : 4;
}

// A standard X-10 code sent by a remote or a wall switch.
struct RfStandardCode {
    int house = 0;  // 1 to 16, A = 1
    int unit = 0;   // 1 to 16; 0 for a function of the whole house
    // on or off for a unit; dim, bright, all_lights_on or all_lights_off for
    // the house.
    X10Function function = X10Function::on;

    bool operator==(const RfStandardCode&) const = default;
};

// A security sensor's frame (W800 only).
struct RfSecurityFrame {
    std::uint8_t id = 0;    // the sensor's 8-bit id: b0 as received, not bit-reversed
    std::uint8_t code = 0;  // b2; rf_security.h tells what it means for a kind of sensor

    bool operator==(const RfSecurityFrame&) const = default;
};

enum class RfFrameKind : std::uint8_t {
    standard,       // a standard code: `code` holds it
    security,       // a security sensor: `security` holds its id and code
    entertainment,  // a remote for audio and video, which the daemon does not act on
    unknown,        // passes its check but fits no class: worth a log line, never an event
    // Passes a security frame's check, but no sensor sends its code: most
    // likely two stray bytes that took the first half of the frame behind
    // them for their code. Worth a log line, never an event; a reader reads
    // it as a failed check, so that the frame behind is still found.
    no_sensor_code,
    failed_check,  // not a frame: a stream lost its step, or the bytes were damaged
};

// What one complete frame is and, for a code or a sensor, what it says.
struct RfFrame {
    RfFrameKind kind = RfFrameKind::failed_check;
    RfStandardCode code;       // kind standard only
    RfSecurityFrame security;  // kinds security and no_sensor_code only
};

// Classifies and decodes `frame`, one whole frame of `receiver` (a span of
// any other length is failed_check). A frame that fails its check is
// failed_check; one that passes it is never failed_check, so a reader can
// tell a stream out of step from a frame of no known class.
RfFrame decode_rf_frame(RfReceiver receiver, std::span<const std::uint8_t> frame);

// False as soon as `prefix`, the first bytes of a would-be frame of
// `receiver`, can no longer begin a frame that passes its check; for a whole
// frame, true exactly when decode_rf_frame passes it. Lets a reader drop a
// bad first byte without waiting for the rest of a frame.
bool rf_frame_may_start_with(RfReceiver receiver, std::span<const std::uint8_t> prefix);

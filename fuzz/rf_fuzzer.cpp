// Fuzz target: a radio receiver's bytes, in any pieces at any pace, into a
// reader of each kind of receiver, driven as the daemon's loop drives it.
//
// Input: steps of one control byte and the bytes it announces.
//   bits 0-2: how many bytes follow (0 to 7), handed to take() together
//   bits 3-6: how far the clock moves before them, from kClockSteps
//   bit 7:    the loop is late: no quiet() at a deadline within the move,
//             so take() has to drop the old bytes itself
//
// Checked, beyond the sanitizers' checks:
// - every code and sensor frame reported passes an oracle written from the
//   rules of the wire alone (no table of the decoder's), and carries what
//   the oracle decodes; entertainment and unknown frames pass the check;
// - a frame's raw bytes come from the stream, after the last frame's;
// - a sensor frame's code is one some kind of sensor sends (the oracle's
//   own reading of the bits), and a security frame of any other code is
//   noted as such, then read as a failed check: its first byte is skipped,
//   so the next frame may begin at its second byte;
// - two reports of the same frame are 500 ms apart or more (no repeat slips
//   through, a held Dim included), whatever other frames come between them,
//   unless so many new frames came between that the reader's table of
//   recent frames gave its place away;
// - fewer than a frame's bytes wait, deadline() is there exactly while they
//   do, at the last byte's time plus 30 ms; quiet() before it does nothing,
//   at it drops exactly the bytes that waited;
// - no call returns more results than it was handed bytes plus two.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "rf/rf_reader.h"
#include "vocabulary/code_table.h"

namespace {

constexpr std::uint64_t kClockSteps[16] = {0,  1,  2,   5,   8,   15,  29,  30,
                                           31, 60, 107, 214, 400, 499, 500, 501};
constexpr std::uint64_t kSilenceMs = 30;
constexpr std::uint64_t kRepeatMs = 500;

[[noreturn]] void fail(const char* receiver, const char* what) {
    std::fprintf(stderr, "rf_fuzzer (%s): %s\n", receiver, what);
    std::abort();
}

// ---- The oracle: a frame's check and meaning, straight from the wire -----

struct Code {
    int house = 0;
    int unit = 0;
    X10Function function = X10Function::on;
};

int house_of_nibble(int nibble) {
    const int code =
        ((nibble & 1) << 3) | ((nibble & 2) << 1) | ((nibble & 4) >> 1) | ((nibble & 8) >> 3);
    for (int house = 1; house <= 16; ++house) {
        if (x10_code(house) == code) return house;
    }
    return 0;
}

std::optional<Code> oracle_standard(int b0, int b1, int b2, int b3) {
    if (b0 == 0xEE && b1 == 0x11) return std::nullopt;
    if ((~b0 & 0xFF) != b1) return std::nullopt;
    const bool exact = (~b2 & 0xFF) == b3;
    const bool loose_high_unit = (b0 & 0x04) != 0 && (b2 ^ 0xFB) == b3;
    if (!exact && !loose_high_unit) return std::nullopt;
    if ((b0 & 0x03) != 0 || (b2 & 0x07) != 0) return std::nullopt;
    Code code;
    code.house = house_of_nibble(b0 >> 4);
    if ((b2 & 0x80) != 0) {
        switch (b2) {
            case 0x80:
                code.function = X10Function::all_lights_off;
                return code;
            case 0x88:
                code.function = X10Function::bright;
                return code;
            case 0x90:
                code.function = X10Function::all_lights_on;
                return code;
            case 0x98:
                code.function = X10Function::dim;
                return code;
            default:
                return std::nullopt;
        }
    }
    code.unit = 1 + ((b0 >> 2) & 1) * 8 + (((b2 >> 6) | (b0 >> 3)) & 1) * 4 + ((b2 >> 3) & 1) * 2 +
                ((b2 >> 4) & 1);
    code.function = (b2 & 0x20) != 0 ? X10Function::off : X10Function::on;
    return code;
}

bool oracle_security_check(int b0, int b1, int b2, int b3) {
    return (b0 ^ 0x0F) == b1 && (~b2 & 0xFF) == b3;
}

// Whether some kind of sensor sends `code`, by the bits alone: a door's 80,
// 40, 04 and 01 in any combination; a motion sensor's 0C with 80, 40 and
// 01; a keychain's or a console's buttons with the low battery's 01; the
// big-button remote's 03.
bool oracle_sensor_code(int code) {
    if ((code & ~0xC5) == 0) return true;
    if ((code & ~0xC1) == 0x0C) return true;
    const int button = code & ~0x01;
    for (const int keychain : {0x06, 0x86, 0x46, 0xC6, 0x26})
        if (button == keychain) return true;
    for (const int console : {0x0E, 0x0A, 0x06, 0x02, 0x82, 0x22, 0x42, 0xC2})
        if (button == console) return true;
    return false;
}

// The frame in the W800's layout, when it passes the MR26A's fixed bytes or
// is a W800 frame at all.
std::optional<std::array<int, 4>> as_w800(RfReceiver receiver, std::span<const std::uint8_t> raw) {
    if (receiver == RfReceiver::w800) {
        if (raw.size() != 4) return std::nullopt;
        return std::array<int, 4>{raw[0], raw[1], raw[2], raw[3]};
    }
    if (raw.size() != 5 || raw[0] != 0xD5 || raw[1] != 0xAA || raw[4] != 0xAD) return std::nullopt;
    return std::array<int, 4>{raw[2], ~raw[2] & 0xFF, raw[3], ~raw[3] & 0xFF};
}

void check_frame(RfReceiver receiver, const char* name, const RfResult& result) {
    const auto b = as_w800(receiver, result.bytes());
    if (!b) fail(name, "a frame without the receiver's shape");
    const auto standard = oracle_standard((*b)[0], (*b)[1], (*b)[2], (*b)[3]);
    const bool security_check =
        receiver == RfReceiver::w800 && oracle_security_check((*b)[0], (*b)[1], (*b)[2], (*b)[3]);
    const bool security = security_check && oracle_sensor_code((*b)[2]);
    switch (result.kind) {
        case RfResult::Kind::standard:
            if (!standard) fail(name, "a code from bytes that are none");
            if (result.code.house != standard->house || result.code.unit != standard->unit ||
                result.code.function != standard->function) {
                fail(name, "a code that says something else than its bytes");
            }
            break;
        case RfResult::Kind::security:
            if (!security) fail(name, "a sensor frame from bytes that are none");
            if (result.security.id != (*b)[0] || result.security.code != (*b)[2]) {
                fail(name, "a sensor frame that says something else than its bytes");
            }
            break;
        case RfResult::Kind::no_sensor_code:
            if (!security_check || security) {
                fail(name, "a frame noted as of no sensor's code that is none, or a sensor's");
            }
            if (result.security.id != (*b)[0] || result.security.code != (*b)[2]) {
                fail(name, "a frame of no sensor's code that says something else than its bytes");
            }
            break;
        case RfResult::Kind::entertainment:
            if ((*b)[0] != 0xEE || (*b)[1] != 0x11) fail(name, "an entertainment frame not EE 11");
            break;
        case RfResult::Kind::unknown: {
            if (standard || security_check) fail(name, "a code or a sensor reported as unknown");
            if ((*b)[0] == 0xEE && (*b)[1] == 0x11) fail(name, "EE 11 reported as unknown");
            const int code_pair = (*b)[2] ^ (*b)[3];
            const bool pairs_held =
                ((*b)[0] ^ (*b)[1]) == 0xFF &&
                (code_pair == 0xFF || (code_pair == 0xFB && ((*b)[0] & 0x04) != 0));
            if (!pairs_held) fail(name, "an unknown frame that fails its check");
            break;
        }
        default:
            fail(name, "not a frame");
    }
}

// ---- One reader and what it has been handed ------------------------------

struct Watched {
    RfReceiver receiver;
    const char* name;
    RfReader reader;
    std::vector<std::uint8_t> stream;
    std::size_t after_last_frame = 0;
    std::uint64_t last_byte_ms = 0;
    // Each frame reported: when last, and the count of reports by then.
    struct Reported {
        std::uint64_t at_ms;
        std::size_t reports_by_then;
    };
    std::map<std::vector<std::uint8_t>, Reported> reported;
    std::size_t reports_made = 0;

    Watched(RfReceiver r, const char* n) : receiver(r), name(n), reader(r) {}

    std::span<const std::uint8_t> waiting() const {
        return std::span(stream).last(reader.pending_bytes());
    }

    void check_waiting() const {
        if (reader.pending_bytes() >= rf_frame_size(receiver)) fail(name, "a whole frame waits");
        const auto deadline = reader.deadline();
        if (deadline.has_value() != (reader.pending_bytes() > 0)) {
            fail(name, "a deadline without bytes waiting, or bytes without one");
        }
        if (deadline && *deadline != last_byte_ms + kSilenceMs) fail(name, "a wrong deadline");
    }

    void check_results(const std::vector<RfResult>& results, std::uint64_t now_ms,
                       std::span<const std::uint8_t> waited) {
        for (std::size_t i = 0; i < results.size(); ++i) {
            const RfResult& result = results[i];
            if (result.raw_size > result.raw.size()) fail(name, "raw bytes beyond their array");
            if (result.kind == RfResult::Kind::partial_dropped) {
                if (i != 0) fail(name, "a partial frame dropped after new bytes");
                if (!std::ranges::equal(result.bytes(), waited)) {
                    fail(name, "a partial frame that is not the bytes that waited");
                }
                continue;
            }
            if (result.kind == RfResult::Kind::skipped) {
                if (result.skipped == 0 ||
                    result.raw_size != std::min<std::size_t>(result.skipped, 5)) {
                    fail(name, "a skip note with a wrong count");
                }
                continue;
            }
            check_frame(receiver, name, result);
            const auto from = stream.begin() + static_cast<std::ptrdiff_t>(after_last_frame);
            const auto found = std::search(from, stream.end(), result.raw.begin(),
                                           result.raw.begin() + result.raw_size);
            if (found == stream.end()) fail(name, "a frame of bytes the stream never had");
            const auto found_at = static_cast<std::size_t>(found - stream.begin());
            if (result.kind == RfResult::Kind::no_sensor_code) {
                // Read as a failed check: the next frame may start at its
                // second byte.
                after_last_frame = found_at + 1;
                continue;
            }
            after_last_frame = found_at + result.raw_size;
            check_repeat(std::vector<std::uint8_t>(result.bytes().begin(), result.bytes().end()),
                         now_ms);
        }
    }

    void check_repeat(const std::vector<std::uint8_t>& bytes, std::uint64_t now_ms) {
        const auto before = reported.find(bytes);
        if (before != reported.end() && now_ms - before->second.at_ms < kRepeatMs &&
            reports_made - before->second.reports_by_then < kRfRecentFrames) {
            fail(name, "a repeat reported within the window");
        }
        // Every report counts as one that may have taken a place in the
        // table (a held Dim's again does not: counting it too only makes
        // the check kinder).
        ++reports_made;
        reported[bytes] = {now_ms, reports_made};
    }

    void quiet_at_deadline() {
        const std::uint64_t deadline = *reader.deadline();
        if (!reader.quiet(deadline - 1).empty()) fail(name, "quiet() before the deadline acted");
        const std::vector<std::uint8_t> waited(waiting().begin(), waiting().end());
        const auto results = reader.quiet(deadline);
        if (results.size() != 1 || results[0].kind != RfResult::Kind::partial_dropped) {
            fail(name, "quiet() at the deadline dropped no partial frame");
        }
        check_results(results, deadline, waited);
        check_waiting();
    }

    void step(std::uint64_t now_ms, bool loop_on_time, std::span<const std::uint8_t> bytes) {
        while (loop_on_time && reader.deadline() && *reader.deadline() <= now_ms) {
            quiet_at_deadline();
        }
        const std::vector<std::uint8_t> waited(waiting().begin(), waiting().end());
        stream.insert(stream.end(), bytes.begin(), bytes.end());
        const auto results = reader.take(bytes, now_ms);
        if (!bytes.empty()) last_byte_ms = now_ms;
        if (results.size() > bytes.size() + 2) fail(name, "more results than bytes");
        check_results(results, now_ms, waited);
        check_waiting();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Watched readers[] = {{RfReceiver::w800, "w800"}, {RfReceiver::mr26, "mr26"}};
    std::uint64_t now_ms = 0;
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t control = data[at++];
        const std::size_t count = std::min<std::size_t>(control & 0x07, size - at);
        now_ms += kClockSteps[(control >> 3) & 0x0F];
        const bool loop_on_time = (control & 0x80) == 0;
        const std::span<const std::uint8_t> bytes(data + at, count);
        at += count;
        for (Watched& watched : readers) watched.step(now_ms, loop_on_time, bytes);
    }
    for (Watched& watched : readers) {
        if (watched.reader.deadline()) watched.quiet_at_deadline();
        if (watched.reader.pending_bytes() != 0) fail(watched.name, "bytes wait after the silence");
    }
    return 0;
}

#include "x10/polling.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "config/settings.h"
#include "env/env.h"
#include "log/log.h"
#include "tasks/launcher.h"
#include "vocabulary/code_table.h"
#include "x10/line_driver.h"
#include "x10/protocol_observer.h"
#include "x10/serial_link.h"
#include "x10/status_exchange.h"

namespace {

constexpr std::uint8_t kPoll = 0x5A;
constexpr std::uint8_t kPowerFail = 0xA5;
constexpr std::uint8_t kPollAnswer = 0xC3;
constexpr std::uint8_t kClockHeader = 0x9B;
constexpr int kErrorLimit = 50;
// Answers to one announcement whose upload does not come.
constexpr int kMostAnswers = 3;
// Polls read where an upload's length was due, stale or announcing it again.
constexpr int kMostPollsForLength = 8;
// Once the interface has our 0xC3, the upload's bytes follow each other
// 2 ms apart; an announcement made again comes a second later.
constexpr std::uint32_t kUploadFollowsWithin = 20;
constexpr int kUploadKept = 30;
// Only the first eight data bytes have a bit in the mask.
constexpr int kMaskBits = 8;
// Bytes that follow an extended code: unit, data and command.
constexpr int kExtendedBytes = 3;
// A byte of an upload is awaited as long as one read waits.
constexpr std::uint32_t kByteWithinMs = 1000;

// How many data bytes after a received function belong to it.
int bytes_after(X10Function function) {
    switch (function) {
        case X10Function::dim:
        case X10Function::bright:
            return 1;
        case X10Function::extended_code:
            return kExtendedBytes;
        default:
            return 0;
    }
}

void trace(std::string_view message) {
    if (debug) error(message);
}

void trace(std::string_view message, long n) {
    if (debug) error2n(message, n);
}

// Counts one unexpected byte or power-fail request; false once past the limit.
bool count_error() {
    ++x10.serialerrors;
    if (x10.serialerrors > kErrorLimit) {
        error("Too many errors from serial port. Exiting.");
        x10.must_end = true;
        return false;
    }
    return true;
}

// Runs `function` for every pending unit in order, then empties the list.
void act_on_pending_units(int function) {
    trace("Number of addresses to operate on: ", x10.alsize);
    for (int i = 0; i < x10.alsize; ++i) {
        trace("Doing addres in loop: ", i);
        const int unit = x10.addresslist[i];
        if (function == kFunctionOn) {
            schedule_task(unit, 1, env().now_ms());
        } else if (function == kFunctionOff) {
            schedule_task(unit, 0, env().now_ms());
        } else {
            error3n("Unhandled notification: con, function: ", unit, function);
        }
    }
    x10.alsize = 0;
}

void received_address(int house, int unit) {
    LineEvent event;
    event.kind = LineEvent::Kind::address;
    event.house = house;
    event.unit = unit;
    if (has_x10_code(house)) x10.heard_addresses |= static_cast<std::uint16_t>(1u << (house - 1));
    protocol_observer().code_on_line(event);
}

// Tells a received function, or keeps it until the bytes that belong to it
// have come: a Dim's or Bright's amount, an extended code's unit, data and
// command.
void received_function(int byte) {
    LineEvent event;
    event.kind = LineEvent::Kind::function;
    int unit = 0;
    interfacetohuman(byte, &event.house, &unit);
    event.function = static_cast<X10Function>(byte & 0x0F);
    if (has_x10_code(event.house))
        x10.heard_functions |= static_cast<std::uint16_t>(1u << (event.house - 1));
    x10.carried = event;
    x10.carried_bytes_due = bytes_after(event.function);
    if (x10.carried_bytes_due == 0) protocol_observer().code_on_line(event);
}

void take_carried_byte(int byte) {
    LineEvent& event = x10.carried;
    const int due = x10.carried_bytes_due--;
    if (event.function != X10Function::extended_code) {
        event.amount = byte;
    } else if (due == kExtendedBytes) {
        int house = 0;
        // The unit byte holds the unit's code in its low four bits.
        interfacetohuman(byte & 0x0F, &house, &event.unit);
    } else if (due == 2) {
        event.extended_data = static_cast<std::uint8_t>(byte);
    } else {
        event.extended_command = static_cast<std::uint8_t>(byte);
        event.extended_known = true;
    }
    if (x10.carried_bytes_due == 0) protocol_observer().code_on_line(event);
}

// Reads the upload's length after a 0xC3. Nothing when no upload came.
LineTask<std::optional<std::uint8_t>> read_upload_length() {
    sendb(kPollAnswer);
    int answers = 1;
    for (int polls = 0; polls < kMostPollsForLength; ++polls) {
        const auto byte = co_await line_byte(kByteWithinMs);
        // No length at all: the upload was dropped. Waiting for a mask
        // would only swallow the poll that announces it again.
        if (!byte || *byte != kPoll) co_return byte;
        // A poll where the length was due (no upload is ever that long) is
        // either one the interface sent before our 0xC3 reached it, with the
        // upload right behind it, or, now and then, the upload dropped and
        // announced again a second later. Only the second wants an answer:
        // another 0xC3 while an upload is on its way could fetch the next
        // one unannounced, out of step with the reads here.
        co_await line_pause(kUploadFollowsWithin);
        if (porthasdata() > 0) continue;
        if (answers == kMostAnswers) co_return std::nullopt;
        sendb(kPollAnswer);
        ++answers;
    }
    co_return std::nullopt;
}

// Answers a poll and takes the upload that follows: its addresses join the
// pending list, its functions act on it.
LineTask<> take_upload() {
    trace("Sending OK.");
    const auto announced = co_await read_upload_length();
    if (!announced) co_return;
    const int length = *announced;
    trace("Buffer size: ", length);
    const auto mask_byte = co_await line_byte(kByteWithinMs);
    const int mask = mask_byte.value_or(0);

    int data[kUploadKept];
    int kept = 0;
    int dropped = 0;
    for (int i = 0; i < length - 1; ++i) {
        // Every byte is read, kept or not, so the link stays in step.
        const auto byte = co_await line_byte(kByteWithinMs);
        if (!byte) {
            // A device that falls silent would hold the line a second for
            // every byte it announced; what did come is incomplete, and its
            // missing bytes would read as addresses.
            if (!port_lost())
                error3n("Upload cut short; data bytes announced, received: ", length - 1, i);
            co_return;
        }
        trace("Got byte: ", *byte);
        if (kept < kUploadKept) {
            data[kept++] = *byte;
        } else {
            ++dropped;
        }
    }
    if (dropped > 0) error2n("Upload longer than 30 data bytes; bytes dropped: ", dropped);
    // The link works: only errors in a row tell a device that has gone mad.
    x10.serialerrors = 0;

    int units_dropped = 0;
    for (int i = 0; i < kept; ++i) {
        // An amount or an extended code's bytes, perhaps left over from the
        // upload before: data whatever the mask says.
        if (x10.carried_bytes_due > 0) {
            take_carried_byte(data[i]);
            continue;
        }
        const int bit = i < kMaskBits ? 1 << i : 0;
        if ((mask & bit) == 0) {
            trace("got an address byte: ", data[i]);
            int housecode = 0;
            int unit = 0;
            interfacetohuman(data[i], &housecode, &unit);
            received_address(housecode, unit);
            trace("Storeing address in list for device: ", unit);
            if (x10.alsize < static_cast<int>(kMaxPendingUnits)) {
                x10.addresslist[x10.alsize++] = unit;
            } else {
                ++units_dropped;
            }
            continue;
        }
        trace("got the function byte: ", bit);
        const int function = data[i] & 0x0F;
        trace("Function: ", function);
        received_function(data[i]);
        if (x10.alsize == 0) {
            // A function to a whole house comes without addresses; the rest
            // of the upload is still read.
            error("Function but no addresses. Nothing to do.");
            continue;
        }
        act_on_pending_units(function);
    }
    if (units_dropped > 0)
        error2n("Pending list full (100 units); addresses dropped: ", units_dropped);
}

// Serves `count` announcing bytes, the first of them `first` when it has
// been read already: each must be a poll or a macro report (whose bytes are
// among them); the first that is neither ends the service. The upload is
// fetched when a poll came.
LineTask<bool> take_request(int count, std::optional<std::uint8_t> first) {
    bool polled = false;
    for (int i = 0; i < count; ++i) {
        std::uint8_t byte = 0;
        if (i == 0 && first) {
            byte = *first;
        } else {
            const auto next = co_await line_byte(kByteWithinMs);
            byte = next.value_or(0);
        }
        // Nothing was received from a device that is gone: nothing to count.
        if (port_lost()) co_return true;
        if (byte == kPoll) {
            polled = true;
            continue;
        }
        if (byte == kMacroReport) {
            co_await take_macro_report();
            i += 2;
            continue;
        }
        // Whatever follows the odd byte stays queued for the next pass (or
        // for the drains of the power-fail recovery).
        if (byte == kPowerFail) {
            co_await answer_power_fail();
        } else {
            error2n("Got data from port, not 0x5a: ", byte);
        }
        co_return count_error();
    }
    if (polled) co_await take_upload();
    co_return true;
}

}  // namespace

LineTask<> take_macro_report() {
    // Its two bytes follow the 0x5B at once; a report cut short is no macro.
    const auto high = co_await line_byte(kUploadFollowsWithin);
    const auto low = high ? co_await line_byte(kUploadFollowsWithin) : std::nullopt;
    if (!high || !low) {
        if (!port_lost()) error("Macro report of the interface cut short; nothing to do.");
        co_return;
    }
    // Bits 0 and 1 of the high byte and the low byte are the address; bits
    // 4 to 6 repeat the trigger's tag (0 when a timer ran it).
    const int address = (*high & 0x03) << 8 | *low;
    const int tag = (*high >> 4) & 0x07;
    char text[120];
    std::snprintf(text, sizeof text,
                  "The interface ran the macro at 0x%03X of its own memory (tag %d); what it "
                  "switched is not reported.",
                  static_cast<unsigned>(address), tag);
    error(text);
    protocol_observer().macro_ran(address);
}

void interfacetohuman(int byte, int* housecode, int* controller) {
    const int high = (byte >> 4) & 0x0F;
    const int low = byte & 0x0F;
    for (int n = 1; n <= 16; ++n) {
        if (x10_code(n) == high) *housecode = n;
        if (x10_code(n) == low) *controller = n;
    }
}

LineTask<> answer_power_fail() {
    error("Got 165, detected power failure. Resetting clock.");
    protocol_observer().power_failed();
    const std::uint8_t house = x10_house_bits(HOUSECODE);
    const std::uint8_t clock_message[] = {kClockHeader, 0x00, 0x00, 0x00, 0x00, 0x01, house};
    for (const std::uint8_t byte : clock_message) sendb(byte);
    co_await line_pause(1000);
    // The interface's answer to the clock message is only shown, not checked.
    portflushdebug();
    error("Reset complete.");
    trace("before status");
    co_await status_exchange();
    trace("after status");
}

void processsettime() { run_blocking(answer_power_fail()); }

LineTask<bool> serve_interface(int waiting) {
    trace("Got data on port...");
    trace("Reading # of bytes: ", waiting);
    co_return co_await take_request(waiting, std::nullopt);
}

bool poll_serialport() {
    // The limit may have been passed inside a status exchange, which has no
    // way to end the daemon itself.
    if (x10.must_end) return false;
    // An idle pass costs one count and no exchange at all.
    const int waiting = porthasdata();
    if (waiting <= 0) return true;
    return run_blocking(serve_interface(waiting));
}

LineTask<bool> serve_request(std::uint8_t first) {
    // Polls repeated while the PC was busy wait behind the one already read.
    const int behind = porthasdata();
    co_return co_await take_request(1 + behind, first);
}

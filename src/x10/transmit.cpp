#include "x10/transmit.h"

#include <cstdint>
#include <optional>

#include "config/settings.h"
#include "log/log.h"
#include "x10/code_table.h"
#include "x10/polling.h"
#include "x10/serial_link.h"

namespace {

constexpr std::uint8_t kAddressHeader = 0x04;
constexpr std::uint8_t kFunctionHeader = 0x06;
constexpr std::uint8_t kAcknowledge = 0x00;
constexpr std::uint8_t kReady = 0x55;
constexpr std::uint8_t kPoll = 0x5A;
constexpr std::uint8_t kPowerFail = 0xA5;
constexpr int kAttempts = 5;
constexpr int kMostCollisions = 5;
// The ready byte follows the code's transmission on the power line, which a
// busy line delays by seconds; each read waits one second.
constexpr int kReadyReads = 5;

bool is_request(std::uint8_t byte) { return byte == kPoll || byte == kPowerFail; }

// One command's exchange: how often requests met it, and why it stopped.
struct Exchange {
    int collisions = 0;
    bool must_end = false;

    CommandOutcome stopped() const {
        if (must_end) return CommandOutcome::must_end;
        if (port_lost()) return CommandOutcome::port_lost;
        if (collisions > kMostCollisions) return CommandOutcome::line_busy;
        return CommandOutcome::finished;
    }

    // Serves `request`, read in place of the byte due. False when the
    // command cannot go on: too many collisions, the 51st error, or a device
    // lost meanwhile. The request that ends it is served all the same, so
    // that the traffic is taken before the command is tried again.
    bool serve(std::uint8_t request) {
        if (!serve_request(request)) {
            must_end = true;
            return false;
        }
        return ++collisions <= kMostCollisions && !port_lost();
    }
};

enum class Phase { done, failed, stopped };

// Sends header and payload until the interface echoes their checksum, at most
// kAttempts times, logging each mismatch with `retry_message`. A request in
// place of the echo is served and the pair sent again, without counting as
// an attempt.
Phase send_with_checksum(Exchange& exchange, std::uint8_t header, std::uint8_t payload,
                         const char* retry_message) {
    const std::uint8_t expected = static_cast<std::uint8_t>(header + payload);
    for (int attempt = 0; attempt < kAttempts;) {
        sendb(header);
        sendb(payload);
        const std::uint8_t echo = getb();
        if (echo == expected) return Phase::done;
        // A lost device is no wrong checksum: the command waits for the port.
        if (port_lost()) return Phase::stopped;
        if (is_request(echo)) {
            if (!exchange.serve(echo)) return Phase::stopped;
            continue;
        }
        error3n(retry_message, payload, echo);
        ++attempt;
    }
    return Phase::failed;
}

// Acknowledges the checksum and returns what the interface sends once the
// code is on the power line (0x55 when all went well); nothing when it stays
// silent.
std::optional<std::uint8_t> acknowledge_and_wait_ready() {
    sendb(kAcknowledge);
    for (int read = 0; read < kReadyReads && !port_lost(); ++read)
        if (const auto byte = read_byte()) return byte;
    return std::nullopt;
}

}  // namespace

CommandOutcome send2x10(int device, int onoff) {
    if (!has_x10_code(device)) {
        error2n("Invalid device number: ", device);
        return CommandOutcome::finished;
    }
    if (!has_x10_code(HOUSECODE)) {
        error2n("Invalid house number: ", HOUSECODE);
        return CommandOutcome::finished;
    }
    const std::uint8_t house = x10_house_bits(HOUSECODE);
    const std::uint8_t address = house | x10_code(device);
    const std::uint8_t function =
        house | static_cast<std::uint8_t>(onoff ? kFunctionOn : kFunctionOff);

    // A poll already waiting would otherwise be read as the first echo, and
    // the interface refuses commands until its upload is taken.
    if (!poll_serialport()) return CommandOutcome::must_end;
    if (port_lost()) return CommandOutcome::port_lost;

    // Each failure line is left out when the device was lost meanwhile: the
    // command is then sent again in full once the port is back.
    Exchange exchange;
    for (;;) {
        Phase phase = send_with_checksum(exchange, kAddressHeader, address,
                                         "Send address, checksum failed, retrying: ");
        if (phase == Phase::stopped) return exchange.stopped();
        if (phase == Phase::failed) {
            error("retry failure.");
            return CommandOutcome::finished;
        }
        auto ready = acknowledge_and_wait_ready();
        if (port_lost()) return CommandOutcome::port_lost;
        if (ready && is_request(*ready)) {
            // The address met traffic on the line: serve it, then the whole
            // command again.
            if (!exchange.serve(*ready)) return exchange.stopped();
            continue;
        }
        if (ready != kReady) {
            error("Didn't get 0x55 ok response from interface on send address.");
            return CommandOutcome::finished;
        }

        phase = send_with_checksum(exchange, kFunctionHeader, function,
                                   "Send function, checksum failed, retrying: ");
        if (phase == Phase::stopped) return exchange.stopped();
        if (phase == Phase::failed) {
            error("Error on retry.");
            return CommandOutcome::finished;
        }
        ready = acknowledge_and_wait_ready();
        if (port_lost()) return CommandOutcome::port_lost;
        if (ready == kPoll) {
            // The function went out and traffic met it: the command is done,
            // and the traffic is served as the polling would.
            return serve_request(kPoll) ? CommandOutcome::finished : CommandOutcome::must_end;
        }
        if (ready == kPowerFail) {
            // The interface lost power instead of sending: after its clock is
            // set, the whole command again.
            if (!exchange.serve(kPowerFail)) return exchange.stopped();
            continue;
        }
        if (ready != kReady) error("Didn't get 0x55 ok response from interface on send function.");
        return CommandOutcome::finished;
    }
}

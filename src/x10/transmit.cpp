#include "x10/transmit.h"

#include <cstdint>
#include <optional>

#include "config/settings.h"
#include "log/log.h"
#include "x10/code_table.h"
#include "x10/polling.h"
#include "x10/protocol_observer.h"
#include "x10/serial_link.h"

namespace {

constexpr std::uint8_t kAddressHeader = 0x04;
constexpr std::uint8_t kFunctionHeader = 0x06;
constexpr std::uint8_t kExtendedHeader = 0x07;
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

// One message of the exchange: a header and the bytes after it, whose sum
// the interface echoes.
struct Message {
    std::uint8_t bytes[5] = {};
    std::size_t size = 0;

    std::uint8_t checksum() const {
        unsigned sum = 0;
        for (std::size_t i = 0; i < size; ++i) sum += bytes[i];
        return static_cast<std::uint8_t>(sum);
    }
    // The byte logged with a checksum failure: the address or function.
    std::uint8_t payload() const { return bytes[1]; }
};

// Sends `message` until the interface echoes its checksum, at most kAttempts
// times, logging each mismatch with `retry_message`. A request in place of
// the echo is served and the message sent again, without counting as an
// attempt. An echo equal to the checksum is the checksum, even when it looks
// like a request.
Phase send_with_checksum(Exchange& exchange, const Message& message, const char* retry_message) {
    const std::uint8_t expected = message.checksum();
    for (int attempt = 0; attempt < kAttempts;) {
        for (std::size_t i = 0; i < message.size; ++i) sendb(message.bytes[i]);
        const std::uint8_t echo = getb();
        if (echo == expected) return Phase::done;
        // A lost device is no wrong checksum: the command waits for the port.
        if (port_lost()) return Phase::stopped;
        if (is_request(echo)) {
            if (!exchange.serve(echo)) return Phase::stopped;
            continue;
        }
        error3n(retry_message, message.payload(), echo);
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

LineEvent sent_event(const X10Command& command, LineEvent::Kind kind) {
    LineEvent event;
    event.sent = true;
    event.kind = kind;
    event.house = command.house;
    if (kind == LineEvent::Kind::address || command.is_extended()) event.unit = command.unit;
    if (kind == LineEvent::Kind::function) {
        event.function = *command.function;
        if (event.function == X10Function::dim || event.function == X10Function::bright)
            event.amount = command.dim_steps;
        if (command.is_extended()) {
            event.extended_known = true;
            event.extended_data = command.extended_data;
            event.extended_command = command.extended_command;
        }
    }
    return event;
}

// The messages of `command`: an address (unless the function goes to the
// whole house), then the function; an extended code is one message that
// carries its unit.
struct Plan {
    std::optional<Message> address;
    std::optional<Message> function;
};

Plan plan_of(const X10Command& command) {
    const std::uint8_t house = x10_house_bits(command.house);
    Plan plan;
    if (command.is_extended()) {
        Message extended;
        extended.bytes[0] = kExtendedHeader;
        extended.bytes[1] = house | static_cast<std::uint8_t>(X10Function::extended_code);
        extended.bytes[2] = x10_code(command.unit);
        extended.bytes[3] = command.extended_data;
        extended.bytes[4] = command.extended_command;
        extended.size = 5;
        plan.function = extended;
        return plan;
    }
    if (command.unit != 0) {
        Message address;
        address.bytes[0] = kAddressHeader;
        address.bytes[1] = house | x10_code(command.unit);
        address.size = 2;
        plan.address = address;
    }
    if (command.function) {
        Message function;
        // Dim and Bright carry their steps in the header's top five bits.
        const int steps = command.function == X10Function::dim ||
                                  command.function == X10Function::bright
                              ? command.dim_steps
                              : 0;
        function.bytes[0] = static_cast<std::uint8_t>(kFunctionHeader | (steps << 3));
        function.bytes[1] = house | static_cast<std::uint8_t>(*command.function);
        function.size = 2;
        plan.function = function;
    }
    return plan;
}

bool valid(const X10Command& command) {
    if (!has_x10_code(command.house)) {
        error2n("Invalid house number: ", command.house);
        return false;
    }
    if (command.unit != 0 && !has_x10_code(command.unit)) {
        error2n("Invalid device number: ", command.unit);
        return false;
    }
    return true;
}

}  // namespace

CommandOutcome send2x10(int device, int onoff) {
    if (!has_x10_code(device)) {
        error2n("Invalid device number: ", device);
        return CommandOutcome::finished;
    }
    X10Command command;
    command.house = HOUSECODE;
    command.unit = device;
    command.function = onoff ? X10Function::on : X10Function::off;
    return send_x10(command);
}

CommandOutcome send_x10(const X10Command& command) {
    if (!valid(command)) return CommandOutcome::finished;
    const Plan plan = plan_of(command);

    // A poll already waiting would otherwise be read as the first echo, and
    // the interface refuses commands until its upload is taken.
    if (!poll_serialport()) return CommandOutcome::must_end;
    if (port_lost()) return CommandOutcome::port_lost;

    // Each failure line is left out when the device was lost meanwhile: the
    // command is then sent again in full once the port is back.
    Exchange exchange;
    for (;;) {
        if (plan.address) {
            Phase phase = send_with_checksum(exchange, *plan.address,
                                             "Send address, checksum failed, retrying: ");
            if (phase == Phase::stopped) return exchange.stopped();
            if (phase == Phase::failed) {
                error("retry failure.");
                return CommandOutcome::finished;
            }
            const auto ready = acknowledge_and_wait_ready();
            if (port_lost()) return CommandOutcome::port_lost;
            if (ready && is_request(*ready)) {
                // The address met traffic on the line: serve it, then the
                // whole command again.
                if (!exchange.serve(*ready)) return exchange.stopped();
                continue;
            }
            if (ready != kReady) {
                error("Didn't get 0x55 ok response from interface on send address.");
                return CommandOutcome::finished;
            }
            // The link works: only errors in a row tell a device gone mad.
            x10.serialerrors = 0;
            protocol_observer().code_on_line(sent_event(command, LineEvent::Kind::address));
        }
        if (!plan.function) return CommandOutcome::finished;

        const Phase phase = send_with_checksum(exchange, *plan.function,
                                               "Send function, checksum failed, retrying: ");
        if (phase == Phase::stopped) return exchange.stopped();
        if (phase == Phase::failed) {
            error("Error on retry.");
            return CommandOutcome::finished;
        }
        const auto ready = acknowledge_and_wait_ready();
        if (port_lost()) return CommandOutcome::port_lost;
        if (ready == kPowerFail) {
            // The interface lost power instead of sending: after its clock is
            // set, the whole command again.
            if (!exchange.serve(kPowerFail)) return exchange.stopped();
            continue;
        }
        if (ready == kReady || ready == kPoll) {
            x10.serialerrors = 0;
            protocol_observer().code_on_line(sent_event(command, LineEvent::Kind::function));
        }
        if (ready == kPoll) {
            // The function went out and traffic met it: the command is done,
            // and the traffic is served as the polling would.
            return serve_request(kPoll) ? CommandOutcome::finished : CommandOutcome::must_end;
        }
        if (ready != kReady) error("Didn't get 0x55 ok response from interface on send function.");
        return CommandOutcome::finished;
    }
}

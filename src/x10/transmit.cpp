#include "x10/transmit.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "config/settings.h"
#include "log/log.h"
#include "x10/code_table.h"
#include "x10/line_driver.h"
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
// The checksum comes at once; a silent interface costs one read's wait.
constexpr std::uint32_t kEchoWithinMs = 1000;
// The ready byte follows the code's transmission on the power line, which a
// busy line delays by seconds.
constexpr std::uint32_t kReadyWithinMs = 5000;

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
    LineTask<bool> serve(std::uint8_t request) {
        const bool served = co_await serve_request(request);
        if (!served) {
            must_end = true;
            co_return false;
        }
        co_return ++collisions <= kMostCollisions && !port_lost();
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
LineTask<Phase> send_with_checksum(Exchange& exchange, Message message, const char* retry_message) {
    const std::uint8_t expected = message.checksum();
    for (int attempt = 0; attempt < kAttempts;) {
        for (std::size_t i = 0; i < message.size; ++i) sendb(message.bytes[i]);
        const auto answer = co_await line_byte(kEchoWithinMs);
        const std::uint8_t echo = answer.value_or(0);
        if (echo == expected) co_return Phase::done;
        // A lost device is no wrong checksum: the command waits for the port.
        if (port_lost()) co_return Phase::stopped;
        if (is_request(echo)) {
            const bool go_on = co_await exchange.serve(echo);
            if (!go_on) co_return Phase::stopped;
            continue;
        }
        error3n(retry_message, message.payload(), echo);
        ++attempt;
    }
    co_return Phase::failed;
}

// Acknowledges the checksum and returns what the interface sends once the
// code is on the power line (0x55 when all went well); nothing when it stays
// silent.
LineTask<std::optional<std::uint8_t>> acknowledge_and_wait_ready() {
    sendb(kAcknowledge);
    co_return co_await line_byte(kReadyWithinMs);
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

// The messages of a transmission: an address for each unit (none when the
// function goes to the whole house), then the function once; an extended code
// is one message that carries its unit.
struct Plan {
    std::vector<Message> addresses;
    std::optional<Message> function;
};

Message address_message(const X10Command& command) {
    Message address;
    address.bytes[0] = kAddressHeader;
    address.bytes[1] = x10_house_bits(command.house) | x10_code(command.unit);
    address.size = 2;
    return address;
}

Plan plan_of(const std::vector<X10Command>& commands) {
    const X10Command& command = commands.front();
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
    for (const X10Command& member : commands)
        if (member.unit != 0) plan.addresses.push_back(address_message(member));
    if (command.function) {
        Message function;
        // Dim and Bright carry their steps in the header's top five bits.
        const int steps =
            command.function == X10Function::dim || command.function == X10Function::bright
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

bool groups_with(const X10Command& first, const X10Command& next) {
    const auto groupable = [](const X10Command& command) {
        if (command.unit == 0 || !command.function) return false;
        switch (*command.function) {
            case X10Function::on:
            case X10Function::off:
            case X10Function::dim:
            case X10Function::bright:
                return true;
            default:
                return false;
        }
    };
    if (!groupable(first) || !groupable(next)) return false;
    if (first.house != next.house || first.function != next.function) return false;
    const bool dims = first.function == X10Function::dim || first.function == X10Function::bright;
    return !dims || first.dim_steps == next.dim_steps;
}

X10Command command_of_device(int device, int onoff) {
    X10Command command;
    command.house = HOUSECODE;
    command.unit = device;
    command.function = onoff ? X10Function::on : X10Function::off;
    return command;
}

CommandOutcome send2x10(int device, int onoff) {
    if (!has_x10_code(device)) {
        error2n("Invalid device number: ", device);
        return CommandOutcome::finished;
    }
    return send_x10(command_of_device(device, onoff));
}

CommandOutcome send_x10(const X10Command& command) {
    return run_blocking(send_x10_exchange({command}));
}

LineTask<CommandOutcome> send_x10_exchange(std::vector<X10Command> commands) {
    for (const X10Command& command : commands)
        if (!valid(command)) co_return CommandOutcome::finished;
    const Plan plan = plan_of(commands);

    // A poll already waiting would otherwise be read as the first echo, and
    // the interface refuses commands until its upload is taken.
    if (x10.must_end) co_return CommandOutcome::must_end;
    if (const int waiting = porthasdata(); waiting > 0) {
        const bool go_on = co_await serve_interface(waiting);
        if (!go_on) co_return CommandOutcome::must_end;
    }
    if (port_lost()) co_return CommandOutcome::port_lost;

    // Each failure line is left out when the device was lost meanwhile: the
    // command is then sent again in full once the port is back.
    Exchange exchange;
    for (;;) {
        bool again = false;
        for (std::size_t i = 0; i < plan.addresses.size() && !again; ++i) {
            const Phase phase = co_await send_with_checksum(
                exchange, plan.addresses[i], "Send address, checksum failed, retrying: ");
            if (phase == Phase::stopped) co_return exchange.stopped();
            if (phase == Phase::failed) {
                error("retry failure.");
                co_return CommandOutcome::finished;
            }
            const auto ready = co_await acknowledge_and_wait_ready();
            if (port_lost()) co_return CommandOutcome::port_lost;
            if (ready && is_request(*ready)) {
                // The address met traffic on the line: serve it, then the
                // whole transmission again, from its first address.
                const bool go_on = co_await exchange.serve(*ready);
                if (!go_on) co_return exchange.stopped();
                again = true;
                continue;
            }
            if (ready != kReady) {
                error("Didn't get 0x55 ok response from interface on send address.");
                co_return CommandOutcome::finished;
            }
            // The link works: only errors in a row tell a device gone mad.
            x10.serialerrors = 0;
            protocol_observer().code_on_line(sent_event(commands[i], LineEvent::Kind::address));
        }
        if (again) continue;
        if (!plan.function) co_return CommandOutcome::finished;

        const Phase phase = co_await send_with_checksum(
            exchange, *plan.function, "Send function, checksum failed, retrying: ");
        if (phase == Phase::stopped) co_return exchange.stopped();
        if (phase == Phase::failed) {
            error("Error on retry.");
            co_return CommandOutcome::finished;
        }
        const auto ready = co_await acknowledge_and_wait_ready();
        if (port_lost()) co_return CommandOutcome::port_lost;
        if (ready == kPowerFail) {
            // The interface lost power instead of sending: after its clock is
            // set, the whole transmission again.
            const bool go_on = co_await exchange.serve(kPowerFail);
            if (!go_on) co_return exchange.stopped();
            continue;
        }
        if (ready == kReady || ready == kPoll) {
            x10.serialerrors = 0;
            protocol_observer().code_on_line(
                sent_event(commands.front(), LineEvent::Kind::function));
        }
        if (ready == kPoll) {
            // The function went out and traffic met it: the command is done,
            // and the traffic is served as the polling would.
            const bool go_on = co_await serve_request(kPoll);
            co_return go_on ? CommandOutcome::finished : CommandOutcome::must_end;
        }
        if (ready != kReady) error("Didn't get 0x55 ok response from interface on send function.");
        co_return CommandOutcome::finished;
    }
}

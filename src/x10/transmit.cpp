#include "x10/transmit.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "config/settings.h"
#include "log/log.h"
#include "vocabulary/code_table.h"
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

// The next byte within `within_ms`, past the reports of macros the
// interface ran meanwhile, which it sends between exchanges, so that they may
// stand before the byte due. A byte equal to `due` is that byte, even when it
// looks like a report.
LineTask<std::optional<std::uint8_t>> byte_past_macro_reports(std::uint32_t within_ms,
                                                              std::uint8_t due) {
    for (;;) {
        const auto byte = co_await line_byte(within_ms);
        if (!byte || *byte != kMacroReport || due == kMacroReport) co_return byte;
        co_await take_macro_report();
        if (port_lost()) co_return std::nullopt;
    }
}

// What the interface answered to a message.
struct Echo {
    enum class Kind : std::uint8_t { checksum, request, failed, port_lost };
    Kind kind = Kind::checksum;
    std::uint8_t request = 0;
};

// Sends `message` until the interface echoes its checksum, at most kAttempts
// times, logging each mismatch with `retry_message`. A request in place of
// the echo ends the try, to be served by the caller: the interface refused
// the message. An echo equal to the checksum is the checksum, even when it
// looks like a request.
LineTask<Echo> send_for_checksum(Message message, const char* retry_message) {
    const std::uint8_t expected = message.checksum();
    for (int attempt = 0; attempt < kAttempts;) {
        for (std::size_t i = 0; i < message.size; ++i) sendb(message.bytes[i]);
        const auto answer = co_await byte_past_macro_reports(kEchoWithinMs, expected);
        const std::uint8_t echo = answer.value_or(0);
        if (echo == expected) co_return Echo{};
        // A lost device is no wrong checksum: the command waits for the port.
        if (port_lost()) co_return Echo{Echo::Kind::port_lost};
        if (is_request(echo)) co_return Echo{Echo::Kind::request, echo};
        error3n(retry_message, message.payload(), echo);
        ++attempt;
    }
    co_return Echo{Echo::Kind::failed};
}

// Acknowledges the checksum and returns what the interface sends once the
// code is on the power line (0x55 when all went well); nothing when it stays
// silent.
LineTask<std::optional<std::uint8_t>> acknowledge_and_wait_ready() {
    sendb(kAcknowledge);
    co_return co_await byte_past_macro_reports(kReadyWithinMs, kReady);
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

Message address_message(const X10Command& command) {
    Message address;
    address.bytes[0] = kAddressHeader;
    address.bytes[1] = x10_house_bits(command.house) | x10_code(command.unit);
    address.size = 2;
    return address;
}

// The function of `command`, or its extended code, which is one message
// that carries its unit; nothing for an address alone.
std::optional<Message> function_message(const X10Command& command) {
    const std::uint8_t house = x10_house_bits(command.house);
    Message function;
    if (command.is_extended()) {
        function.bytes[0] = kExtendedHeader;
        function.bytes[1] = house | static_cast<std::uint8_t>(X10Function::extended_code);
        function.bytes[2] = x10_code(command.unit);
        function.bytes[3] = command.extended_data;
        function.bytes[4] = command.extended_command;
        function.size = 5;
        return function;
    }
    if (!command.function) return std::nullopt;
    // Dim and Bright carry their steps in the header's top five bits.
    const int steps =
        command.function == X10Function::dim || command.function == X10Function::bright
            ? command.dim_steps
            : 0;
    function.bytes[0] = static_cast<std::uint8_t>(kFunctionHeader | (steps << 3));
    function.bytes[1] = house | static_cast<std::uint8_t>(*command.function);
    function.size = 2;
    return function;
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

// What the traffic served in the middle of a transmission did to the units
// its addresses had selected in its house.
enum class Traffic : std::uint8_t {
    // Another house's, or none that could be read: the selection stands.
    apart,
    // An address alone of the house: its unit joined the selection.
    joined,
    // A function of the house acted on the selection and ends it (the next
    // address starts a new one), or a power failure lost it.
    took,
};

// One command of a transmission.
struct Member {
    X10Command command;
    int collisions = 0;
    // Its unit is among those the modules have selected for the function:
    // its address went out and no traffic took it since. A command with no
    // address (a function to the whole house, an extended code) needs none.
    bool selected = false;
    std::optional<CommandResult> result;

    bool needs_address() const { return command.unit != 0 && !command.is_extended(); }
    bool pending() const { return !result.has_value(); }
    bool in_selection() const { return pending() && selected; }
};

// A transmission under way: its commands, all for one house (and, when
// several, one function).
struct Transmission {
    std::vector<Member> members;
    int house = 0;
    std::optional<Message> function;
    // Going on as one scene; false once its commands go one by one.
    bool as_scene = false;
    // The command whose address was met at its ready byte by traffic that
    // took the selection: its address likely selects its unit alone now, so
    // it goes first once the commands go one by one.
    Member* lead = nullptr;
    // Set once a command ran out of collisions or the daemon stops: no
    // further address goes out, the function goes to the units already
    // selected, and every command still pending ends with this outcome.
    std::optional<CommandOutcome> closing;
    // Set when the transmission must end: every command still pending ends
    // with this (finished: the interface failed, and they did not go out).
    std::optional<CommandOutcome> ended;
    bool fall_back = false;

    explicit Transmission(const std::vector<X10Command>& commands) {
        for (const X10Command& command : commands) {
            Member member;
            member.command = command;
            member.selected = !member.needs_address();
            if (!valid(command)) member.result = CommandResult{};
            members.push_back(member);
        }
        house = commands.front().house;
        if (members.front().pending()) function = function_message(commands.front());
    }

    void end_all(CommandOutcome outcome) {
        for (Member& member : members)
            if (member.pending()) member.result = CommandResult{outcome, false};
    }
    std::vector<CommandResult> results() const {
        std::vector<CommandResult> all;
        for (const Member& member : members) all.push_back(member.result.value_or(CommandResult{}));
        return all;
    }
};

using Group = std::vector<Member*>;

// Serves `request`, read where a byte of the transmission was due, and says
// what its traffic did to the selection of the transmission's house.
LineTask<Traffic> serve_traffic(Transmission& sending, std::uint8_t request) {
    x10.heard_addresses = 0;
    x10.heard_functions = 0;
    const bool served = co_await serve_request(request);
    if (!served) sending.ended = CommandOutcome::must_end;
    // Modules without power forget what they had selected.
    if (request == kPowerFail) co_return Traffic::took;
    const auto bit = static_cast<std::uint16_t>(1u << (sending.house - 1));
    if (x10.heard_functions & bit) co_return Traffic::took;
    if (x10.heard_addresses & bit) co_return Traffic::joined;
    co_return Traffic::apart;
}

// After a collision that met the code of `met` (the function: every command
// in `group`'s selection): counts it against them, and takes what the
// traffic did to the selection. False when the group cannot go on.
bool after_collision(Transmission& sending, const Group& group, Traffic traffic, Member* met) {
    if (sending.ended) return false;
    if (port_lost()) {
        sending.ended = CommandOutcome::port_lost;
        return false;
    }
    Group charged;
    if (met != nullptr) {
        charged.push_back(met);
    } else {
        for (Member* member : group)
            if (member->in_selection()) charged.push_back(member);
    }
    bool past_budget = false;
    for (Member* member : charged) past_budget |= ++member->collisions > kMostCollisions;
    if (traffic == Traffic::took)
        for (Member* member : group)
            if (member->needs_address()) member->selected = false;
    if (past_budget) {
        if (met == nullptr) {
            // The function cannot get through: its commands wait, their
            // addresses left as they are.
            for (Member* member : charged)
                member->result = CommandResult{CommandOutcome::line_busy};
            sending.ended = CommandOutcome::line_busy;
            return false;
        }
        met->result = CommandResult{CommandOutcome::line_busy};
        if (!sending.closing) sending.closing = CommandOutcome::line_busy;
    }
    if (traffic == Traffic::took && sending.as_scene && !sending.closing) {
        // The line does not give the scene room: what a function of its
        // house took is sent again one command at a time.
        sending.fall_back = true;
        return false;
    }
    return true;
}

void tell(const X10Command& command, LineEvent::Kind kind) {
    protocol_observer().code_on_line(sent_event(command, kind));
}

// Sends `group`: the address of each member not selected, in order, then the
// function to every member selected. Ends when the function went out, or
// sets what ends the transmission or makes it fall back.
LineTask<> send_group(Transmission& sending, Group group) {
    for (;;) {
        if (x10.stopping && !sending.closing) sending.closing = CommandOutcome::stopped;
        Member* next = nullptr;
        if (!sending.closing)
            for (Member* member : group)
                if (member->pending() && !member->selected) {
                    next = member;
                    break;
                }
        Group reached;
        for (Member* member : group)
            if (member->in_selection()) reached.push_back(member);
        if (next == nullptr && reached.empty()) {
            sending.ended = sending.closing.value_or(CommandOutcome::finished);
            co_return;
        }
        if (next == nullptr && !sending.function) {
            // Addresses alone: each one that went out is the command done.
            for (Member* member : reached)
                member->result = CommandResult{CommandOutcome::finished, true};
            if (sending.closing) sending.ended = sending.closing;
            co_return;
        }

        const bool address = next != nullptr;
        // Named before the await: GCC 12 mishandles temporaries in one.
        const Message message = address ? address_message(next->command) : *sending.function;
        const char* const retry = address ? "Send address, checksum failed, retrying: "
                                          : "Send function, checksum failed, retrying: ";
        const Echo echo = co_await send_for_checksum(message, retry);
        if (echo.kind == Echo::Kind::port_lost) {
            sending.ended = CommandOutcome::port_lost;
            co_return;
        }
        if (echo.kind == Echo::Kind::failed) {
            error(address ? "retry failure." : "Error on retry.");
            sending.ended = CommandOutcome::finished;
            co_return;
        }
        if (echo.kind == Echo::Kind::request) {
            // Refused: nothing of the message went out.
            const Traffic traffic = co_await serve_traffic(sending, echo.request);
            if (!after_collision(sending, group, traffic, next)) co_return;
            continue;
        }

        const auto ready = co_await acknowledge_and_wait_ready();
        // Each failure line is left out when the device was lost meanwhile:
        // the command is then sent again in full once the port is back.
        if (port_lost()) {
            sending.ended = CommandOutcome::port_lost;
            co_return;
        }
        const X10Command& told = address ? next->command : reached.front()->command;
        const LineEvent::Kind kind = address ? LineEvent::Kind::address : LineEvent::Kind::function;
        if (ready == kReady) {
            // The link works: only errors in a row tell a device gone mad.
            x10.serialerrors = 0;
            tell(told, kind);
            if (address) {
                next->selected = true;
                continue;
            }
            for (Member* member : reached)
                member->result = CommandResult{CommandOutcome::finished, true};
            if (sending.closing) sending.ended = sending.closing;
            co_return;
        }
        if (ready == kPoll) {
            // The code went out all the same, and traffic met it on the line:
            // the traffic is served and taken to have come first.
            x10.serialerrors = 0;
            const Traffic traffic = co_await serve_traffic(sending, kPoll);
            tell(told, kind);
            if (!address) {
                for (Member* member : reached)
                    member->result = CommandResult{CommandOutcome::finished, true};
                if (sending.closing && !sending.ended) sending.ended = sending.closing;
                co_return;
            }
            if (traffic == Traffic::took) {
                // Whichever came first, the address sent again selects its
                // unit, and the ones sent again join it.
                sending.lead = next;
            } else {
                next->selected = true;
            }
            if (!after_collision(sending, group, traffic, next)) co_return;
            continue;
        }
        if (ready == kPowerFail) {
            // The code was lost with the power, and so was the selection.
            const Traffic traffic = co_await serve_traffic(sending, kPowerFail);
            if (!after_collision(sending, group, traffic, next)) co_return;
            continue;
        }
        error(address ? "Didn't get 0x55 ok response from interface on send address."
                      : "Didn't get 0x55 ok response from interface on send function.");
        sending.ended = CommandOutcome::finished;
        co_return;
    }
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
    return run_blocking(send_x10_exchange(command));
}

LineTask<CommandOutcome> send_x10_exchange(X10Command command) {
    // GCC 12 cannot keep a braced list's array in a coroutine frame.
    std::vector<X10Command> one(1, command);
    const std::vector<CommandResult> results = co_await send_scene_exchange(std::move(one));
    co_return results.front().outcome;
}

LineTask<std::vector<CommandResult>> send_scene_exchange(std::vector<X10Command> commands) {
    Transmission sending(commands);

    // A poll already waiting would otherwise be read as the first echo, and
    // the interface refuses commands until its upload is taken.
    if (x10.must_end) sending.end_all(CommandOutcome::must_end);
    if (const int waiting = porthasdata(); waiting > 0 && !x10.must_end) {
        const bool go_on = co_await serve_interface(waiting);
        if (!go_on) sending.end_all(CommandOutcome::must_end);
    }
    if (port_lost()) sending.end_all(CommandOutcome::port_lost);

    std::size_t pending = 0;
    for (const Member& member : sending.members) pending += member.pending();
    sending.as_scene = pending > 1;
    while (!sending.ended) {
        Group group;
        if (sending.lead != nullptr && sending.lead->pending() && !sending.as_scene)
            group.push_back(sending.lead);
        for (Member& member : sending.members)
            if (member.pending() && (sending.as_scene || group.empty())) group.push_back(&member);
        if (group.empty()) break;
        co_await send_group(sending, std::move(group));
        if (sending.fall_back) {
            sending.fall_back = false;
            sending.as_scene = false;
        }
    }
    sending.end_all(sending.ended.value_or(CommandOutcome::finished));
    co_return sending.results();
}

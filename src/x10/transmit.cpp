#include "x10/transmit.h"

#include <cstdint>

#include "config/settings.h"
#include "log/log.h"
#include "x10/code_table.h"
#include "x10/serial_link.h"

namespace {

constexpr std::uint8_t kAddressHeader = 0x04;
constexpr std::uint8_t kFunctionHeader = 0x06;
constexpr std::uint8_t kAcknowledge = 0x00;
constexpr std::uint8_t kReady = 0x55;
constexpr int kAttempts = 5;

// Sends header and payload until the interface echoes their checksum, at most
// kAttempts times, logging each mismatch with `retry_message`.
bool send_with_checksum(std::uint8_t header, std::uint8_t payload, const char* retry_message) {
    const std::uint8_t expected = static_cast<std::uint8_t>(header + payload);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        sendb(header);
        sendb(payload);
        const std::uint8_t echo = getb();
        if (echo == expected) return true;
        // A lost device is no wrong checksum: the command waits for the port.
        if (port_lost()) return false;
        error3n(retry_message, payload, echo);
    }
    return false;
}

// Acknowledges the checksum and waits for the interface to have sent the code
// on the power line.
bool acknowledge_and_wait_ready() {
    sendb(kAcknowledge);
    return getb() == kReady;
}

}  // namespace

void send2x10(int device, int onoff) {
    if (!has_x10_code(device)) {
        error2n("Invalid device number: ", device);
        return;
    }
    if (!has_x10_code(HOUSECODE)) {
        error2n("Invalid house number: ", HOUSECODE);
        return;
    }
    const std::uint8_t house = x10_house_bits(HOUSECODE);
    const std::uint8_t address = house | x10_code(device);
    const std::uint8_t function =
        house | static_cast<std::uint8_t>(onoff ? kFunctionOn : kFunctionOff);

    // Each failure line is left out when the device was lost meanwhile: the
    // command is then sent again in full once the port is back.
    if (!send_with_checksum(kAddressHeader, address, "Send address, checksum failed, retrying: ")) {
        if (!port_lost()) error("retry failure.");
        return;
    }
    if (!acknowledge_and_wait_ready()) {
        if (!port_lost()) error("Didn't get 0x55 ok response from interface on send address.");
        return;
    }
    if (!send_with_checksum(kFunctionHeader, function,
                            "Send function, checksum failed, retrying: ")) {
        if (!port_lost()) error("Error on retry.");
        return;
    }
    if (!acknowledge_and_wait_ready() && !port_lost())
        error("Didn't get 0x55 ok response from interface on send function.");
}

/*
 * Brings the serial port into service, at start-up or after a loss, and reports the outcome.
 * Start-up blocks through the status exchange, while reopening is a coroutine that a driver can
 * serve between its other waits.
 */
#include "x10/port_opening.h"

#include <string>

#include "config/settings.h"
#include "log/log.h"
#include "x10/line_driver.h"
#include "x10/protocol_observer.h"
#include "x10/serial_link.h"
#include "x10/status_exchange.h"

int open_sp() {
    const OsCode rc = open_port();
    if (rc != 0) {
        error("Error opening port '" + PORT + "' Error = " + std::to_string(rc));
        const std::string advice =
            PORT.empty() ? "PORT is empty in the config file: set it to the interface's serial "
                           "device, such as /dev/ttyUSB0 or a name under /dev/serial/by-id/."
                         : serial_open_advice(PORT, rc);
        if (!advice.empty()) error(advice);
        return 0;
    }
    // Nobody else is served yet: the start-up waits for the exchange.
    status();
    return 1;
}

LineTask<> reopen_lost_port_exchange() {
    // False also means not lost or not yet due, so most passes end here without suspending.
    if (!try_reopen()) co_return;
    co_await status_exchange();
    // The device may have gone again during the status exchange.
    if (!port_lost()) {
        // A second loss has already been told as port_changed(true), so a false here would
        // contradict it.
        error("Reopened serial port '" + PORT + "'.");
        protocol_observer().port_changed(false);
    }
}

void reopen_lost_port() { run_blocking(reopen_lost_port_exchange()); }

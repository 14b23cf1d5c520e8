// End-to-end set-up for clients of the daemon's socket: the daemon started
// with SOCKET in its folder, and clients that connect to it.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "e2e/emulator_fixture.h"
#include "support/line_client.h"

namespace e2e {

class SocketTest : public EmulatorTest {
  protected:
    explicit SocketTest(const x10emu::Settings& settings) : EmulatorTest(settings) {}

    std::string socket_path() const { return (dir / "ombrelay.sock").string(); }

    // Starts the daemon with its socket (and `extra` configuration lines) and
    // waits until it listens.
    std::unique_ptr<DaemonProcess> start_with_socket(const std::string& extra = "") {
        write_config("SOCKET = ombrelay.sock\r\n" + extra);
        auto daemon = start_ready();
        EXPECT_TRUE(daemon->wait_for_message("Listening for clients on 'ombrelay.sock'."));
        return daemon;
    }

    // The next line `client` reads that is no Tx or Rx line (every client
    // hears the codes going out and coming in); nothing at `timeout`.
    static std::optional<std::string> next_answer(LineClient& client,
                                                  std::chrono::milliseconds timeout) {
        std::optional<std::string> answer;
        do answer = client.read_line(timeout);
        while (answer && (answer->find(" Tx ") != std::string::npos ||
                          answer->find(" Rx ") != std::string::npos));
        return answer;
    }

    // Starts the daemon with its socket on the serial port `port` and waits
    // until it listens, not for the interface: for an interface of the
    // test's own, say one whose port keeps a stable name across unplug and
    // replug (x10emu::Settings::link_path), as a user's udev link does.
    std::unique_ptr<DaemonProcess> start_on_port(const std::string& port) {
        write_file(dir / "ombrelay.cfg", "SCANDIRECTORY = scan\r\nPORT = " + port +
                                             "\r\nHOUSECODE = F\r\nSOCKET = ombrelay.sock\r\n");
        auto daemon = start_daemon();
        EXPECT_TRUE(daemon->wait_for_message("Listening for clients on 'ombrelay.sock'."));
        return daemon;
    }

    LineClient connect() {
        auto client = LineClient::unix_socket(socket_path());
        EXPECT_TRUE(client.has_value()) << "no connection to " << socket_path();
        return std::move(*client);
    }
};

}  // namespace e2e

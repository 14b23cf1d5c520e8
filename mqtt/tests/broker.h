// A real MQTT broker (Debian's mosquitto) for one test: its own folder and
// configuration, 127.0.0.1 at a free port, stopped by its process id.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "support/daemon_process.h"

namespace mqtt_testing {

// The path of an installed program, looked for in PATH and in the sbin
// folders (the broker lives in /usr/sbin); empty when it is not installed.
std::string installed_program(const std::string& name);

class Broker {
  public:
    // Starts the broker in `folder` with the configuration lines `settings`
    // beside its listener, and waits until it takes connections; throws
    // std::runtime_error when it does not.
    explicit Broker(const std::filesystem::path& folder,
                    const std::string& settings = "allow_anonymous true\n");
    ~Broker();
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;

    int port() const { return port_; }

    // Ends it with SIGTERM and waits for it to exit.
    void stop();
    // Starts it again on the same port, without the retained messages.
    void start();

  private:
    std::filesystem::path folder_;
    int port_ = 0;
    std::unique_ptr<testing_support::DaemonProcess> process_;
};

}  // namespace mqtt_testing

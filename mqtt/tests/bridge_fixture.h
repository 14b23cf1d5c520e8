// The bridge end to end, what every test of it starts from: a real broker,
// the real bridge and daemon, and the interface emulator on the daemon's
// serial line.
#pragma once

#include <signal.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "broker.h"
#include "e2e/emulator_fixture.h"
#include "mqtt_watcher.h"

namespace bridge_e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using mqtt_testing::Broker;
using mqtt_testing::installed_program;
using mqtt_testing::Message;
using mqtt_testing::MqttWatcher;
using testing_support::DaemonLimits;
using testing_support::DaemonProcess;
using testing_support::read_file;
using testing_support::wait_until;
using testing_support::write_file;

inline std::size_t count_of(const std::string& text, const std::string& fragment) {
    std::size_t count = 0;
    for (std::size_t at = text.find(fragment); at != std::string::npos;
         at = text.find(fragment, at + 1))
        ++count;
    return count;
}

// At the device's own pace: 0.4 s a code on the power line, polls a second
// apart.
class BridgeTest : public e2e::EmulatorTest {
  protected:
    BridgeTest() : EmulatorTest(e2e::device_pace()) {}
    explicit BridgeTest(const x10emu::Settings& settings) : EmulatorTest(settings) {}

    std::unique_ptr<Broker> broker;
    std::unique_ptr<DaemonProcess> bridge;
    // Who the test's own clients are at a broker that wants a user.
    std::string user;
    std::string password;

    void SetUp() override {
        for (const char* program : {"mosquitto", "mosquitto_pub"})
            if (installed_program(program).empty())
                GTEST_SKIP() << program << " is not installed (Debian: mosquitto, "
                             << "mosquitto-clients)";
        EmulatorTest::SetUp();
        broker = std::make_unique<Broker>(dir / "broker");
    }

    std::string mqtt_settings(const std::string& units = "1-4,7") const {
        return "SOCKET = ombrelay.sock\r\nMQTT_HOST = 127.0.0.1\r\nMQTT_PORT = " +
               std::to_string(broker->port()) + "\r\nMQTT_UNITS = " + units + "\r\n";
    }

    // Runs the bridge program once with `args` and gives its exit status.
    int run_bridge_program(const std::vector<std::string>& args, std::string* out = nullptr,
                           std::string* err = nullptr) {
        DaemonLimits limits;
        limits.own_stderr = true;
        DaemonProcess run(OMBRELAY_MQTT_BINARY, dir.path(), args, limits);
        const std::optional<int> status = run.wait_exit(30s);
        if (out != nullptr) *out = run.standard_output();
        if (err != nullptr) *err = run.standard_error();
        return status.value_or(-1);
    }

    // The daemon's configuration with the bridge's settings.
    void write_bridge_config(const std::string& units = "1-4,7", const std::string& extra = "") {
        write_config(mqtt_settings(units) + extra);
    }

    static std::unique_ptr<DaemonProcess> start_bridge_in(const fs::path& folder) {
        DaemonLimits limits;
        limits.own_stderr = true;
        return std::make_unique<DaemonProcess>(OMBRELAY_MQTT_BINARY, folder,
                                               std::vector<std::string>{"--config", "ombrelay.cfg"},
                                               limits);
    }

    // Starts the bridge and waits until the broker holds its discovery and,
    // with the daemon running, "online".
    void start_bridge(bool daemon_runs = true) {
        bridge = start_bridge_in(dir.path());
        ASSERT_TRUE(bridge_says("Connected to the broker")) << bridge_output();
        auto status = watch("ombrelay/status");
        if (daemon_runs) {
            ASSERT_TRUE(status->wait_for("ombrelay/status", "online")) << bridge_output();
        } else {
            // The bridge subscribes, announces and says "offline" in one go:
            // once that is in, so is the rest.
            ASSERT_TRUE(status->wait_for("ombrelay/status", "offline")) << bridge_output();
        }
    }

    bool bridge_says(const std::string& fragment, std::size_t count = 1) {
        return wait_until([&] { return count_of(bridge->standard_output(), fragment) >= count; });
    }

    bool bridge_complains(const std::string& fragment) {
        return wait_until([&] { return count_of(bridge->standard_error(), fragment) >= 1; });
    }

    std::string bridge_output() const {
        return bridge ? "bridge said:\n" + bridge->standard_output() + bridge->standard_error()
                      : "";
    }

    void mosquitto_pub(const std::string& topic, const std::string& payload) {
        DaemonProcess pub(installed_program("mosquitto_pub"), dir.path(),
                          {"-h", "127.0.0.1", "-p", std::to_string(broker->port()), "-q", "1", "-t",
                           topic, "-m", payload});
        EXPECT_EQ(pub.wait_exit(30s), 0) << topic << " " << payload;
    }

    std::unique_ptr<MqttWatcher> watch(const std::string& filter) {
        return std::make_unique<MqttWatcher>(broker->port(), filter, user, password);
    }

    // The daemon, the bridge and a watcher of everything under the prefix.
    std::unique_ptr<MqttWatcher> start_all(std::unique_ptr<DaemonProcess>& daemon,
                                           const std::string& units = "1-4,7",
                                           const std::string& extra = "") {
        write_bridge_config(units, extra);
        daemon = start_ready();
        start_bridge();
        return watch("ombrelay/#");
    }
};

// The payloads published on `topic`, in order.
inline std::vector<std::string> payloads(const MqttWatcher& watcher, const std::string& topic) {
    std::vector<std::string> found;
    for (const Message& m : watcher.on(topic)) found.push_back(m.payload);
    return found;
}

}  // namespace bridge_e2e

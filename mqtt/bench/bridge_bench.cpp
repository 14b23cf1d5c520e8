// The bridge's two roads, with a real broker, the real daemon and bridge, and
// the emulated interface paced as the serial line is: an MQTT command to its
// first byte on the serial line, and the interface's upload to the unit's
// retained state on the broker.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "broker.h"
#include "mqtt_watcher.h"
#include "support/daemon_process.h"
#include "support/test_support.h"
#include "x10emu/interface.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using mqtt_testing::Broker;
using mqtt_testing::Message;
using mqtt_testing::MqttWatcher;
using testing_support::DaemonProcess;

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void report(benchmark::State& state, std::vector<double> latencies, const char* what) {
    if (latencies.empty()) return;
    std::sort(latencies.begin(), latencies.end());
    state.counters[what] = static_cast<double>(latencies.size());
    state.counters["median_ms"] = latencies[latencies.size() / 2];
    state.counters["max_ms"] = latencies.back();
}

x10emu::Settings without_power_line_time() {
    x10emu::Settings settings;
    settings.ready_delay = std::chrono::milliseconds(0);
    return settings;
}

// A broker, the daemon on the emulator, the bridge, and a client of the
// broker watching the bridge's topics.
struct BridgeSetUp {
    testing_support::TempDir dir;
    x10emu::Interface emulator{without_power_line_time()};
    Broker broker{dir.path() / "broker"};
    std::unique_ptr<DaemonProcess> daemon;
    std::unique_ptr<DaemonProcess> bridge;
    std::unique_ptr<MqttWatcher> client;

    BridgeSetUp() {
        fs::create_directory(dir.path() / "scan");
        testing_support::write_file(
            dir.path() / "ombrelay.cfg",
            "SCANDIRECTORY = scan\r\nPORT = " + emulator.port_path() +
                "\r\nHOUSECODE = F\r\nSOCKET = ombrelay.sock\r\nMQTT_HOST = 127.0.0.1\r\n"
                "MQTT_PORT = " +
                std::to_string(broker.port()) + "\r\nMQTT_UNITS = 1-2\r\n");
        daemon = std::make_unique<DaemonProcess>(OMBRELAY_BINARY, dir.path());
        testing_support::DaemonLimits quiet;
        quiet.own_stderr = true;
        bridge = std::make_unique<DaemonProcess>(
            OMBRELAY_MQTT_BINARY, dir.path(), std::vector<std::string>{"--config", "ombrelay.cfg"},
            quiet);
        client = std::make_unique<MqttWatcher>(broker.port(), "ombrelay/#");
        if (!client->wait_for("ombrelay/status", "online", std::chrono::seconds(30)))
            throw std::runtime_error("the bridge did not come online");
        std::this_thread::sleep_for(std::chrono::seconds(2));  // the status reply is over
    }

    std::size_t count_on(const std::vector<Message>& got, const std::string& topic) const {
        return static_cast<std::size_t>(std::count_if(
            got.begin(), got.end(), [&](const Message& m) { return m.topic == topic; }));
    }
};

// An MQTT command -> its first byte on the serial line, the line idle.
void BM_CommandToFirstByte(benchmark::State& state) {
    BridgeSetUp setup;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> phase_ms(0, 999);
    std::vector<double> latencies;
    for (auto _ : state) {
        for (int i = 0; i < 40; ++i) {
            const bool on = i % 2 == 0;
            setup.emulator.clear_records();
            setup.emulator.clear_reports();
            std::this_thread::sleep_for(std::chrono::milliseconds(phase_ms(random)));
            const auto sent = Clock::now();
            setup.client->publish("ombrelay/F1/set", on ? "ON" : "OFF");
            setup.emulator.wait_for_report(on ? "F1 on" : "F1 off", std::chrono::seconds(10));
            const auto received = setup.emulator.received_timed();
            if (!received.empty()) latencies.push_back(ms_between(sent, received.front().at));
            setup.client->wait_for("ombrelay/F1/state", on ? "ON" : "OFF");
        }
    }
    report(state, latencies, "commands");
}
BENCHMARK(BM_CommandToFirstByte)->Unit(benchmark::kSecond)->Iterations(1);

// The interface's last byte of an upload -> the unit's retained state on
// the broker, as a subscriber gets it.
void BM_UploadToState(benchmark::State& state) {
    BridgeSetUp setup;
    std::vector<double> latencies;
    for (auto _ : state) {
        for (int i = 0; i < 30; ++i) {
            const std::string topic = "ombrelay/F2/state";
            const std::size_t before = setup.count_on(setup.client->messages(), topic);
            setup.emulator.clear_records();
            setup.emulator.inject_event('F', {2},
                                        i % 2 == 0 ? x10emu::Function::on : x10emu::Function::off);
            setup.client->wait_until(
                [&](const std::vector<Message>& got) { return setup.count_on(got, topic) > before; },
                std::chrono::seconds(10));
            const std::vector<Message> states = setup.client->on(topic);
            const auto sent = setup.emulator.sent_timed();
            if (states.size() > before && !sent.empty())
                latencies.push_back(ms_between(sent.back().at, states.back().at));
        }
    }
    report(state, latencies, "uploads");
}
BENCHMARK(BM_UploadToState)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

// A test's own MQTT client: subscribes to a topic filter, records every
// message with the time it came, and publishes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace mqtt_testing {

struct Message {
    std::string topic;
    std::string payload;
    // Set when the broker delivered it from its retained store.
    bool retained = false;
    std::chrono::steady_clock::time_point at;
};

class MqttWatcher {
  public:
    // Connects to the broker on 127.0.0.1:`port` (as `user` when given) and
    // subscribes to `filter`; throws std::runtime_error when that fails
    // within the time-out.
    MqttWatcher(int port, const std::string& filter, const std::string& user = "",
                const std::string& password = "");
    ~MqttWatcher();
    MqttWatcher(const MqttWatcher&) = delete;
    MqttWatcher& operator=(const MqttWatcher&) = delete;

    std::vector<Message> messages() const;
    // The messages on `topic`, in the order they came.
    std::vector<Message> on(const std::string& topic) const;

    // Until a message on `topic` carries `payload`.
    bool wait_for(const std::string& topic, const std::string& payload,
                  std::chrono::milliseconds timeout = std::chrono::seconds(15)) const;
    bool wait_until(const std::function<bool(const std::vector<Message>&)>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(15)) const;

    // Publishes `payload` on `topic` at QoS 1 and returns when the broker has
    // taken it; false after the time-out.
    bool publish(const std::string& topic, const std::string& payload, bool retain = false);

    // Publishes a marker on `topic` (which the filter must match) and waits
    // for it to come back: every message the broker sent before it is in.
    bool sync(const std::string& topic);

  private:
    mosquitto* client_ = nullptr;
    std::string filter_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Message> messages_;
    std::vector<int> acknowledged_;
    bool subscribed_ = false;
    int marker_ = 0;

    static void on_message(mosquitto*, void* self, const mosquitto_message* msg);
};

}  // namespace mqtt_testing

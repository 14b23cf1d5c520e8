/*
 * Records what a broker sends to a libmosquitto client whose network loop runs on a thread of its
 * own. The library's callbacks store messages, acknowledgements and the subscription under mutex_
 * and signal changed_, on which the test's thread waits. The constructor returns once the
 * subscription is answered, so a test can publish right after it. sync() joins publishing and
 * waiting to make sure that earlier messages are in.
 */
#include "mqtt_watcher.h"

#include <mosquitto.h>

#include <algorithm>
#include <stdexcept>

namespace mqtt_testing {

namespace {

constexpr std::chrono::seconds kTimeout{15};

struct Library {
    Library() { mosquitto_lib_init(); }
};

}  // namespace

MqttWatcher::MqttWatcher(int port, const std::string& filter, const std::string& user,
                         const std::string& password) {
    // A local static is initialised once, at the first watcher, so the library is set up before
    // any other call to it.
    static Library library;
    // With a null id the library makes up a random one, so that watchers do not push each other
    // off the broker. The callbacks get `this` back as self.
    client_ = mosquitto_new(nullptr, true, this);
    if (client_ == nullptr) throw std::runtime_error("mosquitto_new failed");
    mosquitto_message_callback_set(client_, on_message);
    mosquitto_subscribe_callback_set(client_, [](mosquitto*, void* self, int, int, const int*) {
        auto& watcher = *static_cast<MqttWatcher*>(self);
        std::lock_guard lock(watcher.mutex_);
        watcher.subscribed_ = true;
        watcher.changed_.notify_all();
    });
    mosquitto_publish_callback_set(client_, [](mosquitto*, void* self, int mid) {
        auto& watcher = *static_cast<MqttWatcher*>(self);
        std::lock_guard lock(watcher.mutex_);
        watcher.acknowledged_.push_back(mid);
        watcher.changed_.notify_all();
    });
    // Subscribing on connection also covers an automatic reconnect, after which a clean session
    // has no subscriptions.
    mosquitto_connect_callback_set(client_, [](mosquitto* mosq, void* self, int rc) {
        if (rc == 0)
            mosquitto_subscribe(mosq, nullptr, static_cast<MqttWatcher*>(self)->filter_.c_str(), 1);
    });
    // Must be set before the loop starts, because the connect callback reads it on the network
    // thread.
    filter_ = filter;
    // Timings are read from this client's messages: none waits for the
    // acknowledgement of the one before.
    mosquitto_int_option(client_, MOSQ_OPT_TCP_NODELAY, 1);
    if (!user.empty()) mosquitto_username_pw_set(client_, user.c_str(), password.c_str());
    if (mosquitto_connect(client_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(client_) != MOSQ_ERR_SUCCESS) {
        // The destructor does not run when a constructor throws, so the client is freed here.
        mosquitto_destroy(client_);
        throw std::runtime_error("cannot connect to the test broker on port " +
                                 std::to_string(port));
    }
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kTimeout, [this] { return subscribed_; })) {
        // loop_stop joins the network thread, which may itself be waiting for mutex_ in a
        // callback; holding the lock would block both.
        lock.unlock();
        mosquitto_disconnect(client_);
        mosquitto_loop_stop(client_, false);
        mosquitto_destroy(client_);
        throw std::runtime_error("no subscription to " + filter);
    }
}

MqttWatcher::~MqttWatcher() {
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, false);
    mosquitto_destroy(client_);
}

void MqttWatcher::on_message(mosquitto*, void* self, const mosquitto_message* msg) {
    auto& watcher = *static_cast<MqttWatcher*>(self);
    // The library frees msg after the callback, so its contents are copied, the payload by length
    // as it may hold zero bytes.
    Message message{msg->topic,
                    std::string(static_cast<const char*>(msg->payload),
                                static_cast<std::size_t>(msg->payloadlen)),
                    msg->retain, std::chrono::steady_clock::now()};
    std::lock_guard lock(watcher.mutex_);
    watcher.messages_.push_back(std::move(message));
    watcher.changed_.notify_all();
}

std::vector<Message> MqttWatcher::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<Message> MqttWatcher::on(const std::string& topic) const {
    std::vector<Message> found;
    for (const Message& message : messages())
        if (message.topic == topic) found.push_back(message);
    return found;
}

bool MqttWatcher::wait_until(const std::function<bool(const std::vector<Message>&)>& done,
                             std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // done runs with mutex_ held, so it must use its argument; calling messages() or on() from it
    // would lock the mutex twice.
    return changed_.wait_for(lock, timeout, [&] { return done(messages_); });
}

bool MqttWatcher::wait_for(const std::string& topic, const std::string& payload,
                           std::chrono::milliseconds timeout) const {
    return wait_until(
        [&](const std::vector<Message>& messages) {
            return std::any_of(messages.begin(), messages.end(), [&](const Message& m) {
                return m.topic == topic && m.payload == payload;
            });
        },
        timeout);
}

bool MqttWatcher::publish(const std::string& topic, const std::string& payload, bool retain) {
    int mid = 0;
    if (mosquitto_publish(client_, &mid, topic.c_str(), static_cast<int>(payload.size()),
                          payload.data(), 1, retain) != MOSQ_ERR_SUCCESS)
        return false;
    std::unique_lock lock(mutex_);
    // An acknowledgement that came before this lock is already in the list, so it is not missed.
    return changed_.wait_for(lock, kTimeout, [&] {
        return std::find(acknowledged_.begin(), acknowledged_.end(), mid) != acknowledged_.end();
    });
}

bool MqttWatcher::sync(const std::string& topic) {
    // A new number for each call keeps wait_for from matching an older marker.
    const std::string marker = "marker " + std::to_string(++marker_);
    return publish(topic, marker) && wait_for(topic, marker);
}

}  // namespace mqtt_testing

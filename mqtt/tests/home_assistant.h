// A model of what Home Assistant shows of the bridge, computed from the
// messages a subscriber received, by the rules of Home Assistant's MQTT
// discovery that the bridge relies on:
//   - Names. An entity that carries a device has has_entity_name set (MQTT
//     discovery does it): its friendly name is the device's name, a space and
//     the entity's name; an entity whose "name" is JSON null is the device's
//     main feature and is shown by the device's name alone. An entity without
//     a device is shown by its own name.
//   - Availability. "availability" is a list of {"topic", "payload_available"
//     (default "online"), "payload_not_available" (default "offline")}, with
//     "availability_mode" "all" (available while every topic says so), "any"
//     (while one does) or "latest" (the last of their messages decides; the
//     default); a single "availability_topic", with the payloads beside it,
//     counts as a list of one. A topic that has said neither payload counts as
//     not available. An entity with no availability is always available.
//   - Expiry. With "expire_after", an entity whose state topic has brought
//     nothing for that many seconds is unavailable.
//   - A retained discovery message creates or updates its entity; an empty
//     one removes it. Device triggers (device_automation) have no name nor
//     availability of their own.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "json_value.h"
#include "mqtt_watcher.h"

namespace mqtt_testing {

struct Entity {
    std::string component;  // "light", "binary_sensor", ...
    std::string discovery_topic;
    Json config;

    std::string unique_id() const { return config.text_of("unique_id"); }
    // The name Home Assistant shows, by the naming rule above.
    std::string friendly_name() const;
};

class HomeAssistant {
  public:
    using Clock = std::chrono::steady_clock;

    // What Home Assistant makes of `messages`, received in that order, with
    // `discovery` its discovery prefix.
    explicit HomeAssistant(std::vector<Message> messages,
                           const std::string& discovery = "homeassistant");

    // Every entity announced, in the order of their discovery topics.
    const std::vector<Entity>& entities() const { return entities_; }
    const Entity* entity(const std::string& unique_id) const;
    // The discovery topics of the device triggers announced.
    const std::vector<std::string>& triggers() const { return triggers_; }

    // Whether the entity is available at `at` (expiry counted to then).
    bool available(const Entity& entity, Clock::time_point at = Clock::now()) const;
    bool available(const std::string& unique_id, Clock::time_point at = Clock::now()) const;
    // The last payload on the entity's state topic; nothing when none came.
    std::optional<std::string> state(const std::string& unique_id) const;

    // One line per entity, "<friendly name>: available ON" or "<friendly
    // name>: unavailable", for a test's report.
    std::string summary(Clock::time_point at = Clock::now()) const;

  private:
    std::vector<Message> messages_;
    std::vector<Entity> entities_;
    std::vector<std::string> triggers_;

    const Message* last_on(const std::string& topic) const;
};

// The topics whose last message in `messages` is not empty, with that
// payload: what the broker holds, for those retained, as "topic payload"
// lines in topic order.
std::vector<std::string> kept_topics(const std::vector<Message>& messages);

}  // namespace mqtt_testing

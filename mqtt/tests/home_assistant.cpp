/*
 * Replays recorded MQTT messages to work out which entities Home Assistant would show, under what
 * name, and whether they are available. The constructor reduces the discovery messages to the last
 * one per topic and turns those into entities and triggers. The queries then search the same
 * recorded messages again for states and availability, so an answer depends on the recording and,
 * for availability, on the moment asked about. Nothing is updated after construction: messages
 * that arrive later need a new object.
 */
#include "home_assistant.h"

#include <algorithm>
#include <map>

namespace mqtt_testing {

namespace {

// One topic to listen to, with the two payloads that count on it. Other payloads on the topic
// change nothing.
struct AvailabilityTopic {
    std::string topic;
    std::string available = "online";
    std::string not_available = "offline";
};

// Brings both ways of writing availability into one list. The list form wins when both are
// present, and its payloads stand in each item, while those of the single topic stand in the
// configuration itself. An empty result means that the entity states no availability.
std::vector<AvailabilityTopic> availability_of(const Json& config) {
    std::vector<AvailabilityTopic> topics;
    if (const Json* list = config.find("availability")) {
        for (const Json& item : list->items)
            topics.push_back({item.text_of("topic"), item.text_of("payload_available", "online"),
                              item.text_of("payload_not_available", "offline")});
    } else if (const Json* topic = config.find("availability_topic")) {
        topics.push_back({topic->text, config.text_of("payload_available", "online"),
                          config.text_of("payload_not_available", "offline")});
    }
    return topics;
}

}  // namespace

std::string Entity::friendly_name() const {
    const Json* name = config.find("name");
    const Json* device = config.find("device");
    // A missing name and a null name are different cases: null yields an empty string and so the
    // device's name alone, while a missing one shows as a visible marker in the report. With the
    // device "X-10 B2", null gives "X-10 B2" and "Event" gives "X-10 B2 Event".
    const std::string own = name == nullptr                    ? "<no name>"
                            : name->type == Json::Type::null   ? ""
                            : name->type == Json::Type::string ? name->text
                                                               : "<not a name>";
    if (device == nullptr) return own;
    const std::string device_name = device->text_of("name", "<no device name>");
    return own.empty() ? device_name : device_name + " " + own;
}

HomeAssistant::HomeAssistant(std::vector<Message> messages, const std::string& discovery)
    : messages_(std::move(messages)) {
    // The last discovery message of each topic decides.
    std::map<std::string, std::string> configs;
    // The slash belongs to the prefix, so that topics under a longer name such as
    // "homeassistant2/" are not taken in. "/config" has 7 characters, and the size check in the
    // condition keeps the subtraction there from wrapping below zero.
    const std::string start = discovery + "/";
    for (const Message& m : messages_)
        if (m.topic.rfind(start, 0) == 0 && m.topic.size() > 7 &&
            m.topic.substr(m.topic.size() - 7) == "/config")
            configs[m.topic] = m.payload;
    for (const auto& [topic, payload] : configs) {
        // An empty last payload removes the announcement. One announced again after a removal is
        // back, since the later payload has replaced the empty one in the map.
        if (payload.empty()) continue;
        // "homeassistant/light/ombrelay_f3/config" leaves "light/ombrelay_f3/config", whose first
        // part, "light", is the component.
        const std::string rest = topic.substr(start.size());
        const std::string component = rest.substr(0, rest.find('/'));
        if (component == "device_automation") {
            triggers_.push_back(topic);
            continue;
        }
        std::optional<Json> config = parse_json(payload);
        // A message Home Assistant cannot read makes no entity.
        if (!config || config->type != Json::Type::object) continue;
        entities_.push_back({component, topic, std::move(*config)});
    }
}

// The pointer leads into entities_ and is good as long as this object lives. Null means that no
// entity has this id.
const Entity* HomeAssistant::entity(const std::string& unique_id) const {
    for (const Entity& found : entities_)
        if (found.unique_id() == unique_id) return &found;
    return nullptr;
}

const Message* HomeAssistant::last_on(const std::string& topic) const {
    for (auto it = messages_.rbegin(); it != messages_.rend(); ++it)
        if (it->topic == topic) return &*it;
    return nullptr;
}

bool HomeAssistant::available(const Entity& entity, Clock::time_point at) const {
    // Expiry comes before the availability topics and overrules them. With expire_after 45, a last
    // state 46 seconds before `at` makes the entity unavailable even if its topics say online.
    // Without any state message there is no age to measure, and the topics decide.
    if (const Json* expiry = entity.config.find("expire_after")) {
        const Message* last = last_on(entity.config.text_of("state_topic"));
        if (last != nullptr && at - last->at > std::chrono::duration<double>(expiry->number))
            return false;
    }
    const std::vector<AvailabilityTopic> topics = availability_of(entity.config);
    if (topics.empty()) return true;
    const std::string mode = entity.config.text_of("availability_mode", "latest");
    // Each topic's own word, and the last word said on any of them.
    std::vector<std::optional<bool>> said(topics.size());
    std::optional<bool> latest;
    for (const Message& m : messages_) {
        // The messages are in the order they came, so the first one after `at` ends the search.
        if (m.at > at) break;
        for (std::size_t i = 0; i < topics.size(); ++i) {
            if (m.topic != topics[i].topic) continue;
            // Each match updates the topic's own word and the common last word together. If topic
            // one says online and topic two then says offline, "all" gives false, "any" gives true
            // and "latest" gives false.
            if (m.payload == topics[i].available) said[i] = latest = true;
            if (m.payload == topics[i].not_available) said[i] = latest = false;
        }
    }
    // A topic that has not spoken counts as false here, so "all" needs an explicit word from each
    // of them.
    if (mode == "all")
        return std::all_of(said.begin(), said.end(),
                           [](const std::optional<bool>& s) { return s.value_or(false); });
    if (mode == "any")
        return std::any_of(said.begin(), said.end(),
                           [](const std::optional<bool>& s) { return s.value_or(false); });
    return latest.value_or(false);
}

bool HomeAssistant::available(const std::string& unique_id, Clock::time_point at) const {
    const Entity* found = entity(unique_id);
    return found != nullptr && available(*found, at);
}

// Nothing comes back for an unknown id, for a state topic without messages and for an empty last
// payload, so a caller cannot tell these three apart.
std::optional<std::string> HomeAssistant::state(const std::string& unique_id) const {
    const Entity* found = entity(unique_id);
    if (found == nullptr) return std::nullopt;
    const Message* last = last_on(found->config.text_of("state_topic"));
    if (last == nullptr || last->payload.empty()) return std::nullopt;
    return last->payload;
}

std::string HomeAssistant::summary(Clock::time_point at) const {
    std::string lines;
    for (const Entity& shown : entities_) {
        lines += shown.friendly_name() + ": ";
        if (!available(shown, at)) {
            lines += "unavailable\n";
            continue;
        }
        lines += "available " + state(shown.unique_id()).value_or("(no state)") + "\n";
    }
    return lines;
}

// Later messages overwrite earlier ones per topic, and the map gives the sorted order. A topic
// whose last payload is empty drops out, as a retained message does when it is cleared.
std::vector<std::string> kept_topics(const std::vector<Message>& messages) {
    std::map<std::string, std::string> last;
    for (const Message& m : messages) last[m.topic] = m.payload;
    std::vector<std::string> kept;
    for (const auto& [topic, payload] : last)
        if (!payload.empty()) kept.push_back(topic + " " + payload);
    return kept;
}

}  // namespace mqtt_testing

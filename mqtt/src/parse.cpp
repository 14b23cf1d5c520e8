/*
 * Checks text from the configuration, the command line and the network, handing back a value or
 * nothing and keeping no state. check_command() cuts a topic from both ends to reach the address,
 * then tests the address, the unit sets and the payload in that order. The first test that fails
 * ends the check, so a verdict holds either a command or a refusal.
 */
#include "parse.h"

#include <cstddef>

namespace ombrelay_mqtt {

namespace {

// Only `a` is folded to capitals, so `upper` must be given in capitals already.
bool same_letters(std::string_view a, std::string_view upper) {
    if (a.size() != upper.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != upper[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<bool> parse_state(std::string_view text) {
    if (same_letters(text, "ON")) return true;
    if (same_letters(text, "OFF")) return false;
    return std::nullopt;
}

std::optional<int> parse_port(std::string_view text) { return parse_plain_number(text, 65535); }

bool valid_topic_prefix(std::string_view text) {
    if (text.empty() || text.front() == '/' || text.back() == '/') return false;
    for (char c : text)
        if (c == '+' || c == '#' || c == '\0') return false;
    return true;
}

Verdict check_command(std::string_view topic, std::string_view payload, std::string_view prefix,
                      const UnitSet& units, const UnitSet& dimmable) {
    Verdict verdict;
    constexpr std::string_view kSet = "/set";
    constexpr std::string_view kBrightness = "/brightness";
    // The length test comes first and leaves at least one character for the address, so the index
    // and the cuts below stay in range. With the prefix ombrelay, ombrelay/F3/set has 15
    // characters against 13 and gives F3; ombrelay/set has 12 and is refused.
    const bool shaped = topic.size() > prefix.size() + 1 + kSet.size() &&
                        topic.substr(0, prefix.size()) == prefix && topic[prefix.size()] == '/' &&
                        topic.substr(topic.size() - kSet.size()) == kSet;
    if (!shaped) {
        verdict.refusal = "not a command topic";
        return verdict;
    }
    std::string_view address =
        topic.substr(prefix.size() + 1, topic.size() - prefix.size() - 1 - kSet.size());
    const bool brightness = address.size() > kBrightness.size() &&
                            address.substr(address.size() - kBrightness.size()) == kBrightness;
    if (brightness) address.remove_suffix(kBrightness.size());
    const std::optional<char> letter = parse_house(address);
    const std::optional<int> number =
        address.empty() ? std::nullopt : parse_unit(address.substr(1));
    // A leading digit is refused here whatever parse_house() makes of it, so a bare number never
    // picks a house.
    if (!letter || !number || (address.front() >= '0' && address.front() <= '9')) {
        verdict.refusal = "'" + printable(address) + "' is not a house letter and a unit 1 to 16";
        return verdict;
    }
    const Address unit{*letter, *number};
    if (!units.has(unit)) {
        verdict.refusal = address_name(unit) + " is not bridged (see MQTT_UNITS)";
        return verdict;
    }
    if (brightness) {
        if (!dimmable.has(unit)) {
            verdict.refusal = address_name(unit) +
                              " switches only: it is in neither MQTT_DIMMERS nor MQTT_PRESET";
            return verdict;
        }
        // The text 0 is matched by itself; other payloads go to parse_plain_number() with 100 as
        // the limit.
        const std::optional<int> level =
            payload == "0" ? std::optional<int>(0) : parse_plain_number(payload, 100);
        if (!level) {
            verdict.refusal = "payload '" + printable(payload) + "' is not a brightness 0 to 100";
            return verdict;
        }
        verdict.command = Command{unit, Command::Kind::brightness, *level};
        return verdict;
    }
    const std::optional<bool> on = parse_state(payload);
    if (!on) {
        verdict.refusal = "payload '" + printable(payload) + "' is not ON or OFF";
        return verdict;
    }
    verdict.command = Command{unit, *on ? Command::Kind::on : Command::Kind::off, 0};
    return verdict;
}

}  // namespace ombrelay_mqtt

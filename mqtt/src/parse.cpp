#include "parse.h"

#include <cstddef>

namespace ombrelay_mqtt {

namespace {

std::string_view strip_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Plain decimal digits only, without a leading zero, and small enough to
// hold in an int; `max` bounds the value.
std::optional<int> parse_plain_number(std::string_view text, int max) {
    if (text.empty() || text.size() > 5 || text.front() == '0') return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > max) return std::nullopt;
    return value;
}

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

std::optional<int> parse_unit(std::string_view text) { return parse_plain_number(text, 16); }

std::optional<UnitSet> parse_unit_list(std::string_view text, std::string& why) {
    UnitSet units;
    if (strip_blanks(text).empty()) {
        why = "names no unit";
        return std::nullopt;
    }
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view item = strip_blanks(text.substr(0, comma));
        const std::size_t dash = item.find('-');
        const std::optional<int> first = parse_unit(strip_blanks(item.substr(0, dash)));
        const std::optional<int> last = dash == std::string_view::npos
                                            ? first
                                            : parse_unit(strip_blanks(item.substr(dash + 1)));
        if (!first || !last) {
            why = "'" + printable(item) + "' is not a unit 1 to 16 or a range such as 1-4";
            return std::nullopt;
        }
        if (*last < *first) {
            why = "the range '" + printable(item) + "' runs backwards";
            return std::nullopt;
        }
        for (int unit = *first; unit <= *last; ++unit) units.set(static_cast<std::size_t>(unit));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return units;
}

std::optional<bool> parse_state(std::string_view text) {
    if (same_letters(text, "ON")) return true;
    if (same_letters(text, "OFF")) return false;
    return std::nullopt;
}

std::optional<char> parse_house(std::string_view text) {
    if (text.empty()) return std::nullopt;
    char c = text.front();
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'P') return std::nullopt;
    return c;
}

std::optional<int> parse_port(std::string_view text) { return parse_plain_number(text, 65535); }

bool valid_topic_prefix(std::string_view text) {
    if (text.empty() || text.front() == '/' || text.back() == '/') return false;
    for (char c : text)
        if (c == '+' || c == '#' || c == '\0') return false;
    return true;
}

Verdict check_command(std::string_view topic, std::string_view payload, std::string_view prefix,
                      char house, const UnitSet& units) {
    Verdict verdict;
    constexpr std::string_view kSet = "/set";
    const bool shaped = topic.size() > prefix.size() + 1 + kSet.size() &&
                        topic.substr(0, prefix.size()) == prefix && topic[prefix.size()] == '/' &&
                        topic.substr(topic.size() - kSet.size()) == kSet;
    if (!shaped) {
        verdict.refusal = "not a command topic";
        return verdict;
    }
    const std::string_view address =
        topic.substr(prefix.size() + 1, topic.size() - prefix.size() - 1 - kSet.size());
    const std::optional<char> letter = parse_house(address);
    if (!letter || address.find('/') != std::string_view::npos) {
        verdict.refusal = "'" + printable(address) + "' is not a house letter and unit";
        return verdict;
    }
    if (*letter != house) {
        verdict.refusal = std::string("house ") + *letter + " is not this bridge's house " + house;
        return verdict;
    }
    const std::optional<int> unit = parse_unit(address.substr(1));
    if (!unit) {
        verdict.refusal = "'" + printable(address.substr(1)) + "' is not a unit 1 to 16";
        return verdict;
    }
    if (!units.test(static_cast<std::size_t>(*unit))) {
        verdict.refusal = "unit " + std::to_string(*unit) + " is not in MQTT_UNITS";
        return verdict;
    }
    const std::optional<bool> on = parse_state(payload);
    if (!on) {
        verdict.refusal = "payload '" + printable(payload) + "' is not ON or OFF";
        return verdict;
    }
    verdict.command = Command{*unit, *on};
    return verdict;
}

std::string printable(std::string_view text, std::size_t limit) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == limit) {
            out += "...";
            break;
        }
        const unsigned char c = static_cast<unsigned char>(text[i]);
        out += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
    }
    return out;
}

}  // namespace ombrelay_mqtt

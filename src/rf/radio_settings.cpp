/*
 * Turns the texts of the radio settings into a RadioSettings value. radio_setting_texts() fetches
 * the raw texts and read_radio_settings() interprets them, cutting the lists with items() and
 * parsing each entry alone, so that one bad entry costs just itself and a line in problems. The
 * small parsers signal failure by an empty optional or, for houses, by 0.
 */
#include "rf/radio_settings.h"

#include <optional>

#include "text/words.h"

namespace {

// The items of a list: split at commas and blanks, empty items skipped.
std::vector<std::string_view> items(std::string_view text) {
    // The views point into text, which must outlive them.
    std::vector<std::string_view> found;
    std::size_t start = 0;
    // Runs one step past the end so that the last item is closed like the others. In "A, C" the
    // comma closes "A", the blank finds nothing to close, and the end closes "C".
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != ',' && !is_blank(text[i])) continue;
        if (i > start) found.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    return found;
}

std::optional<std::uint8_t> sensor_id(std::string_view text) {
    int id = 0;
    // Shorter texts are refused before parsing, so "79" is no id. The limit of 255 keeps the value
    // within the one-byte cast.
    if (text.size() < 3 || !parse_number(text, 255, id)) return std::nullopt;
    return static_cast<std::uint8_t>(id);
}

int house_of(std::string_view text) {
    if (text.size() != 1) return 0;
    const char c = text[0];
    if (c >= 'a' && c <= 'p') return c - 'a' + 1;
    if (c >= 'A' && c <= 'P') return c - 'A' + 1;
    return 0;
}

// "0x79:door" or "0x79:door:2h".
std::optional<RadioSensor> sensor_item(std::string_view item, std::uint64_t timeout_ms) {
    const std::size_t colon = item.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::optional<std::uint8_t> id = sensor_id(item.substr(0, colon));
    std::string_view rest = item.substr(colon + 1);
    const std::size_t second = rest.find(':');
    // Without a second colon, second is npos and substr() takes all of rest. For "0x79:door:2h"
    // rest is "door:2h", second is 4, and the parts are "door" and "2h".
    const std::optional<SensorKind> kind = sensor_kind_named(rest.substr(0, second));
    if (!id || !kind) return std::nullopt;
    RadioSensor sensor{*id, *kind, timeout_ms};
    // A second colon demands a valid time: "0x79:door:" is refused as a whole and does not fall
    // back to the common time-out.
    if (second != std::string_view::npos) {
        const std::optional<std::uint64_t> own = parse_duration_ms(rest.substr(second + 1));
        if (!own) return std::nullopt;
        sensor.timeout_ms = *own;
    }
    return sensor;
}

}  // namespace

// The pointer leads into the sensors vector, so it holds only until that vector changes.
const RadioSensor* RadioSettings::sensor(std::uint8_t id) const {
    for (const RadioSensor& listed : sensors)
        if (listed.id == id) return &listed;
    return nullptr;
}

std::optional<std::uint64_t> parse_duration_ms(std::string_view text) {
    std::uint64_t unit = 1000;
    if (!text.empty()) {
        switch (text.back()) {
            case 'h':
            case 'H':
                unit = 3600 * 1000;
                text.remove_suffix(1);
                break;
            case 'm':
            case 'M':
                unit = 60 * 1000;
                text.remove_suffix(1);
                break;
            case 's':
            case 'S':
                text.remove_suffix(1);
                break;
            default:
                break;
        }
    }
    // Plain decimal digits, no leading zero; at most about 30 years.
    if (text.empty() || text.size() > 9 || text[0] == '0') return std::nullopt;
    // The leading-zero test has also refused 0 itself. Nine digits of hours come to about 3.6e15
    // ms, well within 64 bits; "90m" gives 90 * 60,000 = 5,400,000.
    std::uint64_t number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return number * unit;
}

std::string duration_words(std::uint64_t ms) {
    const std::uint64_t seconds = ms / 1000;
    // The largest unit that divides evenly wins: 5,400,000 ms is 5400 seconds, no whole number of
    // hours, so it reads "90 minutes". Parts of a second are cut off.
    if (seconds % 3600 == 0) return std::to_string(seconds / 3600) + " hours";
    if (seconds % 60 == 0) return std::to_string(seconds / 60) + " minutes";
    return std::to_string(seconds) + " seconds";
}

std::string_view receiver_name(RfReceiver receiver) {
    return receiver == RfReceiver::mr26 ? "MR26A" : "W800RF32";
}

RadioSettingTexts radio_setting_texts(const SettingLookup& lookup) {
    RadioSettingTexts texts;
    read_setting(lookup, "RFPORT", texts.port);
    read_setting(lookup, "RFRECEIVER", texts.receiver);
    read_setting(lookup, "RFTOPL", texts.repeated);
    read_setting(lookup, "RFSENSORS", texts.sensors);
    read_setting(lookup, "RFSENSORTIMEOUT", texts.sensor_timeout);
    return texts;
}

RadioSettings read_radio_settings(const RadioSettingTexts& texts,
                                  std::vector<std::string>& problems) {
    RadioSettings settings;
    settings.port = texts.port;

    if (same_word(texts.receiver, "mr26") || same_word(texts.receiver, "mr26a")) {
        settings.receiver = RfReceiver::mr26;
    } else if (!texts.receiver.empty() && !same_word(texts.receiver, "w800") &&
               !same_word(texts.receiver, "w800rf32")) {
        problems.push_back("RFRECEIVER '" + texts.receiver +
                           "' is neither w800 nor mr26: taken as w800.");
    }

    for (const std::string_view item : items(texts.repeated)) {
        // "none" is passed over without a problem line and does not cancel other houses in the
        // list.
        if (same_word(item, "none")) continue;
        const int house = house_of(item);
        if (house == 0) {
            problems.push_back("RFTOPL: '" + std::string(item) + "' is no house A to P, left out.");
            continue;
        }
        // "A,C" sets bits 0 and 2, giving 0x0005. A house named twice changes nothing.
        settings.repeated_houses =
            static_cast<std::uint16_t>(settings.repeated_houses | 1u << (house - 1));
    }

    // Must be settled before RFSENSORS is read, because sensor_item() copies it into each sensor
    // that gives no time of its own.
    std::uint64_t timeout_ms = kDefaultSensorTimeoutMs;
    if (!texts.sensor_timeout.empty()) {
        if (const auto parsed = parse_duration_ms(texts.sensor_timeout)) {
            timeout_ms = *parsed;
        } else {
            problems.push_back("RFSENSORTIMEOUT '" + texts.sensor_timeout +
                               "' is no time such as 4h, 90m or 30s: taken as 4h.");
        }
    }
    for (const std::string_view item : items(texts.sensors)) {
        const std::optional<RadioSensor> sensor = sensor_item(item, timeout_ms);
        if (!sensor) {
            problems.push_back("RFSENSORS: '" + std::string(item) +
                               "' is not an id and a kind such as 0x79:door, left out.");
            continue;
        }
        // The first entry for an id wins, so each id stands in the list once and sensor() has a
        // single answer.
        if (settings.sensor(sensor->id) != nullptr) {
            problems.push_back("RFSENSORS: '" + std::string(item) +
                               "' names an id again, left out.");
            continue;
        }
        settings.sensors.push_back(*sensor);
    }
    return settings;
}

// A small JSON reader for the tests: the bridge's discovery messages read as
// Home Assistant reads them, whatever order or spacing the fields come in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mqtt_testing {

struct Json {
    enum class Type { null, boolean, number, string, array, object };
    Type type = Type::null;
    bool boolean = false;
    double number = 0;
    std::string text;  // a string's value, escapes read
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;

    // The member `key` of an object; nothing when there is none (or this
    // is no object).
    const Json* find(std::string_view key) const;
    // The string member `key`, or `otherwise` when it is missing or no string.
    std::string text_of(std::string_view key, const std::string& otherwise = "") const;
};

// The JSON value that `text` holds in full; nothing when it is not valid JSON.
std::optional<Json> parse_json(std::string_view text);

}  // namespace mqtt_testing

// How a room reads its own settings: it is handed a lookup of the
// configuration and asks it for its keys, so that the daemon and the MQTT
// bridge read each setting alike, and the room that defines a setting is the
// one that reads it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

// Looks one setting up in the configuration; nothing when the file has no
// line for it.
using SettingLookup = std::function<std::optional<std::string>(const std::string& key)>;

// Sets `dest` to the value `lookup` gives for `key`; leaves it as it is when
// the configuration has none.
inline void read_setting(const SettingLookup& lookup, const std::string& key, std::string& dest) {
    if (std::optional<std::string> value = lookup(key)) dest = std::move(*value);
}

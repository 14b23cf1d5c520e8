/*
 * Reads single words of a command line as numbers, bytes, counts, houses and units. Most parsers
 * rest on parse_number, which accepts a word only as a whole; those that take an error string add
 * the message that quotes the word. Functions given the whole Words list expect the command's name
 * at index 0.
 */
#include "console_words.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "x10emu/x10_code.h"

namespace x10emu::console {
namespace {

// Noise beyond this would only overflow the port's queue and be lost.
constexpr std::size_t kMaxNoise = 4096;

}  // namespace

Words split_words(std::string_view line) {
    Words words;
    std::string word;
    // The stream works on its own copy, so the words outlive the line. Extraction skips runs of
    // white space, so no word is ever empty.
    std::istringstream stream{std::string(line)};
    while (stream >> word) words.push_back(word);
    return words;
}

std::string lower(std::string text) {
    // tolower is undefined for negative values, which a plain char may hold, hence the cast.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string folded(const std::string& word) {
    std::string name = lower(word);
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

// "-3" counts as a number; "+3", "3x" and a value too large for int do not.
bool is_number(std::string_view word) { return parse_number<int>(word).has_value(); }

std::optional<std::uint8_t> parse_hex_byte(std::string_view word) {
    // "0x5" becomes "5". A bare "0x" is left as it is and fails below, because the x is no digit.
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        word.remove_prefix(2);
    }
    if (word.empty() || word.size() > 2) return std::nullopt;
    // An unsigned type admits no minus sign, and two digits give at most 0xFF, so the cast loses
    // nothing.
    const auto value = parse_number<unsigned>(word, 16);
    if (!value) return std::nullopt;
    return static_cast<std::uint8_t>(*value);
}

std::optional<std::vector<std::uint8_t>> parse_hex_bytes(const Words& words, std::string& error) {
    std::vector<std::uint8_t> bytes;
    // A name without bytes gives an empty vector, not a failure.
    for (std::size_t i = 1; i < words.size(); ++i) {
        const auto byte = parse_hex_byte(words[i]);
        if (!byte) {
            error = "not a hexadecimal byte: '" + words[i] + "'";
            return std::nullopt;
        }
        bytes.push_back(*byte);
    }
    return bytes;
}

std::optional<int> parse_count(const std::string& word, std::string& error) {
    const auto count = parse_number<int>(word);
    if (!count || *count < 0) {
        error = "not a count: '" + word + "'";
        return std::nullopt;
    }
    return count;
}

std::optional<int> parse_count(const Words& words, std::string& error) {
    if (words.size() != 2) {
        error = "'" + words[0] + "' takes one count";
        return std::nullopt;
    }
    return parse_count(words[1], error);
}

std::optional<std::size_t> parse_noise_count(const Words& words, std::string& error) {
    const auto count = parse_count(words, error);
    if (!count) return std::nullopt;
    // parse_count has ruled out negative values, so the cast cannot wrap.
    if (static_cast<std::size_t>(*count) > kMaxNoise) {
        error = lower(words[0]) + " takes at most " + std::to_string(kMaxNoise) + " bytes";
        return std::nullopt;
    }
    return static_cast<std::size_t>(*count);
}

std::optional<char> parse_house(const std::string& word, std::string& error) {
    // Only the first character counts: "f3" gives 'F', and the caller deals with the "3".
    const char house = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    if (!house_code(house)) {
        error = "house must be a letter A to P, not '" + word + "'";
        return std::nullopt;
    }
    return house;
}

std::optional<int> parse_unit(const std::string& word, std::string& error) {
    const auto unit = parse_number<int>(word);
    if (!unit || !unit_code(*unit)) {
        error = "unit must be 1 to 16, not '" + word + "'";
        return std::nullopt;
    }
    return unit;
}

}  // namespace x10emu::console

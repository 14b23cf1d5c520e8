#include "text/words.h"

namespace {

char lower_case(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int digit_value(char c, int base) {
    int value = 99;
    if (c >= '0' && c <= '9') value = c - '0';
    const char lower = lower_case(c);
    if (lower >= 'a' && lower <= 'f') value = lower - 'a' + 10;
    // The 99 left by a character that is no digit fails here in either base, as does 'a' (10) in
    // base 10.
    return value < base ? value : -1;
}

}  // namespace

std::string_view next_word(std::string_view& rest) {
    std::size_t start = 0;
    while (start < rest.size() && is_blank(rest[start])) ++start;
    std::size_t end = start;
    while (end < rest.size() && !is_blank(rest[end])) ++end;
    // A view into the caller's text, so it is valid only as long as that text.
    const std::string_view word = rest.substr(start, end - start);
    rest.remove_prefix(end);
    return word;
}

bool same_word(std::string_view word, std::string_view lower) {
    if (word.size() != lower.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lower_case(word[i]) != lower[i]) return false;
    return true;
}

bool parse_number(std::string_view word, int max, int& value) {
    int base = 10;
    // A bare "0x" stays decimal and fails at its x; "0x1F" leaves "1F", 1 * 16 + 15 = 31.
    if (word.size() > 2 && word[0] == '0' && lower_case(word[1]) == 'x') {
        base = 16;
        word.remove_prefix(2);
    }
    if (word.empty()) return false;
    long total = 0;
    for (const char c : word) {
        const int digit = digit_value(c, base);
        if (digit < 0) return false;
        total = total * base + digit;
        // Stops before a long run of digits can overflow.
        if (total > max) return false;
    }
    value = static_cast<int>(total);
    return true;
}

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

std::optional<char> parse_house(std::string_view text) {
    if (text.empty()) return std::nullopt;
    char c = text.front();
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'P') return std::nullopt;
    return c;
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

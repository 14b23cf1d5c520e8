// The words of a console command line and the helpers both devices' commands
// read them with. Each parser returns nullopt on failure and sets `error` to
// a message naming the word that was not understood.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace x10emu::console {

// A command line cut at white space; the command's name first.
using Words = std::vector<std::string>;

Words split_words(std::string_view line);

std::string lower(std::string text);
// A name as compared: lower case, '-' as '_'.
std::string folded(const std::string& word);

// The whole of `word` as a number in `base`; nothing for anything else.
template <typename Number>
std::optional<Number> parse_number(std::string_view word, int base = 10) {
    Number value{};
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, base);
    if (word.empty() || error != std::errc{} || end != word.data() + word.size())
        return std::nullopt;
    return value;
}

bool is_number(std::string_view word);

// One or two hexadecimal digits, "0x" before them or not.
std::optional<std::uint8_t> parse_hex_byte(std::string_view word);
// Every word after the command's name as a hexadecimal byte.
std::optional<std::vector<std::uint8_t>> parse_hex_bytes(const Words& words, std::string& error);

// A count of 0 or more.
std::optional<int> parse_count(const std::string& word, std::string& error);
// The command's one word after its name as a count.
std::optional<int> parse_count(const Words& words, std::string& error);
// The count of a noise command: at most kMaxNoise bytes.
std::optional<std::size_t> parse_noise_count(const Words& words, std::string& error);

// The house letter A to P that `word` (not empty) starts with; a unit may
// follow it.
std::optional<char> parse_house(const std::string& word, std::string& error);
// A unit 1 to 16.
std::optional<int> parse_unit(const std::string& word, std::string& error);

// The parser of one command by name: it reads the command from its words,
// the name first, into one of `Commands` (a variant).
template <typename Commands>
struct NamedParser {
    using Parse = std::optional<Commands> (*)(const Words& words, std::string& error);
    std::string_view name;
    Parse parse;
};

// The parser called `name` in `table`; nullptr when there is none.
template <typename Commands, std::size_t size>
typename NamedParser<Commands>::Parse find_parser(const NamedParser<Commands> (&table)[size],
                                                  std::string_view name) {
    for (const auto& parser : table) {
        if (parser.name == name) return parser.parse;
    }
    return nullptr;
}

// `parse`, which reads one kind of command, as a parser of all `Commands`.
template <typename Commands, auto parse>
std::optional<Commands> parsing(const Words& words, std::string& error) {
    if (auto command = parse(words, error)) return Commands{std::move(*command)};
    return std::nullopt;
}

// `command` when the name stands alone.
template <typename Command>
std::optional<Command> no_arguments(const Words& words, Command command, std::string& error) {
    if (words.size() == 1) return command;
    error = "'" + words[0] + "' takes no arguments";
    return std::nullopt;
}

// A parser of `Command`, which takes no arguments, as a parser of all `Commands`.
template <typename Commands, typename Command>
std::optional<Commands> alone(const Words& words, std::string& error) {
    return no_arguments<Commands>(words, Command{}, error);
}

}  // namespace x10emu::console

// Words of a line of text: what the client requests and the state file are
// made of. Words are separated by one or more blanks (spaces or tabs).
#pragma once

#include <optional>
#include <string>
#include <string_view>

// True for the characters that separate words: space and tab.
constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The next word of `rest`, with the blanks before it and the word itself
// taken off `rest`; empty when only blanks are left.
std::string_view next_word(std::string_view& rest);

// True when `word` is `lower` (written in lower case) in any letter case.
bool same_word(std::string_view word, std::string_view lower);

// Reads a whole word as a number: decimal digits, or "0x" (any case) and hex
// digits. False for anything else (a sign, no digit, another character) and
// for a value above `max`.
bool parse_number(std::string_view word, int max, int& value);

// Plain decimal digits only, without a sign or a leading zero, at most
// `max`; anything else gives nothing.
std::optional<int> parse_plain_number(std::string_view text, int max);

// The house letter as the daemon reads HOUSECODE: the first character, A to
// P in either case, given in upper case; the rest of the text is ignored.
std::optional<char> parse_house(std::string_view text);

// `text` made safe for one log line: every byte outside printable ASCII
// becomes '?', and text beyond `limit` characters is cut and marked "...".
std::string printable(std::string_view text, std::size_t limit = 80);

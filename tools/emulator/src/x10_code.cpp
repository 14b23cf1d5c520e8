/*
 * Translates between the 4-bit codes of the power line and house letters, unit numbers and
 * function names. Houses and units share the table kCodes, which house_code() and unit_code()
 * index directly and house_letter() and unit_number() search backwards. Function names have their
 * own table, indexed by function_name() and searched by parse_function(). Letters, units and names
 * that don't fit give nullopt, while the reverse lookups use just the low four bits.
 */
#include "x10emu/x10_code.h"

#include <array>
#include <cctype>
#include <charconv>

namespace x10emu {
namespace {

// Entry n is the code of house letter 'A' + n and of unit n + 1.
constexpr std::array<std::uint8_t, 16> kCodes = {6, 14, 2, 10, 1, 9, 5, 13,
                                                 7, 15, 3, 11, 0, 8, 4, 12};

// A name's position is the numeric value of its Function, because both lookups cast between the
// two; reordering the names would change what each code means.
constexpr std::array<std::string_view, 16> kFunctionNames = {"all-units-off",
                                                             "all-lights-on",
                                                             "on",
                                                             "off",
                                                             "dim",
                                                             "bright",
                                                             "all-lights-off",
                                                             "extended-code",
                                                             "hail-request",
                                                             "hail-acknowledge",
                                                             "preset-dim-1",
                                                             "preset-dim-2",
                                                             "extended-data",
                                                             "status-on",
                                                             "status-off",
                                                             "status-request"};

// Index into kCodes of a 4-bit code; every code appears exactly once.
int index_of(std::uint8_t code) {
    // The upper bits are dropped, so a whole code byte may be passed: 0x9E leaves 14, found at
    // index 1, which is unit 2 or house B.
    const std::uint8_t low = code & 0x0F;
    for (int i = 0; i < 16; ++i) {
        if (kCodes[static_cast<std::size_t>(i)] == low) return i;
    }
    return 0;  // unreachable: the table holds all sixteen values
}

// A name's letter as compared: any case, and '_' for '-'.
int folded(char c) { return c == '_' ? '-' : std::tolower(static_cast<unsigned char>(c)); }

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (folded(a[i]) != folded(b[i])) return false;
    }
    return true;
}

}  // namespace

std::optional<std::uint8_t> house_code(char letter) {
    // The cast matters where char is signed, as toupper is undefined for negative values other
    // than EOF.
    const int upper = std::toupper(static_cast<unsigned char>(letter));
    if (upper < 'A' || upper > 'P') return std::nullopt;
    return kCodes[static_cast<std::size_t>(upper - 'A')];
}

std::optional<std::uint8_t> unit_code(int unit) {
    if (unit < 1 || unit > 16) return std::nullopt;
    return kCodes[static_cast<std::size_t>(unit - 1)];
}

char house_letter(std::uint8_t code) { return static_cast<char>('A' + index_of(code)); }

int unit_number(std::uint8_t code) { return index_of(code) + 1; }

std::string_view function_name(Function function) {
    return kFunctionNames[static_cast<std::size_t>(function) & 0x0F];
}

std::optional<Function> parse_function(std::string_view name) {
    for (std::size_t i = 0; i < kFunctionNames.size(); ++i) {
        if (same_name(name, kFunctionNames[i])) {
            return static_cast<Function>(i);
        }
    }
    unsigned number = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    // A plain decimal number is accepted too, if it uses up the whole text: "4" gives dim, while
    // "4x", "-1" and "16" are refused.
    if (error == std::errc{} && end == name.data() + name.size() && !name.empty() && number < 16) {
        return static_cast<Function>(number);
    }
    return std::nullopt;
}

std::string unit_label(char house, int unit) {
    return std::string(1, house) + std::to_string(unit);
}

}  // namespace x10emu

#include "event_upload.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace x10emu {
namespace {

constexpr std::size_t kMaxDataBytes = 8;

struct DataByte {
    std::uint8_t value;
    bool is_function;
};

}  // namespace

std::vector<std::vector<std::uint8_t>> event_uploads(char house, const std::vector<int>& units,
                                                     Function function) {
    const auto house_bits = house_code(house);
    if (!house_bits) {
        throw std::invalid_argument(std::string("house letter must be A to P, not '") + house +
                                    "'");
    }
    const auto high = static_cast<std::uint8_t>(*house_bits << 4);

    std::vector<DataByte> data;
    for (const int unit : units) {
        const auto unit_bits = unit_code(unit);
        if (!unit_bits) {
            throw std::invalid_argument("unit must be 1 to 16, not " + std::to_string(unit));
        }
        data.push_back({static_cast<std::uint8_t>(high | *unit_bits), false});
    }
    data.push_back({static_cast<std::uint8_t>(high | static_cast<std::uint8_t>(function)), true});
    if (function == Function::dim || function == Function::bright) {
        // The amount travels as a data byte with its mask bit clear, exactly as
        // the device sends it; the PC has to know to skip it.
        data.push_back({kDimAmount, false});
    }

    std::vector<std::vector<std::uint8_t>> uploads;
    for (std::size_t start = 0; start < data.size(); start += kMaxDataBytes) {
        const std::size_t count = std::min(kMaxDataBytes, data.size() - start);
        std::vector<std::uint8_t> upload{static_cast<std::uint8_t>(count + 1), 0};
        for (std::size_t i = 0; i < count; ++i) {
            const DataByte& byte = data[start + i];
            if (byte.is_function) upload[1] |= static_cast<std::uint8_t>(1u << i);
            upload.push_back(byte.value);
        }
        uploads.push_back(std::move(upload));
    }
    return uploads;
}

}  // namespace x10emu

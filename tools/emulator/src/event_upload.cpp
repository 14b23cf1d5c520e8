/*
 * Lays out an event as a flat list of data bytes, each marked as function or not, and cuts that
 * list into uploads. event_uploads() runs check_event() first, because event_data() dereferences
 * the house code and takes the last unit without looking. Nothing here keeps state between calls.
 */
#include "event_upload.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace x10emu {
namespace {

// The mask is one byte with a bit for each data byte, so this cannot grow beyond 8.
constexpr std::size_t kMaxDataBytes = 8;

struct DataByte {
    std::uint8_t value;
    bool is_function;
};

std::uint8_t unit_bits(int unit) {
    const auto code = unit_code(unit);
    if (!code) throw std::invalid_argument("unit must be 1 to 16, not " + std::to_string(unit));
    return *code;
}

// The bytes the interface buffers for `event`, in the order heard.
std::vector<DataByte> event_data(const LineEvent& event) {
    const auto high = static_cast<std::uint8_t>(*house_code(event.house) << 4);
    std::vector<DataByte> data;
    for (const int unit : addressed_units(event)) {
        data.push_back({static_cast<std::uint8_t>(high | unit_bits(unit)), false});
    }
    data.push_back(
        {static_cast<std::uint8_t>(high | static_cast<std::uint8_t>(event.function)), true});
    // What follows a function travels as data bytes with their mask bits
    // clear, exactly as the device sends them; the PC has to know to skip it.
    switch (event.function) {
        case Function::dim:
        case Function::bright:
            data.push_back({static_cast<std::uint8_t>(event.dim_amount), false});
            break;
        case Function::extended_code:
            // addressed_units() left this unit out of the addresses; here it goes as its bare
            // code, without the house in the high bits.
            data.push_back({unit_bits(event.units.back()), false});
            data.push_back({event.extended_data, false});
            data.push_back({event.extended_command, false});
            break;
        default:
            break;
    }
    return data;
}

}  // namespace

std::vector<int> addressed_units(const LineEvent& event) {
    std::vector<int> units = event.units;
    if (event.function == Function::extended_code && !units.empty()) units.pop_back();
    return units;
}

void check_event(const LineEvent& event) {
    if (!house_code(event.house)) {
        throw std::invalid_argument(std::string("house letter must be A to P, not '") +
                                    event.house + "'");
    }
    // Called only for its throw; the code is dropped.
    for (const int unit : event.units) unit_bits(unit);
    const bool dims = event.function == Function::dim || event.function == Function::bright;
    if (dims && (event.dim_amount < 0 || event.dim_amount > kMaxDimAmount)) {
        throw std::invalid_argument("dim amount must be 0 to " + std::to_string(kMaxDimAmount) +
                                    ", not " + std::to_string(event.dim_amount));
    }
    // units.back() in event_data() relies on this.
    if (event.function == Function::extended_code && event.units.empty()) {
        throw std::invalid_argument("an extended code needs the unit it is for");
    }
}

std::vector<std::vector<std::uint8_t>> event_uploads(const LineEvent& event) {
    check_event(event);
    const std::vector<DataByte> data = event_data(event);

    std::vector<std::vector<std::uint8_t>> uploads;
    for (std::size_t start = 0; start < data.size(); start += kMaxDataBytes) {
        const std::size_t count = std::min(kMaxDataBytes, data.size() - start);
        // The length counts the mask as well as the data: ten data bytes make uploads of length 9
        // and 3. The mask starts at 0 and is filled in below.
        std::vector<std::uint8_t> upload{static_cast<std::uint8_t>(count + 1), 0};
        for (std::size_t i = 0; i < count; ++i) {
            const DataByte& byte = data[start + i];
            // Bit i stands for data byte i of this upload, not of the event. Units 1 and 2 with On
            // give three data bytes and the mask 0x04.
            if (byte.is_function) upload[1] |= static_cast<std::uint8_t>(1u << i);
            upload.push_back(byte.value);
        }
        uploads.push_back(std::move(upload));
    }
    return uploads;
}

}  // namespace x10emu

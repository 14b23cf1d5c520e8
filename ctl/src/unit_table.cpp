#include "unit_table.h"

#include "vocabulary/x10_types.h"

namespace {

constexpr int kFull = 100;

std::size_t index(int house, int unit) {
    return static_cast<std::size_t>((house - 1) * 16 + unit - 1);
}

}  // namespace

void UnitTable::learn(const ClientLine& line) {
    if (line.house < 1 || line.house > 16 || line.unit < 1 || line.unit > 16) return;
    Unit& unit = units_[index(line.house, line.unit)];
    if (line.kind == ClientLine::Kind::state) unit.state = line.state;
    if (line.kind == ClientLine::Kind::module) unit.kind = line.module;
}

const UnitTable::Unit& UnitTable::at(char house, int unit) const {
    return units_[index(house_number_of(house), unit)];
}

bool UnitTable::holds(const Unit& unit, Query::Ask ask) {
    const bool on = unit.state.switched == UnitSwitch::on;
    // Dimmed only when its level is known to be below full: a unit switched
    // on at a level never seen counts as fully on.
    const bool dimmed = on && unit.state.level >= 0 && unit.state.level < kFull;
    switch (ask) {
        case Query::Ask::on:
            return on;
        case Query::Ask::off:
            return !on;
        case Query::Ask::dimmed:
            return dimmed;
        case Query::Ask::full_on:
            return on && !dimmed;
        default:
            return false;
    }
}

int UnitTable::level(const Unit& unit, Query::Ask ask) {
    if (unit.state.switched != UnitSwitch::on) return 0;
    const int percent = unit.state.level >= 0 ? unit.state.level : kFull;
    if (ask == Query::Ask::dim_level) return percent;
    // The module's own scale: an appliance is on or off, a preset unit
    // takes levels 0-63, a lamp counts 210 dims over its range.
    switch (unit.kind) {
        case ModuleKind::appliance:
            return 1;
        case ModuleKind::preset:
            return (percent * 63 + kFull / 2) / kFull;
        case ModuleKind::lamp:
            break;
    }
    return (percent * kMaxReceivedDim + kFull / 2) / kFull;
}

std::string UnitTable::answer(const Query& query) const {
    if (query.ask == Query::Ask::dim_level || query.ask == Query::Ask::raw_level)
        return std::to_string(level(at(query.house, query.unit), query.ask)) + "\n";
    if (query.unit != 0) return holds(at(query.house, query.unit), query.ask) ? "1\n" : "0\n";
    unsigned bitmap = 0;
    for (int unit = 1; unit <= 16; ++unit)
        if (holds(at(query.house, unit), query.ask)) bitmap |= 1u << (unit - 1);
    return std::to_string(bitmap) + "\n";
}

// The daemon's table of the units as a watcher is told it (its State and
// Kind lines), and the answers of the state queries read from it.
#pragma once

#include <array>
#include <string>

#include "clients/client_lines.h"
#include "plan.h"

class UnitTable {
  public:
    // Takes what a State or Kind line says; any other line is left alone.
    void learn(const ClientLine& line);

    // The answer to `query` with its line end: "1", "0", a bitmap, a level.
    // A unit never seen is off.
    std::string answer(const Query& query) const;

  private:
    struct Unit {
        UnitState state;
        ModuleKind kind = ModuleKind::lamp;
    };
    const Unit& at(char house, int unit) const;
    static bool holds(const Unit& unit, Query::Ask ask);
    static int level(const Unit& unit, Query::Ask ask);

    std::array<Unit, 256> units_{};
};

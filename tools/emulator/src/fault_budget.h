// How many more times a requested fault is still to happen, for either
// phase of a command or for one phase only.
#pragma once

#include <algorithm>
#include <array>
#include <optional>

#include "x10emu/phase.h"

namespace x10emu {

class FaultBudget {
  public:
    // The next `count` exchanges of `phase` (of any phase when nullopt) are to
    // fail. Replaces what was left for the same choice.
    void set(int count, std::optional<Phase> phase) {
        (phase ? for_phase_[index(*phase)] : for_any_) = std::max(count, 0);
    }

    // Whether this exchange of `phase` fails; spends one fault if so, the
    // phase's own before the shared ones.
    bool take(Phase phase) {
        for (int* left : {&for_phase_[index(phase)], &for_any_}) {
            if (*left > 0) {
                --*left;
                return true;
            }
        }
        return false;
    }

  private:
    static std::size_t index(Phase phase) { return phase == Phase::address ? 0 : 1; }

    std::array<int, 2> for_phase_{};
    int for_any_ = 0;
};

}  // namespace x10emu

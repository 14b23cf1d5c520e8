// The state file: the unit state table kept across restarts, one unit a
// line (see UnitStates::to_text), replaced in one step so that a crash
// leaves either the old text or the new one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "state/unit_states.h"

class StateFile {
  public:
    // The least time between two writes, in milliseconds.
    static constexpr std::uint64_t kWriteInterval = 1000;

    // The file `path`; an empty path keeps no file and every call does
    // nothing.
    explicit StateFile(std::string path);

    // Fills `states` from the file. A missing file leaves the table empty
    // without a word. A file that cannot be read, or holds no unit states,
    // leaves the table empty with one log line, and is never written over:
    // only a missing file or one read as a state file is replaced.
    void load(UnitStates& states);

    // Writes the table when it changed since the last write and that write
    // (or failed try) is at least kWriteInterval old at `now_ms` (a
    // monotonic clock). A failure is logged once for a run of failures, and
    // the first success after it once; the table stays dirty meanwhile, so
    // that a later call tries again.
    void write_if_due(UnitStates& states, std::uint64_t now_ms);

    // Writes the table when it changed, however recent the last write: for a
    // clean stop.
    void write_now(UnitStates& states);

  private:
    void write(UnitStates& states);

    std::string path_;
    // False once the file at start turned out to be no state file.
    bool may_write_ = true;
    bool failing_ = false;
    std::optional<std::uint64_t> last_try_ms_;
};

/*
 * Loads the unit state table from a text file at the start and writes it back as it changes.
 * load() also decides whether the file may be written at all: after a failed read or unusable
 * content, every later write returns without touching it. Both public write calls end in write(),
 * which clears the table's dirty mark only once the file has been replaced, so it must run after
 * load() to respect that decision.
 */
#include "state/state_file.h"

#include <cstdio>
#include <string_view>
#include <utility>

#include "log/log.h"
#include "platform/files.h"

namespace {

// A table of every unit is about 4 KiB; anything much larger is no state
// file.
constexpr std::size_t kMaxFileSize = 64 * 1024;

enum class ReadOutcome { read, too_large, failed };

// Reads the open `file` whole into `text`, at most kMaxFileSize bytes, and
// closes it.
ReadOutcome read_all(std::FILE* file, std::string& text) {
    char chunk[4096];
    ReadOutcome outcome = ReadOutcome::read;
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
        text.append(chunk, got);
        // Tested after each chunk, so an oversized file costs at most one chunk beyond the limit
        // in memory.
        if (text.size() > kMaxFileSize) {
            outcome = ReadOutcome::too_large;
            break;
        }
        // A short read means the end or a fault, and only ferror() tells them apart.
        if (got < sizeof chunk) {
            if (std::ferror(file)) outcome = ReadOutcome::failed;
            break;
        }
    }
    std::fclose(file);
    return outcome;
}

}  // namespace

StateFile::StateFile(std::string path) : path_(std::move(path)) {}

void StateFile::load(UnitStates& states) {
    if (path_.empty()) return;
    file_remove_leftovers(path_);
    std::FILE* file = nullptr;
    const OsCode opened = file_open_read(path_, file);
    if (opened != 0) {
        if (file_missing(opened)) return;
        may_write_ = false;
        error("Can't read state file '" + path_ + "': " + file_error_text(opened) +
              "; no unit state known, and the file is left alone");
        return;
    }
    std::string text;
    const ReadOutcome outcome = read_all(file, text);
    // The outcome is tested first, so text cut off by a fault or by the size limit is never
    // parsed.
    if (outcome != ReadOutcome::read || !states.from_text(text)) {
        states.from_text("");
        may_write_ = false;
        const char* why = outcome == ReadOutcome::failed      ? "a read failed"
                          : outcome == ReadOutcome::too_large ? "larger than any state file"
                                                              : "it holds no unit states";
        error("Can't use state file '" + path_ + "': " + why +
              "; no unit state known, and the file is left alone");
    }
}

void StateFile::write_if_due(UnitStates& states, std::uint64_t now_ms) {
    if (last_try_ms_ && now_ms - *last_try_ms_ < kWriteInterval) return;
    if (!states.dirty()) return;
    // Set before the write, so a failed try also starts the wait. After a try at 5000 ms, a change
    // at 5400 is held until a call at 6000 or later; the first try has no wait.
    last_try_ms_ = now_ms;
    write(states);
}

void StateFile::write_now(UnitStates& states) {
    if (states.dirty()) write(states);
}

void StateFile::write(UnitStates& states) {
    if (path_.empty() || !may_write_) return;
    std::string_view step;
    if (const OsCode code = file_replace(path_, states.to_text(), step); code != 0) {
        if (!failing_)
            error("Can't write state file '" + path_ + "': " + file_error_text(code) + " (" +
                  std::string(step) + ")");
        failing_ = true;
        return;
    }
    states.mark_saved();
    if (failing_) error("State file '" + path_ + "' written again");
    failing_ = false;
}

/*
 * Plays a written exchange against code that talks through Env, with time kept as a plain number.
 * The constructor turns the transcript into one list of steps, which next_pc_ and next_if_ walk
 * separately, each skipping the other side's steps. write_byte compares a byte with the next PC
 * step and stamps that step with the current time; sent_at works out from those stamps when an
 * interface byte arrives. The first mismatch stays in problem_ and ends the matching, though
 * written bytes are still recorded.
 */
#include "support/scripted_env.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace testing_support {

ScriptedEnv::ScriptedEnv(const std::string& transcript) {
    std::istringstream lines(transcript);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string who;
        if (!(words >> who) || who[0] == '#') continue;
        if (who != "PC>" && who != "IF>") throw std::invalid_argument("bad line: " + line);
        std::uint64_t delay = 0;
        for (std::string word; words >> word;) {
            if (word[0] == '+') {
                // The delay is decimal, the bytes are hexadecimal. It applies to the next byte
                // only: "+2500 55 AA" gives 55 a delay of 2500 and AA none.
                delay = std::stoull(word.substr(1));
                continue;
            }
            steps_.push_back(
                {who == "PC>", static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)), delay});
            delay = 0;
        }
    }
    written_at_.assign(steps_.size(), 0);
    next_pc_ = next_of(true, 0);
    next_if_ = next_of(false, 0);
}

std::size_t ScriptedEnv::next_of(bool from_pc, std::size_t from) const {
    while (from < steps_.size() && steps_[from].from_pc != from_pc) ++from;
    // Returns steps_.size() when that side has no step left, which callers take as the end.
    return from;
}

bool ScriptedEnv::sent_at(std::size_t index, std::uint64_t& at) const {
    // next_pc_ below index means that a PC byte ahead of this step is still unwritten.
    if (index >= steps_.size() || next_pc_ < index) return false;
    // Sent after the PC byte before it, and after the interface byte before
    // it: a serial line keeps the order.
    std::uint64_t start = 0;
    for (std::size_t i = index; i-- > 0;) {
        if (steps_[i].from_pc) {
            start = written_at_[i];
            break;
        }
    }
    at = start + steps_[index].delay;
    // With the PC byte written at 100, "+50 55 AA" sends 55 at 150; AA would come to 100 and is
    // raised to 150.
    if (index > 0 && !steps_[index - 1].from_pc) {
        std::uint64_t before = 0;
        sent_at(index - 1, before);
        if (before > at) at = before;
    }
    return true;
}

OsCode ScriptedEnv::open_port(const std::string&, PortHandle& handle) {
    handle = 3;
    return 0;
}

OsCode ScriptedEnv::read_byte(PortHandle, std::uint8_t& byte, std::uint32_t& count) {
    count = 0;
    std::uint64_t at = 0;
    // At time 200, a byte due at 900 moves the clock to 900. One due at 1300 gives a count of 0
    // and leaves the clock at 1200, which is how a timeout looks.
    if (sent_at(next_if_, at) && at <= now_ + 1000) {
        if (at > now_) now_ = at;
        byte = steps_[next_if_].byte;
        count = 1;
        next_if_ = next_of(false, next_if_ + 1);
        return 0;
    }
    now_ += 1000;
    return 0;
}

OsCode ScriptedEnv::write_byte(PortHandle, std::uint8_t byte) {
    written_.push_back(byte);
    if (!problem_.empty()) return 0;
    if (next_pc_ >= steps_.size() || steps_[next_pc_].byte != byte) {
        char text[96];
        std::snprintf(text, sizeof text, "PC wrote %02X after %zu bytes; the script has %s", byte,
                      written_.size() - 1,
                      next_pc_ >= steps_.size() ? "no more PC bytes" : "another byte");
        problem_ = text;
        return 0;
    }
    written_at_[next_pc_] = now_;
    next_pc_ = next_of(true, next_pc_ + 1);
    return 0;
}

OsCode ScriptedEnv::receive_queue(PortHandle, int& waiting) {
    waiting = 0;
    for (std::size_t i = next_if_; i < steps_.size(); i = next_of(false, i + 1)) {
        std::uint64_t at = 0;
        // Stops at the first byte not yet sent, as later ones queue behind it.
        if (!sent_at(i, at) || at > now_) break;
        ++waiting;
    }
    return 0;
}

std::optional<std::uint64_t> ScriptedEnv::next_arrival() const {
    std::uint64_t at = 0;
    if (!sent_at(next_if_, at)) return std::nullopt;
    return at;
}

bool ScriptedEnv::played_through() const {
    return problem_.empty() && next_pc_ >= steps_.size() && next_if_ >= steps_.size();
}

std::string ScriptedEnv::written() const {
    std::string text;
    char hex[4];
    for (const std::uint8_t byte : written_) {
        std::snprintf(hex, sizeof hex, "%02X ", byte);
        text += hex;
    }
    if (!text.empty()) text.pop_back();
    return text;
}

}  // namespace testing_support

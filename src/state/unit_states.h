// What the daemon knows of every unit, house A to P and unit 1 to 16: on,
// off or unknown, and its level when known. It learns only from what the
// power line says (codes that went out or came in, with X-10's own
// addressing) and from the interface's status reply; X-10 modules cannot be
// asked for their level, so what was never seen stays unknown.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "state/module_kinds.h"
#include "vocabulary/x10_types.h"

enum class UnitSwitch : std::uint8_t { unknown, on, off };

// "on", "off" or "unknown".
std::string_view switch_name(UnitSwitch switched);

struct UnitState {
    UnitSwitch switched = UnitSwitch::unknown;
    int level = -1;  // percent, 0 to 100; -1 unknown

    friend bool operator==(const UnitState&, const UnitState&) = default;
};

class UnitStates {
  public:
    using ChangeHandler = std::function<void(int house, int unit, const UnitState&)>;

    // Learns from a code that went out (once its ready byte came) or came in
    // (uploaded); both directions share one power line, so they share the
    // addressing. Addresses add up per house until a function for that
    // house; the first address after a function starts a new selection. A
    // function acts on the units selected in its house as each unit's kind
    // of module takes it (see module_kinds.h):
    //   On -> on, level kept; Off -> off, level kept (the module comes back
    //   to it); Status on / Status off (a module's answer) -> on / off;
    //   All units off -> off.
    //   Lamps and presets: All lights on -> on at full; All lights off ->
    //   off; Dim / Bright -> on, and a known level moves by the amount (22
    //   sent steps or 210 received counts span the range, clamped to 0-100);
    //   an unknown level becomes known only by a move over the whole range
    //   (Bright -> 100, Dim -> 0, the bottom of the range, still lit).
    //   Appliances ignore All lights on, All lights off, Dim and Bright, and
    //   are at full whenever they are on.
    // All units off, All lights on and All lights off go to every unit of
    // the house. An extended code acts on its own unit only, and only with
    // command 0x31 (preset dim), on a preset unit or a unit whose kind is
    // not named (whoever sends a preset level there has a module that takes
    // it): level (data & 63) * 100 / 63 rounded, on when above 0, else off.
    // Every other function changes no unit, but like any function it ends
    // the house's run of addresses. Calls the change handler once for each
    // unit whose switch or level changed.
    void learn(const LineEvent& event);

    // The units of the function `event`'s house that it is addressed to, bit
    // unit - 1, as learn would take them now: every unit for All units off,
    // All lights on and All lights off, an extended code's own unit, else
    // the units selected in the house. 0 for an address.
    std::uint16_t addressed_by(const LineEvent& event) const;

    // Learns from the interface's 14-byte status reply for the house it
    // monitors (`house`, 1 to 16), as far as the interface can know. Only the
    // on/off bitmap (bytes 10 and 11, low byte first, indexed by the unit's
    // X-10 code: unit 1 = code 6 = bit 6) is used. The interface sets a bit
    // for every On, Dim, Bright, All lights on and preset level it sees and
    // clears it for Off, All units off and All lights off, whatever module
    // hears them; after a cold start every bit is clear.
    //   Set bit: the unit is on; for an appliance only when nothing is known
    //   of it (All lights on, Dim and Bright set the bit of an appliance
    //   that ignored them).
    //   Clear bit: the unit is off only when it is a lamp or preset whose
    //   traffic has gone through the interface (learnt here) since the
    //   interface last lost power and since this table was made: only then
    //   has the interface followed it, and its clear bit tells of traffic
    //   the daemon missed. Any other clear bit says nothing.
    // The addressed and dim bitmaps are not used: they say neither which
    // unit a next address adds to nor a level.
    void learn_status_reply(int house, const std::uint8_t (&reply)[14]);

    // The interface lost power (it asked for its clock): its memory of the
    // units may be gone, so its bitmaps follow none of them any more.
    void interface_lost_power();

    // The kinds of module the units are; every unit is a lamp until set.
    void set_kinds(const ModuleKinds& kinds) { kinds_ = kinds; }
    const ModuleKinds& kinds() const { return kinds_; }

    // The state of unit `unit` of house `house` (both 1 to 16); unknown for
    // numbers out of range.
    UnitState at(int house, int unit) const;

    // The units of `house` addressed since its last function, or still
    // selected by it: bit unit - 1. 0 for a house out of range.
    std::uint16_t selected(int house) const;

    // Called for each change that learn or learn_status_reply makes; one
    // handler at a time, a later call replaces it.
    void on_change(ChangeHandler handler);

    // True when a unit changed since the table was last saved or read.
    bool dirty() const { return dirty_; }
    void mark_saved() { dirty_ = false; }

    // The text of the state file: a first comment line, then one line for
    // each unit with anything known, "A3 on 45", "B1 off -" ("-": level
    // unknown), "C2 unknown -".
    std::string to_text() const;

    // Replaces the table by the units of `text` (as to_text writes it, any
    // letter case, blanks free). Comment lines (#) and blank lines are
    // skipped, and so is every line not understood. Returns false when the
    // text holds something but nothing usable (no line understood and no
    // comment line); the table is then empty. Leaves the table not dirty
    // and calls no change handler: it restores, nothing changed on the
    // line. The selections are not part of the text.
    bool from_text(std::string_view text);

  private:
    // Levels are held in 1/69300 of the range, which 22 sent steps, 210
    // received counts, 63 preset levels and 100 percent all divide, so that
    // many small moves add up without rounding drift.
    static constexpr std::int32_t kFullRange = 69300;

    struct Unit {
        UnitSwitch switched = UnitSwitch::unknown;
        std::int32_t level = -1;  // in kFullRange units; -1 unknown
    };

    // Runs `change` on unit `unit` of `house` and reports a visible change.
    template <typename Change>
    void update(int house, int unit, Change change);
    // Whether the unit's kind of module obeys `event`'s function.
    bool takes(int house, int unit, const LineEvent& event) const;
    void apply(int house, int unit, const LineEvent& event);
    static void move_level(Unit& unit, int amount, int full_amount, bool brighter);
    UnitState visible(int house, int unit) const;

    std::array<std::array<Unit, 16>, 16> units_{};
    std::array<std::uint16_t, 16> selected_{};
    // Per house: a function came since its last address, so the next
    // address starts a new selection.
    std::array<bool, 16> function_came_{};
    // Per house: the units whose traffic went through the interface since it
    // last lost power, bit unit - 1.
    std::array<std::uint16_t, 16> followed_{};
    ModuleKinds kinds_;
    ChangeHandler changed_;
    bool dirty_ = false;
};

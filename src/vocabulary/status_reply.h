// What the interface says of itself in its answer to a status request: its
// battery timer, its clock, the house it monitors and its firmware revision
// (the unit bitmaps that follow are the state table's business).
#pragma once

#include <array>
#include <cstdint>

// The interface's whole answer to a status request, as it came.
using StatusReply = std::array<std::uint8_t, 14>;

struct InterfaceStatus {
    // Minutes on battery; 0xFFFF after a cold start.
    int battery = 0;
    // The interface's own clock, as it was set (0-23, 0-59, 0-59), its day
    // of the year (0-511 as it counts) and its week-day mask (bit 0 Sunday).
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int day = 0;
    std::uint8_t weekdays = 0;
    // The house it monitors, 1 to 16.
    int house = 1;
    // Its firmware revision, 0 to 15.
    int revision = 0;

    friend bool operator==(const InterfaceStatus&, const InterfaceStatus&) = default;
};

// Reads bytes 0 to 7 of a status reply whose clock is plausible.
InterfaceStatus decode_status_reply(const StatusReply& reply);

// How a power-line event becomes uploads for the PC.
#include "event_upload.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace x10emu {
namespace {

using Uploads = std::vector<std::vector<std::uint8_t>>;

// An upload is a count, a mask and up to eight data bytes; the count includes the mask. Mask bit 0
// stands for the first data byte, and a set bit means function. For three units and off, the
// function is the fourth data byte, so the mask is 0x08 and the count 5. Nine units and on make
// ten data bytes: eight addresses fill the first upload with mask 0x00, and the last address and
// the function form the second.
TEST(EventUpload, AddressesComeFirstAndTheMaskFlagsTheFunction) {
    const struct {
        const char* what;
        LineEvent event;
        Uploads uploads;
    } cases[] = {
        {"A1 on", {'A', {1}, Function::on}, {{0x03, 0x02, 0x66, 0x62}}},
        {"F16 off, lower-case house", {'f', {16}, Function::off}, {{0x03, 0x02, 0x9C, 0x93}}},
        {"three units", {'A', {1, 2, 3}, Function::off}, {{0x05, 0x08, 0x66, 0x6E, 0x62, 0x63}}},
        {"function alone", {'A', {}, Function::all_units_off}, {{0x02, 0x01, 0x60}}},
        {"more than eight data bytes are split",
         {'B', {1, 2, 3, 4, 5, 6, 7, 8, 9}, Function::on},
         {{0x09, 0x00, 0xE6, 0xEE, 0xE2, 0xEA, 0xE1, 0xE9, 0xE5, 0xED}, {0x03, 0x02, 0xE7, 0xE2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(event_uploads(c.event), c.uploads);
    }
}

// Bytes after a function keep their mask bits clear. With seven addresses, dim is the eighth data
// byte and sets mask 0x80; its amount opens a new upload with mask 0x00. An extended code does not
// send its last unit as an address but as a unit code in the data: J with six units gives five
// addresses, 0xF7 with mask 0x20, then 0x09 for unit 6 and 0x1F. That fills eight bytes, leaving
// the command 0x37 for the second upload.
TEST(EventUpload, WhatFollowsAFunctionIsDataAndMayStartTheNextUpload) {
    const struct {
        const char* what;
        LineEvent event;
        Uploads uploads;
    } cases[] = {
        {"dim carries its amount",
         {.house = 'F', .units = {3}, .function = Function::dim, .dim_amount = 50},
         {{0x04, 0x02, 0x92, 0x94, 50}}},
        {"bright without an amount given carries the default",
         {'A', {1}, Function::bright},
         {{0x04, 0x02, 0x66, 0x65, kDefaultDimAmount}}},
        {"the full range, no address",
         {.house = 'M', .function = Function::bright, .dim_amount = 210},
         {{0x03, 0x01, 0x05, 210}}},
        {"a dim that is the eighth data byte: its amount comes first in the next upload",
         {.house = 'P', .units = {1, 2, 3, 4, 5, 6, 7}, .function = Function::dim, .dim_amount = 0},
         {{0x09, 0x80, 0xC6, 0xCE, 0xC2, 0xCA, 0xC1, 0xC9, 0xC5, 0xC4}, {0x02, 0x00, 0x00}}},
        {"extended code: for the last unit, then its unit, data and command",
         {.house = 'F',
          .units = {3},
          .function = Function::extended_code,
          .extended_data = 40,
          .extended_command = 0x31},
         {{0x05, 0x01, 0x97, 0x02, 0x28, 0x31}}},
        {"extended code after five addresses: its command starts the next upload",
         {.house = 'J',
          .units = {1, 2, 3, 4, 5, 6},
          .function = Function::extended_code,
          .extended_data = 0x1F,
          .extended_command = 0x37},
         {{0x09, 0x20, 0xF6, 0xFE, 0xF2, 0xFA, 0xF1, 0xF7, 0x09, 0x1F}, {0x02, 0x00, 0x37}}},
        {"extended code as the eighth data byte: all three bytes follow in the next upload",
         {.house = 'J',
          .units = {1, 2, 3, 4, 5, 6, 7, 8},
          .function = Function::extended_code,
          .extended_data = 0x1F,
          .extended_command = 0x37},
         {{0x09, 0x80, 0xF6, 0xFE, 0xF2, 0xFA, 0xF1, 0xF9, 0xF5, 0xF7},
          {0x04, 0x00, 0x0D, 0x1F, 0x37}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(event_uploads(c.event), c.uploads);
    }
}

// The values sit just outside each range: houses A to P, units 1 to 16, amounts 0 to 210. An
// extended code needs a unit because its data carries one, whereas a plain function may go out
// without an address.
TEST(EventUpload, WhatTheLineCannotCarryIsRefused) {
    const struct {
        const char* what;
        LineEvent event;
    } cases[] = {
        {"house Q", {'Q', {1}, Function::on}},
        {"house @", {'@', {1}, Function::on}},
        {"unit 0", {'A', {0}, Function::on}},
        {"unit 17", {'A', {17}, Function::on}},
        {"dim amount 211",
         {.house = 'A', .units = {1}, .function = Function::dim, .dim_amount = 211}},
        {"bright amount -1",
         {.house = 'A', .units = {1}, .function = Function::bright, .dim_amount = -1}},
        {"extended code without a unit", {'A', {}, Function::extended_code}},
    };
    // EXPECT_THROW lets the loop go on after a failure, so one run shows every case that is
    // wrongly accepted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(event_uploads(c.event), std::invalid_argument);
    }
}

}  // namespace
}  // namespace x10emu

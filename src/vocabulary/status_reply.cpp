#include "vocabulary/status_reply.h"

#include "vocabulary/code_table.h"

InterfaceStatus decode_status_reply(const StatusReply& reply) {
    InterfaceStatus status;
    status.battery = reply[0] | reply[1] << 8;
    status.seconds = reply[2];
    // Minutes run to 119: the hour's parity is folded into them, since the
    // hours byte counts halves of the day's 24.
    status.minutes = reply[3] % 60;
    status.hours = reply[4] * 2 + reply[3] / 60;
    status.day = reply[5] | (reply[6] & 0x80) << 1;
    status.weekdays = static_cast<std::uint8_t>(reply[6] & 0x7F);
    status.house = number_of_x10_code(reply[7] >> 4);
    status.revision = reply[7] & 0x0F;
    return status;
}

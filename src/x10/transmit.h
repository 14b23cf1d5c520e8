// Sending one X-10 command (an address, then the On or Off function) through
// the interface.
#pragma once

// Sends unit `device` of the configured house, then On (`onoff` non-zero) or
// Off. Each phase is tried up to five times; every failure is logged, a full
// success logs nothing. A device without an X-10 code (outside 1 to 16) is
// logged and nothing is sent. When the device is lost on the way, the
// command stops there without a failure line (port_lost() tells).
void send2x10(int device, int onoff);

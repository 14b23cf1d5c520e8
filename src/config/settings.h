// The daemon's settings: process-wide, filled once at start-up from the
// configuration file and unchanged afterwards.
#pragma once

#include <string>

// Folder of the command files; ends in '/' once loaded (empty: the working
// directory).
extern std::string SCANDIRECTORY;
// Serial device of the interface: "COM<n>" or a device path.
extern std::string PORT;
// House number 1 to 16 (the letters A to P); 0 until loaded.
extern int HOUSECODE;
// Name of the configuration file: "ombrelay.cfg" or the one argument given.
extern std::string CFGFILE;

// Settings of the client doors, read like the others but never written back:
// a configuration without them keeps its bytes and the daemon its behaviour.
// Path of the UNIX socket for clients; empty: none.
extern std::string SOCKET;
// "host:port" to listen on for TCP clients; empty: none.
extern std::string LISTEN;
// File that keeps the state of every unit across restarts; empty: none.
extern std::string STATEFILE;

// The radio receiver's settings, read the same way (see rf/radio_settings.h):
// RFPORT (empty: no receiver), RFRECEIVER, RFTOPL, RFSENSORS and
// RFSENSORTIMEOUT.
struct RadioSettings;
const RadioSettings& radio_settings();

// The kind of module of every unit (see state/module_kinds.h), read the same
// way from APPLIANCES, PRESETS, LAMPS and the MQTT bridge's lists.
class ModuleKinds;
const ModuleKinds& module_kinds();

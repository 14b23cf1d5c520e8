// The daemon's settings of the configuration room: process-wide, filled once
// at start-up from the configuration file and unchanged afterwards. The
// settings of other rooms are read by those rooms, through the lookup
// below; the daemon's start-up puts them together (daemon/daemon_settings.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/setting_lookup.h"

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

// Loads SCANDIRECTORY (default "."), PORT ("COM2") and HOUSECODE ("F") from
// CFGFILE, in that order, storing each missing default in the file, after
// removing what a rewrite cut short may have left. Returns false, after
// logging why, when the house letter is not A to P (either case) or is
// empty; the daemon cannot run then. Logs nothing else (see log_cfg).
bool load_cfg();

// Logs the three values in force: "Scan Directory: ", "Serial Port: " and
// "Housecode: ".
void log_cfg();

// The lookup of the settings added to the original three, in CFGFILE: they
// are looked up only, never written back, and a missing one means "none".
// A value that is surely a comment pasted behind the setting is left out,
// with one line in `problems`, which must outlive the lookup. Nothing when
// the file cannot be read (which its lookups have said already).
std::optional<SettingLookup> added_settings_lookup(std::vector<std::string>& problems);

// SOCKET, LISTEN and STATEFILE, in that order, through `lookup`.
void read_door_settings(const SettingLookup& lookup);

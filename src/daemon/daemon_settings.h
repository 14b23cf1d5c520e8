// The settings the daemon runs with, read once at start-up: the original
// three and the clients' doors (config/settings.h), the radio receiver's
// (rf/radio_settings.h) and the module kinds (state/module_kinds.h). Each
// room reads its own through the one lookup of the configuration; here they
// are read in turn and what is in force is logged, then every problem found.
#pragma once

#include "rf/radio_settings.h"
#include "state/module_kinds.h"

// Loads SCANDIRECTORY (default "."), PORT ("COM2") and HOUSECODE ("F") from
// CFGFILE, in that order, storing each missing default in the file, then the
// added settings, which are looked up only, and logs the values in force.
// Returns false, after logging why, when the house letter is not A to P
// (either case) or is empty; the daemon cannot run then.
bool read_cfg();

// The radio receiver's settings: RFPORT (empty: no receiver), RFRECEIVER,
// RFTOPL, RFSENSORS and RFSENSORTIMEOUT.
const RadioSettings& radio_settings();

// The kind of module of every unit, read from APPLIANCES, PRESETS, LAMPS and
// the MQTT bridge's lists.
const ModuleKinds& module_kinds();

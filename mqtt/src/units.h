// The units of every house and their lists, as the daemon reads them.
#pragma once

#include "vocabulary/unit_set.h"

namespace ombrelay_mqtt {

using ::Address;
using ::address_name;
using ::parse_address;
using ::parse_unit;
using ::parse_unit_list;
using ::UnitSet;
using ::whole_house;

}  // namespace ombrelay_mqtt

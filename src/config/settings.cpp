#include "config/settings.h"

std::string SCANDIRECTORY;
std::string PORT;
int HOUSECODE = 0;
std::string CFGFILE = "ombrelay.cfg";

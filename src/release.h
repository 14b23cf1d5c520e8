// The release announced at start-up, and the Roman numerals it is shown in.
#pragma once

#include <string>

// The numerals of `value`: standard subtractive form, one M per thousand;
// empty for 0 and below.
std::string roman(int value);

// The release number in Roman numerals ("VII").
std::string getrdate();

// Start-up hook between loading the settings and opening the port; it has
// nothing to do.
void initset();

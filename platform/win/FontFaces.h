// The font faces installed on the system, as a screen's font enumeration
// reports them.
#pragma once

#include <vector>

#include "System.h"

namespace terrova {
// The family names of the installed fonts, in the system's order (a family
// with several styles is reported once per style, as the system lists it);
// none when the font configuration cannot be read.
std::vector<AnsiString> InstalledFontFaces();
}  // namespace terrova

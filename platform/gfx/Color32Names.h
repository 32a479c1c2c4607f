// The named 32-bit colours ($AARRGGBB) and the type information of TColor32
// properties (published with .Type(terrova::TypeInfo_TColor32())).
#pragma once

#include <utility>
#include <vector>

#include "TypInfo.h"

namespace terrova {
TR_TYPE_ALIAS(TColor32, Cardinal)

// The names and their values, in table order.
const std::vector<std::pair<const char*, Cardinal>>& Color32NameTable();
AnsiString Color32ToString(Cardinal color);        // the name, else "$" and eight hex digits
Cardinal StringToColor32(const AnsiString& text);  // a name or a number; EConvertError otherwise
}  // namespace terrova

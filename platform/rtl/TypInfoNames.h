// Named string types of published properties, for editors that are chosen by
// type (published with .Type(terrova::TypeInfo_TFileName())).
#pragma once

#include "TypInfo.h"

namespace terrova {
TR_TYPE_ALIAS(TFileName, AnsiString)
}  // namespace terrova

// expect: bind: enumConsts<> takes an enumeration declared with TR_ENUM
#include "QuillBind.h"

void Register(bind::Unit& u) { u.enumConsts<Integer>(); }

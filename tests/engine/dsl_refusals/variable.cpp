// expect: bind: no conversion between Variant and this type
#include "QuillBind.h"

namespace {
wchar_t gWide = 0;
}  // namespace

void Register(bind::Unit& u) { u.var<&gWide>("Wide"); }

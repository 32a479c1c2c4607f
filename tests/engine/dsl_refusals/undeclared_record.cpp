// expect: bind: no conversion for this class (a record is declared with QB_RECORD)
#include "QuillBind.h"

namespace {
struct TPlain {
  Integer A = 0;
};
class THost : public TObject {
  TR_CLASS(THost, TObject)
  TPlain Get() const { return {}; }
};
}  // namespace
TR_CLASS_IMPL(THost) {}

void Register(bind::Unit& u) { u.cls<THost>().prop<&THost::Get>("Plain"); }

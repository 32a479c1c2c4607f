// expect: compiles
// The forms the refusals below get wrong, written right.
#include "QuillBind.h"

namespace {
struct TRec {
  Integer A = 0;
};
class THost : public TObject {
  TR_CLASS(THost, TObject)
  TNotifyEvent FOnChange;
  Integer Use(const TRec& r, TClass c, TRec* p) { return r.A + (c ? 1 : 0) + (p ? 1 : 0); }
};
}  // namespace
TR_CLASS_IMPL(THost) {}
QB_RECORD(TRec, A)

void Register(bind::Unit& u) {
  u.record<TRec>();
  auto c = u.cls<THost>();
  c.prop<&THost::FOnChange>("OnChange");
  QB_METHOD(c, Use);
}

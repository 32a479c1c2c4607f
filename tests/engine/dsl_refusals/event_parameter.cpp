// expect: bind: an event (delegate) type converts only as an event property
#include "QuillBind.h"

namespace {
class THost : public TObject {
  TR_CLASS(THost, TObject)
  void Hook(TNotifyEvent e) {}
};
}  // namespace
TR_CLASS_IMPL(THost) {}

void Register(bind::Unit& u) { QB_METHOD(u.cls<THost>(), Hook); }

// expect: bind: no conversion for this class (a record is declared with QB_RECORD)
#include <map>

#include "QuillBind.h"

namespace {
using TMapEvent = terrova::Delegate<void(TObject* Sender, const std::map<int, int>& Items)>;
class THost : public TObject {
  TR_CLASS(THost, TObject)
  TMapEvent FOnMap;
};
}  // namespace
TR_CLASS_IMPL(THost) {}

void Register(bind::Unit& u) { u.cls<THost>().prop<&THost::FOnMap>("OnMap"); }

// expect: bind: an event (delegate) type converts only as an event property
#include "QuillBind.h"

void Register(bind::Unit& u) {
  u.routine("Handler", [] { return TNotifyEvent(); });
}

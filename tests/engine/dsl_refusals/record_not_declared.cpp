// expect: bind: a record type is declared with QB_RECORD beside it
#include "QuillBind.h"

namespace {
struct TPlain {
  Integer A = 0;
};
}  // namespace

void Register(bind::Unit& u) { u.record<TPlain>(); }

// expect: bind: no conversion between Variant and this type
#include "QuillBind.h"

namespace {
struct TWide {
  unsigned long long Big = 0;
};
}  // namespace
QB_RECORD(TWide, Big)

void Register(bind::Unit& u) { u.record<TWide>(); }

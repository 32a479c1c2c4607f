#include "FilerSkip.h"

#include "SysUtils.h"

namespace terrova {
void SkipComponent(TReader& r, int maxDepth, int depth) {
  if (depth >= maxDepth) throw EReadError(Format("Components nested deeper than %d levels", maxDepth));
  uint8_t flags;
  Integer childPos;
  r.ReadPrefix(flags, childPos);
  r.ReadStr();
  r.ReadStr();
  while (!r.EndOfList()) {
    r.ReadStr();
    r.SkipValue();
  }
  r.ReadListEnd();
  while (!r.EndOfList()) SkipComponent(r, maxDepth, depth + 1);
  r.ReadListEnd();
}
}  // namespace terrova

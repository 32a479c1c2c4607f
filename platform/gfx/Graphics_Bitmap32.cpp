// The 32-bit bitmap's links to these classes: its canvas, assignment to and from
// TBitmap and TPicture, and system colours.
#include "Graphics.h"

namespace terrova {
void RegisterBitmap32Hooks() {}
}  // namespace terrova

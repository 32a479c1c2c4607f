// Whole streams compressed and inflated for scenarios. (In their own
// namespace: the ZLib unit has routines of the same names.)
#pragma once

#include "ClassesCore.h"

namespace SBaseZIP {
// All of source, from its first byte, as one zlib stream at level 9, written
// at dest's position (dest is not rewound).
void CompressStream(TStream* source, TStream* dest);
// The rest of source inflated as one zlib stream and written at dest's
// position; dest is rewound to 0 in every case. A damaged stream raises
// EZDecompressionError and writes nothing.
void DecompressStream(TStream* source, TStream* dest);
}  // namespace SBaseZIP

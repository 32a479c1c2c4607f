/*
 * Packs a whole stream into zlib form and inflates one again; the two functions share no state.
 * Packing rewinds source first, while inflating goes on from where source stands.
 */
#include "SBaseZIP.h"

#include "ClassesStreams.h"
#include "ZLib.h"

namespace SBaseZIP {

void CompressStream(TStream* source, TStream* dest) {
  if (!source || !dest) return;
  source->SetPosition(0);
  TZCompressionStream z(dest, 9);
  z.CopyFrom(source, 0);
  z.Finish();
}

void DecompressStream(TStream* source, TStream* dest) {
  if (!source || !dest) return;
  if (source->Remaining() > 0) {
    // Inflated apart first, so that a damaged stream leaves dest as it was.
    TMemoryStream inflated;
    {
      TZDecompressionStream z(source);
      char piece[65536];
      for (;;) {
        LongInt n = z.Read(piece, sizeof piece);
        if (n <= 0) break;
        // Tested before the piece is stored, so inflated never grows past kZDefaultMaxOutput,
        // however small the packed input was.
        if (inflated.GetSize() + n > Int64(kZDefaultMaxOutput))
          throw EZDecompressionError("The inflated stream is larger than 1 GB");
        inflated.WriteBuffer(piece, n);
      }
    }
    if (inflated.GetSize() > 0) dest->WriteBuffer(inflated.Memory(), LongInt(inflated.GetSize()));
  }
  dest->SetPosition(0);
}

}  // namespace SBaseZIP

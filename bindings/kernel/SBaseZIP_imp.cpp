/*
 * Gives scripts the two SBaseZIP routines that compress and decompress between streams.
 */
#include "ClassesStreams.h"
#include "ImportUnit.h"
#include "KernelImports.h"
#include "SBaseZIP.h"

TR_IMPORT_UNIT(SBaseZIP_imp) {
  u.routine("CompressStream", &SBaseZIP::CompressStream, {"p0", "p1"});
  u.routine("DecompressStream", &SBaseZIP::DecompressStream, {"p0", "p1"});
}

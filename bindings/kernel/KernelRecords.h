// The records of the kernel's signatures as scripts see them: a wrapper
// holding a copy, with a property per field. Only the import unit of a
// record's own unit registers its creator.
#pragma once

#include "GIS_SysUtils.h"
#include "MathForVectors.h"
#include "QuillRecordFields.h"
#include "RtlRecords.h"

QB_RECORD(TPointLL, iLongX, iLatY, iHeightZ)
QB_RECORD(TPointDD, LongX, LatY, HeightZ)
QB_RECORD(TPoint3D, iWorldX, iWorldY, iWorldZ)
QB_RECORD(TMER, iLongX, iLatY, iWidthX, iHeightY)
QB_RECORD(TEarthPOZ, eSF, iRotX, iRotY, iRotZ)
QB_RECORD(TV3D, X, Y, Z)
QB_RECORD(TQuaternion, X, Y, Z, W)
QB_RECORD(TSpheroidData, a, f)
QB_RECORD(TDynArrayRecord, Count, Itemsize, RefCount)
QB_RECORD(TV2f, X, Y)
QB_RECORD(TV3f, X, Y, Z)
QB_RECORD(TV4f, X, Y, Z, W)

// The records of the kernel's signatures as scripts see them: a wrapper
// holding a copy, with a property per field. Only the import unit of a
// record's own unit registers its creator.
#pragma once

#include "GIS_SysUtils.h"
#include "QuillRecordFields.h"
#include "RtlRecords.h"

QB_RECORD(TPointLL, iLongX, iLatY, iHeightZ)

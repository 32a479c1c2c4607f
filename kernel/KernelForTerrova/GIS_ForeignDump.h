// GIS_ForeignDump: the text that gis-dump prints for a foreign file (SHP, MIF,
// E00, LYR, DAT): each object's class, title and id, then its points in
// decimal degrees.
#pragma once

#include "SysUtils.h"

namespace terrova {
// Reads the file into a layer of an Earth without a window; the shape file's
// title field is titleColumn (-1: none). Errors of the readers propagate.
AnsiString DumpForeignFile(const AnsiString& fileName, Integer titleColumn = -1);
}  // namespace terrova

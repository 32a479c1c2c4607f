// GIS_E00Import: ArcInfo interchange files (uncompressed) into a layer: arcs,
// the polygons built from them, text labels, and the projection section that
// turns the coordinates into longitude and latitude. Arcs and polygons are
// read in single and double precision, text labels in single precision.
#pragma once

#include "System.h"

class TEarthLayer;

// Asks the layer's Earth for the record kinds (nobody to ask: both) and imports; a nil layer does
// nothing. A field that is not a number stops the import with the
// conversion's exception, a count beyond the lines left or polygons taking
// more than twice the arcs' points with EReadError; the objects made until
// then stay in the layer.
void ImportE00(TEarthLayer* layer, const AnsiString& fileName);

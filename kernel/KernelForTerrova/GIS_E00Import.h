// GIS_E00Import: ArcInfo interchange files (uncompressed, single precision)
// into a layer: arcs, the polygons built from them, text labels, and the
// projection section that turns the coordinates into longitude and latitude.
#pragma once

#include "Forms.h"
#include "StdCtrls.h"

class TEarthLayer;

class TfrmE00Import : public TForm {
  TR_CLASS(TfrmE00Import, TForm)
  explicit TfrmE00Import(TComponent* AOwner);
  TButton* btnImport;
  TButton* btnCancel;
  TCheckBox* cbxArcs;
  TCheckBox* cbxText;
};

// Asks for the record kinds (headless: both) and imports; a nil layer does
// nothing. A field that is not a number stops the import with the
// conversion's exception; the objects made until then stay in the layer.
void ImportE00(TEarthLayer* layer, const AnsiString& fileName);

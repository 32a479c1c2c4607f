// GIS_E00Import's form: the record kinds an E00 import reads.
#pragma once

#include "Forms.h"
#include "StdCtrls.h"

class TfrmE00Import : public TForm {
  TR_CLASS(TfrmE00Import, TForm)
  explicit TfrmE00Import(TComponent* AOwner);
  TButton* btnImport;
  TButton* btnCancel;
  TCheckBox* cbxArcs;
  TCheckBox* cbxText;
};

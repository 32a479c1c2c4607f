// A loaded program: the checked, decoded p-code and its execution.
#pragma once

#include "System.h"

class TBinProg : public TObject {
  TR_CLASS(TBinProg, TObject)
 public:
  TBinProg() = default;
  ~TBinProg() override;
};

// The script compiler: source text to p-code.
#pragma once

#include "System.h"

class TScriptRunner;

class THalCompiler : public TObject {
  TR_CLASS(THalCompiler, TObject)
 public:
  THalCompiler() = default;
  ~THalCompiler() override;
};

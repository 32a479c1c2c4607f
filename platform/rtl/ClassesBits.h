// Classes: TBits, a growable array of bits.
#pragma once

#include <vector>

#include "ClassesCore.h"

// Index errors and sizes past the bound raise EBitsError "Bits index out of range".
class TBits : public TObject {
  TR_CLASS(TBits, TObject)
  TBits() = default;
  // The most bits one set holds.
  static constexpr Integer kMaxBits = 1 << 28;

  Integer Size() const { return fSize; }
  void SetSize(Integer value);  // new bits are False
  bool Bits(Integer index) const;
  void SetBits(Integer index, bool value);  // past the end grows the set
  // The index of the first False bit; Size when every bit is True.
  Integer OpenBit() const;

 private:
  [[noreturn]] static void Error();
  std::vector<uint32_t> fWords;
  Integer fSize = 0;
};

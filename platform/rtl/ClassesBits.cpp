/*
 * Packs the bits 32 to a word. SetBits grows the array through SetSize, which keeps the unused
 * bits of the last word zero.
 */
#include "ClassesBits.h"

#include "TypInfo.h"

TR_CLASS_IMPL(TBits) {}

void TBits::Error() { throw EBitsError("Bits index out of range"); }

void TBits::SetSize(Integer value) {
  if (value < 0 || value > kMaxBits) Error();
  fWords.resize((size_t(value) + 31) / 32);
  // Bits past the new end are cleared, so that growing again gives False.
  if (value % 32) fWords.back() &= (1u << (value % 32)) - 1;
  fSize = value;
}

bool TBits::Bits(Integer index) const {
  if (index < 0 || index >= fSize) Error();
  return (fWords[size_t(index) / 32] >> (index % 32)) & 1u;
}

void TBits::SetBits(Integer index, bool value) {
  if (index < 0 || index >= kMaxBits) Error();
  if (index >= fSize) SetSize(index + 1);
  uint32_t& w = fWords[size_t(index) / 32];
  const uint32_t bit = 1u << (index % 32);
  w = value ? (w | bit) : (w & ~bit);
}

Integer TBits::OpenBit() const {
  for (size_t i = 0; i < fWords.size(); ++i)
    if (fWords[i] != ~0u) {
      // With three bits, all True, the word is 7 and its lowest zero is at 3, past the end, so the
      // result is the size.
      const Integer at = Integer(i * 32) + __builtin_ctz(~fWords[i]);
      return at < fSize ? at : fSize;
    }
  return fSize;
}

// A component that carries a block of bytes through the component stream
// (the project keeps its first Earth view in one), and the "ResData" form
// such blocks take there.
#pragma once

#include "ClassesComponents.h"
#include "ClassesStreams.h"

namespace terrova {
// "ResData": an Int32 byte count, then the bytes.
void WriteResData(TStream* to, TMemoryStream& bytes);
// Empties bytes and reads the block; a count that the data does not hold
// raises EReadError.
void ReadResData(TStream* from, TMemoryStream& bytes);
}  // namespace terrova

class TBaseStreamComponent : public TComponent {
  TR_CLASS(TBaseStreamComponent, TComponent)
  explicit TBaseStreamComponent(TComponent* AOwner) : TComponent(AOwner) {}

  TMemoryStream* Stream();  // rewound; the component keeps it
  Integer Size() const { return Integer(fStream.Bytes().size()); }
  void SetSize(Integer) {}  // published for the inspector; writing does nothing
  void Clear() { fStream.Clear(); }
  // From another stream component: its name (renaming this one) and its bytes.
  void Assign(TPersistent* source) override;
  void DefineProperties(TFiler* filer) override;

 private:
  void ReadData(TStream* s) { terrova::ReadResData(s, fStream); }
  void WriteData(TStream* s) { terrova::WriteResData(s, fStream); }
  TMemoryStream fStream;
};

void InitSBaseStreamComponent();

/*
 * Keeps a block of bytes in a component, in the memory stream fStream, which assignment copies and
 * the binary property ResData streams. The helpers WriteResData and ReadResData share one layout,
 * a 4-byte length and then that many bytes, so they must change together.
 */
#include "SBaseStreamComponent.h"

#include "ClassesFiler.h"

TR_CLASS_IMPL(TBaseStreamComponent) { c.prop("Size", &T::Size, &T::SetSize); }

namespace terrova {

void WriteResData(TStream* to, TMemoryStream& bytes) {
  Integer n = Integer(bytes.GetSize());
  to->WriteBuffer(&n, 4);
  if (n > 0) to->WriteBuffer(bytes.Memory(), n);
}

void ReadResData(TStream* from, TMemoryStream& bytes) {
  bytes.Clear();
  Integer n;
  from->ReadBuffer(&n, 4);
  // Checking before the copy turns a negative or too large length into EReadError; bytes is
  // already empty by then.
  if (n < 0 || n > from->Remaining())
    throw EReadError(Format("ResData: a block of %d bytes in %d bytes of data", n, Integer(from->Remaining())));
  if (n > 0) bytes.CopyFrom(from, n);
  bytes.SetPosition(0);
}

}  // namespace terrova

TMemoryStream* TBaseStreamComponent::Stream() {
  // Callers get the component's own stream, rewound on each call.
  fStream.SetPosition(0);
  return &fStream;
}

void TBaseStreamComponent::Assign(TPersistent* source) {
  if (auto* src = Cast<TBaseStreamComponent>(source)) {
    // Without this, self-assignment would clear the bytes before copying them.
    if (src == this) return;
    SetName(src->Name());
    fStream.Clear();
    if (src->fStream.GetSize() > 0) fStream.WriteBuffer(src->fStream.Memory(), LongInt(src->fStream.GetSize()));
    fStream.SetPosition(0);
    return;
  }
  TComponent::Assign(source);
}

void TBaseStreamComponent::DefineProperties(TFiler* filer) {
  TComponent::DefineProperties(filer);
  filer->DefineBinaryProperty("ResData", MakeMethod<&TBaseStreamComponent::ReadData>(this),
                              MakeMethod<&TBaseStreamComponent::WriteData>(this), fStream.GetSize() > 0);
}

void InitSBaseStreamComponent() { RegisterClass(TBaseStreamComponent::StaticClass()); }

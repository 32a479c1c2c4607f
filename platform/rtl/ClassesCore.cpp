/*
 * Implements the base behaviour of streams and of objects that can be assigned to one another.
 * Exact-length transfers, size queries and stream-to-stream copies are built on a descendant's
 * Read, Write and Seek. Assign passes the work to the source's AssignTo, and ends in
 * RaiseAssignError when no override takes it.
 */
#include "ClassesCore.h"

#include <vector>

#include "RtlConsts.h"
#include "TypInfo.h"

TR_CLASS_IMPL(EStreamError) {}
TR_CLASS_IMPL(EFileStreamError) {}
TR_CLASS_IMPL(EFCreateError) {}
TR_CLASS_IMPL(EFOpenError) {}
TR_CLASS_IMPL(EFilerError) {}
TR_CLASS_IMPL(EReadError) {}
TR_CLASS_IMPL(EWriteError) {}
TR_CLASS_IMPL(EClassNotFound) {}
TR_CLASS_IMPL(EMethodNotFound) {}
TR_CLASS_IMPL(EInvalidImage) {}
TR_CLASS_IMPL(EResNotFound) {}
TR_CLASS_IMPL(EListError) {}
TR_CLASS_IMPL(EStringListError) {}
TR_CLASS_IMPL(EComponentError) {}
TR_CLASS_IMPL(EParserError) {}
TR_CLASS_IMPL(EInvalidOperation) {}
TR_CLASS_IMPL(EOutOfResources) {}
TR_CLASS_IMPL(EBitsError) {}
TR_CLASS_IMPL(EThread) {}

// ---- TStream -------------------------------------------------------------------
TR_CLASS_IMPL(TStream) {}

void TStream::ReadBuffer(void* buffer, LongInt count) {
  // A partial read is an error here, not a result to return; a zero count never reaches Read.
  if (count != 0 && Read(buffer, count) != count) throw EReadError(RtlConsts::SReadError);
}

void TStream::WriteBuffer(const void* buffer, LongInt count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError(RtlConsts::SWriteError);
}

Int64 TStream::GetSize() {
  Int64 pos = Seek(0, soCurrent);
  Int64 size = Seek(0, soEnd);
  // Measuring moves the stream to its end, so without this the caller's next read would start
  // there.
  Seek(pos, soBeginning);
  return size;
}

void TStream::SetSize(Int64) {}

Int64 TStream::CopyFrom(TStream* source, Int64 count) {
  if (count == 0) {
    source->SetPosition(0);
    count = source->GetSize();
  }
  const Int64 total = count;
  constexpr LongInt kMax = 1 << 16;
  // A copy of 150000 bytes goes as 65536, 65536 and 18928; a shorter copy gets a buffer of just
  // its own size.
  std::vector<uint8_t> buf(size_t(count < kMax ? count : kMax));
  while (count > 0) {
    LongInt n = LongInt(count < kMax ? count : kMax);
    source->ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    count -= n;
  }
  return total;
}

// ---- TPersistent ---------------------------------------------------------------
TR_CLASS_IMPL(TPersistent) {}

void RaiseAssignError(TPersistent* source, TPersistent* dest) {
  AnsiString s = source ? source->ClassName() : AnsiString("nil");
  AnsiString msg = RtlConsts::SAssignError;
  // "Cannot assign a %s to a %s"
  auto p = msg.find("%s");
  msg.replace(p, 2, s);
  // Starting past the inserted name finds the second placeholder.
  p = msg.find("%s", p + s.size());
  msg.replace(p, 2, dest->ClassName());
  throw EConvertError(msg);
}

void TPersistent::Assign(TPersistent* source) {
  if (source) source->AssignTo(this);
  else RaiseAssignError(nullptr, this);
}

void TPersistent::AssignTo(TPersistent* dest) { RaiseAssignError(this, dest); }
void TPersistent::DefineProperties(TFiler*) {}
TPersistent* TPersistent::GetOwner() { return nullptr; }

AnsiString TPersistent::GetNamePath() {
  AnsiString s = ClassName();
  if (TPersistent* o = GetOwner()) {
    // Owners are asked recursively: an owner path A and class name B give A.B, and an empty path
    // adds no dot.
    AnsiString p = o->GetNamePath();
    if (!p.empty()) s = p + "." + s;
  }
  return s;
}

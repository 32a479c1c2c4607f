/*
 * Tells the forms of a component stream apart, converts between text and resource form, and
 * compares collections by what they stream. The conversions add or strip a resource header around
 * ObjectTextToBinary and ObjectBinaryToText. Text is converted into memory first, because the
 * header needs the class name found inside the binary form.
 */
#include "ClassesFormats.h"

#include <cctype>
#include <cstring>

#include "ClassesComponents.h"
#include "ClassesFiler.h"
#include "ClassesStreams.h"
#include "ScopeGuard.h"
#include "SysUtils.h"
#include "TypInfo.h"

TR_CLASS_IMPL(TClassFinder) {}

TClass TClassFinder::GetClass(const AnsiString& name) const {
  TClass c = ::GetClass(name);
  return c && (!fAncestor || c->InheritsFrom(fAncestor)) ? c : nullptr;
}

namespace {
bool HasSignature(TStream* s) {
  char sig[4];
  return s->Read(sig, 4) == 4 && std::memcmp(sig, "TPF0", 4) == 0;
}
}  // namespace

TStreamOriginalFormat TestStreamFormat(TStream* stream) {
  const Int64 start = stream->Position();
  // Puts the position back on every way out, exceptions included.
  terrova::TScopeGuard back([stream, start] { stream->SetPosition(start); });
  uint8_t first = 0;
  if (stream->Read(&first, 1) != 1) return sofUnknown;
  stream->SetPosition(start);
  if (first == 0xFF) {
    try {
      ReadResHeader(stream);
    } catch (const EStreamError&) {
      return sofUnknown;
    }
    return HasSignature(stream) ? sofBinary : sofUnknown;
  }
  if (first == 'T') return HasSignature(stream) ? sofBinary : sofUnknown;
  // Blanks (and a UTF-8 mark), then the first word.
  char buf[64];
  // The first word is looked for within these 64 bytes.
  const LongInt n = stream->Read(buf, sizeof buf);
  LongInt i = n >= 3 && std::memcmp(buf, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
  while (i < n && static_cast<unsigned char>(buf[i]) <= ' ') ++i;
  LongInt e = i;
  while (e < n && std::isalpha(static_cast<unsigned char>(buf[e]))) ++e;
  const AnsiString word(buf + i, size_t(e - i));
  return SameText(word, "object") || SameText(word, "inherited") || SameText(word, "inline") ? sofText : sofUnknown;
}

void ObjectResourceToText(TStream* input, TStream* output) {
  ReadResHeader(input);
  ObjectBinaryToText(input, output);
}

void ObjectTextToResource(TStream* input, TStream* output) {
  TMemoryStream binary;
  ObjectTextToBinary(input, &binary);
  binary.SetPosition(0);
  AnsiString className;
  {
    TReader r(&binary, 4096);
    r.ReadSignature();
    uint8_t flags = 0;
    Integer pos = 0;
    r.ReadPrefix(flags, pos);
    className = r.ReadStr();
  }
  // The header is written before its data, so fixup carries what FixupResourceHeader needs to
  // complete it afterwards.
  Int64 fixup = 0;
  WriteResourceHeader(output, className, fixup);
  // Relies on a count of 0 meaning the whole source from its start, since the reader has moved the
  // position.
  output->CopyFrom(&binary, 0);
  FixupResourceHeader(output, fixup);
}

bool CollectionsEqual(TCollection* c1, TCollection* c2, TComponent* owner1, TComponent* owner2) {
  if (!c1 || !c2) return c1 == c2;
  if (c1->ClassType() != c2->ClassType() || c1->Count() != c2->Count()) return false;
  auto streamed = [](TCollection* c, TComponent* owner) {
    TMemoryStream s;
    {
      // The writer goes out of scope before the bytes are taken, so its buffer has been written by
      // then.
      TWriter w(&s, 4096);
      w.Root = owner;
      w.WriteCollection(c);
    }
    return AnsiString(s.Bytes());
  };
  return streamed(c1, owner1) == streamed(c2, owner2);
}

#include <algorithm>

#include "Bitmap32.h"
#include "ClassesComponents.h"
#include "ClassesStreams.h"
#include "GIS_EarthStreams.h"
#include "Graphics.h"
#include "ImportUnit.h"
#include "KernelImportHelpers.h"
#include "KernelImports.h"
#include "KernelRecords.h"
#include "QuillHook.h"

namespace {
using terrova::marshal::Value;

// ---- the stream a reader or writer works on ------------------------------------------------
// A script may free the stream before the reader or writer: each watches its
// stream, which then leaves it with none (reads give nothing, writes take nothing).
template <class T> struct TStreamWatch {
  static void StreamFreed(void* owner, TObject*) {
    auto* t = static_cast<T*>(owner);
    RemoveFreeNotification(t, &OwnerFreed, t->DataStream());
    t->SetDataStream(nullptr);
  }
  static void OwnerFreed(void* stream, TObject* owner) {
    RemoveFreeNotification(static_cast<TStream*>(stream), &StreamFreed, owner);
  }
  static void Watch(T* t, TStream* stream) {
    if (TStream* old = t->DataStream()) {
      RemoveFreeNotification(old, &StreamFreed, t);
      RemoveFreeNotification(t, &OwnerFreed, old);
    }
    t->SetDataStream(stream);
    if (stream) {
      AddFreeNotification(stream, &StreamFreed, t);
      AddFreeNotification(t, &OwnerFreed, stream);
    }
  }
  // The constructor's call, then the watch on the stream it was given.
  static inline TNativeCall Construct = nullptr;
  static void Create(const TMethodInfo& m, TObject* self, TClass cls, Integer argc, Variant* args, Variant& result) {
    Construct(m, self, cls, argc, args, result);
    if (auto* t = Cast<T>(VariantToObject(result))) Watch(t, t->DataStream());
  }
  static void SetStream(const TPropertyInfo& pi, TObject* self, Integer, Variant* args) {
    bind::detail::Naming(pi, [&] { Watch(bind::detail::Self<T>(self), Value<TStream*>::From(args[0])); });
  }
  template <class C> static void Register(C& c) {
    TMethodInfo* ctor = c.template ctor<TStream*>("Create").info();
    Construct = ctor->Call;
    ctor->Call = &Create;
  }
};

// ---- untyped buffers: the bytes travel as a string ----------------------------------------------
// Reads at most count bytes (no more than the stream still holds) into the
// script's variable as a string of those bytes; the count read.
template <LongInt (TEarthStreamReader::*Read)(void*, LongInt)>
LongInt ReadBytes(TEarthStreamReader* r, Variant& buffer, LongInt count) {
  const Int64 n = std::clamp<Int64>(count, 0, r->Remaining());
  AnsiString bytes(size_t(n), '\0');
  const LongInt got = n > 0 ? (r->*Read)(bytes.data(), LongInt(n)) : 0;
  bytes.resize(size_t(std::max<LongInt>(got, 0)));
  buffer = Variant(bytes);
  return got;
}
// Writes the first count bytes of the script's string (no more than it has).
template <LongInt (TEarthStreamWriter::*Write)(const void*, LongInt)>
LongInt WriteBytes(TEarthStreamWriter* w, const Variant& buffer, LongInt count) {
  const AnsiString bytes = Value<AnsiString>::From(buffer);
  const LongInt n = LongInt(std::clamp<Int64>(count, 0, Int64(bytes.size())));
  return n > 0 ? (w->*Write)(bytes.data(), n) : 0;
}

void ReadPicture(TEarthStreamReader* r, TPicture* p) { r->ReadPicture(p); }
void ReadBirmap32(TEarthStreamReader* r, TBitmap32* b) { r->ReadBirmap32(b); }
void WritePicture(TEarthStreamWriter* w, TPicture* p) { w->WritePicture(p); }
void WriteBirmap32(TEarthStreamWriter* w, TBitmap32* b) { w->WriteBirmap32(b); }

struct TReadComponentTag;
struct TReadComponentResTag;

// Members reached through the object's own class.
void Virtual(std::initializer_list<bind::MemberReg> regs) {
  for (bind::MemberReg r : regs) r.info()->IsVirtual = true;
}
}  // namespace

TR_IMPORT_UNIT(GIS_EarthStreams_imp) {
  {
    using T = TEarthStreamReader;
    auto c = u.cls<T>();
    TStreamWatch<T>::Register(c);
    Virtual({c.methodOf<&ReadBytes<&T::_Read>>("_Read").signature({{"p0", "", pmVar}, {"p1", "Integer"}}, "Integer"),
             c.methodOf<&ReadBytes<&T::ReadBuffer>>("ReadBuffer")
                 .signature({{"p0", "", pmVar}, {"p1", "Integer"}}, "Integer"),
             QB_METHOD(c, ReadBoolean), QB_METHOD(c, ReadDouble), QB_METHOD(c, ReadWord), QB_METHOD(c, ReadShortInt),
             QB_METHOD(c, ReadSmallInt), QB_METHOD(c, ReadInteger), QB_METHOD(c, ReadShortString),
             QB_METHOD(c, ReadPointLL), QB_METHOD(c, ReadRect).signature({}, "TRect"), QB_METHOD(c, ReadMER)});
    // Given nil, they make the component: the script's wrapper frees it.
    terrova::imports::TGivesResult<TReadComponentTag, true>::Wrap(QB_METHOD(c, ReadComponent));
    terrova::imports::TGivesResult<TReadComponentResTag, true>::Wrap(QB_METHOD(c, ReadComponentRes));
    QB_METHOD(c, ReadColor).signature({}, "TColor");
    c.methodOf<&ReadPicture>("ReadPicture");
    c.methodOf<&ReadBirmap32>("ReadBirmap32");
    c.prop<&T::DataStream, &T::SetDataStream>("DataStream").info()->Setter = &TStreamWatch<T>::SetStream;
  }
  {
    using T = TEarthStreamWriter;
    auto c = u.cls<T>();
    TStreamWatch<T>::Register(c);
    Virtual(
        {c.methodOf<&WriteBytes<&T::_Write>>("_Write").signature({{"p0", "", pmConst}, {"p1", "Integer"}}, "Integer"),
         c.methodOf<&WriteBytes<&T::WriteBuffer>>("WriteBuffer")
             .signature({{"p0", "", pmConst}, {"p1", "Integer"}}, "Integer"),
         QB_METHOD(c, WriteBoolean), QB_METHOD(c, WriteDouble), QB_METHOD(c, WriteWord), QB_METHOD(c, WriteShortInt),
         QB_METHOD(c, WriteSmallInt), QB_METHOD(c, WriteInteger), QB_METHOD(c, WriteShortString),
         QB_METHOD(c, WriteRect).signature({{"p0", "TRect", pmConst}}), QB_METHOD(c, WritePointLL),
         QB_METHOD(c, WriteMER)});
    QB_METHOD(c, WriteComponent);
    QB_METHOD(c, WriteComponentRes);
    c.methodOf<&WritePicture>("WritePicture");
    c.methodOf<&WriteBirmap32>("WriteBirmap32");
    QB_METHOD(c, WriteColor).signature({{"p0", "TColor"}});
    QB_METHOD(c, CopyFrom);
    c.prop<&T::DataStream, &T::SetDataStream>("DataStream").info()->Setter = &TStreamWatch<T>::SetStream;
  }
}

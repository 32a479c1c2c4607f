#include "GIS_ClassesFiles.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "ClassesLists.h"
#include "ClassesStreams.h"
#include "GIS_KernelServices.h"
#include "SysUtilsOS.h"

namespace {

using terrova::TGisFileHeader;
using terrova::TGisFileKind;

// Field offsets of the header.
constexpr Integer kTitleSize = 72, kTextSize = 101;
constexpr Integer kMagicAt = 72, kOneAt = 76, kVersionAt = 80, kCountAt = 84, kText1At = 88, kText2At = 189;
constexpr Integer kByte1At = 290, kByte2At = 291, kValue1At = 292, kValue2At = 296;

void PutInt(Byte* b, Integer at, Integer v) {
  for (Integer i = 0; i < 4; ++i) b[at + i] = Byte(uint32_t(v) >> (8 * i));
}
Integer GetInt(const Byte* b, Integer at) {
  uint32_t v = 0;
  for (Integer i = 0; i < 4; ++i) v |= uint32_t(b[at + i]) << (8 * i);
  return Integer(v);
}
// A short string in a field of size bytes (length byte included), cut to fit.
void PutShort(Byte* b, Integer at, Integer size, const AnsiString& s) {
  size_t n = std::min(s.size(), size_t(size - 1));
  b[at] = Byte(n);
  std::memcpy(b + at + 1, s.data(), n);
}
AnsiString GetShort(const Byte* b, Integer at, Integer size) {
  size_t n = std::min<size_t>(b[at], size_t(size - 1));
  return AnsiString(reinterpret_cast<const char*>(b + at + 1), n);
}

void Encode(const TGisFileHeader& h, Byte* b) {
  std::memset(b, 0, TG_FILEHEADER_SIZE);
  PutShort(b, 0, kTitleSize, h.Title);
  PutInt(b, kMagicAt, h.Magic);
  PutInt(b, kOneAt, h.One);
  PutInt(b, kVersionAt, h.Version);
  PutInt(b, kCountAt, h.Count);
  PutShort(b, kText1At, kTextSize, h.Text1);
  PutShort(b, kText2At, kTextSize, h.Text2);
  b[kByte1At] = h.Byte1;
  b[kByte2At] = h.Byte2;
  PutInt(b, kValue1At, h.Value1);
  PutInt(b, kValue2At, h.Value2);
}

TGisFileHeader Decode(const Byte* b) {
  TGisFileHeader h;
  h.Title = GetShort(b, 0, kTitleSize);
  h.Magic = GetInt(b, kMagicAt);
  h.One = GetInt(b, kOneAt);
  h.Version = GetInt(b, kVersionAt);
  h.Count = GetInt(b, kCountAt);
  h.Text1 = GetShort(b, kText1At, kTextSize);
  h.Text2 = GetShort(b, kText2At, kTextSize);
  h.Byte1 = b[kByte1At];
  h.Byte2 = b[kByte2At];
  h.Value1 = GetInt(b, kValue1At);
  h.Value2 = GetInt(b, kValue2At);
  return h;
}

// What tells the kinds apart, in the order of TGisFileKind: the word in
// messages, the header's title and its magic.
struct TKindInfo {
  const char* Text;
  const char* Title;
  Integer Magic;
};
constexpr TKindInfo kKinds[] = {
    {"layer", "Terrova Layer File", TG_LAYERFILE_MAGIC},
    {"object", "Terrova GISObject file", TG_OBJECTFILE_MAGIC},
    {"presenter", "Terrova GISPresenter file", TG_PRESENTERFILE_MAGIC},
};
static_assert(std::size(kKinds) == size_t(TGisFileKind::Presenter) + 1);
const TKindInfo& KindInfo(TGisFileKind kind) { return kKinds[size_t(kind)]; }
const char* KindText(TGisFileKind kind) { return KindInfo(kind).Text; }

bool HasExtension(const AnsiString& name, const char* ext) { return SameText(ExtractFileExt(name), ext); }

// Writes the header with count records, then each record (class name and body).
template <class T> Integer WriteRecords(TStream* s, TGisFileKind kind, const std::vector<T*>& items) {
  TGisFileHeader h = terrova::GisFileHeaderOf(kind);
  h.Count = Integer(items.size());
  terrova::WriteGisFileHeader(s, h);
  TEarthStreamWriter w(s);
  for (T* x : items) terrova::WriteClassRecord(&w, x);
  return h.Count;
}

// The items of a list that are of class T, in order.
template <class T> std::vector<T*> ListItems(TList* list) {
  std::vector<T*> r;
  for (Integer i = 0; i < list->Count(); ++i)
    if (T* x = Cast<T>(static_cast<TObject*>(list->Get(i)))) r.push_back(x);
  return r;
}

// Builds the file in memory, then replaces the file as a whole.
template <class Save> auto SaveFile(const AnsiString& fileName, Save save) {
  TMemoryStream m;
  auto n = save(&m);
  terrova::WriteFileAtomic(fileName, m.Bytes());
  return n;
}

AnsiString LayerFileName(const AnsiString& name) { return HasExtension(name, ".JLF") ? name : ChangeFileExt(name, ".JLF"); }

// Reads the header and the records of kind; make(class, reader) creates an
// instance of a class of the kind and reads its body (nil for another class).
// The presenter loader reads nothing from a stream shorter than the header;
// the others read what the stream has over the header a writer fills.
template <class Make>
Integer LoadRecords(TObject* target, TStream* s, TGisFileKind kind, const terrova::TGisRecordHook& hook, Make make) {
  TGisFileHeader h = terrova::GisFileHeaderOf(kind);
  Integer got = terrova::ReadGisFileHeader(s, h);
  if (kind == TGisFileKind::Presenter && got < TG_FILEHEADER_SIZE) return 0;
  if (h.Magic != terrova::GisFileMagic(kind)) return 0;
  giFileVersion = Word(uint32_t(h.Version) & 0xFFFF);
  TEarthStreamReader r(s);
  Integer made = 0;
  for (Integer i = 0; i < h.Count; ++i) {
    Int64 start = s->Position();
    AnsiString name = r.ReadShortString();
    TObject* x = make(terrova::GisGetClass(name), &r);
    if (hook) hook({i, name, start, s->Position(), x});
    if (!x) {
      MsgToIDE(target, Format("Record %d of the %s file: the class \"%s\" is not a registered %s class; the records from it on are not read",
                              i, KindText(kind), name, KindText(kind)),
               MSG_KIND_ERROR);
      break;
    }
    ++made;
  }
  return made;
}

// The instances of a store in index order (objects are fetched, so loaded).
std::vector<TEarthLayer*> Items(TEarthLayerStore* s) {
  std::vector<TEarthLayer*> r;
  for (Integer i = 0; i < s->Count(); ++i) r.push_back(s->Layer(i));
  return r;
}
std::vector<TEarthObject*> Items(TEarthObjectStore* s) {
  std::vector<TEarthObject*> r;
  for (Integer i = 0; i < s->Count(); ++i) r.push_back(s->GetObject(i));
  return r;
}
std::vector<TEarthPresenter*> Items(TEarthPresenterStore* s) {
  std::vector<TEarthPresenter*> r;
  for (Integer i = 0; i < s->Count(); ++i) r.push_back(s->Presenters(i));
  return r;
}

// The three forms of the savers of one kind: one instance, a list, a store,
// each to a stream or to a file.
template <class T> bool SaveOne(T* x, TStream* s, TGisFileKind kind) {
  if (!x || !s) return false;
  WriteRecords<T>(s, kind, {x});
  return true;
}
template <class T> Integer SaveList(TList* list, TStream* s, TGisFileKind kind) {
  return list && s ? WriteRecords(s, kind, ListItems<T>(list)) : 0;
}
template <class S> Integer SaveStore(S* store, TStream* s, TGisFileKind kind) {
  return store && s ? WriteRecords(s, kind, Items(store)) : 0;
}
// A saver to a stream applied to a file (the layer kind forces ".JLF").
template <class X, class R> R SaveToFile(X* x, const AnsiString& fileName, TGisFileKind kind, R (*save)(X*, TStream*)) {
  if (!x || fileName.empty()) return R(0);
  AnsiString name = kind == TGisFileKind::Layer ? LayerFileName(fileName) : fileName;
  return SaveFile(name, [&](TStream* s) { return save(x, s); });
}
// A loader from a stream applied to the whole file, read into memory.
template <class S> Integer LoadFile(S* store, const AnsiString& fileName, Integer (*load)(S*, TStream*)) {
  if (!store || !FileExists(fileName)) return 0;
  TStringStream s(terrova::ReadFileBytes(fileName));
  return load(store, &s);
}

// Runs read on a new instance; one whose body fails is freed before the error goes on.
template <class T, class Read> T* ReadNew(T* x, Read read) {
  std::unique_ptr<T> owned(x);
  read(x);
  return owned.release();
}
// An instance of c, a class of T, made in store with its body read; nil for
// any other class.
template <class T> TObject* CreateAndRead(TClass c, TPersistent* store, TEarthStreamReader* r) {
  if (!c || !c->InheritsFrom(T::StaticClass()) || !c->Create) return nullptr;
  return ReadNew(static_cast<T*>(c->Create(store)), [r](T* x) { x->ReadProperties(r); });
}

}  // namespace

namespace terrova {

const char* GisFileTitle(TGisFileKind kind) { return KindInfo(kind).Title; }
Integer GisFileMagic(TGisFileKind kind) { return KindInfo(kind).Magic; }

TGisFileHeader GisFileHeaderOf(TGisFileKind kind) {
  TGisFileHeader h;
  h.Title = GisFileTitle(kind);
  h.Magic = GisFileMagic(kind);
  return h;
}

void WriteGisFileHeader(TStream* stream, const TGisFileHeader& header) {
  Byte b[TG_FILEHEADER_SIZE];
  Encode(header, b);
  stream->WriteBuffer(b, TG_FILEHEADER_SIZE);
}

Integer ReadGisFileHeader(TStream* stream, TGisFileHeader& header) {
  Byte b[TG_FILEHEADER_SIZE];
  Encode(header, b);
  Integer got = 0;
  while (got < TG_FILEHEADER_SIZE) {
    LongInt n = stream->Read(b + got, TG_FILEHEADER_SIZE - got);
    if (n <= 0) break;
    got += n;
  }
  header = Decode(b);
  return got;
}

Integer LoadLayerRecords(TEarthLayerStore* store, TStream* stream, const TGisRecordHook& hook) {
  if (!store || !stream) return 0;
  return LoadRecords(store, stream, TGisFileKind::Layer, hook,
                     [store](TClass c, TEarthStreamReader* r) { return CreateAndRead<TEarthLayer>(c, store, r); });
}

Integer LoadObjectRecords(TEarthObjectStore* store, TStream* stream, const TGisRecordHook& hook) {
  if (!store || !stream) return 0;
  return LoadRecords(store, stream, TGisFileKind::Object, hook,
                     [store](TClass c, TEarthStreamReader* r) { return CreateAndRead<TEarthObject>(c, store, r); });
}

Integer LoadPresenterRecords(TEarthPresenterStore* store, TStream* stream, const TGisRecordHook& hook) {
  if (!store || !stream) return 0;
  return LoadRecords(store, stream, TGisFileKind::Presenter, hook, [store](TClass c, TEarthStreamReader* r) -> TObject* {
    TEarthPresenter* p = CreatePresenter(c, store, 0);
    if (!p) return nullptr;
    return ReadNew(p, [store, r](TEarthPresenter* x) {
      x->ReadProperties(r);
      // One more than the largest id of the store's other presenters, from 0.
      Integer top = 0;
      for (Integer i = 0; i < store->Count(); ++i)
        if (TEarthPresenter* q = store->Presenters(i); q != x) top = std::max(top, q->PresenterID());
      x->SetPresenterID(top + 1);
    });
  });
}

}  // namespace terrova

bool IsLayerFile(const AnsiString& fileName) { return HasExtension(fileName, ".JLF"); }
bool IsObjectFile(const AnsiString& fileName) { return HasExtension(fileName, ".JOF"); }
bool IsPresenterFile(const AnsiString& fileName) { return HasExtension(fileName, ".JPF"); }

// The ten functions of one kind, named from its stems (LayerSaveToStream,
// LayersListSaveToFile, LayersLoadFromFile ...).
#define GIS_FILE_FUNCTIONS(One, Many, Item, Store, kind, loadRecords)                                                     \
  bool One##SaveToStream(Item* x, TStream* s) { return SaveOne(x, s, kind); }                                             \
  bool One##SaveToFile(Item* x, const AnsiString& f) { return SaveToFile(x, f, kind, &One##SaveToStream); }               \
  Integer Many##ListSaveToStream(TList* l, TStream* s) { return SaveList<Item>(l, s, kind); }                             \
  Integer Many##ListSaveToFile(TList* l, const AnsiString& f) { return SaveToFile(l, f, kind, &Many##ListSaveToStream); } \
  Integer Many##SaveToStream(Store* x, TStream* s) { return SaveStore(x, s, kind); }                                      \
  Integer Many##SaveToFile(Store* x, const AnsiString& f) { return SaveToFile(x, f, kind, &Many##SaveToStream); }         \
  Integer Many##LoadFromStream(Store* x, TStream* s) { return terrova::loadRecords(x, s, {}); }                           \
  Integer Many##LoadFromFile(Store* x, const AnsiString& f) { return LoadFile(x, f, &Many##LoadFromStream); }

GIS_FILE_FUNCTIONS(Layer, Layers, TEarthLayer, TEarthLayerStore, TGisFileKind::Layer, LoadLayerRecords)
GIS_FILE_FUNCTIONS(Object, Objects, TEarthObject, TEarthObjectStore, TGisFileKind::Object, LoadObjectRecords)
GIS_FILE_FUNCTIONS(Presenter, Presenters, TEarthPresenter, TEarthPresenterStore, TGisFileKind::Presenter,
                   LoadPresenterRecords)
#undef GIS_FILE_FUNCTIONS

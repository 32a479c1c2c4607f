/*
 * Reads and writes a layer as counted blocks of records, presenters first and objects after them.
 * Opening first tries the metadata cache. Without one, MapDataHeader loads the presenters and
 * MapDataObject then notes the class and offset of each object. LoadObject later uses that index
 * to return to the stream and build one object, so the data stream has to live as long as objects
 * may still be loaded. The file variant keeps its own memory copy for this, while the stream
 * variant borrows its stream. The writer produces the block order that the mapping relies on.
 */
#include "GIS_LYRReader.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "GIS_ClassesLayers.h"
#include "GIS_EarthStreams.h"
#include "ScopeGuard.h"
#include "SysUtils.h"
#include "SysUtilsOS.h"

TR_CLASS_IMPL(TEarthLYRStreamReader) {}
TR_CLASS_IMPL(TEarthLYRReader) {}
TR_CLASS_IMPL(TEarthLYRWriter) {}

namespace {
constexpr Word kFirstVersion = 768;
constexpr Integer kMinRecordBytes = 4;  // every record begins with its Integer version

// The Create test belongs here because LoadObject calls Create on the classes kept in fClasses
// without another check, and casts the result to TEarthObject.
TClass ObjectClass(const AnsiString& name) {
  TClass c = terrova::GisFindClass(name);
  if (!c->InheritsFrom(TEarthObject::StaticClass()) || !c->Create)
    throw EReadError("Class " + name + " is not an object class");
  return c;
}
}  // namespace

// ---- TEarthLYRStreamReader -----------------------------------------------------------------------
TEarthLYRStreamReader::TEarthLYRStreamReader(TObject* layer)
    : TEarthFileReader(layer), fGivenLayer(dynamic_cast<TEarthLayer*>(layer)) {}

TEarthLYRStreamReader::~TEarthLYRStreamReader() {
  // Closing happens in this destructor because virtual calls made from a base destructor would no
  // longer reach the overrides of this class.
  fDestroying = true;
  Close();
  CloseDataStream();
}

void TEarthLYRStreamReader::SetDataStream(TStream* stream) {
  // The stream reader is bound to the old stream, so it goes with it; OpenDataStream makes a new
  // one when it finds none.
  delete std::exchange(fReader, nullptr);
  fDataStream = stream;
}

// Names match in any letter case, so a class that returns in a later block keeps its first index.
// These indexes are stored in fIndex and in the cache, so entries must not be reordered.
Integer TEarthLYRStreamReader::ClassIndex(const AnsiString& name) {
  for (size_t i = 0; i < fClasses.size(); ++i)
    if (SameText(fClasses[i].first, name)) return Integer(i);
  fClasses.emplace_back(name, ObjectClass(name));
  return Integer(fClasses.size()) - 1;
}

bool TEarthLYRStreamReader::MapDataHeader(TStream* stream) {
  SmallInt version = fReader->ReadSmallInt();
  giFileVersion = Word(version);
  // The comparison is signed: 0x9000 becomes negative and is refused just like 0x02FF, while the
  // message shows the unsigned value.
  if (version < SmallInt(kFirstVersion))
    throw EEarthException(Format("Invalid File Version %X in %s", Integer(Word(version)), fFileName));
  fVersion = Word(version);
  fIndex.Start();
  fClasses.clear();
  fRemaining = 0;
  fCurrentClass = -1;
  fReader->ReadMER();
  Integer count = fReader->ReadInteger();
  while (count > 0 && stream->Position() < stream->Size()) {
    AnsiString name = fReader->ReadShortString();
    TClass c = terrova::GisFindClass(name);
    if (c->InheritsFrom(TEarthObject::StaticClass())) {
      // The name is one length byte plus its characters, and the count before it takes 4 bytes.
      // For a name of 14 characters this goes back 19 bytes, so that MapDataObject reads the block
      // from its start.
      stream->Seek(-Int64(name.size() + 1 + 4), soCurrent);  // back to this block's count
      return true;
    }
    fReader->CheckCount(count, kMinRecordBytes);
    for (Integer i = 0; i < count; ++i) {
      TEarthPresenter* p = terrova::CreatePresenter(c, Presenters(), 0);
      if (!p) throw EReadError("Class " + name + " is not a presenter");
      p->ReadProperties(fReader);
    }
    count = fReader->ReadInteger();
  }
  // The end marker (or a count that is not one) is read again by the mapping.
  if (stream->Position() >= 4 && count <= 0) stream->Seek(-4, soCurrent);
  return true;
}

bool TEarthLYRStreamReader::MapDataObject(TStream* stream, Integer index) {
  // Zero means that the last block is used up and a new count and class name come next. The record
  // itself is not skipped here, so the stream must stand behind it before the next call. A count
  // of zero or less ends the mapping.
  if (fRemaining == 0) {
    if (stream->Size() - stream->Position() < 4) return false;
    fRemaining = fReader->ReadInteger();
    if (fRemaining <= 0) {
      fRemaining = 0;
      return false;
    }
    fCurrentClass = ClassIndex(fReader->ReadShortString());
    fReader->CheckCount(fRemaining, kMinRecordBytes);
    fIndex.SetLength(fCount + fRemaining);
  }
  if (index >= fIndex.Length()) fIndex.SetLength(index + 1);
  Integer* e = fIndex.Entry(index);
  e[0] = fCurrentClass;
  e[1] = Integer(stream->Position());
  --fRemaining;
  return true;
}

TEarthObject* TEarthLYRStreamReader::LoadObject(Integer i, bool) {
  Integer* e = fIndex.Find(i);
  if (!e || !fDataStream || !fReader || e[0] < 0 || e[0] >= Integer(fClasses.size()) || e[1] < 0 ||
      e[1] >= fDataStream->Size())
    throw EEarthException(Format("Layer record %d is not in %s", i + 1, Name));
  // Records are reached by offset, so objects can be loaded in any order. The version scope must
  // be open before ReadProperties runs, and the holder keeps the new object until release hands it
  // to the caller.
  fDataStream->SetPosition(e[1]);
  terrova::TFileVersionScope version(fVersion);
  terrova::TReadingObject<TEarthObject> o(static_cast<TEarthObject*>(fClasses[size_t(e[0])].second->Create(this)));
  o->ReadProperties(fReader);
  return o.release();
}

bool TEarthLYRStreamReader::OpenDataStream() {
  return OpenThrough(
      [this] {
        if (fDataStream->Size() < 2) throw EEarthException("The layer data of " + Name + " is empty");
        LoadMetaData();
        if (!fReader) fReader = new TEarthStreamReader(fDataStream);
        // An index at this point came from the cache. Mapping is then skipped, and only the
        // version is read again, because LoadObject needs it.
        if (!fIndex.Exists()) {
          MapAndKeep(fDataStream);
        } else {
          fDataStream->SetPosition(0);
          fVersion = Word(fReader->ReadSmallInt());
        }
      },
      [this] { CloseDataStream(); });
}

// The data stream is let go but not deleted. Opening again needs a new SetDataStream call, since
// InternalOpen refuses a nil stream.
void TEarthLYRStreamReader::CloseDataStream() {
  SetCount(0);
  fIndex.Free();
  fClasses.clear();
  Presenters()->clear();
  delete std::exchange(fReader, nullptr);
  fDataStream = nullptr;
}

bool TEarthLYRStreamReader::InternalOpen() {
  if (!fDataStream) return false;
  return OpenDataStream();
}

bool TEarthLYRStreamReader::InternalClose() {
  CloseDataStream();
  return TEarthFileReader::InternalClose();
}

void TEarthLYRStreamReader::SaveMetaData() {
  if (fClasses.size() > 127) return;  // class indexes are one signed byte
  WriteCache([&](TEarthStreamWriter& w) {
    w.WriteInteger(Integer(fClasses.size()));
    for (auto& c : fClasses) w.WriteShortString(c.first);
    w.WriteInteger(fCount);
    for (Integer i = 0; i < fCount; ++i) {
      // An entry takes 5 bytes, one for the class index and four for the offset, which is the size
      // LoadMetaData passes to CheckCount.
      w.WriteShortInt(ShortInt(fIndex.Entry(i)[0]));
      w.WriteInteger(fIndex.Entry(i)[1]);
    }
  });
}

void TEarthLYRStreamReader::LoadMetaData() {
  ReadCache(
      [&](TEarthStreamReader& r) {
        fIndex.Free();
        fClasses.clear();
        Integer classes = r.ReadInteger();
        r.CheckCount(classes, 1);
        for (Integer i = 0; i < classes; ++i) {
          AnsiString name = r.ReadShortString();
          fClasses.emplace_back(name, ObjectClass(name));
        }
        Integer n = r.ReadInteger();
        r.CheckCount(n, 5);
        if (n != fCount) throw EReadError("The metadata cache does not match its objects");
        fIndex.Start();
        fIndex.SetLength(n);
        for (Integer i = 0; i < n; ++i) {
          Integer* e = fIndex.Entry(i);
          e[0] = r.ReadShortInt();
          e[1] = r.ReadInteger();
          if (e[0] < 0 || e[0] >= classes) throw EReadError("The metadata cache names a class it does not list");
        }
      },
      [&] {
        // Dropping both tables makes the Exists test in OpenDataStream choose the mapping, so no
        // half-read cache is used.
        fIndex.Free();
        fClasses.clear();
      });
}

// ---- TEarthLYRReader -----------------------------------------------------------------------------
TEarthLYRReader::~TEarthLYRReader() {
  fDestroying = true;
  Close();
  delete std::exchange(fOwnStream, nullptr);
}

bool TEarthLYRReader::InternalOpen() {
  if (!FileExists(fFileName)) return false;
  Name = ExtractFileName(fFileName);
  delete std::exchange(fOwnStream, nullptr);
  fOwnStream = new TMemoryStream();
  // If loading or opening raises, the guard frees the memory copy; it is dismissed once
  // OpenDataStream has returned.
  terrova::TScopeGuard dropOnFault([this] { delete std::exchange(fOwnStream, nullptr); });
  fOwnStream->LoadFromFile(fFileName);
  SetDataStream(fOwnStream);
  bool opened = OpenDataStream();
  dropOnFault.Dismiss();
  return opened;
}

bool TEarthLYRReader::InternalClose() {
  // The inherited close comes first because it frees the stream reader that still works on
  // fOwnStream.
  bool r = TEarthLYRStreamReader::InternalClose();
  delete std::exchange(fOwnStream, nullptr);
  return r;
}

// ---- TEarthLYRWriter -----------------------------------------------------------------------------
namespace {
// Blocks of items by class name, in order of first appearance. Items are
// fetched by index each time: a store may unload objects between two calls.
template <class Get> void WriteBlocks(TEarthStreamWriter& w, Integer count, Get get) {
  // Items of classes A, B, A become a block of A with items 0 and 2, then a block of B with item
  // 1. Reading the file back therefore gives the order 0, 2, 1.
  std::vector<std::pair<AnsiString, std::vector<Integer>>> groups;
  for (Integer i = 0; i < count; ++i) {
    AnsiString name = get(i)->ClassName().substr(0, 255);
    auto it = std::find_if(groups.begin(), groups.end(), [&](auto& g) { return g.first == name; });
    if (it == groups.end()) it = groups.insert(groups.end(), {name, {}});
    it->second.push_back(i);
  }
  for (auto& [name, members] : groups) {
    w.WriteInteger(Integer(members.size()));
    w.WriteShortString(name);
    for (Integer i : members) get(i)->WriteProperties(&w);
  }
}
}  // namespace

Integer TEarthLYRWriter::SaveToFile(const AnsiString& fileName) {
  if (fileName.empty() || !fLayer) return 0;
  fLayer->SetFullFileName("");
  TEarthObjectStore* store = fLayer->Objects();
  TEarthPresenterStore* presenters = store->Presenters();
  TMemoryStream m;
  TEarthStreamWriter w(&m);
  w.WriteSmallInt(SmallInt(TG_FILEVERSION1002));
  w.WriteMER(fLayer->LayerMER());
  // Presenters must come before objects, because MapDataHeader stops looking for presenters at the
  // first object class.
  WriteBlocks(w, presenters->Count(), [&](Integer i) { return presenters->Presenters(i); });
  WriteBlocks(w, store->Count(), [&](Integer i) { return store->GetObject(i); });
  // This zero count is the end marker at which MapDataObject stops.
  w.WriteInteger(0);
  m.SaveToFile(fileName);
  fLayer->SetFullFileName(fileName);
  return 0;
}

void GIS_LYRReader_Initialize() {
  for (TClass c : {TEarthLYRStreamReader::StaticClass(), TEarthLYRReader::StaticClass()}) terrova::GisRegisterClass(c);
}

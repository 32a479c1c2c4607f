/*
 * Implements the core of the map model: the Earth host, its objects, the store that holds them and
 * the metadata cache files. A store slot is empty, a light data record or a full object; GetObject
 * turns a record into an object on first use and UnloadObjects turns it back to save memory.
 * Objects loaded this way are counted against the host's cache. Changes travel from an object to
 * its store and from there to the subscribed layers, and a store deletes itself when its last
 * layer leaves. Cache files end in a stamp of their data file, so one that no longer fits is
 * rejected.
 */
#include "GIS_Classes.h"

#include <sys/stat.h>

#include <utility>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ByteOrder.h"
#include "ClassesStreams.h"
#include "ClassesComponents.h"
#include "GIS_ClassesAttributes.h"
#include "GIS_ClassesCanvas.h"
#include "GIS_ClassesLayers.h"
#include "GIS_KernelServices.h"
#include "RtlConsts.h"
#include "ScopeGuard.h"
#include "SysUtilsOS.h"
#include "System.h"
#include "TypInfo.h"

TR_CLASS_IMPL(TEarthObject) {}
TR_CLASS_IMPL(TEarthObjectStore) {}

namespace terrova {

// Does nothing when the name already leads to this very class, so initialisation may run more than
// once.
void GisRegisterClass(TClass c) {
  if (GetClass(c->Name) != c) RegisterClass(c);
}
TClass GisGetClass(const AnsiString& name) { return GetClass(name); }
TClass GisFindClass(const AnsiString& name) { return FindClass(name); }

// Looks at the first two bytes only; a file that is absent, unreadable or shorter than that is no
// cache. Writing and deleting both ask this first, which keeps them off files that merely have the
// cache's name.
bool IsMetaDataCache(const AnsiString& fileName) {
  if (!FileExists(fileName)) return false;
  Integer h = FileOpen(fileName, fmOpenRead | fmShareDenyNone);
  if (h < 0) return false;
  Word w = 0;
  Integer got = FileRead(h, &w, 2);
  FileClose(h);
  return got == 2 && w == MetaDataCacheMagic;
}

namespace {
constexpr char kStampTag[4] = {'M', 'D', 'I', 'D'};
// A cache file is laid out as body, stamp, stamp length, tag. With the fixed eight bytes at the
// very end, a reader can find the stamp from the file size alone while the body still starts at
// offset zero.
constexpr size_t kStampTail = 4 + sizeof kStampTag;  // stamp length, tag
// Bounds the length read from a file before memory is reserved for it; the writer keeps to the
// same limit.
constexpr size_t kMaxStamp = 64 * 1024;

// Size, modification time and full path of a data file; empty when it cannot be read.
AnsiString DataFileStamp(const AnsiString& dataFileName) {
  struct stat st {};
  AnsiString full = ExpandFileName(dataFileName);
  if (::stat(NativePath(full).c_str(), &st) != 0) return AnsiString();
  // Bytes 0 to 7 hold the size, 8 to 15 the modification time in nanoseconds, and the path
  // follows. For "/a/b.dat" that makes 24 bytes. A change in any of the three makes the stamps
  // differ.
  AnsiString s(16, '\0');
  StoreLE(s.data(), Int64(st.st_size));
  StoreLE(s.data() + 8, Int64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
  return s + full;
}

// The stamp at the end of an open cache and the length of the body before it.
bool ReadStamp(TStream& f, AnsiString& stamp, Int64& body) {
  Int64 size = f.Size();
  char tail[kStampTail];
  if (size < Int64(2 + kStampTail)) return false;
  f.SetPosition(size - Int64(kStampTail));
  f.ReadBuffer(tail, LongInt(kStampTail));
  size_t n = LoadLE<Cardinal>(tail);
  // The last test leaves at least two bytes of body for the magic. For a file of 1000 bytes with a
  // stamp of 40, n may be at most 990, the body is 1000 - 48 = 952 bytes long and the stamp fills
  // bytes 952 to 991.
  if (std::memcmp(tail + 4, kStampTag, sizeof kStampTag) != 0 || n > kMaxStamp ||
      Int64(n) > size - Int64(2 + kStampTail))
    return false;
  body = size - Int64(kStampTail + n);
  stamp.resize(n);
  f.SetPosition(body);
  if (n) f.ReadBuffer(stamp.data(), LongInt(n));
  return true;
}

bool HasMagic(const AnsiString& bytes) { return bytes.size() >= 2 && LoadLE<Word>(bytes.data()) == MetaDataCacheMagic; }
}  // namespace

// Refuses an empty name, a body without the magic and a data file that gives no stamp. An existing
// file that is not a cache is reported and left alone. Write errors become a message and false, so
// a failed cache does not stop the caller.
bool WriteMetaDataCache(const AnsiString& fileName, const AnsiString& bytes, const AnsiString& dataFileName,
                        TObject* sender) {
  if (fileName.empty() || !HasMagic(bytes)) return false;
  AnsiString stamp = DataFileStamp(dataFileName);
  if (stamp.empty() || stamp.size() > kMaxStamp) return false;
  if (FileExists(fileName) && !IsMetaDataCache(fileName)) {
    MsgToIDE(sender, "\"" + fileName + "\" is not a metadata cache; it was left unchanged", MSG_KIND_ERROR);
    return false;
  }
  AnsiString tail(kStampTail, '\0');
  StoreLE(tail.data(), Cardinal(stamp.size()));
  std::memcpy(tail.data() + 4, kStampTag, sizeof kStampTag);
  try {
    // The order of the three parts is the one ReadStamp works back through from the end of the
    // file.
    WriteFileAtomic(fileName, bytes + stamp + tail);
    return true;
  } catch (const Exception& e) {
    MsgToIDE(sender, "Metadata cache not written: " + e.Message, MSG_KIND_ERROR);
    return false;
  }
}

// The stamp is compared before the body is read, so an outdated cache costs little. On every false
// return body is empty. A data file that cannot be read yields an empty stamp, which
// WriteMetaDataCache never stores.
bool ReadMetaDataCache(const AnsiString& fileName, const AnsiString& dataFileName, AnsiString& body) {
  body.clear();
  if (fileName.empty() || !IsMetaDataCache(fileName)) return false;
  try {
    TFileStream f(fileName, fmOpenRead | fmShareDenyNone);
    AnsiString stamp;
    Int64 length = 0;
    if (!ReadStamp(f, stamp, length) || stamp != DataFileStamp(dataFileName)) return false;
    body.resize(size_t(length));
    f.SetPosition(0);
    f.ReadBuffer(body.data(), LongInt(length));
    return true;
  } catch (const Exception&) {
    // The body may already have been resized when the read failed; clearing it keeps half-filled
    // data from the caller.
    body.clear();
    return false;
  }
}

// The same test as in ReadMetaDataCache, for callers that need only the answer and not the body.
bool MetaDataCacheMatches(const AnsiString& fileName, const AnsiString& dataFileName) {
  if (fileName.empty() || !IsMetaDataCache(fileName)) return false;
  try {
    TFileStream f(fileName, fmOpenRead | fmShareDenyNone);
    AnsiString stamp;
    Int64 length = 0;
    return ReadStamp(f, stamp, length) && stamp == DataFileStamp(dataFileName);
  } catch (const Exception&) {
    return false;
  }
}

bool DeleteMetaDataCache(const AnsiString& fileName) {
  return IsMetaDataCache(fileName) && DeleteFile(fileName);
}

// An empty XDG_CACHE_HOME counts as unset; then HOME is used, and /tmp if that is missing too. The
// folder is created on the way, and the result ends in a slash so that a file name can be appended
// directly.
AnsiString UserCacheFolder() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  AnsiString base = xdg && *xdg ? AnsiString(xdg) : AnsiString(home ? home : "/tmp") + "/.cache";
  AnsiString dir = base + "/Terrova/";
  ForceDirectories(dir);
  return dir;
}

}  // namespace terrova

using terrova::GisAssert;

// ---- the abstract Earth -----------------------------------------------------------------------------
namespace {
// Holds a function, not a class, so this unit needs no knowledge of the view control that supplies
// it. Until SetEarthControlClass has run the class is null.
TClass (*gEarthControlClass)() = nullptr;
TClass EarthControlClass() { return gEarthControlClass ? gEarthControlClass() : nullptr; }
}  // namespace

PTypeInfo terrova::TypeInfoTrait<TCustomEarth*>::Get() {
  static const TTypeInfo ti = [] {
    TTypeInfo t;
    t.Kind = tkClass;
    t.Name = "TCustomEarth";
    // Stores the function and not its result. The type information is built once, perhaps before
    // the control class is set, and asking through the function still finds the class later.
    t.Data.ClassFn = &EarthControlClass;
    t.Data.Size = sizeof(void*);
    return t;
  }();
  return &ti;
}

namespace terrova {
void SetEarthControlClass(TClass (*classFn)()) { gEarthControlClass = classFn; }

TEarthQuestions& NoPersonQuestions() {
  static TEarthQuestions none;
  return none;
}
TEarthQuestions& QuestionsOf(TEarthHost* earth) { return earth ? earth->Questions() : NoPersonQuestions(); }
}  // namespace terrova

TEarthHost::~TEarthHost() {
  if (fSelectionPenHandle) DeleteObject(fSelectionPenHandle);
  if (fSelectionBrushHandle) DeleteObject(fSelectionBrushHandle);
  delete fSelectionPen;
  delete fSelectionBrush;
}

// Adding to the cache can make it release objects. While a hold is open the bytes are only
// collected, so a caller working through many objects does not lose those it has just loaded.
void TEarthHost::CacheLoaded(Integer bytes) {
  if (fCacheHolds == 0) {
    CacheUsedDelta(bytes);
    return;
  }
  fCacheHeld += bytes;
  // Past its bound the hold gives what it kept to the cache, which may release it.
  if (fCacheCapacity > 0 && fCacheMemoryUsed + fCacheHeld > Int64(fCacheCapacity) * 1024 * HeldCapacities)
    CacheUsedDelta(Integer(std::min<Int64>(std::exchange(fCacheHeld, 0), 0x7FFFFFFF)));
}

// Holds nest, and only the release of the outermost one hands over the collected bytes. A call
// without an open hold changes nothing.
void TEarthHost::ReleaseCache() {
  if (fCacheHolds > 0 && --fCacheHolds == 0 && fCacheHeld != 0)
    CacheUsedDelta(Integer(std::min<Int64>(std::exchange(fCacheHeld, 0), 0x7FFFFFFF)));
}

// Creates only what is missing, so a second call is harmless. FreeModel goes in the opposite
// order, layers before canvas.
void TEarthHost::CreateModel() {
  if (!fEarthCanvas) fEarthCanvas = new TEarthCanvas(this);
  if (!fLayers) fLayers = TEarthLayerStore::NewOfEarth(this);
}

// The members are null before the destructors run, so code reached from them, such as
// GlobalPresenters, finds null and not a half-destroyed object.
void TEarthHost::FreeModel() {
  delete std::exchange(fLayers, nullptr);
  delete std::exchange(fEarthCanvas, nullptr);
}

TEarthPresenterStore* TEarthHost::GlobalPresenters() const { return fLayers ? fLayers->GlobalPresenters() : nullptr; }

void TEarthHost::SetMinTextHeight(Integer v) {
  if (terrova::StoreIfChanged(fMinTextHeight, v)) RedrawLayers();
}
void TEarthHost::SetMaxTextHeight(Integer v) {
  if (terrova::StoreIfChanged(fMaxTextHeight, v)) RedrawLayers();
}
void TEarthHost::SeTTitlesRenderMethod(TTitlesRenderMethod m) {
  if (m == fTitlesRenderMethod) return;
  fTitlesRenderMethod = m;
  RedrawLayers();
}

bool TEarthHost::MouseXYToLL(Integer x, Integer y, TPointLL& p) {
  return fProjection && fProjection->DeviceXYToLL(x, y, p);
}

// The handles are only dropped here; the next request for one builds it from the changed pen or
// brush.
void TEarthHost::SelectionChanged(TObject*) {
  if (fSelectionPenHandle) DeleteObject(std::exchange(fSelectionPenHandle, HGDIOBJ(0)));
  if (fSelectionBrushHandle) DeleteObject(std::exchange(fSelectionBrushHandle, HGDIOBJ(0)));
}

// The selection pen or brush, made in its colour on first use; its changes
// drop the handles made from it.
template <class G> G* TEarthHost::SelectionGraphic(G*& g, TColor color) {
  if (!g) {
    g = new G();
    g->SetColor(color);
    // Connected after the colour is set, so the initial colour does not count as a change.
    g->OnChange = TNotifyEvent::Bind<&TEarthHost::SelectionChanged>(this);
  }
  return g;
}
TPen* TEarthHost::SelectionPen() { return SelectionGraphic(fSelectionPen, 0x0000FF); }
TBrush* TEarthHost::SelectionBrush() { return SelectionGraphic(fSelectionBrush, 0xBFFFFF); }

HGDIOBJ TEarthHost::SelectionPenHandle() {
  if (!fSelectionPenHandle) fSelectionPenHandle = SelectionPen()->CreateHandle();
  return fSelectionPenHandle;
}

HGDIOBJ TEarthHost::SelectionBrushHandle() {
  if (!fSelectionBrushHandle) fSelectionBrushHandle = SelectionBrush()->CreateHandle();
  return fSelectionBrushHandle;
}

// Returns null outside the range instead of failing. SelectedObject relies on this: with nothing
// selected it asks for index -1. Otherwise it gets the last entry, the object selected most
// recently.
TEarthObject* TEarthHost::SelectedObjects(Integer i) {
  if (i < 0 || i >= fSelectedObjects.Count()) return nullptr;
  return static_cast<TEarthObject*>(fSelectedObjects.Get(i));
}

TEarthObject* TEarthHost::SelectedObject() { return SelectedObjects(fSelectedObjects.Count() - 1); }

// An object is listed at most once, so one SelectionRemove is enough to take it out.
void TEarthHost::SelectionAdd(TEarthObject* o) {
  if (o && fSelectedObjects.IndexOf(o) < 0) fSelectedObjects.Add(o);
}
void TEarthHost::SelectionRemove(TEarthObject* o) { fSelectedObjects.Remove(o); }

// ---- the Earth object -----------------------------------------------------------------------------------
TEarthObject::TEarthObject(TEarthObjectStore* parent) {
  GisAssert(parent != nullptr, "TEarthObject.Create passed nil Parent");
  fParent = parent;
  fEarth = parent->Earth();
  fLayers = new TEarthLayerStore(this);
  // Comes last because Add tells the subscribed layers about the object, which must have its Earth
  // and layers by then. While GetObject is loading, Add returns at once, since the object's slot
  // already exists.
  parent->Add(this);
}

// The object takes itself off the selection and out of its store, so neither keeps a pointer to
// it. When the store itself frees an object it clears fParent first, and the last step is skipped.
TEarthObject::~TEarthObject() {
  delete fLayers;
  fLayers = nullptr;
  if (fEarth) fEarth->SelectionRemove(this);
  if (fParent) fParent->Delete(this);
}

void TEarthObject::clear() {
  // -9999 marks the limits in earth units as not computed; IsObjectMERVisible works them out when
  // it meets the mark.
  fVisibleHeightMaxEU = fVisibleHeightMinEU = -9999;
  if (fLayers) fLayers->clear();
}

// The new position is stored in any case. If old and new fall on the same pixel of the current
// projection, only the redraw and the reset of the MER flag are left out, which spares repaints
// during tiny moves.
void TEarthObject::SetCentroid(const TPointLL& p) {
  TPointLL old = fCentroid;
  fCentroid = p;
  if (fEarth && fEarth->Projection() && SamePixelPos(fEarth->Projection(), old, p)) return;
  Exclude(osValidMER);
  RedrawObject();
}

void TEarthObject::SetCenterStr(const AnsiString& longText, const AnsiString& latText) {
  // "N" is the positive hemisphere of a latitude.
  SetCentroid({StrToEarthUnits(longText, "%d:%m:%s,%t %E"), StrToEarthUnits(latText, "%d:%m:%s,%t %N"), 0});
}

void TEarthObject::SetCenterStrFmt(const AnsiString& longText, const AnsiString& latText, const AnsiString& pattern) {
  SetCentroid({StrToEarthUnits(longText, pattern), StrToEarthUnits(latText, pattern), 0});
}

void TEarthObject::GetCenterStrFmt(AnsiString& longText, AnsiString& latText, const AnsiString& pattern) {
  TPointLL c = GetCentroid();
  longText = EarthUnitsToStr(c.iLongX, pattern);
  latText = EarthUnitsToStr(c.iLatY, pattern);
}

void TEarthObject::MoveDelta(Integer dLong, Integer dLat) {
  TPointLL c = GetCentroid();
  SetCentroid(PointLL(WrapAdd(c.iLongX, dLong), WrapAdd(c.iLatY, dLat)));
}

bool TEarthObject::CanMoveMinus() { return fParent && fIndex > 0 && fParent->Count() > 1; }
bool TEarthObject::CanMovePlus() { return fParent && fIndex < fParent->Count() - 1 && fParent->Count() > 1; }

// A plain object is a point, so its box sits at the centroid with no width or height. It is built
// anew on each call.
TMER TEarthObject::GetObjectMER() {
  fMER = MER(fCentroid.iLongX, fCentroid.iLatY, 0, 0);
  Include(osValidMER);
  return fMER;
}

// An estimate for the cache count: the size of the class plus the bytes of the title. A title of
// 20 bytes adds 20; nested layers are not included.
Integer TEarthObject::ObjectInstanceSize() { return Integer(ClassType()->InstanceSize + fTitle.size()); }

// Creates the copy from the run-time class, so a derived object yields its own kind. The
// constructor puts the copy into parent, which owns it from then on; the caller must not free it
// separately.
TEarthObject* TEarthObject::Clone(TEarthObjectStore* parent) {
  if (!parent) return nullptr;
  auto* o = static_cast<TEarthObject*>(ClassType()->Create(parent));
  if (!o) return nullptr;
  o->Assign(this);
  return o;
}

void TEarthObject::Assign(TPersistent* source) {
  auto* s = Cast<TEarthObject>(source);
  if (!s) return TEarthObjectData::Assign(source);
  // Without this an object assigned to itself would lose its own layers in clear() below.
  if (s == this) return;
  Exclude(osValidMER);
  // Inside the update RedrawObject only sets its flag, so the many changes below do not each send
  // a notification.
  terrova::InUpdate(this, [&] {
    clear();
    if (fLayers && s->fLayers) fLayers->Assign(s->fLayers);
    fPresenterID = s->fPresenterID;
    fTitle = s->fTitle;
    fCentroid = s->GetCentroid();
    // The limits are written directly, without their setters. That works because clear() has set
    // the computed limits back to the mark.
    fVisibleHeightMax = s->fVisibleHeightMax;
    fVisibleHeightMin = s->fVisibleHeightMin;
    fVisibleHeightUnits = s->fVisibleHeightUnits;
    fID = s->fID;
    fGUID = s->fGUID;
    Tag1 = s->Tag1, Tag2 = s->Tag2, Tag3 = s->Tag3;
    Tag1String = s->Tag1String, Tag2String = s->Tag2String, Tag3String = s->Tag3String;
    SetHidden(s->Hidden());
    SetClosed(s->Closed());
    // The states go through setters, unlike the plain fields: SetSelected also keeps the Earth's
    // selection list and the flag in the store's slot in step.
    SetSelected(s->Selected());
  });
}

// The flag is set even during an update, when no notification goes out, so the need for a redraw
// is remembered.
void TEarthObject::RedrawObject() {
  Include(osRedraw);
  if (!Updating() && fParent) fParent->Notify(osnRedraw, this);
}

void TEarthObject::SelectedChanged() {
  // GetObjectData fails on an index outside the store, hence the check. The slot can hold this
  // object itself, in which case the flag is merely set a second time.
  if (fParent && fIndex >= 0 && fIndex < fParent->Count()) {
    TEarthObjectData* d = fParent->GetObjectData(fIndex);
    if (Selected()) d->Include(osSelected);
    else d->Exclude(osSelected);
  }
  if (fParent) fParent->Notify(osnSelectedChanged, this);
}

void TEarthObject::SetClosed(bool v) {
  if (v == Closed()) return;
  if (v) Include(osClosed);
  else Exclude(osClosed);
  if (fParent && fIndex >= 0 && fIndex < fParent->Count()) {
    TEarthObjectData* d = fParent->GetObjectData(fIndex);
    if (v) d->Include(osClosed);
    else d->Exclude(osClosed);
  }
  RedrawObject();
}

void TEarthObject::SetSelected(bool v) {
  if (v == Selected()) return;
  if (v) Include(osSelected);
  else Exclude(osSelected);
  // The list on the Earth is brought up to date before the layers are told, so a layer that asks
  // for the selection during the notification sees the new state.
  if (fEarth) {
    if (v) fEarth->SelectionAdd(this);
    else fEarth->SelectionRemove(this);
  }
  SelectedChanged();
  RedrawObject();
}

void TEarthObject::SetHidden(bool v) {
  if (v == Hidden()) return;
  if (v) Include(osHidden);
  else Exclude(osHidden);
  Include(osRedraw);
  RedrawObject();
}

void TEarthObject::SetTitle(const AnsiString& t) {
  if (SameText(t, fTitle)) return;
  fTitle = t;
  RedrawObject();
}

void TEarthObject::ComputeHeights() {
  fVisibleHeightMinEU = GetVisibleHeightMinAsEU();
  fVisibleHeightMaxEU = GetVisibleHeightMaxAsEU();
}

// Negative and unchanged values are ignored. The limits in earth units are recomputed before the
// redraw because the visibility test works with those.
void TEarthObject::SetVisibleHeightMin(Single v) {
  if (v < 0 || v == fVisibleHeightMin) return;
  fVisibleHeightMin = v;
  ComputeHeights();
  RedrawObject();
}

void TEarthObject::SetVisibleHeightMax(Single v) {
  if (v < 0 || v == fVisibleHeightMax) return;
  fVisibleHeightMax = v;
  ComputeHeights();
  RedrawObject();
}

void TEarthObject::SetVisibleHeightUnits(THeightUnitTypes u) {
  fVisibleHeightUnits = u;
  ComputeHeights();
}

// Equal limits mean no limit, and without a projection the object counts as visible. The lower
// limit is exclusive and the upper inclusive: with limits 100 and 500 an altitude of 100 hides the
// object, while 101 and 500 show it.
bool TEarthObject::IsObjectMERVisible(TEarthProjection* projection) {
  if (!projection) return true;
  if (fVisibleHeightMinEU == -9999 || fVisibleHeightMaxEU == -9999) ComputeHeights();
  if (fVisibleHeightMinEU == fVisibleHeightMaxEU) return true;
  Integer a = projection->Altitude();
  return fVisibleHeightMinEU < a && a <= fVisibleHeightMaxEU;
}

bool TEarthObject::LLInObjectMER(const TPointLL& p, Integer tolerance) {
  if (Hidden()) return false;
  TMER m = GetObjectMER();
  // Widened to 64 bits because adding the tolerance and the width to a coordinate near the end of
  // its range could overflow an Integer.
  Int64 t = tolerance;
  if (!(Int64(m.iLatY) - t <= p.iLatY && p.iLatY < Int64(m.iLatY) + m.iHeightY + t)) return false;
  Int64 east = Int64(m.iLongX) + m.iWidthX + t;
  if (east <= GU_180_DEGREE) return Int64(m.iLongX) - t <= p.iLongX && p.iLongX < east;
  // The box crosses the 180 degree line and is tested in two pieces. A box from 170 degrees with a
  // width of 20 and no tolerance has its east edge at 190, so a point matches from 170 up to 180,
  // or from -180 up to -170.
  return (Int64(m.iLongX) - t <= p.iLongX && p.iLongX < GU_180_DEGREE) ||
         (-GU_180_DEGREE <= p.iLongX && p.iLongX < Mod180(Integer(std::min<Int64>(east, 2147483647))));
}

// The flag word goes out before the optional fields and tells the reader which of them follow. The
// order of the writes must match ReadProperties exactly, as nothing in the stream names the
// fields.
void TEarthObject::WriteProperties(TEarthStreamWriter* w) {
  if (!w) return;
  Word f = fStreamFlags;
  if (!fTitle.empty()) f |= OF(ofTitle);
  if (fID != 0) f |= OF(ofID);
  if (!fGUID.empty()) f |= OF(ofGUID);
  if (fVisibleHeightMax != fVisibleHeightMin || fVisibleHeightUnits != huEarthUnit) f |= OF(ofZoomMinMax);
  if (Closed()) f |= OF(ofClosed);
  fStreamFlags = f;
  // The version of the record. ReadProperties expects heights as doubles with a unit byte from 2
  // on and nested layers from 3 on, so a change of layout needs a higher number here and a branch
  // there.
  w->WriteInteger(3);
  w->WriteWord(f);
  if (f & OF(ofTitle)) w->WriteShortString(fTitle);
  if (f & OF(ofID)) w->WriteInteger(fID);
  if (f & OF(ofGUID)) w->WriteShortString(fGUID);
  if (f & OF(ofZoomMinMax)) {
    w->WriteDouble(fVisibleHeightMax);
    w->WriteDouble(fVisibleHeightMin);
    Byte u = Byte(fVisibleHeightUnits);
    w->WriteBuffer(&u, 1);
  }
  w->WriteSmallInt(SmallInt(fPresenterID));
  fLayers->WriteProperties(w);
}

void TEarthObject::ReadProperties(TEarthStreamReader* r) {
  if (!r) return;
  clear();
  // Older files have no version number in the record. They get -1, which leads to integer heights
  // and no nested layers below.
  Integer v = giFileVersion >= 4098 ? r->ReadInteger() : -1;
  Word f = r->ReadWord();
  // A field whose flag is missing is not reset: the object keeps the value it had before the read.
  fStreamFlags = f;
  if (f & OF(ofTitle)) fTitle = r->ReadShortString();
  if (f & OF(ofID)) fID = r->ReadInteger();
  if (f & OF(ofGUID)) fGUID = r->ReadShortString();
  if (f & OF(ofZoomMinMax)) {
    if (v >= 2) {
      fVisibleHeightMax = Single(r->ReadDouble());
      fVisibleHeightMin = Single(r->ReadDouble());
      Byte u = 0;
      r->ReadBuffer(&u, 1);
      // A byte beyond the last unit is refused before the cast, so no invalid enumerator gets into
      // the object.
      if (u > huInch) throw EReadError(RtlConsts::SReadError);
      fVisibleHeightUnits = THeightUnitTypes(u);
    } else {
      fVisibleHeightMax = Single(r->ReadInteger());
      fVisibleHeightMin = Single(r->ReadInteger());
    }
  }
  if (f & OF(ofClosed)) Include(osClosed);
  fPresenterID = r->ReadSmallInt();
  if (v >= 3) fLayers->ReadProperties(r);
}

// ---- the object store ---------------------------------------------------------------------------------------
namespace {
TEarthLayer* AsLayer(TObject* o) { return Cast<TEarthLayer>(o); }
TEarthHost* EarthOfLayer(TEarthLayer* layer) { return layer ? layer->Earth() : nullptr; }
}  // namespace

// An argument that is no layer becomes null here, gives no Earth and ends in the assertion of the
// constructor below.
TEarthObjectStore::TEarthObjectStore(TObject* layer) : TEarthObjectStore(AsLayer(layer), EarthOfLayer(AsLayer(layer))) {}

TEarthObjectStore::TEarthObjectStore(TEarthLayer* layer, TEarthHost* earth) : fLayer(layer), fEarth(earth) {
  // Later methods use fEarth without a check, so a store without an Earth must not come into
  // being.
  GisAssert(earth != nullptr, "TEarthObjectStore.Create passed nil Parent");
  fSlots = DynArrayCreate(DynRefSize, 0);
  fSubscribers = DynArrayCreate(DynRefSize, 0);
  fPresenters = new TEarthPresenterStore(this);
  fEarth->Notify(gnObjectSourceCreate, this);
}

TEarthObjectStore::~TEarthObjectStore() {
  // Set first, because a layer may unsubscribe while it is being told that the store is going;
  // UnSubscribe would otherwise delete the store a second time.
  fDestroying = true;
  if (fEarth->SelectedObjectStore == this) fEarth->SelectedObjectStore = nullptr;
  // Listeners hear of the end while the objects are still there; the slots are emptied two steps
  // later.
  fEarth->Notify(gnObjectSourceFree, this);
  SetActive(false);
  SetCount(0);
  DynArrayFree(fSlots);
  for (Integer i = 0; i < DynArrayCount(fSubscribers); ++i)
    static_cast<TEarthLayer*>(DynArrayPtr(fSubscribers, i))->ObjectStoreGone(this);
  DynArrayFree(fSubscribers);
  delete fPresenters;
}

void TEarthObjectStore::CheckIndex(Integer i, const char* where) {
  if (i < 0 || i >= fCount) GisAssert(false, AnsiString("GIS_Classes-> ") + where + ": Invalid Index " + IntToStr(i));
}

// Unlinks the object before deleting it. With its parent still set, the object's destructor would
// call Delete and shift the slots under the loop of the caller. The caller must already have
// replaced or emptied the slot.
void TEarthObjectStore::FreeSlotContent(TEarthObjectData* d) {
  if (auto* o = Cast<TEarthObject>(d)) {
    Uncache(o);
    o->ClearParent();
  }
  delete d;
}

// fCachePos is the object's position in fCached, and -1 means it is not listed. Both have to
// change together.
void TEarthObjectStore::Cache(TEarthObject* o) {
  if (o->fCachePos >= 0) return;
  o->fCachePos = Integer(fCached.size());
  fCached.push_back(o);
}

// Removes in constant time by moving the last entry into the gap. From A, B, C, D, taking out B
// leaves A, D, C, and D now has position 1. The order of fCached therefore means nothing.
void TEarthObjectStore::Uncache(TEarthObject* o) {
  Integer at = std::exchange(o->fCachePos, -1);
  if (at < 0) return;
  TEarthObject* last = fCached.back();
  fCached.pop_back();
  if (last != o) {
    fCached[size_t(at)] = last;
    last->fCachePos = at;
  }
}

// Does not return null: an empty slot gets a fresh record on first access. Its osNew state says
// that nothing is known about the object yet, which GetObject passes on to LoadObject.
TEarthObjectData* TEarthObjectStore::GetObjectData(Integer i) {
  CheckIndex(i, "GetObjectData");
  auto* d = static_cast<TEarthObjectData*>(DynArrayPtr(fSlots, i));
  if (!d) {
    d = new TEarthObjectData();
    d->SetState(OSS(osNew));
    d->SetIndex(i);
    DynArraySetPtr(fSlots, i, d);
  }
  return d;
}

// The store takes over data and frees what the slot held before. Setting the pointer that is
// already there frees nothing.
void TEarthObjectStore::SetObjectData(Integer i, TEarthObjectData* data) {
  CheckIndex(i, "SetObjectData");
  auto* old = static_cast<TEarthObjectData*>(DynArraySetPtr(fSlots, i, data));
  if (old && old != data) FreeSlotContent(old);
}

void TEarthObjectStore::SetCount(Integer n) {
  if (n < 0) n = 0;
  if (!fSlots) fSlots = DynArrayCreate(DynRefSize, 0);
  // The slot is emptied before its content is freed, so no slot points to a freed object. Going
  // down from the end leaves the lower indexes untouched.
  for (Integer i = fCount - 1; i >= n; --i)
    if (auto* d = static_cast<TEarthObjectData*>(DynArraySetPtr(fSlots, i, nullptr))) FreeSlotContent(d);
  // Growing leaves 255 spare slots: a count of 10 at a capacity of 10 gives room for 265. Adding
  // objects one by one thus seldom has to enlarge the array.
  if (n >= Capacity()) DynArraySetLength(fSlots, n + 255);
  fCount = n;
}

void TEarthObjectStore::SetCapacity(Integer n) {
  if (n < 0) n = 0;
  for (Integer i = Capacity() - 1; i >= n; --i)
    if (auto* d = static_cast<TEarthObjectData*>(DynArraySetPtr(fSlots, i, nullptr))) FreeSlotContent(d);
  DynArraySetLength(fSlots, n);
  if (fCount > n) fCount = n;
}

TEarthLayer* TEarthObjectStore::GetLayer(Integer i) {
  if (i < 0 || i >= DynArrayCount(fSubscribers)) return nullptr;
  return static_cast<TEarthLayer*>(DynArrayPtr(fSubscribers, i));
}

TMER TEarthObjectStore::GetObjectsMER() {
  // An empty store gives a small box at the origin, not the inverted one that the starting values
  // below would produce.
  if (fCount == 0) return MER(0, 0, 1, 1);
  Int64 left = 2147483647, bottom = 2147483647, right = -2147483647, top = -2147483647;
  for (Integer i = 0; i < fCount; ++i) {
    TMER m = GetMER(i);
    // The west and south edges end up one unit outside the object that last moved them. A single
    // object at 100 with a width of 10 gives left 99, right 110 and a width of 11.
    if (m.iLongX < left) left = Int64(m.iLongX) - 1;
    if (m.iLatY < bottom) bottom = Int64(m.iLatY) - 1;
    right = std::max(right, Int64(m.iLongX) + m.iWidthX);
    top = std::max(top, Int64(m.iLatY) + m.iHeightY);
  }
  left = std::max<Int64>(left, -GU_180_DEGREE);
  right = std::min<Int64>(right, GU_180_DEGREE);
  auto w32 = [](Int64 v) { return Integer(uint32_t(UInt64(v))); };
  return MER(w32(left), w32(bottom), w32(right - left), w32(top - bottom));
}

// Returns the full object at i, loading it if the slot has only a record. The object stays owned
// by the store, and a discardable one may later be unloaded, so callers should not keep the
// pointer for long.
TEarthObject* TEarthObjectStore::GetObject(Integer i) {
  TEarthObjectData* d = GetObjectData(i);
  auto* q = Cast<TEarthObject>(d);
  if (!q) {
    // The constructor of a loaded object calls Add, which this flag makes a no-op, since slot i is
    // already its place. The guard resets the flag even when LoadObject throws; otherwise the
    // store would ignore all later additions.
    fLoading = true;
    {
      terrova::TScopeGuard loaded([this] { fLoading = false; });
      q = LoadObject(i, d->HasState(osNew));
    }
    if (!q) throw EEarthException("TEarthReader returned nil object");
    // A record that is not new carries what was known before loading, from metadata or from an
    // earlier unload, and that takes precedence over what LoadObject has set.
    if (!d->HasState(osNew)) {
      q->SetState(d->State());
      q->SetStreamFlags(d->StreamFlags());
      q->SetObjectMER(d->GetObjectMER());
      q->UserObject = d->UserObject;
      q->Value = d->Value;
      if (d->PresenterID() != 0) q->SetPresenterID(d->PresenterID());
    }
    // The object is in its slot before OnObjectCreate fires, so a handler that asks for the same
    // index gets this object instead of starting a second load.
    DynArraySetPtr(fSlots, i, q);
    delete d;
    q->SetIndex(i);
    q->FixupReferences();
    if (fEarth->OnObjectCreate) fEarth->OnObjectCreate(fEarth->EarthControl(), q);
    q->Exclude(osDiscardable);
    if (!NoCache) {
      fEarth->CacheLoaded(q->ObjectInstanceSize());
      // Set only after CacheLoaded, which can trigger a release: UnloadObjects skips objects
      // without this flag, so the one just loaded survives. The line above the condition clears a
      // flag copied from the record.
      q->Include(osDiscardable);
      Cache(q);
    }
  }
  // Every access renews the stamp, whether or not the object had to be loaded.
  q->SetMRU(fEarth->NextMRU());
  return q;
}

void TEarthObjectStore::Add(TEarthObject* obj) {
  if (fLoading || !obj) return;
  // A second slot for one object would free it twice.
  const Integer at = obj->Index();
  if (at >= 0 && at < fCount && DynArrayPtr(fSlots, at) == obj)
    throw EEarthException("The object is already in the store");
  Integer i = fCount;
  SetCount(i + 1);
  DynArraySetPtr(fSlots, i, obj);
  obj->SetMRU(fEarth->NextMRU());
  obj->SetIndex(i);
  obj->FixupReferences();
  obj->Exclude(osValidMER);
  // Sent once slot, index and references are set, so a layer can look the object up in the store
  // right away.
  Notify(osnAdd, obj);
  fModified = true;
}

// Empty slots are skipped; they get their index when GetObjectData creates the record.
void TEarthObjectStore::Renumber() {
  for (Integer i = 0; i < fCount; ++i)
    if (auto* d = static_cast<TEarthObjectData*>(DynArrayPtr(fSlots, i))) d->SetIndex(i);
}

// Takes the object out of the store without freeing it; the object's destructor relies on this.
// The identity check makes the call harmless for an object that is not in its slot or has already
// left.
void TEarthObjectStore::Delete(TEarthObject* obj) {
  if (!obj) return;
  Integer i = obj->Index();
  if (i < 0 || i >= fCount || DynArrayPtr(fSlots, i) != obj) return;
  Notify(osnDelete, obj);
  // Only objects counted in the cache (loaded through GetObject) leave it.
  if (obj->fCachePos >= 0) {
    Uncache(obj);
    // Withdraws the bytes only for discardable, unselected objects, the same choice that the
    // store's ObjectInstanceSize makes when it adds up its size.
    if (obj->HasState(osDiscardable) && !obj->Selected()) fEarth->CacheUsedDelta(-obj->ObjectInstanceSize());
  }
  obj->SetState(OSS(osDeleted));
  // DynArrayDelete shortens the array, so the old length is restored to keep the capacity. All
  // later slots have moved down by one, which is why the renumbering follows.
  Integer cap = Capacity();
  DynArrayDelete(fSlots, i);
  DynArraySetLength(fSlots, cap);
  --fCount;
  Renumber();
  obj->SetIndex(-1);
  obj->ClearParent();
  fModified = true;
}

void TEarthObjectStore::Move(Integer from, Integer to) {
  if (from < 0 || to < 0 || from >= fCount || to >= fCount || from == to) return;
  DynArrayMove(fSlots, from, to);
  Renumber();
  Notify(osnRedraw, nullptr);
  fModified = true;
}

void TEarthObjectStore::clear() {
  for (Integer i = fCount - 1; i >= 0; --i) {
    // The destructor of one object may take others out of the store as well, so i can lie beyond
    // the new count.
    if (i >= fCount) continue;
    auto* d = static_cast<TEarthObjectData*>(DynArrayPtr(fSlots, i));
    if (auto* o = Cast<TEarthObject>(d)) {
      delete o;  // leaves the store
    } else {
      DynArraySetPtr(fSlots, i, nullptr);
      delete d;
      Integer cap = Capacity();
      DynArrayDelete(fSlots, i);
      DynArraySetLength(fSlots, cap);
      --fCount;
    }
  }
  Renumber();
}

// Turns discardable objects back into records in the same slots, so indexes and count stay valid
// while pointers to those objects do not. GetObject loads them again on demand.
void TEarthObjectStore::UnloadObjects() {
  for (Integer i = 0; i < fCount; ++i) {
    auto* o = Cast<TEarthObject>(static_cast<TObject*>(DynArrayPtr(fSlots, i)));
    if (!o || !o->HasState(osDiscardable)) continue;
    // The selection list holds plain pointers, so the object has to leave it before it is freed.
    if (o->Selected()) o->SetSelected(false);
    auto* rec = new TEarthObjectData();
    rec->Assign(o);
    DynArraySetPtr(fSlots, i, rec);
    FreeSlotContent(o);
  }
}

void TEarthObjectStore::ListActiveObjects(TList* list) {
  // Walks the loaded objects and not the slots, so the cost depends on what is in memory and not
  // on the size of the store.
  for (TEarthObject* o : fCached)
    if (o->HasState(osDiscardable)) list->Add(o);
}

Integer TEarthObjectStore::ObjectInstanceSize() {
  Int64 size = 0;
  for (TEarthObject* o : fCached)
    if (o->HasState(osDiscardable) && !o->Selected()) size += o->ObjectInstanceSize();
  return Integer(std::min<Int64>(size, 0x7FFFFFFF));
}

void TEarthObjectStore::SetPresenterToAllObjects(Integer id) {
  for (Integer i = 0; i < fCount; ++i) {
    // GetObject loads whatever is not in memory yet, so this call goes through the full content of
    // the store.
    TEarthObject* o = GetObject(i);
    if (o->PresenterID() != id) o->SetPresenterID(id);
  }
}

bool TEarthObjectStore::InternalOpen() {
  Notify(osnRedraw, nullptr);
  return true;
}

bool TEarthObjectStore::InternalClose() {
  Notify(osnRedraw, nullptr);
  return true;
}

void TEarthObjectStore::SetActive(bool b) {
  if (b == fActive) return;
  // A failed open leaves the store inactive and a failed close leaves it active. The notification
  // below goes out in either case, so listeners should read the state and not assume it changed.
  fActive = b ? InternalOpen() : !InternalClose();
  fEarth->Notify(gnObjectSourceActiveChange, this);
}

void TEarthObjectStore::Open() {
  SetActive(true);
  // Objects added while opening mark the store as modified; that is no change by the user, so the
  // mark is removed.
  fModified = false;
}

void TEarthObjectStore::Notify(TObjectSourceNotification kind, TEarthObject* obj) {
  for (Integer i = 0; i < DynArrayCount(fSubscribers); ++i)
    static_cast<TEarthLayer*>(DynArrayPtr(fSubscribers, i))->Notify(kind, obj);
}

// The result is a position counted from 1, so the third layer gets 3. A layer already listed gets
// its existing position and no second entry.
Integer TEarthObjectStore::Subscribe(TEarthLayer* layer) {
  Integer at = DynArrayIndexOf(fSubscribers, layer);
  if (at >= 0) return at + 1;
  Integer n = DynArrayCount(fSubscribers);
  DynArraySetLength(fSubscribers, n + 1);
  DynArraySetPtr(fSubscribers, n, layer);
  return n + 1;
}

void TEarthObjectStore::UnSubscribe(TEarthLayer* layer) {
  Integer at = DynArrayIndexOf(fSubscribers, layer);
  if (at < 0) return;
  DynArrayDelete(fSubscribers, at);
  // The last layer to leave ends the store, so a caller must not touch it after this call.
  if (DynArrayCount(fSubscribers) == 0 && !fDestroying) delete this;
}

void TEarthObjectStore::Assign(TPersistent* source) {
  auto* s = Cast<TEarthObjectStore>(source);
  if (!s) return TEarthENVPersistent::Assign(source);
  if (s == this) return;
  terrova::InUpdate(this, [&] {
    clear();
    fPresenters->Assign(s->fPresenters);
    // Reading the source through GetObject loads all its objects. Clone needs no Add here, since
    // the constructor of the copy enters it in this store.
    for (Integer i = 0; i < s->Count(); ++i) s->GetObject(i)->Clone(this);
  });
}

void TEarthObjectStore::WritePresenterList(TEarthStreamWriter* w) { fPresenters->WritePresenterList(w); }
void TEarthObjectStore::ReadPresenterList(TEarthStreamReader* r) { fPresenters->ReadPresenterList(r); }

void TEarthObjectStore::WriteProperties(TEarthStreamWriter* w) {
  if (!w) return;
  w->WriteInteger(1);
  WritePresenterList(w);
  terrova::WriteClassRecords(w, fCount, [this](Integer i) { return GetObject(i); });
}


void TEarthObjectStore::ReadProperties(TEarthStreamReader* r) {
  if (!r) return;
  terrova::TUpdateScope scope(this);
  clear();
  if (giFileVersion > 4097) r->ReadInteger();
  ReadPresenterList(r);
  Integer count = r->ReadInteger();
  // Rejects a count that the remaining bytes could not hold at two bytes for each record, before
  // any slots are reserved for it.
  r->CheckCount(count, 2);
  if (count > Capacity()) SetCapacity(count);  // the slots at once: the count fits the bytes left
  for (Integer i = 0; i < count; ++i) {
    AnsiString name = r->ReadShortString();
    TClass c = terrova::GisFindClass(name);
    // The class name comes from the file, so it must be an Earth object that can be created before
    // the cast below may be relied on.
    if (!c->InheritsFrom(TEarthObject::StaticClass()) || !c->Create)
      throw EReadError("Class " + name + " is not an Earth object");
    // The constructor adds the object to this store. If reading its properties fails, the store
    // already owns it and nothing leaks.
    auto* o = static_cast<TEarthObject*>(c->Create(this));
    o->ReadProperties(r);
  }
}

void TEarthObjectStore::WriteMetaData(TEarthStreamWriter* w) {
  if (!w) return;
  w->WriteInteger(1);
  WritePresenterList(w);
  w->WriteInteger(fCount);
  for (Integer i = 0; i < fCount; ++i) {
    w->WriteMER(GetMER(i));
    w->WriteInteger(GetPresenterID(i));
    w->WriteBoolean(HasState(GetState(i), osClosed));
  }
}

void TEarthObjectStore::ReadMetaData(TEarthStreamReader* r) {
  if (!r) return;
  if (giFileVersion > 4097) r->ReadInteger();
  ReadPresenterList(r);
  Integer count = r->ReadInteger();
  // One entry takes 21 bytes: four 32-bit values for the box, four bytes for the presenter and one
  // for the closed flag.
  r->CheckCount(count, 21);
  SetCount(count);
  for (Integer i = 0; i < count; ++i) {
    TEarthObjectData* d = GetObjectData(i);
    d->SetObjectMER(r->ReadMER());
    // Replaces the osNew state, so GetObject will later carry the box, presenter and closed flag
    // over to the loaded object.
    d->SetState(OSS(osValidMER));
    d->SetPresenterID(r->ReadInteger());
    if (r->ReadBoolean()) d->Include(osClosed);
  }
}

namespace {
// The cache's name in a folder shared by data files of many folders: the
// file's name and a hash of its full path.
AnsiString SharedCacheName(const AnsiString& dataFileName) {
  UInt64 h = 14695981039346656037ull;  // FNV-1a
  // Hashing the full path keeps files of the same name apart: "/a/x.shp" and "/b/x.shp" share the
  // first part of the name but differ in the hash.
  for (unsigned char ch : ExpandFileName(dataFileName)) h = (h ^ ch) * 1099511628211ull;
  return ExtractFileName(dataFileName) + "." + IntToHex(h, 16) + ".md";
}
}  // namespace

// An empty result means that no cache is kept, and the cache functions refuse an empty name.
// Beside the data file the plain name is enough, so "/maps/x.shp" gives "/maps/x.shp.md"; shared
// folders need the hash. A blank data directory falls back to the user's cache folder.
AnsiString TEarthObjectStore::MetaDataFilename(const AnsiString& dataFileName) {
  if (Trim(dataFileName).empty()) return AnsiString();
  switch (fEarth->SaveMetaDataLocation()) {
    case smdInDataDirectory: {
      const AnsiString& dir = fEarth->DataDirectory();
      if (Trim(dir).empty()) return terrova::UserCacheFolder() + SharedCacheName(dataFileName);
      return IncludeTrailingPathDelimiter(dir) + SharedCacheName(dataFileName);
    }
    case smdWithDataFile: return dataFileName + ".md";
    case smdWithExeFile: return terrova::UserCacheFolder() + SharedCacheName(dataFileName);
    case smdDiscard: return AnsiString();
  }
  return AnsiString();
}

TGXML_Element* TEarthObjectStore::SaveEnvironment() {
  // The store does not keep the element; it passes to the caller.
  auto* e = new TGXML_Element();
  e->AddAttribute("Class", ClassName());
  return e;
}

// Makes these classes known by name, which reading them from a stream depends on.
void GIS_Classes_Initialize() {
  GIS_ClassesAttributes_Initialize();
  for (TClass c : {TEarthObjectStore::StaticClass(), TEarthLayer::StaticClass(), TEarthLayerStore::StaticClass()})
    terrova::GisRegisterClass(c);
}

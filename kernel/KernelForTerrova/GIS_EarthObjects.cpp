/*
 * Keeps a vector object as groups of points, draws and hit-tests it, and moves it to and from a
 * stream. PointListFlags picks the smallest fitting encoding for a group, WritePointList writes it
 * and ReadPointList reverses it, so the three must agree on units, limits and escape values. The
 * first group's flags travel in the object's own fStreamFlags, while later groups carry a flag
 * word in front. The centroid and the bounding box are cached and worked out again on demand after
 * RedrawObject or a read has marked them stale.
 */
#include "GIS_EarthObjects.h"

#include "GIS_ClassesAttributes.h"
#include "GIS_ClassesCanvas.h"

#include "RtlConsts.h"
#include "TypInfo.h"

TR_CLASS_IMPL(TGeoDataObject) {}

namespace {
// These bits are part of the stream format. kSingle marks an object without groups, stored as its
// centroid alone; kMultiRing says that a group count follows.
constexpr Word kHeights = 0x0004, kMinutes = 0x0008, kDelta = 0x0010, kSingle = 0x0020, kLongCount = 0x0040,
               kMultiRing = 0x0400;
// Put into the centroid's height to mean that the centroid must be computed again.
constexpr Integer kUnknownHeight = -2147483647;

// Keeps the low 32 bits, so a sum past the Integer range wraps: 2147483648 becomes -2147483648.
inline Integer W32(Int64 v) { return Integer(uint32_t(UInt64(v))); }
}  // namespace

namespace terrova {

// Also changes the store: repeated neighbours are deleted, so it has to run before the count is
// written. Whole-minute coordinates allow the compact form, which needs half the bytes.
Word PointListFlags(TPointStore* g) {
  Word f = kMinutes;
  for (Integer i = g->Count() - 1; i >= 0; --i) {
    TPointLL p = g->AsLL(i);
    if (p.iHeightZ != 0) f |= kHeights;
    // Heights too must be whole minutes, or the compact form would lose them.
    if (p.iLongX % GU_MINUTE || p.iLatY % GU_MINUTE || p.iHeightZ % GU_MINUTE) f &= ~kMinutes;
    // Going backwards keeps the indexes still to be visited valid. The first two points and the
    // last one are kept; A B C C D becomes A B C D.
    if (i >= 2 && i < g->Count() - 1 && p == g->AsLL(i + 1)) g->Delete(i);
  }
  Int64 u = (f & kMinutes) ? GU_MINUTE : 1, L = (f & kMinutes) ? 127 : 32767;
  bool h = f & kHeights;
  // Sizes are those of the non-compact form; compact halves them all, so the comparison holds for
  // both. Three close points without heights take 8 + 4 + 4 = 16 bytes against 24, so delta wins;
  // two distant ones take 8 + 10 = 18 against 16, so it does not.
  Int64 full = h ? 12 : 8, n = g->Count(), est = full;
  const Integer* pts = g->RawPoints();
  Integer st = g->Stride();
  for (Int64 i = 1; i < n; ++i) {
    const Integer* a = pts + (i - 1) * st;
    const Integer* b = pts + i * st;
    Int64 dx = (Int64(b[0]) - a[0]) / u, dy = (Int64(b[1]) - a[1]) / u, dz = st == 3 ? (Int64(b[2]) - a[2]) / u : 0;
    // The limit itself is excluded because it serves as the escape value in the stream.
    if (std::abs(dx) < L && std::abs(dy) < L && std::abs(dz) < L) est += h ? 6 : 4;
    else est += h ? 14 : 10;
  }
  if (est < n * full) f |= kDelta;
  if (n > 65535) f |= kLongCount;
  return f;
}

void WritePointList(TEarthStreamWriter* w, TPointStore* g, Word f) {
  Integer n = g->Count();
  // Without kLongCount the count has 16 bits, and a larger one would be cut off silently.
  if (n > 65535 && !(f & kLongCount)) throw EWriteError(RtlConsts::SWriteError);
  if (f & kLongCount) w->WriteInteger(n);
  else w->WriteWord(Word(n));
  bool h = f & kHeights, compact = f & kMinutes;
  if (!(f & kDelta)) {
    for (Integer i = 0; i < n; ++i) w->WritePointLL(g->AsLL(i), h, compact);
    return;
  }
  Int64 u = compact ? GU_MINUTE : 1, L = compact ? 127 : 32767;
  for (Integer i = 0; i < n; ++i) {
    TPointLL p = g->AsLL(i);
    // The first point is written in full without a marker, which gives the reader its starting
    // position.
    if (i > 0) {
      TPointLL q = g->AsLL(i - 1);
      Int64 dx = (Int64(p.iLongX) - q.iLongX) / u, dy = (Int64(p.iLatY) - q.iLatY) / u,
            dz = (Int64(p.iHeightZ) - q.iHeightZ) / u;
      if (std::abs(dx) < L && std::abs(dy) < L && std::abs(dz) < L) {
        if (compact) {
          w->WriteShortInt(ShortInt(dx));
          w->WriteShortInt(ShortInt(dy));
          if (h) w->WriteShortInt(ShortInt(dz));
        } else {
          w->WriteSmallInt(SmallInt(dx));
          w->WriteSmallInt(SmallInt(dy));
          if (h) w->WriteSmallInt(SmallInt(dz));
        }
        continue;
      }
      // The limit value in place of the x step announces a full point: the steps were too large
      // for a byte or a 16-bit number.
      if (compact) w->WriteShortInt(ShortInt(L));
      else w->WriteSmallInt(SmallInt(L));
    }
    w->WritePointLL(p, h, compact);
  }
}

void ReadPointList(TEarthStreamReader* r, TPointStore* g, Word f) {
  bool h = f & kHeights, compact = f & kMinutes, delta = f & kDelta;
  g->SetStoreHeight(h);
  TPointStoreFlags enc = 0;
  if (compact) enc |= PSF(ps16Bit);
  if (delta) enc |= PSF(psCompressed);
  if (f & kLongCount) enc |= PSF(psLongCount);
  g->SetEncodingFlags(enc);
  Integer n = (f & kLongCount) ? r->ReadInteger() : Integer(r->ReadWord());
  if (n == 0) return;
  Integer vals = h ? 3 : 2;
  // Checks the count against the smallest size a point can have, from 2 bytes (compact steps, no
  // height) to 12 (full with height), before memory is set aside for it.
  r->CheckCount(n, delta ? vals * (compact ? 1 : 2) : vals * (compact ? 2 : 4));
  g->SetCount(n);
  // Taken after SetStoreHeight and SetCount, since those decide the layout and size of the storage
  // it points into.
  Integer* out = g->RawPoints();
  auto put = [&](Integer i, const TPointLL& p) {
    Integer* o = out + size_t(i) * vals;
    o[0] = p.iLongX;
    o[1] = p.iLatY;
    if (h) o[2] = p.iHeightZ;
  };
  if (!delta) {
    for (Integer i = 0; i < n; ++i) put(i, r->ReadPointLL(h, compact));
    return;
  }
  Int64 u = compact ? GU_MINUTE : 1, L = compact ? 127 : 32767;
  auto step = [&]() -> Int64 { return compact ? Int64(r->ReadShortInt()) : Int64(r->ReadSmallInt()); };
  TPointLL first = r->ReadPointLL(h, compact);
  put(0, first);
  // The running position is kept in units of the steps, whole minutes in the compact form, and
  // multiplied back when a point is stored.
  Int64 X = first.iLongX / u, Y = first.iLatY / u, Z = first.iHeightZ / u;
  for (Integer i = 1; i < n; ++i) {
    Int64 dx = step();
    // Testing the x step is enough, because the writer puts the escape value nowhere else.
    if (dx == L) {
      TPointLL p = r->ReadPointLL(h, compact);
      put(i, p);
      X = p.iLongX / u, Y = p.iLatY / u, Z = p.iHeightZ / u;
      continue;
    }
    Int64 dy = step(), dz = h ? step() : 0;
    X += dx, Y += dy, Z += dz;
    put(i, PointLLH(W32(X * u), W32(Y * u), W32(Z * u)));
  }
}

}  // namespace terrova

// ---- the vector object --------------------------------------------------------------------------------
TGeoDataObject::TGeoDataObject(TEarthObjectStore* parent) : TEarthObject(parent), fPointsGroups(new TGroupsStore()) {
  if (parent) fTitle = "NewObject" + IntToStr(parent->Count());
}

TGeoDataObject::~TGeoDataObject() {
  delete fPointsGroups;
  fPointsGroups = nullptr;
}

void TGeoDataObject::RedrawObject() {
  TEarthObject::RedrawObject();
  Exclude(osValidMER);
  if (!fPointsGroups) return;
  for (Integer i = 0; i < fPointsGroups->Count(); ++i)
    if (TPointStore* g = fPointsGroups->GroupOrNil(i)) g->Refresh();
  // With no groups the centroid is the object's only position, so it is kept.
  if (fPointsGroups->Count() > 0) fCentroid.iHeightZ = kUnknownHeight;
}

void TGeoDataObject::SetPresenterID(Integer id) {
  if (id == fPresenterID) return;
  fPresenterID = id;
  // When the parent's slot holds something other than this object, such as a data record, the new
  // id is passed on to it as well.
  if (fParent && fIndex >= 0 && fIndex < fParent->Count() && fParent->GetObjectData(fIndex) != this)
    fParent->SetPresenterID(fIndex, id);
  RedrawObject();
}

void TGeoDataObject::Render(TCustomEarth* earth, TEarthObjectStateSet state) {
  TEarthCanvas* c = earth ? earth->EarthCanvas() : nullptr;
  if (Updating() || !c) return;
  bool selected = ::HasState(state, osSelected);
  c->DefPen()->RenderAttribute(c, selected);
  if (Closed()) c->DefBrush()->RenderAttribute(c, selected);
  bool lines = false;
  // One group with two or more points is enough to draw lines; otherwise the object counts as a
  // point and becomes a small rectangle around its centroid, if that can be projected.
  for (Integer i = 0; i < fPointsGroups->Count() && !lines; ++i)
    if (TPointStore* g = fPointsGroups->GroupOrNil(i)) lines = g->Count() >= 2;
  if (lines) return c->RenderChainStore(fPointsGroups, state, 0, c->DefPen()->DrawPenWidth());
  TPoint pt;
  if (earth->Projection() && earth->Projection()->PointLLToXY(GetCentroid(), pt))
    c->gDrawRectangle(pt.X - 2, pt.Y - 2, pt.X + 2, pt.Y + 2);
}

TPointLL TGeoDataObject::GetCentroid() {
  if (fCentroid.iHeightZ == kUnknownHeight) fCentroid = fPointsGroups->Centroid();
  return fCentroid;
}

void TGeoDataObject::SetCentroid(const TPointLL& p) {
  if (fPointsGroups->Count() == 0) {
    fPointsGroups->AddNew()->Add(p);
  } else {
    // Moves the whole object by the distance between the centroids: from (100, 200) to (130, 190)
    // shifts the points by 30 and -10. Empty groups receive the new point itself.
    TPointLL c = GetCentroid();
    Integer dx = WrapSub(p.iLongX, c.iLongX), dy = WrapSub(p.iLatY, c.iLatY), dz = WrapSub(p.iHeightZ, c.iHeightZ);
    for (Integer i = 0; i < fPointsGroups->Count(); ++i) {
      TPointStore* g = fPointsGroups->Group(i);
      if (g->Count() == 0) g->Add(p);
      else g->Translate(dx, dy, dz);
    }
  }
  TEarthObject::SetCentroid(p);
}

TMER TGeoDataObject::GetObjectMER() {
  if (!HasState(osValidMER)) {
    Include(osValidMER);
    if (fPointsGroups->Count() == 0) {
      TPointLL c = GetCentroid();
      // Without groups the box is the centroid with zero width and height.
      fMER = MER(c.iLongX, c.iLatY, 0, 0);
    } else {
      fMER = fPointsGroups->GroupStoreMER();
    }
  }
  return fMER;
}

Integer TGeoDataObject::ObjectInstanceSize() {
  return Integer(std::min<Int64>(Int64(TEarthObject::ObjectInstanceSize()) + fPointsGroups->ObjectInstanceSize(), 0x7FFFFFFF));
}

void TGeoDataObject::Assign(TPersistent* source) {
  TEarthObject::Assign(source);
  auto* s = Cast<TGeoDataObject>(source);
  // Assigning an object to itself must stop here, or the delete below would destroy the groups
  // about to be cloned.
  if (!s || s == this) return;
  delete fPointsGroups;
  fPointsGroups = s->fPointsGroups->Clone();
  Exclude(osValidMER);
}

bool TGeoDataObject::LLInObject(const TPointLL& p, Integer tolerance) {
  // The bounding box rejects most misses cheaply. After that a hit in one group is enough; the
  // tolerance applies to open lines, not to the polygon test.
  if (!LLInObjectMER(p, tolerance)) return false;
  if (fPointsGroups->Count() == 0) return true;
  for (Integer i = 0; i < fPointsGroups->Count(); ++i) {
    TPointStore* g = fPointsGroups->GroupOrNil(i);
    if (!g) continue;
    if (Closed() ? g->PointInPolygon(p.iLongX, p.iLatY) : g->PointOnPolyline(p.iLongX, p.iLatY, tolerance)) return true;
  }
  return false;
}

void TGeoDataObject::WriteProperties(TEarthStreamWriter* w) {
  if (!w) return;
  Integer n = fPointsGroups->Count();
  if (n > 65535) throw EWriteError(RtlConsts::SWriteError);
  Word f = n > 0 ? terrova::PointListFlags(fPointsGroups->Group(0)) : kSingle;
  if (n > 1) f |= kMultiRing;
  // The flags are handed to the base class through this field before it writes, and read back
  // afterwards in case it changed them.
  fStreamFlags = f;
  TEarthObject::WriteProperties(w);
  f = fStreamFlags;
  w->WriteInteger(1);
  if (f & kSingle) {
    TPointLL c = GetCentroid();
    w->WritePointLL({c.iLongX, c.iLatY, 0}, f & kHeights, f & kMinutes);
    return;
  }
  // Written as a signed number but with the same 16 bits, so 40000 goes out as -25536 and ReadWord
  // returns 40000.
  if (f & kMultiRing) w->WriteSmallInt(SmallInt(Word(n)));
  for (Integer i = 0; i < n; ++i) {
    TPointStore* g = fPointsGroups->Group(i);
    Word gf = f;
    if (i > 0) {
      gf = terrova::PointListFlags(g);
      w->WriteWord(gf);
    }
    terrova::WritePointList(w, g, gf);
  }
}

void TGeoDataObject::ReadProperties(TEarthStreamReader* r) {
  if (!r) return;
  fPointsGroups->Clear();
  TEarthObject::ReadProperties(r);
  // Skips the integer that WriteProperties puts after the base data; files up to version 4097 do
  // not have it.
  if (giFileVersion > 4097) r->ReadInteger();
  Word f = fStreamFlags;
  if (f & kSingle) {
    TPointLL p = r->ReadPointLL(f & kHeights, f & kMinutes);
    fPointsGroups->AddNew()->Add({p.iLongX, p.iLatY, 0});
  } else {
    Integer n = (f & kMultiRing) ? Integer(r->ReadWord()) : 1;
    r->CheckCount(n, 2);
    for (Integer i = 0; i < n; ++i) {
      Word gf = i == 0 ? f : r->ReadWord();
      TPointStore* g = fPointsGroups->AddNew();
      terrova::ReadPointList(r, g, gf);
    }
  }
  // The points are new, so both the cached centroid and the cached box are marked stale.
  fCentroid = {0, 0, kUnknownHeight};
  Exclude(osValidMER);
}

void GIS_EarthObjects_Initialize() {
  terrova::GisRegisterClass(TGeoDataObject::StaticClass());
}

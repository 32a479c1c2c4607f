/*
 * Holds a vector object's point groups and moves them to and from a stream in a compact form. On
 * writing, PointListFlags picks the form of a group from its points and WritePointList encodes it;
 * on reading, ReadPointList decodes by the same flags, so encoder and decoder must change
 * together. Centre and bounding rectangle are computed on demand and cached: kUnknownHeight in the
 * centre's height and a cleared osValidMER state mark them as stale. RedrawObject marks them so
 * after a change of the points.
 */
#include "GIS_EarthObjects.h"

#include "GIS_ClassesAttributes.h"
#include "GIS_ClassesCanvas.h"

#include <cstring>

#include "ClassesStreams.h"
#include "RtlConsts.h"
#include "ScopeGuard.h"
#include "TypInfo.h"

TR_CLASS_IMPL(TGeoDataObject) {}

namespace {
// These equal the OF() bits of ofHeight, of16Bit, ofCompressed, ofSingle, ofLongCount and
// ofMultiRing. They are stored in streams, so changing one makes saved objects unreadable.
constexpr Word kHeights = 0x0004, kMinutes = 0x0008, kDelta = 0x0010, kSingle = 0x0020, kLongCount = 0x0040,
               kMultiRing = 0x0400;
// Stands in fCentroid.iHeightZ for "centre not computed yet"; GetCentroid replaces it.
constexpr Integer kUnknownHeight = -2147483647;

// Keeps the low 32 bits, so a sum that ran out of range wraps instead of overflowing.
inline Integer W32(Int64 v) { return Integer(uint32_t(UInt64(v))); }
}  // namespace

namespace {
// The steps between points in the units of the form (minutes or earth units);
// a step that does not fit the small form is written as an escape and the point.
template <bool Compact> constexpr Int64 StepUnit = Compact ? GU_MINUTE : 1;
// The limit itself is the escape value, so a step must stay below it: in minutes 126 is a step,
// while 127 announces a full point.
template <bool Compact> constexpr Int64 StepLimit = Compact ? 127 : 32767;

// Subtracts in 64 bits, since two far-apart coordinates can differ by more than an Integer holds.
// The compact division loses nothing because PointListFlags allows that form for whole minutes
// only.
template <bool Compact> bool SmallStep(const Integer* a, const Integer* b, Integer st, Int64 d[3]) {
  constexpr Int64 u = StepUnit<Compact>, L = StepLimit<Compact>;
  d[0] = (Int64(b[0]) - a[0]) / u;
  d[1] = (Int64(b[1]) - a[1]) / u;
  d[2] = st == 3 ? (Int64(b[2]) - a[2]) / u : 0;
  return std::abs(d[0]) < L && std::abs(d[1]) < L && std::abs(d[2]) < L;
}

// The bytes of the delta form of n points (the count field aside).
template <bool Compact> Int64 DeltaBytes(const Integer* pts, Int64 n, Integer st, bool h) {
  // Sizes are those of the earth-unit form: 4 or 6 bytes for a small step, 10 or 14 for an escape
  // with its point. The minute form takes exactly half of each, and the plain size it is compared
  // with is doubled alike, so the comparison holds for both.
  Int64 est = h ? 12 : 8, d[3];
  for (Int64 i = 1; i < n; ++i)
    est += SmallStep<Compact>(pts + (i - 1) * st, pts + i * st, st, d) ? (h ? 6 : 4) : (h ? 14 : 10);
  return est;
}
}  // namespace

namespace terrova {

// May delete points, so it has to run before the count is written or the points are fetched.
Word PointListFlags(TPointStore* g) {
  // A point repeated right after itself goes, except in the first two and the last place.
  Integer st = g->Stride();
  auto same = [st](const Integer* a, const Integer* b) { return a[0] == b[0] && a[1] == b[1] && (st == 2 || a[2] == b[2]); };
  {
    const Integer* pts = g->RawPoints();
    bool repeats = false;
    for (Integer i = 2; i + 1 < g->Count() && !repeats; ++i) repeats = same(pts + size_t(i) * st, pts + size_t(i + 1) * st);
    // Runs from the end so that a deletion does not shift the places still to be tested, and
    // fetches the raw points again each time because Delete changes the list. A B C C D becomes A
    // B C D.
    if (repeats)
      for (Integer i = g->Count() - 2; i >= 2; --i)
        if (same(g->RawPoints() + size_t(i) * st, g->RawPoints() + size_t(i + 1) * st)) g->Delete(i);
  }
  Word f = kMinutes;
  {
    const Integer* pts = g->RawPoints();
    for (Integer i = 0, n = g->Count(); i < n; ++i) {
      const Integer* p = pts + size_t(i) * st;
      Integer z = st == 3 ? p[2] : 0;
      if (z != 0) f |= kHeights;
      // Heights too must be whole minutes, or the compact form would lose them.
      if (p[0] % GU_MINUTE || p[1] % GU_MINUTE || z % GU_MINUTE) f &= ~kMinutes;
    }
  }
  bool h = f & kHeights;
  Int64 full = h ? 12 : 8, n = g->Count();
  Int64 est = (f & kMinutes) ? DeltaBytes<true>(g->RawPoints(), n, st, h) : DeltaBytes<false>(g->RawPoints(), n, st, h);
  // Three points without heights take 8 + 4 + 4 = 16 against 24 when both steps are small, so
  // delta wins; with two escapes it is 28 and the plain form stays. An empty group or a single
  // point never gets delta.
  if (est < n * full) f |= kDelta;
  if (n > 65535) f |= kLongCount;
  return f;
}

namespace {
// The point bytes go out in blocks: one stream write for many points.
class TPointSink {
 public:
  explicit TPointSink(TEarthStreamWriter* w) : fWriter(w) {}
  // Does not flush: a writer must end with Flush, and bytes still buffered when an exception
  // passes are dropped.
  ~TPointSink() = default;
  // Room for the next point (its escape and its full form at most).
  void Reserve() {
    if (fUsed + kPointMax > sizeof fBuf) Flush();
  }
  // Has no bounds test of its own; it relies on a Reserve before each point.
  template <class T> void Put(T v) {
    std::memcpy(fBuf + fUsed, &v, sizeof v);
    fUsed += sizeof v;
  }
  // Minutes fit 16 bits for longitudes, as 180 degrees is 10800 minutes.
  void PutPoint(const Integer* v, Integer n, bool compact) {
    for (Integer i = 0; i < n; ++i) {
      if (compact) Put(SmallInt(v[i] / GU_MINUTE));
      else Put(v[i]);
    }
  }
  void Flush() {
    if (fUsed) fWriter->WriteBuffer(fBuf, LongInt(fUsed));
    fUsed = 0;
  }

 private:
  static constexpr size_t kPointMax = 2 + 12;
  TEarthStreamWriter* fWriter;
  size_t fUsed = 0;
  uint8_t fBuf[32768];
};

// The point bytes read in place from a stream held in memory, else value by value.
class TMemoryPointSource {
 public:
  TMemoryPointSource(const uint8_t* p, const uint8_t* end) : fP(p), fEnd(end) {}
  template <class T> T Get() {
    // The bytes left are compared before the copy, so a truncated stream raises the usual read
    // error instead of running past the memory.
    if (size_t(fEnd - fP) < sizeof(T)) throw EReadError(RtlConsts::SReadError);
    T v;
    std::memcpy(&v, fP, sizeof v);
    fP += sizeof v;
    return v;
  }
  const uint8_t* At() const { return fP; }

 private:
  const uint8_t* fP;
  const uint8_t* fEnd;
};

class TReaderPointSource {
 public:
  explicit TReaderPointSource(TEarthStreamReader* r) : fReader(r) {}
  template <class T> T Get() {
    T v;
    fReader->ReadBuffer(&v, sizeof v);
    return v;
  }

 private:
  TEarthStreamReader* fReader;
};

// A store without heights has two values a point; with heights all 0 the form has two as well.
template <bool Compact> void WriteDeltas(TPointSink& out, const Integer* pts, Integer n, Integer st, bool h) {
  Integer vals = h ? 3 : 2;
  Int64 d[3];
  for (Integer i = 0; i < n; ++i) {
    out.Reserve();
    const Integer* p = pts + size_t(i) * st;
    if (i > 0) {
      // The step is taken from the point before as stored, and the decoder rebuilds exactly that
      // point, so no error adds up along the line.
      if (SmallStep<Compact>(p - st, p, st, d)) {
        for (Integer k = 0; k < vals; ++k) {
          if constexpr (Compact) out.Put(ShortInt(d[k]));
          else out.Put(SmallInt(d[k]));
        }
        continue;
      }
      // The escape takes the place of the first step. No small step equals it, so the decoder
      // needs to test only that one value.
      if constexpr (Compact) out.Put(ShortInt(StepLimit<Compact>));
      else out.Put(SmallInt(StepLimit<Compact>));
    }
    out.PutPoint(p, vals, Compact);
  }
}

template <class Source> void DecodePoints(Source& in, Integer* out, Integer n, bool h, bool compact, bool delta) {
  Integer vals = h ? 3 : 2;
  // WrapMul, because a damaged file can hold any 16-bit value and the product must not overflow.
  auto value = [&]() -> Integer { return compact ? WrapMul(in.template Get<SmallInt>(), GU_MINUTE) : in.template Get<Integer>(); };
  auto full = [&](Integer* o) {
    o[0] = value();
    o[1] = value();
    if (h) o[2] = value();
  };
  if (!delta) {
    for (Integer i = 0; i < n; ++i) full(out + size_t(i) * vals);
    return;
  }
  // Must match StepUnit and StepLimit, which the writer uses.
  Int64 u = compact ? GU_MINUTE : 1, L = compact ? 127 : 32767;
  auto step = [&]() -> Int64 { return compact ? Int64(in.template Get<ShortInt>()) : Int64(in.template Get<SmallInt>()); };
  // The first point is always full, so this branch needs at least one point; ReadPointList returns
  // earlier for none.
  full(out);
  // The running position is kept in form units: in minutes, 10 followed by a step of 5 gives 15,
  // stored as 15 * GU_MINUTE.
  Int64 X = out[0] / u, Y = out[1] / u, Z = h ? out[2] / u : 0;
  for (Integer i = 1; i < n; ++i) {
    Integer* o = out + size_t(i) * vals;
    Int64 dx = step();
    // After an escape the running position restarts from the full point, since later steps count
    // from there.
    if (dx == L) {
      full(o);
      X = o[0] / u, Y = o[1] / u, Z = h ? o[2] / u : 0;
      continue;
    }
    Int64 dy = step(), dz = h ? step() : 0;
    X += dx, Y += dy, Z += dz;
    o[0] = W32(X * u);
    o[1] = W32(Y * u);
    if (h) o[2] = W32(Z * u);
  }
}
}  // namespace

void WritePointList(TEarthStreamWriter* w, TPointStore* g, Word f) {
  Integer n = g->Count();
  // A count that does not fit the 16-bit field is refused before anything is written.
  if (n > 65535 && !(f & kLongCount)) throw EWriteError(RtlConsts::SWriteError);
  TPointSink out(w);
  out.Reserve();
  if (f & kLongCount) out.Put(Integer(n));
  else out.Put(Word(n));
  bool h = f & kHeights, compact = f & kMinutes;
  const Integer* pts = g->RawPoints();
  Integer st = g->Stride();
  if (!(f & kDelta)) {
    for (Integer i = 0; i < n; ++i) {
      out.Reserve();
      out.PutPoint(pts + size_t(i) * st, h ? 3 : 2, compact);
    }
  } else if (compact) {
    WriteDeltas<true>(out, pts, n, st, h);
  } else {
    WriteDeltas<false>(out, pts, n, st, h);
  }
  out.Flush();
}

void ReadPointList(TEarthStreamReader* r, TPointStore* g, Word f) {
  bool h = f & kHeights, compact = f & kMinutes, delta = f & kDelta;
  g->SetStoreHeight(h);
  // The store remembers the form it was read in.
  TPointStoreFlags enc = 0;
  if (compact) enc |= PSF(ps16Bit);
  if (delta) enc |= PSF(psCompressed);
  if (f & kLongCount) enc |= PSF(psLongCount);
  g->SetEncodingFlags(enc);
  Integer n = (f & kLongCount) ? r->ReadInteger() : Integer(r->ReadWord());
  if (n == 0) return;
  Integer vals = h ? 3 : 2;
  // Passes the fewest bytes a point can take, 2 for minute steps without heights up to 12 for full
  // points with them, so a false count is caught before the list is sized for it.
  r->CheckCount(n, delta ? vals * (compact ? 1 : 2) : vals * (compact ? 2 : 4));
  // Every point is decoded into the list; a short stream leaves it empty, never half set.
  Integer* out = g->SetCountForOverwrite(n);
  TScopeGuard clearOnFault([g] { g->Clear(); });
  // Reading in place needs a position inside the memory; any other stream goes value by value
  // through the reader.
  if (auto* m = Cast<TCustomMemoryStream>(r->DataStream()); m && m->Position() >= 0 && m->Position() <= m->Size()) {
    const uint8_t* base = static_cast<const uint8_t*>(m->Memory());
    TMemoryPointSource in(base + m->Position(), base + m->Size());
    DecodePoints(in, out, n, h, compact, delta);
    // The decoder worked on raw memory, so the stream is moved past the points here, and only once
    // all of them were decoded.
    m->SetPosition(in.At() - base);
  } else {
    TReaderPointSource in(r);
    DecodePoints(in, out, n, h, compact, delta);
  }
  clearOnFault.Dismiss();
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
  // Without groups the centre is the object's only position and could not be computed again, so it
  // stays.
  if (fPointsGroups->Count() > 0) fCentroid.iHeightZ = kUnknownHeight;
}

void TGeoDataObject::SetPresenterID(Integer id) {
  if (id == fPresenterID) return;
  fPresenterID = id;
  // When the store keeps a separate record for this index, the record gets the new ID too.
  // fPresenterID is set already, so a call back into this method ends at its first test.
  if (fParent && fIndex >= 0 && fIndex < fParent->Count() && fParent->GetObjectData(fIndex) != this)
    fParent->SetPresenterID(fIndex, id);
  RedrawObject();
}

void TGeoDataObject::Render(TEarthHost* earth, TEarthObjectStateSet state) {
  TEarthCanvas* c = earth ? earth->EarthCanvas() : nullptr;
  if (Updating() || !c) return;
  // Looks at the state passed in, not at the object's own; the :: picks the free function over the
  // member of the same name.
  bool selected = ::HasState(state, osSelected);
  c->DefPen()->RenderAttribute(c, selected);
  if (Closed()) c->DefBrush()->RenderAttribute(c, selected);
  bool lines = false;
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

// Moves the whole object so that its centre lands on p: a centre at 10 degrees sent to 12 shifts
// every point by 2. A group without points has nothing to shift and receives p itself.
void TGeoDataObject::SetCentroid(const TPointLL& p) {
  if (fPointsGroups->Count() == 0) {
    fPointsGroups->AddNew()->Add(p);
  } else {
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
      // An object without groups has a rectangle of no size at its centre.
      TPointLL c = GetCentroid();
      fMER = MER(c.iLongX, c.iLatY, 0, 0);
    } else {
      fMER = fPointsGroups->GroupStoreMER();
    }
  }
  return fMER;
}

Integer TGeoDataObject::ObjectInstanceSize() {
  // Added in 64 bits and capped, so a huge object reports the largest Integer rather than a
  // negative size.
  return Integer(std::min<Int64>(Int64(TEarthObject::ObjectInstanceSize()) + fPointsGroups->ObjectInstanceSize(), 0x7FFFFFFF));
}

void TGeoDataObject::Assign(TPersistent* source) {
  TEarthObject::Assign(source);
  auto* s = Cast<TGeoDataObject>(source);
  if (!s || s == this) return;
  delete fPointsGroups;
  // A copy of its own, because each object deletes its groups.
  fPointsGroups = s->fPointsGroups->Clone();
  // The base call copied the source's states, so the flag is cleared to have the rectangle
  // computed from the cloned points.
  Exclude(osValidMER);
}

bool TGeoDataObject::LLInObject(const TPointLL& p, Integer tolerance) {
  // The cheap rectangle test spares most misses the walk over the points.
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
  // An object without groups is written as a single position, its centre. Otherwise group 0 lends
  // its flags to the object, so they must be known before the base writes.
  Word f = n > 0 ? terrova::PointListFlags(fPointsGroups->Group(0)) : kSingle;
  if (n > 1) f |= kMultiRing;
  fStreamFlags = f;
  TEarthObject::WriteProperties(w);
  // Fetched again so that bits set during the base call count below as well.
  f = fStreamFlags;
  w->WriteInteger(1);
  if (f & kSingle) {
    TPointLL c = GetCentroid();
    w->WritePointLL({c.iLongX, c.iLatY, 0}, f & kHeights, f & kMinutes);
    return;
  }
  // The count is an unsigned 16-bit value: 40000 goes out as -25536 and ReadWord gives 40000 back.
  if (f & kMultiRing) w->WriteSmallInt(SmallInt(Word(n)));
  for (Integer i = 0; i < n; ++i) {
    TPointStore* g = fPointsGroups->Group(i);
    Word gf = f;
    if (i > 0) {
      // Later groups carry their own flags in front, so each can have a different form.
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
  if (giFileVersion > 4097) r->ReadInteger();
  Word f = fStreamFlags;
  if (f & kSingle) {
    // A single position comes back as one group with one point, even if the object was written
    // without groups.
    TPointLL p = r->ReadPointLL(f & kHeights, f & kMinutes);
    fPointsGroups->AddNew()->Add({p.iLongX, p.iLatY, 0});
  } else {
    Integer n = (f & kMultiRing) ? Integer(r->ReadWord()) : 1;
    // Two bytes is the least a group takes: the count field of an empty one.
    r->CheckCount(n, 2);
    for (Integer i = 0; i < n; ++i) {
      Word gf = i == 0 ? f : r->ReadWord();
      TPointStore* g = fPointsGroups->AddNew();
      terrova::ReadPointList(r, g, gf);
    }
  }
  fCentroid = {0, 0, kUnknownHeight};
  Exclude(osValidMER);
}

void GIS_EarthObjects_Initialize() {
  terrova::GisRegisterClass(TGeoDataObject::StaticClass());
}

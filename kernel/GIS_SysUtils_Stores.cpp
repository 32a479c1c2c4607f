// The model root, the counted dynamic array, point stores and point groups.
#include <cstdlib>

#include "GIS_SysUtils.h"
#include "TypInfo.h"

TR_CLASS_IMPL(TEarthRoot) {}
TR_CLASS_IMPL(TPointStore) {}
TR_CLASS_IMPL(TGroupsStore) {}

// fUpdating is a plain flag, not a counter: one call ends the update however many were begun. It
// is cleared first, so RedrawObject already runs with updating off.
void TEarthRoot::EndUpdate() {
  fUpdating = false;
  RedrawObject();
}

// ---- the counted dynamic array ---------------------------------------------------------------
// Pad holds the number of items allocated, so that growing one by one stays linear.
namespace {

// calloc zeroes header and items alike, so a new block starts with Count and RefCount at 0.
// Callers set Count themselves.
PDynArrayRecord Allocate(Integer itemSize, Integer capacity) {
  size_t bytes = sizeof(TDynArrayRecord) + size_t(itemSize) * size_t(capacity);
  auto* p = static_cast<PDynArrayRecord>(std::calloc(1, bytes));
  if (!p) throw EOutOfMemory("Out of memory");
  p->Itemsize = itemSize;
  p->Pad = capacity;
  return p;
}

// Grows by half plus 4: adding one by one from an empty block gives capacities 4, 10, 19. A larger
// n is taken as it is. realloc may move the block, so item pointers fetched earlier must not be
// used afterwards.
void Reserve(PDynArrayRecord& p, Integer n) {
  if (n <= p->Pad) return;
  // Worked out in 64 bits because one and a half times a large Pad would overflow an Integer
  // before the cap below applies.
  Int64 cap = std::max<Int64>(n, Int64(p->Pad) + p->Pad / 2 + 4);
  cap = std::min<Int64>(cap, 0x7FFFFFFF);
  size_t bytes = sizeof(TDynArrayRecord) + size_t(p->Itemsize) * size_t(cap);
  // The result goes into q first: if realloc fails, p still points to the intact old block.
  auto* q = static_cast<PDynArrayRecord>(std::realloc(p, bytes));
  if (!q) throw EOutOfMemory("Out of memory");
  q->Pad = Integer(cap);
  p = q;
}

}  // namespace

PDynArrayRecord DynArrayCreate(Integer itemSize, Integer count) {
  if (itemSize < 0 || count < 0) throw EEarthException("DynArraySetLength: Invalid Parameter");
  PDynArrayRecord p = Allocate(itemSize, count);
  p->Count = count;
  return p;
}

// The copy has its own RefCount of 0, whatever the source's, and no spare capacity. Items are
// copied as bytes, so for an array of pointers both arrays would refer to the same objects.
PDynArrayRecord DynArrayClone(PDynArrayRecord p) {
  if (!p) return nullptr;
  PDynArrayRecord q = Allocate(p->Itemsize, p->Count);
  q->Count = p->Count;
  std::memcpy(q->Items(), p->Items(), size_t(p->Count) * size_t(p->Itemsize));
  return q;
}

// RefCount counts the extra holders beyond the first, so 0 means the last one and the block is
// freed. Otherwise only this holder's share is given up. The caller's pointer becomes null either
// way. Objects that the items point to are not touched.
void DynArrayFree(PDynArrayRecord& p) {
  if (!p) return;
  if (p->RefCount != 0) {
    --p->RefCount;
    p = nullptr;
    return;
  }
  std::free(p);
  p = nullptr;
}

void DynArrayAddRef(PDynArrayRecord p) {
  if (p) ++p->RefCount;
}
void DynArrayRelease(PDynArrayRecord p) {
  if (p) --p->RefCount;
}

// Items gained here hold whatever bytes were in memory, so the caller must fill them. Shrinking
// only lowers Count and keeps the allocation.
void DynArraySetLengthForOverwrite(PDynArrayRecord& p, Integer n) {
  if (!p || n < 0) throw EEarthException("DynArraySetLength: Invalid Parameter");
  Reserve(p, n);
  p->Count = n;
}

void DynArraySetLength(PDynArrayRecord& p, Integer n) {
  Integer old = DynArrayCount(p);
  DynArraySetLengthForOverwrite(p, n);
  // realloc does not clear new memory, and a block shrunk earlier still holds old items past
  // Count. Pointer arrays rely on this zeroing to get null slots.
  if (n > old) std::memset(p->Items() + size_t(old) * p->Itemsize, 0, size_t(n - old) * p->Itemsize);
}

// After an insert in the middle, slot i still holds a copy of the item now at i + 1, and the
// caller must overwrite it. With i outside the old range, a zeroed item is left at the end
// instead.
void DynArrayInsert(PDynArrayRecord& p, Integer i) {
  Integer old = DynArrayCount(p);
  DynArraySetLength(p, old + 1);
  if (i >= 0 && i < old) {
    Byte* base = p->Items();
    size_t sz = size_t(p->Itemsize);
    std::memmove(base + (i + 1) * sz, base + i * sz, size_t(old - i) * sz);
  }
}

void DynArrayDelete(PDynArrayRecord& p, Integer i) {
  if (!p || i < 0 || i >= p->Count) return;
  Byte* base = p->Items();
  size_t sz = size_t(p->Itemsize);
  std::memmove(base + i * sz, base + (i + 1) * sz, size_t(p->Count - i - 1) * sz);
  --p->Count;
}

// The item ends up at index to as counted after the move: with A B C D, moving 0 to 2 gives B C A
// D. The items between shift by one place, and the moved one waits in a buffer, on the stack up to
// 64 bytes.
void DynArrayMove(PDynArrayRecord& p, Integer from, Integer to) {
  if (!p) throw EEarthException("DynArrayMove: Invalid Parameter");
  if (from == to || from < 0 || to < 0 || from >= p->Count || to >= p->Count) return;
  size_t sz = size_t(p->Itemsize);
  Byte tmp[64];
  std::vector<Byte> big;
  Byte* t = tmp;
  if (sz > sizeof tmp) {
    big.resize(sz);
    t = big.data();
  }
  Byte* base = p->Items();
  std::memcpy(t, base + from * sz, sz);
  if (from < to)
    std::memmove(base + from * sz, base + (from + 1) * sz, size_t(to - from) * sz);
  else
    std::memmove(base + (to + 1) * sz, base + to * sz, size_t(from - to) * sz);
  std::memcpy(base + to * sz, t, sz);
}

void* DynArrayItem(PDynArrayRecord p, Integer i) { return p->Items() + size_t(i) * size_t(p->Itemsize); }
void* DynArrayPtr(PDynArrayRecord p, Integer i) { return *static_cast<void**>(DynArrayItem(p, i)); }
// Hands back the previous pointer and frees nothing, so the caller decides what happens to the old
// object.
void* DynArraySetPtr(PDynArrayRecord p, Integer i, void* value) {
  void** slot = static_cast<void**>(DynArrayItem(p, i));
  void* old = *slot;
  *slot = value;
  return old;
}
Integer DynArrayCount(PDynArrayRecord p) { return p ? p->Count : 0; }

Integer DynArrayIndexOf(PDynArrayRecord p, const void* ref) {
  // Slots are read as pointers below, which only makes sense when the items are pointer-sized.
  if (!p || p->Itemsize != DynRefSize) return -1;
  for (Integer i = 0; i < p->Count; ++i)
    if (DynArrayPtr(p, i) == ref) return i;
  return -1;
}

// ---- point store ------------------------------------------------------------------------------------
namespace {
[[noreturn]] void BadPointIndex(Integer i) {
  throw EEarthException("TPointStore: point index " + std::to_string(i) + " out of bounds");
}
}  // namespace

TPointStore::~TPointStore() {
  DynArrayFree(fCache);
  DynArrayFree(fPoints);
}

// The item size is fixed here from the height setting: three Integers per point with height, two
// without. A later change of that setting has to rebuild the array, as SetStoreHeight does.
void TPointStore::EnsureList() {
  if (!fPoints) fPoints = DynArrayCreate(StoreHeight() ? 12 : 8, 0);
}

void TPointStore::SetCount(Integer n) {
  DropCache();
  EnsureList();
  DynArraySetLength(fPoints, n);
}

// The returned pointer is for filling in the points directly, Stride() Integers apiece. It holds
// only until the array next grows or is replaced.
Integer* TPointStore::SetCountForOverwrite(Integer n) {
  DropCache();
  EnsureList();
  DynArraySetLengthForOverwrite(fPoints, n);
  return RawPoints();
}

TPointLL TPointStore::AsLL(Integer i) const {
  if (i < 0 || i >= Count()) BadPointIndex(i);
  const Integer* p = RawPoints() + size_t(i) * Stride();
  return {p[0], p[1], StoreHeight() ? p[2] : 0};
}

void TPointStore::SetAsLL(Integer i, const TPointLL& pt) {
  if (i < 0 || i >= Count()) BadPointIndex(i);
  DropCache();
  Integer* p = RawPoints() + size_t(i) * Stride();
  p[0] = pt.iLongX;
  p[1] = pt.iLatY;
  if (StoreHeight()) p[2] = pt.iHeightZ;
}

TPointDD TPointStore::AsDD(Integer i) const {
  TPointLL p = AsLL(i);
  return PointDDH(Extended(p.iLongX) / GU_DEGREE, Extended(p.iLatY) / GU_DEGREE, Extended(p.iHeightZ) / GU_DEGREE);
}

void TPointStore::SetAsDD(Integer i, const TPointDD& p) {
  SetAsLL(i, PointLLH(DecimalToEarthUnits(p.LongX), DecimalToEarthUnits(p.LatY), DecimalToEarthUnits(p.HeightZ)));
}

TPoint3D TPointStore::As3D(Integer i) const {
  TPointLL p = AsLL(i);
  return Point3D(p.iLongX, p.iLatY, p.iHeightZ);
}

// Replaces just the three encoding bits. psHeight is left alone because it determines the item
// size, and changing it without converting the points would misread the array.
void TPointStore::SetEncodingFlags(TPointStoreFlags flags) {
  TPointStoreFlags enc = PSF(psLongCount) | PSF(ps16Bit) | PSF(psCompressed);
  fFlags = TPointStoreFlags((fFlags & ~enc) | (flags & enc));
}

void TPointStore::SetStoreHeight(bool value) {
  if (value == StoreHeight()) return;
  DropCache();
  PDynArrayRecord old = fPoints;
  // The old stride must be read before the flag changes, since Stride() follows the height
  // setting.
  Integer oldStride = Stride();
  fPoints = nullptr;
  fFlags = value ? TPointStoreFlags(fFlags | PSF(psHeight)) : TPointStoreFlags(fFlags & ~PSF(psHeight));
  if (!old) return;
  Integer n = old->Count;
  // The new array starts zeroed, so points that gain a height get 0. Going the other way, the
  // heights are lost.
  fPoints = DynArrayCreate(value ? 12 : 8, n);
  const Integer* src = reinterpret_cast<const Integer*>(old->Items());
  Integer* dst = RawPoints();
  Integer newStride = Stride();
  for (Integer i = 0; i < n; ++i) {
    dst[size_t(i) * newStride] = src[size_t(i) * oldStride];
    dst[size_t(i) * newStride + 1] = src[size_t(i) * oldStride + 1];
  }
  DynArrayFree(old);
}

Integer TPointStore::Add(const TPointLL& p) {
  DropCache();
  EnsureList();
  Integer i = fPoints->Count;
  DynArraySetLength(fPoints, i + 1);
  SetAsLL(i, p);
  return i;
}

// Any index outside the list, negative ones included, appends.
void TPointStore::Insert(Integer i, const TPointLL& p) {
  if (i < 0 || i >= Count()) {
    Add(p);
    return;
  }
  DropCache();
  // Leaves a duplicate of the old point in slot i, which SetAsLL then overwrites.
  DynArrayInsert(fPoints, i);
  SetAsLL(i, p);
}

void TPointStore::Delete(Integer i) {
  DropCache();
  DynArrayDelete(fPoints, i);
}

void TPointStore::Clear() {
  DropCache();
  // The allocation stays, so refilling the store need not allocate again.
  if (fPoints) fPoints->Count = 0;
}

void TPointStore::Move(Integer from, Integer to) {
  // Count() > 0 keeps a store without an array away from DynArrayMove, which throws on null. A
  // negative from or a too large to passes here, but DynArrayMove ignores it.
  if (!(to >= 0 && from < Count() && Count() > 0 && from != to)) return;
  DropCache();
  DynArrayMove(fPoints, from, to);
}

void TPointStore::Translate(Integer dLong, Integer dLat, Integer dHeight) {
  DropCache();
  Integer n = Count(), st = Stride();
  Integer* p = RawPoints();
  for (Integer i = 0; i < n; ++i, p += st) {
    p[0] = WrapAdd(p[0], dLong);
    p[1] = WrapAdd(p[1], dLat);
    if (st == 3) p[2] = WrapAdd(p[2], dHeight);
  }
}

void TPointStore::Refresh() { DropCache(); }

// The mean of the vertices, not the centre of the enclosed area, so closely spaced points pull it
// towards them. The sums are doubles because Integer sums would overflow.
TPointLL TPointStore::Centroid() const {
  double sx = 0, sy = 0, sz = 0;
  Integer n = Count(), st = Stride();
  const Integer* p = RawPoints();
  for (Integer i = 0; i < n; ++i, p += st) {
    sx += p[0];
    sy += p[1];
    if (st == 3) sz += p[2];
  }
  // Dividing by 1 for an empty store gives 0, 0, 0 instead of a division by zero.
  double d = n ? n : 1;
  return PointLLH(Integer(Round(sx / d)), Integer(Round(sy / d)), Integer(Round(sz / d)));
}

// The points are taken as a closed ring. Dividing by GU_90_DEGREE truncates to 0 within 90 degrees
// of the zero meridian, so neighbours with quotients of opposite sign lie on either side of the
// 180 degree line, and the edge between them is counted as crossing it.
TMER TPointStore::PointStoreMER() const {
  Integer n = Count(), st = Stride();
  if (n == 0) return MER(0, 0, 0, 0);
  const Integer* pts = RawPoints();
  Integer minLong = 2147483647, maxLong = -2147483647, minLat = 2147483647, maxLat = -2147483647;
  Integer minPos = 2147483647, maxNeg = -2147483647;
  // Starting from the last point makes the closing edge count as well.
  Integer prevQ = pts[size_t(n - 1) * st] / GU_90_DEGREE;
  Integer crossings = 0;
  for (Integer i = 0; i < n; ++i) {
    Integer lo = pts[size_t(i) * st], la = pts[size_t(i) * st + 1];
    Integer q = lo / GU_90_DEGREE;
    if ((q < 0 && prevQ > 0) || (q > 0 && prevQ < 0)) ++crossings;
    prevQ = q;
    minLong = std::min(minLong, lo);
    maxLong = std::max(maxLong, lo);
    minLat = std::min(minLat, la);
    maxLat = std::max(maxLat, la);
    if (lo >= 0) minPos = std::min(minPos, lo);
    else maxNeg = std::max(maxNeg, lo);
  }
  TMER m;
  m.iLatY = minLat;
  m.iHeightY = WrapSub(maxLat, minLat);
  // A closed ring that crosses the 180 degree line an odd number of times runs right round the
  // globe, so no narrower span of longitudes would hold it.
  if (crossings % 2 == 1) {
    m.iLongX = -(GU_180_DEGREE - 1);
    m.iWidthX = 1943999998;
  } else if (crossings > 0) {
    // The box starts at the westernmost eastern point and runs across the line. For longitudes 170
    // and -170 degrees the width is (180 - 170) + (-170 + 180) = 20. A crossing needs a point on
    // each side, so minPos and maxNeg have both been set.
    m.iLongX = minPos;
    m.iWidthX = WrapAdd(WrapSub(GU_180_DEGREE, minPos), WrapAdd(maxNeg, GU_180_DEGREE));
  } else {
    m.iLongX = minLong;
    m.iWidthX = WrapSub(maxLong, minLong);
  }
  return m;
}

namespace {
// MulDiv in 64 bits: a*b/c rounded half away from zero, -1 for c = 0.
Int64 MulDiv64(Int64 a, Int64 b, Int64 c) {
  if (c == 0) return -1;
  __int128 p = __int128(a) * b;
  bool neg = (p < 0) != (c < 0);
  __int128 ap = p < 0 ? -p : p, ac = c < 0 ? -__int128(c) : __int128(c);
  // Adding half the divisor before dividing does the rounding: 7 * 1 / 2 becomes (14 + 2) / 4 = 4.
  // Working on absolute values makes -7 give -4 in the same way.
  __int128 q = (ap * 2 + ac) / (ac * 2);
  return Int64(neg ? -q : q);
}
}  // namespace

// Even-odd rule with a ray to the east. A ring whose box runs east past 180
// degrees is tested with its western longitudes moved one turn east, so that
// it is one connected figure.
bool TPointStore::PointInPolygon(Integer x, Integer y) const {
  Integer n = Count(), st = Stride();
  if (n == 0) return false;
  const Integer* pts = RawPoints();
  TMER m = PointStoreMER();
  // A box from 170 degrees with width 20 ends at 190, so -170 is read as 190 and a tested x of
  // -175 as 185.
  bool unwrap = Int64(m.iLongX) + m.iWidthX > GU_180_DEGREE;
  auto lon = [&](Integer i) -> Int64 {
    Int64 v = pts[size_t(i) * st];
    return unwrap && v < 0 ? v + GU_360_DEGREE : v;
  };
  Int64 X = unwrap && x < 0 ? Int64(x) + GU_360_DEGREE : Int64(x);
  Int64 Y = y;
  bool result = false;
  Int64 prevLong = lon(n - 1), prevLat = pts[size_t(n - 1) * st + 1];
  for (Integer i = 0; i < n; ++i) {
    Int64 lo = lon(i), la = pts[size_t(i) * st + 1];
    // Each edge includes its lower end and excludes its upper one, so a ray through a shared
    // vertex is not counted twice where the ring passes upward or downward. Horizontal edges never
    // match, which also keeps the divisor from being 0. For an edge from (0, 0) to (10, 10) and Y
    // = 5 the crossing lies at 10 + (-10 * -5) / -10 = 5.
    if (((la <= Y && Y < prevLat) || (prevLat <= Y && Y < la)) &&
        X < lo + MulDiv64(prevLong - lo, Y - la, prevLat - la))
      result = !result;
    prevLong = lo;
    prevLat = la;
  }
  return result;
}

bool TPointStore::PointOnPolyline(Integer x, Integer y, Integer tolerance) const {
  Integer n = Count(), st = Stride();
  const Integer* p = RawPoints();
  // The line is open: no edge joins the last point to the first, and fewer than two points never
  // match.
  for (Integer i = 1; i < n; ++i) {
    const Integer* a = p + size_t(i - 1) * st;
    const Integer* b = p + size_t(i) * st;
    if (PointOnLine(x, y, a[0], a[1], b[0], b[1], tolerance)) return true;
  }
  return false;
}

PDynArrayRecord TPointStore::Build3D() const {
  Integer n = Count(), st = Stride();
  PDynArrayRecord c = DynArrayCreate(Integer(sizeof(TPoint3D)), n);
  auto* out = reinterpret_cast<TPoint3D*>(c->Items());
  const Integer* p = RawPoints();
  for (Integer i = 0; i < n; ++i, p += st) out[i] = Point3D(p[0], p[1], st == 3 ? p[2] : 0);
  return c;
}

// Without keep, the caller gets a fresh array of its own. With keep, the store holds on to the
// array and the caller shares it: RefCount goes to 1, the caller's DynArrayFree takes it back to
// 0, and the store's own free then releases the memory.
PDynArrayRecord TPointStore::Get3DPoints(bool keep) {
  if (!keep) {
    DropCache();
    return Build3D();
  }
  if (!fCache) fCache = Build3D();
  DynArrayAddRef(fCache);
  return fCache;
}

TPointStore* TPointStore::Clone() {
  // Creating through the class record gives a derived store a clone of its own class. The plain
  // constructor serves classes without a Create function.
  TObject* o = ClassType()->Create ? ClassType()->Create(nullptr) : nullptr;
  TPointStore* c = o ? static_cast<TPointStore*>(o) : new TPointStore();
  c->fFlags = fFlags;
  c->fPoints = DynArrayClone(fPoints);
  return c;
}

void TPointStore::Assign(TPersistent* source) {
  if (auto* s = Cast<TPointStore>(source)) {
    // Without this check, assigning a store to itself would free the points before they are
    // cloned.
    if (s == this) return;
    DropCache();
    DynArrayFree(fPoints);
    // Flags and points must be taken over together, because the height flag tells how the array is
    // laid out.
    fFlags = s->fFlags;
    fPoints = DynArrayClone(s->fPoints);
    return;
  }
  TEarthRoot::Assign(source);
}

Integer TPointStore::ObjectInstanceSize() const {
  Int64 size = Int64(ClassType()->InstanceSize) + Int64(Count()) * (StoreHeight() ? 12 : 8);
  if (fCache) size += Int64(fCache->Count) * 12;
  return Integer(std::min<Int64>(size, 0x7FFFFFFF));
}

// ---- groups store --------------------------------------------------------------------------------------
TGroupsStore::TGroupsStore() : fGroups(DynArrayCreate(DynRefSize, 0)) {}

TGroupsStore::~TGroupsStore() {
  // The groups are owned here and must be deleted first, as DynArrayFree releases only the array
  // of pointers.
  SetCount(0);
  DynArrayFree(fGroups);
}

TPointStore* TGroupsStore::GroupOrNil(Integer i) const {
  if (i < 0 || i >= Count()) return nullptr;
  return static_cast<TPointStore*>(DynArrayPtr(fGroups, i));
}

// Shrinking deletes the groups that fall off the end. Growing adds null slots, which Group fills
// when they are first asked for.
void TGroupsStore::SetCount(Integer n) {
  if (n < 0) n = 0;
  for (Integer i = Count() - 1; i >= n; --i) delete static_cast<TPointStore*>(DynArraySetPtr(fGroups, i, nullptr));
  DynArraySetLength(fGroups, n);
}

// Never returns null: Group(5) on an empty store raises the count to 6, creates group 5 and leaves
// slots 0 to 4 null. Use GroupOrNil to look without creating.
TPointStore* TGroupsStore::Group(Integer i) {
  if (i < 0) throw EEarthException("TGroupsStore: group index " + std::to_string(i) + " out of bounds");
  if (i >= Count()) SetCount(i + 1);
  auto* g = static_cast<TPointStore*>(DynArrayPtr(fGroups, i));
  if (!g) {
    g = new TPointStore();
    g->SetStoreHeight(fStoreHeight);
    DynArraySetPtr(fGroups, i, g);
  }
  return g;
}

// The store takes ownership of the new group and deletes the one it replaces, unless both are the
// same object.
void TGroupsStore::SetGroup(Integer i, TPointStore* store) {
  if (i < 0) throw EEarthException("TGroupsStore: group index " + std::to_string(i) + " out of bounds");
  if (i >= Count()) SetCount(i + 1);
  auto* old = static_cast<TPointStore*>(DynArraySetPtr(fGroups, i, store));
  if (old != store) delete old;
}

void TGroupsStore::SetStoreHeight(bool value) {
  if (value == fStoreHeight) return;
  fStoreHeight = value;
  for (Integer i = 0; i < Count(); ++i)
    if (TPointStore* g = GroupOrNil(i)) g->SetStoreHeight(value);
}

void TGroupsStore::Add(TPointStore* store) {
  Integer n = Count();
  DynArraySetLength(fGroups, n + 1);
  DynArraySetPtr(fGroups, n, store);
}

TPointStore* TGroupsStore::AddNew() {
  auto* g = new TPointStore();
  Add(g);
  return g;
}

void TGroupsStore::Insert(Integer i, TPointStore* store) {
  if (i < 0 || i >= Count()) {
    Add(store);
    return;
  }
  DynArrayInsert(fGroups, i);
  // The returned pointer is dropped on purpose: it is the duplicate left by DynArrayInsert, and
  // that group lives on in slot i + 1.
  DynArraySetPtr(fGroups, i, store);
}

void TGroupsStore::Delete(Integer i) {
  if (i < 0 || i >= Count()) return;
  delete static_cast<TPointStore*>(DynArraySetPtr(fGroups, i, nullptr));
  DynArrayDelete(fGroups, i);
}

void TGroupsStore::Clear() {
  // Going from the last index down, no remaining items have to be shifted and no index is skipped.
  for (Integer i = Count() - 1; i >= 0; --i) Delete(i);
}

void TGroupsStore::Move(Integer from, Integer to) {
  if (!(to >= 0 && from < Count() && Count() > 0 && from != to)) return;
  DynArrayMove(fGroups, from, to);
}

TGroupsStore* TGroupsStore::Clone() {
  TObject* o = ClassType()->Create ? ClassType()->Create(nullptr) : nullptr;
  TGroupsStore* c = o ? static_cast<TGroupsStore*>(o) : new TGroupsStore();
  for (Integer i = 0; i < Count(); ++i) {
    TPointStore* g = GroupOrNil(i);
    // Null slots are copied as null so that the groups keep their indexes.
    c->Add(g ? g->Clone() : nullptr);
  }
  return c;
}

// The mean of the centroids of the groups that hold points.
TPointLL TGroupsStore::Centroid() {
  double sx = 0, sy = 0, sz = 0;
  Integer used = 0;
  for (Integer i = 0; i < Count(); ++i) {
    TPointStore* g = GroupOrNil(i);
    // Skipped groups do not count in the divisor either. The others weigh the same whatever their
    // size: one point at 0 and three at 10 give 5, not 7.5.
    if (!g || g->Count() == 0) continue;
    TPointLL c = g->Centroid();
    sx += c.iLongX;
    sy += c.iLatY;
    sz += c.iHeightZ;
    ++used;
  }
  if (used == 0) return {};
  return PointLLH(Integer(Round(sx / used)), Integer(Round(sy / used)), Integer(Round(sz / used)));
}

TMER TGroupsStore::GroupStoreMER() {
  if (Count() == 0) return MER(0, 0, 0, 0);
  TPointStore* g0 = GroupOrNil(0);
  TMER m = g0 ? g0->PointStoreMER() : MER(0, 0, 0, 0);
  for (Integer i = 1; i < Count(); ++i) {
    TPointStore* g = GroupOrNil(i);
    if (g && g->Count() > 0) m = UnionMER(m, g->PointStoreMER());
  }
  return m;
}

Integer TGroupsStore::ObjectInstanceSize() const {
  // Summed in 64 bits and capped on return, so a very large total does not turn negative.
  Int64 size = 0;
  for (Integer i = 0; i < Count(); ++i)
    if (TPointStore* g = GroupOrNil(i)) size += g->ObjectInstanceSize();
  return Integer(std::min<Int64>(size, 0x7FFFFFFF));
}

/*
 * Registers rectangle, point and size records, routines that work on them and a few constants with
 * a script import unit. Routines that take records go through small wrappers, which receive
 * Variants and use RecordAs to get a typed pointer into the script's record data before calling
 * the native function. A nil record makes these wrappers return False or an empty Variant, while
 * an argument of the wrong kind raises.
 */
#include "ImportUnit.h"
#include "QuillWrapper.h"
#include "RtlImports.h"
#include "RtlRecords.h"
#include "Types.h"

namespace {
// The data of the record a script passed, read as a T: nil for a nil record;
// any record wrapper whose data holds a T will do.
template <class T> T* RecordAs(const Variant& src) {
  const Variant& v = src.Deref();
  if (v.VType() == varNull || v.VType() == varEmpty) return nullptr;
  IDispatch* d = nullptr;
  if (v.VType() != varDispatch || !VarToDispatch(v, d)) RaiseParamTypeMismatch();
  // A dispatch Variant can still hold a null pointer; without this test the failed cast below
  // would raise instead of treating it as nil.
  if (!d) return nullptr;
  auto* w = dynamic_cast<TZJRecordWrapper*>(d);
  if (!w) throw EIntfCastError("Interface not supported");
  // Only the size is compared, so a longer record passes and its leading bytes are read as the T.
  if (w->RecordType()->Size < sizeof(T)) RaiseParamTypeMismatch();  // a record too short to hold one
  return static_cast<T*>(w->GetRecordData());
}

// Arguments are resolved left to right: a nil first record returns False before the second is even
// checked for its type.
bool EqualRectOf(Variant a, Variant b) {
  TRect* r1 = RecordAs<TRect>(a);
  if (!r1) return false;
  TRect* r2 = RecordAs<TRect>(b);
  return r2 && EqualRect(*r1, *r2);
}
bool PtInRectOf(Variant rect, Variant point) {
  TRect* r = RecordAs<TRect>(rect);
  if (!r) return false;
  TPoint* p = RecordAs<TPoint>(point);
  return p && PtInRect(*r, *p);
}
// IntersectRect and UnionRect: the destination, then the two operands.
template <bool (*Combine)(TRect&, const TRect&, const TRect&)> bool CombineOf(Variant dst, Variant a, Variant b) {
  // A nil destination ends the call here, as there is nowhere to write the result.
  TRect* d = RecordAs<TRect>(dst);
  if (!d) return false;
  TRect* r1 = RecordAs<TRect>(a);
  if (!r1) return false;
  TRect* r2 = RecordAs<TRect>(b);
  if (!r2) return false;
  const TRect x = *r1, y = *r2;  // the destination may be an operand
  return Combine(*d, x, y);
}
bool IsRectEmptyOf(Variant rect) {
  TRect* r = RecordAs<TRect>(rect);
  return r && IsRectEmpty(*r);
}
// Moves the rectangle in place through the pointer from RecordAs, which is why its parameter is
// registered as pmVar.
bool OffsetRectOf(Variant rect, Integer dx, Integer dy) {
  TRect* r = RecordAs<TRect>(rect);
  return r && OffsetRect(*r, dx, dy);
}
Variant CenterPointOf(Variant rect) {
  TRect* r = RecordAs<TRect>(rect);
  if (!r) return Variant();
  return terrova::marshal::Value<TPoint>::To(CenterPoint(*r));
}
}  // namespace

TR_IMPORT_UNIT(Types_imp) {
  u.record<SIZE>();
  u.record<tagPOINT>();
  u.record<tagSIZE>();
  u.record<TPoint>();
  u.record<TRect>();
  u.record<TSize>();
  u.record<TSmallPoint>();

  const Byte c = pmConst;
  // The wrapper's own parameters are plain Variants, so the record types and passing modes are
  // spelled out in the signature.
  u.routine("EqualRect", &EqualRectOf).signature({{"p0", "TRect", c}, {"p1", "TRect", c}}, "Boolean");
  u.routine("Rect", &Rect, {"p0", "p1", "p2", "p3"});
  u.routine("Bounds", &Bounds, {"p0", "p1", "p2", "p3"});
  u.routine("Point", &Point, {"p0", "p1"});
  u.routine("SmallPoint", &SmallPoint, {"p0", "p1"});
  u.routine("PtInRect", &PtInRectOf).signature({{"p0", "TRect", c}, {"p1", "TPoint", c}}, "Boolean");
  u.routine("IntersectRect", &CombineOf<&IntersectRect>)
      .signature({{"p0", "TRect", pmOut}, {"p1", "TRect", c}, {"p2", "TRect", c}}, "Boolean");
  u.routine("UnionRect", &CombineOf<&UnionRect>)
      .signature({{"p0", "TRect", pmOut}, {"p1", "TRect", c}, {"p2", "TRect", c}}, "Boolean");
  u.routine("IsRectEmpty", &IsRectEmptyOf).signature({{"p0", "TRect", c}}, "Boolean");
  u.routine("OffsetRect", &OffsetRectOf)
      .signature({{"p0", "TRect", pmVar}, {"p1", "Integer"}, {"p2", "Integer"}}, "Boolean");
  u.routine("CenterPoint", &CenterPointOf).signature({{"p0", "TRect", c}}, "TPoint");

  u.consts({{"RT_RCDATA", Variant(Integer(10))},
            {"LessThanValue", Variant(LessThanValue)},
            {"EqualsValue", Variant(EqualsValue)},
            {"GreaterThanValue", Variant(GreaterThanValue)}});
}

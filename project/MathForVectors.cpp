/*
 * Computes on 2, 3 and 4 component vectors with one set of templates. Get widens a vector into an
 * array of extended numbers, a loop such as Each or Sum works on that array through the checked
 * operations, and Put or ToSingle rounds the outcome. Errors are raised by explicit tests in the X
 * functions and in ToSingle, so they don't depend on the processor's floating-point mode. A macro
 * then gives the templates their public names for each size.
 */
#include "MathForVectors.h"

#include <array>
#include <cmath>

#include "RtlConsts.h"
#include "SysUtils.h"

namespace {

using X = long double;  // the 80-bit extended type

// ---- checked extended arithmetic ------------------------------------------------------
// A NaN made from numbers is an invalid operation; a NaN operand just flows on.
X Checked(X r, X a, X b) {
  // Infinity - infinity gives a NaN from two numbers and raises; NaN + 1 gives a NaN because an
  // operand was one, and passes.
  if (std::isnan(r) && !std::isnan(a) && !std::isnan(b)) throw EInvalidOp(RtlConsts::SInvalidOp);
  return r;
}
X XAdd(X a, X b) { return Checked(a + b, a, b); }
X XSub(X a, X b) { return Checked(a - b, a, b); }
X XMul(X a, X b) { return Checked(a * b, a, b); }
X XQuot(X a, X b) {
  // Tested before dividing, because 5 / 0 would give infinity, which Checked lets through. A NaN
  // over zero goes on to the division and stays a NaN.
  if (b == 0 && !std::isnan(a)) {
    if (a == 0) throw EInvalidOp(RtlConsts::SInvalidOp);
    throw EZeroDivide(RtlConsts::SZeroDivide);
  }
  return Checked(a / b, a, b);
}
X XRoot(X a) {
  // A NaN compares false here and flows on through the root.
  if (a < 0) throw EInvalidOp(RtlConsts::SInvalidOp);
  return std::sqrt(a);
}
// The 0 stands in for a second operand, so that a alone decides: the sine of infinity raises, the
// sine of a NaN is a NaN.
X XSine(X a) { return Checked(std::sin(a), a, 0); }
X XCosine(X a) { return Checked(std::cos(a), a, 0); }
Single ToSingle(X x) {
  Single f = Single(x);
  // Raises only when the rounding itself made the infinity: 1e39 overflows, while a value that was
  // infinite before is kept.
  if (std::isinf(f) && !std::isinf(x)) throw EOverflow(RtlConsts::SOverflow);
  return f;
}

// ---- a vector as an array of components ----------------------------------------------
template <class V> struct Dim;
// N counts the stored components, Spatial those that enter lengths and distances.
template <> struct Dim<TV2f> { static constexpr int N = 2, Spatial = 2; };
template <> struct Dim<TV3f> { static constexpr int N = 3, Spatial = 3; };
template <> struct Dim<TV4f> { static constexpr int N = 4, Spatial = 3; };  // W is no direction

template <class V> using Comps = std::array<X, Dim<V>::N>;

Comps<TV2f> Get(TV2f v) { return {v.X, v.Y}; }
Comps<TV3f> Get(TV3f v) { return {v.X, v.Y, v.Z}; }
Comps<TV4f> Get(TV4f v) { return {v.X, v.Y, v.Z, v.W}; }

// Rounding happens here, once per component, after the extended computation is done.
template <class V> V Put(const Comps<V>& c) {
  if constexpr (Dim<V>::N == 2) return V{ToSingle(c[0]), ToSingle(c[1])};
  else if constexpr (Dim<V>::N == 3) return V{ToSingle(c[0]), ToSingle(c[1]), ToSingle(c[2])};
  else return V{ToSingle(c[0]), ToSingle(c[1]), ToSingle(c[2]), ToSingle(c[3])};
}

// The function gets a's component first, which matters for XSub and XQuot.
template <class V, class F> V Each(V a, V b, F f) {
  Comps<V> x = Get(a), y = Get(b), r{};
  for (int i = 0; i < Dim<V>::N; ++i) r[i] = f(x[i], y[i]);
  return Put<V>(r);
}

template <class V, class F> V EachOne(V a, F f) {
  Comps<V> x = Get(a), r{};
  for (int i = 0; i < Dim<V>::N; ++i) r[i] = f(x[i]);
  return Put<V>(r);
}

// Sum of f(a_i, b_i) over the first n components.
template <class V, class F> X Sum(V a, V b, int n, F f) {
  // A count below N leaves out the last components; that is how W stays out of the V4 lengths.
  Comps<V> x = Get(a), y = Get(b);
  X s = 0;
  for (int i = 0; i < n; ++i) s = XAdd(s, f(x[i], y[i]));
  return s;
}

// The squared length: the TV4f (1, 2, 2, 5) gives 1 + 4 + 4 = 9, so its length is 3.
template <class V> X NormX(V a) { return Sum(a, a, Dim<V>::Spatial, XMul); }
template <class V> X DistX(V a, V b) {
  return Sum(a, b, Dim<V>::Spatial, [](X p, X q) {
    X d = XSub(q, p);
    return XMul(d, d);
  });
}

template <class V> V Zero() { return Put<V>(Comps<V>{}); }

template <class V> V DivV(V a, V b) {
  // All divisors are tested before the first division, so one zero empties the whole result: (4,
  // 6) by (2, 0) gives (0, 0), not (2, something).
  for (X c : Get(b))
    if (c == 0) return Zero<V>();
  return Each(a, b, XQuot);
}

template <class V> V DivfV(V a, Single s) {
  if (s == 0) return Zero<V>();
  return EachOne(a, [s](X c) { return XQuot(c, s); });
}

template <class V> V NormalizeV(V a) {
  // The inverse length is rounded to Single before it is used, which affects the last digits of
  // the result. A zero vector raises EZeroDivide here, and a length so tiny that its inverse
  // exceeds a Single raises EOverflow.
  X inv = ToSingle(XQuot(1, XRoot(NormX(a))));
  Comps<V> c = Get(a);
  for (int i = 0; i < Dim<V>::N; ++i) c[i] = i < Dim<V>::Spatial ? XMul(c[i], inv) : 0;
  return Put<V>(c);
}

// Exact comparison without a tolerance. A NaN component makes vectors unequal, even a vector and
// itself; 0 and -0 count as equal.
template <class V> bool EqualsV(V a, V b) {
  Comps<V> x = Get(a), y = Get(b);
  for (int i = 0; i < Dim<V>::N; ++i)
    if (!(x[i] == y[i])) return false;
  return true;
}

// Looks at W too: the TV4f (0, 0, 0, 1) is not null although its length is 0.
template <class V> bool IsNullV(V a) {
  for (X c : Get(a))
    if (!(c == 0)) return false;
  return true;
}

// Runs over N components, so for TV4f W takes part in the product, unlike in the lengths.
template <class V> X DotX(V a, V b) { return Sum(a, b, Dim<V>::N, XMul); }

template <class V> Single AngleCosineV(V a, V b) {
  // Lengths and dot product are rounded to Single before the division, as if the public routines
  // had been called: (1, 0) and (1, 1) give 1 / 1.41421, about 0.7071. Two zero vectors divide 0
  // by 0 and raise EInvalidOp.
  X lenA = ToSingle(XRoot(NormX(a))), lenB = ToSingle(XRoot(NormX(b)));
  return ToSingle(XQuot(ToSingle(DotX(a, b)), XMul(lenB, lenA)));
}

// Right-handed order: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1).
TV3f Cross3(TV3f a, TV3f b) {
  return Put<TV3f>({XSub(XMul(a.Y, b.Z), XMul(a.Z, b.Y)), XSub(XMul(a.Z, b.X), XMul(a.X, b.Z)),
                    XSub(XMul(a.X, b.Y), XMul(a.Y, b.X))});
}

// The rotations: p and q are the two components that turn, in the order the
// formulas name them (X' = cos p + sin q, and so on).
void Turn(X& p, X& q, Single angle) {
  X c = XCosine(angle), s = XSine(angle);
  // Both new values are computed from the old pair before either is stored; writing p first would
  // spoil q. At a quarter turn p becomes the old q, and q becomes minus the old p.
  X np = XAdd(XMul(c, p), XMul(s, q));
  X nq = XSub(XMul(c, q), XMul(s, p));
  p = np;
  q = nq;
}

// Axis 0 is X, 1 is Y and another value Z; the component along the axis is left as it was.
TV3f Rotate(TV3f a, int axis, Single angle) {
  Comps<TV3f> c = Get(a);
  switch (axis) {
    case 0: Turn(c[1], c[2], angle); break;  // Y' = cos Y + sin Z, Z' = cos Z - sin Y
    case 1: Turn(c[0], c[2], angle); break;  // X' = cos X + sin Z, Z' = cos Z - sin X
    default: Turn(c[0], c[1], angle); break; // X' = cos X + sin Y, Y' = cos Y - sin X
  }
  return Put<TV3f>(c);
}

}  // namespace

TV2f V2Make(Single X, Single Y) { return TV2f{X, Y}; }
TV3f V3Make(Single X, Single Y, Single Z) { return TV3f{X, Y, Z}; }
TV4f V4Make(Single X, Single Y, Single Z, Single W) { return TV4f{X, Y, Z, W}; }
TV4f V3ToV4(TV3f A) { return TV4f{A.X, A.Y, A.Z, 0}; }
TV3f V4ToV3(TV4f A) { return TV3f{A.X, A.Y, A.Z}; }

// P is the name prefix and V the vector type. The list has to match the declaring macro in the
// header, except for CrossProduct, whose formula differs by size and is written out below.
#define TR_VECTOR_ROUTINES(P, V)                                                         \
  V P##Add(V A, V B) { return Each(A, B, XAdd); }                                         \
  V P##Sub(V A, V B) { return Each(A, B, XSub); }                                         \
  V P##Scale(V A, V B) { return Each(A, B, XMul); }                                       \
  V P##Scalef(V A, Single s) { return EachOne(A, [s](X c) { return XMul(c, s); }); }      \
  V P##Div(V A, V B) { return DivV(A, B); }                                              \
  V P##Divf(V A, Single s) { return DivfV(A, s); }                                       \
  Single P##DotProduct(V A, V B) { return ToSingle(DotX(A, B)); }                        \
  Single P##Length(V A) { return ToSingle(XRoot(NormX(A))); }                             \
  Single P##Norm(V A) { return ToSingle(NormX(A)); }                                     \
  V P##Normalize(V A) { return NormalizeV(A); }                                          \
  bool P##Equals(V A, V B) { return EqualsV(A, B); }                                     \
  bool P##IsNull(V A) { return IsNullV(A); }                                             \
  Single P##Distance(V A, V B) { return ToSingle(XRoot(DistX(A, B))); }                   \
  Single P##Distance2(V A, V B) { return ToSingle(DistX(A, B)); }                        \
  V P##Abs(V A) { return EachOne(A, [](X c) { return std::fabs(c); }); }                 \
  Single P##AngleCosine(V A, V B) { return AngleCosineV(A, B); }

TR_VECTOR_ROUTINES(V2, TV2f)
TR_VECTOR_ROUTINES(V3, TV3f)
TR_VECTOR_ROUTINES(V4, TV4f)
#undef TR_VECTOR_ROUTINES

TV2f V2CrossProduct(TV2f A, TV2f B) { return Put<TV2f>({XSub(A.Y, B.Y), XSub(B.X, A.X)}); }
TV3f V3CrossProduct(TV3f A, TV3f B) { return Cross3(A, B); }
// W of both operands is dropped before the product and comes back as 0.
TV4f V4CrossProduct(TV4f A, TV4f B) { return V3ToV4(Cross3(V4ToV3(A), V4ToV3(B))); }

TV3f V3RotateAroundX(TV3f A, Single angle) { return Rotate(A, 0, angle); }
TV3f V3RotateAroundY(TV3f A, Single angle) { return Rotate(A, 1, angle); }
TV3f V3RotateAroundZ(TV3f A, Single angle) { return Rotate(A, 2, angle); }
TV4f V4RotateAroundX(TV4f A, Single angle) { return V3ToV4(Rotate(V4ToV3(A), 0, angle)); }
TV4f V4RotateAroundY(TV4f A, Single angle) { return V3ToV4(Rotate(V4ToV3(A), 1, angle)); }
TV4f V4RotateAroundZ(TV4f A, Single angle) { return V3ToV4(Rotate(V4ToV3(A), 2, angle)); }

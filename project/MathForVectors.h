// MathForVectors: small single-precision vectors and the routines on them.
// Arithmetic runs in extended precision and every stored component or returned
// scalar is rounded to Single. A division by zero raises EZeroDivide, an
// operation without a result (0 / 0, infinity - infinity) EInvalidOp and a
// result too large for a Single EOverflow, as the platform's default
// floating-point settings do; Div and Divf give the zero vector instead.
#pragma once

#include "System.h"

struct TV2f {
  Single X, Y;
};
struct TV3f {
  Single X, Y, Z;
};
struct TV4f {
  Single X, Y, Z, W;
};

TV3f V3Make(Single X, Single Y, Single Z);
TV2f V2Make(Single X, Single Y);
TV4f V4Make(Single X, Single Y, Single Z, Single W);

TV4f V3ToV4(TV3f A);  // W = 0
TV3f V4ToV3(TV4f A);

// The routines each size has (V2Add, V3Add, V4Add ...). Scale is the
// component-wise product; Div gives the zero vector when a component of B is
// 0, Divf when s is 0; Norm is the squared length, Distance2 the squared
// distance. V4: Norm, Length, Normalize, Distance, Distance2 and the lengths of
// AngleCosine use X, Y and Z only; CrossProduct and Normalize give W = 0.
// V2CrossProduct is (A.Y - B.Y, B.X - A.X).
#define TR_VECTOR_ROUTINE_DECLS(P, V) \
  V P##Add(V A, V B);                 \
  V P##Sub(V A, V B);                 \
  V P##Scale(V A, V B);               \
  V P##Scalef(V A, Single s);         \
  V P##Div(V A, V B);                 \
  V P##Divf(V A, Single s);           \
  Single P##DotProduct(V A, V B);     \
  V P##CrossProduct(V A, V B);        \
  Single P##Length(V A);              \
  Single P##Norm(V A);                \
  V P##Normalize(V A);                \
  bool P##Equals(V A, V B);           \
  bool P##IsNull(V A);                \
  Single P##Distance(V A, V B);       \
  Single P##Distance2(V A, V B);      \
  V P##Abs(V A);                      \
  Single P##AngleCosine(V A, V B);

TR_VECTOR_ROUTINE_DECLS(V2, TV2f)
TR_VECTOR_ROUTINE_DECLS(V3, TV3f)
TR_VECTOR_ROUTINE_DECLS(V4, TV4f)
#undef TR_VECTOR_ROUTINE_DECLS

// Rotations by an angle in radians; positive angles turn clockwise seen from
// the positive end of the axis. The V4 forms give W = 0.
TV3f V3RotateAroundX(TV3f A, Single angle);
TV3f V3RotateAroundY(TV3f A, Single angle);
TV3f V3RotateAroundZ(TV3f A, Single angle);
TV4f V4RotateAroundX(TV4f A, Single angle);
TV4f V4RotateAroundY(TV4f A, Single angle);
TV4f V4RotateAroundZ(TV4f A, Single angle);

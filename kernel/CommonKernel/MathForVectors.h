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
TV3f V4ToV3(TV4f A);  // V2CrossProduct is (A.Y - B.Y, B.X - A.X).
TV2f V2Add(TV2f A, TV2f B);
TV2f V2Sub(TV2f A, TV2f B);
TV2f V2Scale(TV2f A, TV2f B);  // component-wise product
TV2f V2Scalef(TV2f A, Single s);
TV2f V2Div(TV2f A, TV2f B);  // the zero vector when a component of B is 0
TV2f V2Divf(TV2f A, Single s);  // the zero vector when s is 0
Single V2DotProduct(TV2f A, TV2f B);
TV2f V2CrossProduct(TV2f A, TV2f B);
Single V2Length(TV2f A);
Single V2Norm(TV2f A);  // the squared length
TV2f V2Normalize(TV2f A);
bool V2Equals(TV2f A, TV2f B);
bool V2IsNull(TV2f A);
Single V2Distance(TV2f A, TV2f B);
Single V2Distance2(TV2f A, TV2f B);  // the squared distance
TV2f V2Abs(TV2f A);
Single V2AngleCosine(TV2f A, TV2f B);

TV3f V3Add(TV3f A, TV3f B);
TV3f V3Sub(TV3f A, TV3f B);
TV3f V3Scale(TV3f A, TV3f B);  // component-wise product
TV3f V3Scalef(TV3f A, Single s);
TV3f V3Div(TV3f A, TV3f B);  // the zero vector when a component of B is 0
TV3f V3Divf(TV3f A, Single s);  // the zero vector when s is 0
Single V3DotProduct(TV3f A, TV3f B);
TV3f V3CrossProduct(TV3f A, TV3f B);
Single V3Length(TV3f A);
Single V3Norm(TV3f A);  // the squared length
TV3f V3Normalize(TV3f A);
bool V3Equals(TV3f A, TV3f B);
bool V3IsNull(TV3f A);
Single V3Distance(TV3f A, TV3f B);
Single V3Distance2(TV3f A, TV3f B);  // the squared distance
TV3f V3Abs(TV3f A);
Single V3AngleCosine(TV3f A, TV3f B);  // V4: Norm, Length, Normalize, Distance, Distance2 and the lengths of
// AngleCosine use X, Y and Z only; CrossProduct, Normalize give W = 0.
TV4f V4Add(TV4f A, TV4f B);
TV4f V4Sub(TV4f A, TV4f B);
TV4f V4Scale(TV4f A, TV4f B);  // component-wise product
TV4f V4Scalef(TV4f A, Single s);
TV4f V4Div(TV4f A, TV4f B);  // the zero vector when a component of B is 0
TV4f V4Divf(TV4f A, Single s);  // the zero vector when s is 0
Single V4DotProduct(TV4f A, TV4f B);
TV4f V4CrossProduct(TV4f A, TV4f B);
Single V4Length(TV4f A);
Single V4Norm(TV4f A);  // the squared length
TV4f V4Normalize(TV4f A);
bool V4Equals(TV4f A, TV4f B);
bool V4IsNull(TV4f A);
Single V4Distance(TV4f A, TV4f B);
Single V4Distance2(TV4f A, TV4f B);  // the squared distance
TV4f V4Abs(TV4f A);
Single V4AngleCosine(TV4f A, TV4f B);  // Rotations by an angle in radians; positive angles turn clockwise seen from
// the positive end of the axis. The V4 forms give W = 0.
TV3f V3RotateAroundX(TV3f A, Single angle);
TV3f V3RotateAroundY(TV3f A, Single angle);
TV3f V3RotateAroundZ(TV3f A, Single angle);
TV4f V4RotateAroundX(TV4f A, Single angle);
TV4f V4RotateAroundY(TV4f A, Single angle);
TV4f V4RotateAroundZ(TV4f A, Single angle);

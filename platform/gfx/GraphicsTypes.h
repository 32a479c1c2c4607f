// GraphicsTypes: the colour type and 16.16 fixed point that Graphics, Gdi and
// Bitmap32 share (points, rectangles and their routines are Types).
#pragma once

#include "SysUtils.h"
#include "Types.h"

// A colour as the platform stores it: $00BBGGRR; $FF0000nn are system colours.
using TColor = Integer;

TR_EXCEPTION(EInvalidGraphic, Exception)
TR_EXCEPTION(EInvalidGraphicOperation, Exception)

// ---- 16.16 fixed point ----------------------------------------------------------
using TFixed = Integer;
inline constexpr TFixed FixedOne = 0x10000;
inline constexpr TFixed FixedHalf = 0x8000;

struct TFixedPoint {
  TFixed X = 0, Y = 0;
  friend bool operator==(const TFixedPoint&, const TFixedPoint&) = default;
};

struct TFloatPoint {
  Single X = 0, Y = 0;
};

// An integer becomes fixed point by shifting left 16 bits (wrapping as the platform does).
inline TFixed Fixed(Integer v) { return WrapShl(v, 16); }
TFixed Fixed(Double v);  // rounded to the nearest 1/65536, halves to even
inline TFixedPoint FixedPoint(TFixed x, TFixed y) { return {x, y}; }
inline TFixedPoint FixedPoint(const TPoint& p) { return {Fixed(p.X), Fixed(p.Y)}; }
inline Double FixedToFloat(TFixed v) { return Double(v) / 65536.0; }
inline Integer FixedFloor(TFixed v) { return v >> 16; }
inline Integer FixedRound(TFixed v) { return Integer((Int64(v) + FixedHalf) >> 16); }

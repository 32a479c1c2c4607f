// GIS_SysUtils: earth units, coordinate records, unit conversions, the
// coordinate text formats, bounding rectangles with dateline wrap, 3-D vectors
// and quaternions; the model root, the counted dynamic array, point stores and
// point groups.
#pragma once

#include <cmath>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ClassesCore.h"
#include "GraphicsTypes.h"
#include "SysUtilsOS.h"
#include "TypInfo.h"

TR_EXCEPTION(EEarthException, Exception)

// ---- constants ----------------------------------------------------------------
inline constexpr Integer TG_FILEVERSION1002 = 4098;
inline constexpr Integer TG_FILEVERSION1001 = 4097;
inline constexpr Integer TG_FILEVERSION405 = 1029;
inline constexpr Integer TG_FILEVERSION400 = 1024;
inline constexpr Integer TG_FILEVERSION301 = 769;
inline constexpr Integer TG_FILEVERSION300 = 768;

inline constexpr long double LocalPI = 3.141592653589793238462643383279502884L;
inline constexpr long double DoublePI = 2 * LocalPI;
inline constexpr long double HalfPI = LocalPI / 2;
inline constexpr long double QuarterPi = LocalPI / 4;

inline constexpr Integer GMAXPOINTS = 0x20000;
inline constexpr double GMAXSCALEFACTOR = 30000;
inline constexpr double GMINSCALEFACTOR = 3e-8;
inline constexpr Integer Earth_RESOLUTION = 1944000000;
inline constexpr Integer GU_360_DEGREE = 1944000000;
inline constexpr Integer GU_DEGREE = 5400000;
inline constexpr Integer GU_10_DEGREE = 54000000;
inline constexpr Integer GU_15_DEGREE = 81000000;
inline constexpr Integer GU_30_DEGREE = 162000000;
inline constexpr Integer GU_90_DEGREE = 486000000;
inline constexpr Integer GU_180_DEGREE = 972000000;
inline constexpr Integer GU_MINUTE = 90000;
inline constexpr Integer GU_NAUTICALMILE = 90000;
inline constexpr Integer GU_MINUTE_THOUSANTH = 90;
inline constexpr Integer GU_SECOND = 1500;
inline constexpr Integer GU_THIRD = 250;
inline constexpr Integer GU_HUNDRETH = 15;
inline constexpr Integer GU_THOUSANTH = 1;
inline constexpr double GU_KILOMETER = 48596.11231101512;
inline constexpr double GU_MILE = 78157.89483968144;
inline constexpr double GU_METER = 48.59611231101512;
inline constexpr double GU_CENTIMETER = 0.4859611231101512;
inline constexpr double GU_YARD = 44.40789479527355;
inline constexpr double GU_FATHOM = 88.8157895905471;
inline constexpr double GU_FOOT = 14.802631598424515;
inline constexpr double GU_INCH = 1.233552633202043;
inline constexpr double EARTHRADIUS = 309397230.0;
inline constexpr double GU_TORADIANS = 3.2320912073969064e-9;
inline constexpr double GU_FROMRADIANS = 309397209.37064457;
inline constexpr long double DEG_TORADIANS = LocalPI / 180;
inline constexpr long double DEG_FROMRADIANS = 180 / LocalPI;
inline constexpr Integer FOV_ANGLE = 500000;
inline constexpr double GEPSILON = 1e-10;

// ---- records ------------------------------------------------------------------
struct TPointLL {
  Integer iLongX = 0;
  Integer iLatY = 0;
  Integer iHeightZ = 0;
  friend bool operator==(const TPointLL&, const TPointLL&) = default;
};

struct TPointDD {
  Extended LongX = 0;
  Extended LatY = 0;
  Extended HeightZ = 0;
};

struct TPoint3D {
  Integer iWorldX = 0;
  Integer iWorldY = 0;
  Integer iWorldZ = 0;
  friend bool operator==(const TPoint3D&, const TPoint3D&) = default;
};

struct TMER {
  Integer iLongX = 0;   // west edge
  Integer iLatY = 0;    // south edge
  Integer iWidthX = 0;
  Integer iHeightY = 0;
  friend bool operator==(const TMER&, const TMER&) = default;
};

struct TV3D {
  Extended X = 0, Y = 0, Z = 0;
};
struct TQuaternion {
  Extended X = 0, Y = 0, Z = 0, W = 0;
};
struct TGMatrix {
  Extended M[3][3] = {};
};

struct TSpheroidData {
  Integer a = 0;
  Double f = 0;
};
struct TEarthPOZ {
  Extended eSF = 0;
  TPoint CenterXY;
  Integer iRotX = 0, iRotY = 0, iRotZ = 0;
};

// ---- enumerations ---------------------------------------------------------------
enum TEarthUnitTypes {
  euDegree, euMinute, euNauticalMile, euKilometer, euMile, euSecond, euThird, euHundreth,
  euThousanth, euMeter, euCentiMeter, euFathom, euYard, euFoot, euInch, euEarthUnit, euPixel
};
enum THeightUnitTypes {
  huEarthUnit, huNauticalMile, huKilometer, huMile, huMeter, huCentiMeter, huFathom, huYard,
  huFoot, huInch
};
enum TUnitsformat { UF_DDMMSS, UF_DDMM, UF_DD, UF_DDMMSSTT };
enum TSpheroid {
  Airy1830, Australian1965, Bessel1841, Clarke1866, Clarke1880, Everest1830, GRS1967, GRS1980,
  Helmert1906, Hough, International1920, Krassovsky1940, SouthAmerican1969, WGS60, WGS66, WGS72,
  WGS84
};
enum TGISProgressMessage { pmMessage, pmStart, pmEnd, pmPercent, pmError };
// The 58 brush styles: the hatches, then the 8x8 patterns 1 to 50.
TR_ENUM(TEarthBrushStyle,
  gbsSolid, gbsClear, gbsHorizontal, gbsVertical, gbsFDiagonal, gbsBDiagonal, gbsCross,
  gbsDiagCross, gbsPattern1, gbsPattern2, gbsPattern3, gbsPattern4, gbsPattern5, gbsPattern6,
  gbsPattern7, gbsPattern8, gbsPattern9, gbsPattern10, gbsPattern11, gbsPattern12, gbsPattern13,
  gbsPattern14, gbsPattern15, gbsPattern16, gbsPattern17, gbsPattern18, gbsPattern19, gbsPattern20,
  gbsPattern21, gbsPattern22, gbsPattern23, gbsPattern24, gbsPattern25, gbsPattern26, gbsPattern27,
  gbsPattern28, gbsPattern29, gbsPattern30, gbsPattern31, gbsPattern32, gbsPattern33, gbsPattern34,
  gbsPattern35, gbsPattern36, gbsPattern37, gbsPattern38, gbsPattern39, gbsPattern40, gbsPattern41,
  gbsPattern42, gbsPattern43, gbsPattern44, gbsPattern45, gbsPattern46, gbsPattern47, gbsPattern48,
  gbsPattern49, gbsPattern50)
enum TPointType { ptLL, ptLLH };

// Point-store flags (bit values 1, 2, 4, 8 of the set).
enum TPointStoreFlag { psLongCount, ps16Bit, psCompressed, psHeight };
// Type information of the enumerations (their names, as scripts see them).
TR_ENUM_INFO(TEarthUnitTypes, euDegree, euMinute, euNauticalMile, euKilometer, euMile, euSecond, euThird,
             euHundreth, euThousanth, euMeter, euCentiMeter, euFathom, euYard, euFoot, euInch, euEarthUnit, euPixel)
TR_ENUM_INFO(THeightUnitTypes, huEarthUnit, huNauticalMile, huKilometer, huMile, huMeter, huCentiMeter, huFathom,
             huYard, huFoot, huInch)
TR_ENUM_INFO(TUnitsformat, UF_DDMMSS, UF_DDMM, UF_DD, UF_DDMMSSTT)
TR_ENUM_INFO(TSpheroid, Airy1830, Australian1965, Bessel1841, Clarke1866, Clarke1880, Everest1830, GRS1967,
             GRS1980, Helmert1906, Hough, International1920, Krassovsky1940, SouthAmerican1969, WGS60, WGS66,
             WGS72, WGS84)
TR_ENUM_INFO(TGISProgressMessage, pmMessage, pmStart, pmEnd, pmPercent, pmError)
TR_ENUM_INFO(TPointType, ptLL, ptLLH)
TR_ENUM_INFO(TPointStoreFlag, psLongCount, ps16Bit, psCompressed, psHeight)
using TPointStoreFlags = Byte;
inline constexpr TPointStoreFlags PSF(TPointStoreFlag f) { return TPointStoreFlags(1u << f); }

// ---- record makers ----------------------------------------------------------------
TPointLL PointLL(Integer longX, Integer latY);
TPointLL PointLLH(Integer longX, Integer latY, Integer heightZ);
TPointDD PointDD(Extended longX, Extended latY);
TPointDD PointDDH(Extended longX, Extended latY, Extended heightZ);
TPoint3D Point3D(Double longX, Double latY, Double heightZ);
TMER MER(Integer left, Integer bottom, Integer width, Integer height);

// ---- unit conversions ---------------------------------------------------------------
Integer DecimalToEarthUnits(Extended x);
TPointLL DecimalToPointLL(Extended longX, Extended latY);
Extended EarthUnitsToDecimal(Integer v);
Extended EarthUnitsTo(Integer v, TEarthUnitTypes unit);
Integer EarthUnitsFrom(Extended x, TEarthUnitTypes unit);
Extended HeightUnitsTo(Integer v, THeightUnitTypes unit);
Integer HeightUnitsFrom(Extended x, THeightUnitTypes unit);
AnsiString UnitsToStr(TEarthUnitTypes unit);
AnsiString HUnitsToStr(THeightUnitTypes unit);
TEarthUnitTypes StrToUnits(const AnsiString& text);
THeightUnitTypes StrToHUnits(const AnsiString& text);
Extended AngleToRadians(Integer v);
Integer RadiansToAngle(Extended x);
Integer Mod180(Integer v);
Extended Mod180Float(Extended x);
Integer LongDiff(Integer a, Integer b);
bool Cross180(Integer longX);

// ---- rectangles ------------------------------------------------------------------------
bool IsEmptyMER(const TMER& m);
bool PointLLinMER(const TPointLL& p, const TMER& m);
bool MERinMER(const TMER& a, const TMER& b);
TMER UnionMER(const TMER& a, const TMER& b);
TMER PointsToMER(const std::vector<TPointLL>& points);  // raises EAssertionFailed when empty
TRect PointsToRect(const std::vector<TPoint>& points);
bool PointOnLine(Integer x, Integer y, Integer x1, Integer y1, Integer x2, Integer y2, Integer tolerance);

// ---- text formats -----------------------------------------------------------------------
AnsiString GetUnitsformatText(TUnitsformat format);
AnsiString GetUnitsformatForLong(TUnitsformat format);
AnsiString GetUnitsformatForLat(TUnitsformat format);
AnsiString GetUnitsformatMaskForLong(TUnitsformat format);
AnsiString GetUnitsformatMaskForLat(TUnitsformat format);
TUnitsformat GetUnitsformatFromStr(const AnsiString& pattern);
AnsiString EarthUnitsToStr(Integer value, const AnsiString& pattern);
Integer StrToEarthUnits(const AnsiString& text, const AnsiString& pattern);
AnsiString LLAsString(Integer longX, Integer latY);

// ---- numbers ------------------------------------------------------------------------------
Extended StrToExtended(const AnsiString& text);
Extended StrToExtendedDef(const AnsiString& text, Extended def);
Extended LimitFloat(Extended value, Extended minV, Extended maxV);
Extended MinFloat(Extended a, Extended b);
Extended MaxFloat(Extended a, Extended b);
Integer MinVal(Integer a, Integer b);
Integer MaxVal(Integer a, Integer b);
Integer Sign(Extended x);
Extended SphericalMod(Extended x);
Extended Tan(Extended x);
void SinCos(Extended x, Extended& s, Extended& c);
Extended ArcTan2(Extended y, Extended x);
Extended Hypot(Extended a, Extended b);
Extended IntPower(Extended base, Integer exponent);
Extended Power(Extended base, Extended exponent);
Extended ArcSin(Extended x);
Extended ArcCos(Extended x);
AnsiString sIFE(bool condition, const AnsiString& a, const AnsiString& b);

class TBitmap;
// A bitmap source is assigned; any other graphic (an image's picture, an icon)
// is drawn at (0, 0) into the bitmap made 32 bits deep and the graphic's size,
// then the bitmap is made 16 bits deep; other sources change nothing.
void Bmp_AssignFromPersistent(TPersistent* source, TBitmap* bitmap);
TBitmap* Bmp_CreateFromPersistent(TPersistent* source);

// ---- vectors, quaternions, matrices ------------------------------------------------------
TV3D V3D(Extended x, Extended y, Extended z);
void V3DNormalize(TV3D& v);
TV3D PointLLToV3D(const TPointLL& p);
TPointLL V3DtoPointLL(const TV3D& v);
TV3D V3DAdd(const TV3D& a, const TV3D& b);
TV3D V3DSub(const TV3D& a, const TV3D& b);
TV3D V3DMul(const TV3D& a, const TV3D& b);
Extended V3DDot(const TV3D& a, const TV3D& b);
TV3D V3DCross(const TV3D& a, const TV3D& b);
TV3D V3DLerp(const TV3D& a, const TV3D& b, Extended t);
TV3D V3DMatrixMul(const TGMatrix& m, const TV3D& v);
TPointLL PointLLMatrixMul(const TGMatrix& m, const TPointLL& p);
TQuaternion Quat(Extended x, Extended y, Extended z, Extended w);
void QuatNormalize(TQuaternion& q);
Extended QuatDot(const TQuaternion& a, const TQuaternion& b);
TQuaternion QuatMul(const TQuaternion& a, const TQuaternion& b);
TQuaternion AxisAngleToQuat(const TV3D& axis, Extended angle);
void QuatToAxisAngle(const TQuaternion& q, TV3D& axis, Extended& angle);
TQuaternion EulerToQuat(Extended a1, Extended a2, Extended a3);
void QuatToMatrix(const TQuaternion& q, TGMatrix& m);
TQuaternion QuatSlerp(const TQuaternion& a, const TQuaternion& b, Extended t);
TQuaternion VectorsToQuat(const TV3D& a, const TV3D& b);
void TransposeMatrix(const TGMatrix& source, TGMatrix& dest);
TGMatrix& ScaleMatrix(TGMatrix& m, Extended factor);

// ---- the model root ----------------------------------------------------------------------
// The update mark is a flag: BeginUpdate sets it, EndUpdate clears it and redraws.
class TEarthRoot : public TPersistent {
  TR_CLASS(TEarthRoot, TPersistent)
  virtual AnsiString PrintableClassName() { return ClassName(); }
  virtual void RedrawObject() {}
  void BeginUpdate() { fUpdating = true; }
  void EndUpdate();
  bool Updating() const { return fUpdating; }

 private:
  bool fUpdating = false;
};

namespace terrova {
// BeginUpdate for a scope; EndUpdate (with its redraw) when the scope ends.
struct TUpdateScope {
  TEarthRoot* root;
  explicit TUpdateScope(TEarthRoot* r) : root(r) { r->BeginUpdate(); }
  ~TUpdateScope() { root->EndUpdate(); }
};
}  // namespace terrova

// ---- the counted dynamic array -----------------------------------------------------------
// A header of three 32-bit fields followed by Count * Itemsize bytes of items.
// RefCount 0 means one owner; each further holder adds 1.
struct TDynArrayRecord {
  Integer Count;
  Integer Itemsize;
  Integer RefCount;
  Integer Pad;  // keeps the items 8-byte aligned
  Byte* Items() { return reinterpret_cast<Byte*>(this + 1); }
};
using PDynArrayRecord = TDynArrayRecord*;
// Item size of a list of references.
inline constexpr Integer DynRefSize = Integer(sizeof(void*));

PDynArrayRecord DynArrayCreate(Integer itemSize, Integer count);
PDynArrayRecord DynArrayClone(PDynArrayRecord p);
void DynArrayFree(PDynArrayRecord& p);
void DynArrayAddRef(PDynArrayRecord p);
void DynArrayRelease(PDynArrayRecord p);
void DynArraySetLength(PDynArrayRecord& p, Integer n);
// As DynArraySetLength, but new items are left unset: for a caller that writes each of them.
void DynArraySetLengthForOverwrite(PDynArrayRecord& p, Integer n);
void DynArrayInsert(PDynArrayRecord& p, Integer i);
void DynArrayDelete(PDynArrayRecord& p, Integer i);
void DynArrayMove(PDynArrayRecord& p, Integer from, Integer to);
void* DynArrayItem(PDynArrayRecord p, Integer i);
void* DynArrayPtr(PDynArrayRecord p, Integer i);
void* DynArraySetPtr(PDynArrayRecord p, Integer i, void* value);
Integer DynArrayCount(PDynArrayRecord p);
Integer DynArrayIndexOf(PDynArrayRecord p, const void* ref);

// ---- point store -------------------------------------------------------------------------
// An ordered list of points (8 bytes each, 12 with heights) with a 3-D cache.
class TPointStore : public TEarthRoot {
  TR_CLASS(TPointStore, TEarthRoot)
  TPointStore() = default;
  ~TPointStore() override;

  Integer Count() const { return fPoints ? fPoints->Count : 0; }
  void SetCount(Integer n);
  // Sets the count for a reader that writes every point before any is read (new
  // points are not cleared); returns the packed points.
  Integer* SetCountForOverwrite(Integer n);
  TPointLL AsLL(Integer i) const;
  void SetAsLL(Integer i, const TPointLL& p);
  TPointDD AsDD(Integer i) const;
  void SetAsDD(Integer i, const TPointDD& p);
  TPoint3D As3D(Integer i) const;
  bool StoreHeight() const { return fFlags & PSF(psHeight); }
  void SetStoreHeight(bool value);
  TPointStoreFlags Flags() const { return fFlags; }
  // Sets the encoding flags; the height flag is left alone (SetStoreHeight changes it).
  void SetEncodingFlags(TPointStoreFlags flags);

  Integer Add(const TPointLL& p);
  void Insert(Integer i, const TPointLL& p);
  void Delete(Integer i);
  void Clear();
  void Move(Integer from, Integer to);
  void Translate(Integer dLong, Integer dLat, Integer dHeight);
  void Refresh();
  TPointLL Centroid() const;
  TMER PointStoreMER() const;
  bool PointInPolygon(Integer x, Integer y) const;
  bool PointOnPolyline(Integer x, Integer y, Integer tolerance) const;
  PDynArrayRecord Get3DPoints(bool keep);
  virtual TPointStore* Clone();
  void Assign(TPersistent* source) override;
  Integer ObjectInstanceSize() const;

  // Direct, packed access for readers and projections (nil when no list).
  const Integer* RawPoints() const { return fPoints ? reinterpret_cast<const Integer*>(fPoints->Items()) : nullptr; }
  Integer* RawPoints() { return fPoints ? reinterpret_cast<Integer*>(fPoints->Items()) : nullptr; }
  Integer Stride() const { return StoreHeight() ? 3 : 2; }  // Integers per point

 private:
  void DropCache() { DynArrayFree(fCache); }
  void EnsureList();
  PDynArrayRecord Build3D() const;
  PDynArrayRecord fPoints = nullptr;
  PDynArrayRecord fCache = nullptr;
  TPointStoreFlags fFlags = 0;
};

// ---- groups store ------------------------------------------------------------------------
// The point groups of one object; owns its groups. A slot may be nil.
class TGroupsStore : public TEarthRoot {
  TR_CLASS(TGroupsStore, TEarthRoot)
  TGroupsStore();
  ~TGroupsStore() override;

  Integer Count() const { return DynArrayCount(fGroups); }
  void SetCount(Integer n);
  TPointStore* Group(Integer i);  // grows the list and fills an empty slot
  TPointStore* GroupOrNil(Integer i) const;
  void SetGroup(Integer i, TPointStore* store);
  bool StoreHeight() const { return fStoreHeight; }
  void SetStoreHeight(bool value);

  void Add(TPointStore* store);
  TPointStore* AddNew();
  void Insert(Integer i, TPointStore* store);
  void Delete(Integer i);
  void Clear();
  void Move(Integer from, Integer to);
  virtual TGroupsStore* Clone();
  TPointLL Centroid();
  TMER GroupStoreMER();
  Integer ObjectInstanceSize() const;

 private:
  PDynArrayRecord fGroups = nullptr;
  bool fStoreHeight = false;
};

// ---- texture data --------------------------------------------------------------------------
class TBitmap32;

// The Earth's surface picture and its georeference: corner 0 is the position
// of pixel (0, 0), corner 1 that of the opposite corner.
class TTextureData : public TEarthRoot {
  TR_CLASS(TTextureData, TEarthRoot)
  TTextureData();
  ~TTextureData() override;

  void LoadFromFile(const AnsiString& name);
  void LoadFromStream(TStream* stream);  // a bad stream leaves a cleared bitmap
  void MapPoint(Integer longX, Integer latY, Integer x, Integer y);
  TPoint LLToTextureXY(const TPointLL& p);
  TPointLL TextureXYToLL(Integer x, Integer y);
  bool IsTextureOK() const;
  void Delete();
  void Assign(TPersistent* source) override;

  TBitmap32* TextureStream() const { return fBitmap; }
  TPointStore* Corners() const { return fCorners; }
  const AnsiString& FileName() const { return fFileName; }
  TColor TransparentColor = 0xFFFFFF;
  Integer Width() const;
  Integer Height() const;

 private:
  TPointStore* fCorners;
  AnsiString fFileName;
  TBitmap32* fBitmap;
};

namespace terrova {
// Rounds (halves to even) a pixel or earth-unit value into an Integer; False
// (with out 0) for a value that is not finite or does not fit, so the caller
// reports "not visible".
bool RoundToInteger(Extended v, Integer& out);
inline bool RoundToInteger(double v, Integer& out) {
  if (!(v > -2147483648.5 && v < 2147483647.5)) {
    out = 0;
    return false;
  }
#if defined(__SSE2__)
  out = _mm_cvtsd_si32(_mm_set_sd(v));  // the current rounding mode: halves to even
#else
  out = Integer(std::nearbyint(v));
#endif
  return true;
}
// origin + round(v) as a slot coordinate; False (with out = origin) when it does not fit.
bool OffsetPixel(Integer origin, Extended v, Integer& out);
// Raises EAssertionFailed with msg unless cond holds.
void GisAssert(bool cond, const AnsiString& msg);
}  // namespace terrova

// The basic GIS types, the point stores and the textures as a project's
// scenario sees them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GIS_EarthStreams.h"
#include "ImportsTest.h"
#include "Variants.h"
#include "bindings/RegistrationTable.h"

namespace {

using bt::gKept;

// A line of the unit's listing that names the unit.
std::string In(const std::string& line) { return line + " unit GIS_SysUtils_imp"; }

// The enumeration constants of one family, numbered from 0 as 8-bit values.
void AddOrdinals(std::vector<std::string>& lines, std::initializer_list<const char*> names) {
  // The counter is local, so a new call starts its family at 0 again. A name's position is its
  // value, which means the names must be passed in the order of the enumeration: pmEnd stands
  // third in its list and gets 2.
  int i = 0;
  // For euKilometer, fourth in its family, this makes "const euKilometer = 3  {VarType 17 Byte}
  // unit GIS_SysUtils_imp". The two spaces before the brace belong to the listing's format.
  for (const char* n : names)
    lines.push_back(In("const " + std::string(n) + " = " + std::to_string(i++) + "  {VarType 17 Byte}"));
}

// Tests of the GIS unit as scripts use it. Scripts run through RunScenario, whose second argument
// names the variables the script uses, and their results are read from gKept by position, so
// adding a Keep in the middle of a script shifts the indexes of the checks after it.
class SysUtilsImportsTest : public ImportsTest {
 protected:
  // Reads a kept value as a number whatever numeric type the Variant holds. The at() call throws
  // on a missing index, so a script that kept too little fails the test instead of reading past
  // the end.
  double Kept(size_t i) { return gKept.at(i).AsDouble(); }
};

// Compares the whole registration of the unit with a list built in three steps: lines written out
// by hand, families of ordinals appended by AddOrdinals, and a last adjustment for names that
// earlier units have already taken.
TEST_F(SysUtilsImportsTest, TheUnitRegistersWhatItsTableLists) {
  // Top-level entries pass through In, which adds the unit name, while members are indented lines
  // without it, placed under their class. Constructors show kind 3, methods kind 1 and free
  // routines kind 0. A record type appears as a parameterless routine that creates one and again
  // as a record line with size and fields; TGMatrix has the routine but no record line, as scripts
  // reach its elements by index. In contrast to the ordinals, whole-number constants written out
  // here are Integers even when small, such as GU_THOUSANTH = 1.
  std::vector<std::string> want = {
      In("class TEarthRoot(TPersistent)"),
      "  function PrintableClassName: string  {kind 1 register virtual}",
      "  procedure RedrawObject  {kind 1 register virtual}",
      "  procedure BeginUpdate  {kind 1 register}",
      "  procedure EndUpdate  {kind 1 register}",
      In("class TGroupsStore(TEarthRoot)"),
      "  constructor Create  {kind 3 register result TGroupsStore}",
      "  procedure Insert(p0: Integer; p1: TPointStore)  {kind 1 register}",
      "  procedure Delete(p0: Integer)  {kind 1 register}",
      "  procedure Add(p0: TPointStore)  {kind 1 register}",
      "  function AddNew: TPointStore  {kind 1 register}",
      "  procedure Clear  {kind 1 register}",
      "  procedure Move(p0: Integer; p1: Integer)  {kind 1 register}",
      "  function Clone: TGroupsStore  {kind 1 register virtual}",
      "  function Centroid: TPointLL  {kind 1 register}",
      "  function GroupStoreMER: TMER  {kind 1 register}",
      "  property Group[p0: Integer]: TPointStore; default",
      In("class TPointStore(TEarthRoot)"),
      "  function ObjectInstanceSize: Integer  {kind 1 register}",
      "  procedure Delete(p0: Integer)  {kind 1 register}",
      "  procedure Clear  {kind 1 register}",
      "  function Clone: TPointStore  {kind 1 register virtual}",
      "  procedure Move(p0: Integer; p1: Integer)  {kind 1 register}",
      "  function PointInPolygon(p0: Integer; p1: Integer): Boolean  {kind 1 register}",
      "  function PointOnPolyline(p0: Integer; p1: Integer; p2: Integer): Boolean  {kind 1 register}",
      "  procedure Translate(p0: Integer; p1: Integer; p2: Integer)  {kind 1 register}",
      "  procedure Refresh  {kind 1 register}",
      "  procedure Insert(p0: Integer; const p1: TPointLL)  {kind 1 register}",
      "  function Add(const p0: TPointLL): Integer  {kind 1 register}",
      "  function PointStoreMER: TMER  {kind 1 register}",
      "  function Centroid: TPointLL  {kind 1 register}",
      "  property AsDD[p0: Integer]: TPointDD",
      "  property AsLL[p0: Integer]: TPointLL; default",
      "  property As3D[p0: Integer]: TPoint3D readonly",
      In("class TTextureData(TEarthRoot)"),
      "  constructor Create  {kind 3 register result TTextureData}",
      "  procedure LoadFromStream(p0: TStream)  {kind 1 register}",
      "  procedure LoadFromFile(const p0: TFileName)  {kind 1 register}",
      "  procedure MapPoint(p0: Integer; p1: Integer; p2: Integer; p3: Integer)  {kind 1 register}",
      "  procedure Delete  {kind 1 register}",
      "  function IsTextureOK: Boolean  {kind 1 register}",
      "  function LLToTextureXY(const p0: TPointLL): TPoint  {kind 1 register}",
      "  function TextureXYToLL(const p0: TPoint): TPointLL  {kind 1 register}",
      "  property TextureStream: TBitmap32 readonly",
      "  property TransparentColor: TColor",
      "  property Width: Integer readonly",
      "  property Height: Integer readonly",
      In("class EEarthException(Exception)"),
      In("routine function TPointLL: IDispatch  {kind 0 register}"),
      In("routine function TPointDD: IDispatch  {kind 0 register}"),
      In("routine function TPoint3D: IDispatch  {kind 0 register}"),
      In("routine function TMER: IDispatch  {kind 0 register}"),
      In("routine function TEarthPOZ: IDispatch  {kind 0 register}"),
      In("routine function TV3D: IDispatch  {kind 0 register}"),
      In("routine function TQuaternion: IDispatch  {kind 0 register}"),
      In("routine function TSpheroidData: IDispatch  {kind 0 register}"),
      In("routine function TDynArrayRecord: IDispatch  {kind 0 register}"),
      In("routine function TGMatrix: IDispatch  {kind 0 register}"),
      In("routine function sIFE(p0: Boolean; const p1: string; const p2: string): string  {kind 0 register}"),
      In("routine function StrToExtended(const p0: string): Extended  {kind 0 register}"),
      In("routine function StrToExtendedDef(const p0: string; p1: Extended): Extended  {kind 0 register}"),
      In("routine function PointOnLine(p0: Integer; p1: Integer; p2: Integer; p3: Integer; p4: Integer; p5: Integer; "
         "p6: Integer): Boolean  {kind 0 register}"),
      In("routine function EarthUnitsToStr(p0: Integer; const p1: string): string  {kind 0 register}"),
      In("routine function StrToEarthUnits(const p0: string; const p1: string): Integer  {kind 0 register}"),
      In("routine function LLAsString(p0: Integer; p1: Integer): string  {kind 0 register}"),
      In("routine function DecimalToEarthUnits(p0: Extended): Integer  {kind 0 register}"),
      In("routine function EarthUnitsToDecimal(p0: Integer): Extended  {kind 0 register}"),
      In("routine function EarthUnitsTo(p0: Integer; p1: TEarthUnitTypes): Extended  {kind 0 register}"),
      In("routine function EarthUnitsFrom(p0: Extended; p1: TEarthUnitTypes): Integer  {kind 0 register}"),
      In("routine function UnitsToStr(p0: TEarthUnitTypes): string  {kind 0 register}"),
      In("routine function StrToUnits(const p0: string): TEarthUnitTypes  {kind 0 register}"),
      In("routine function GetUnitsformatForLong(p0: TUnitsformat): string  {kind 0 register}"),
      In("routine function GetUnitsformatForLat(p0: TUnitsformat): string  {kind 0 register}"),
      In("routine function GetUnitsformatMaskForLong(p0: TUnitsformat): string  {kind 0 register}"),
      In("routine function GetUnitsformatMaskForLat(p0: TUnitsformat): string  {kind 0 register}"),
      In("routine function HeightUnitsTo(p0: Integer; p1: THeightUnitTypes): Extended  {kind 0 register}"),
      In("routine function HeightUnitsFrom(p0: Extended; p1: THeightUnitTypes): Integer  {kind 0 register}"),
      In("routine function StrToHUnits(const p0: string): THeightUnitTypes  {kind 0 register}"),
      In("routine function HUnitsToStr(p0: THeightUnitTypes): string  {kind 0 register}"),
      In("routine function Tan(p0: Extended): Extended  {kind 0 register}"),
      In("routine function ArcSin(p0: Extended): Extended  {kind 0 register}"),
      In("routine function ArcCos(p0: Extended): Extended  {kind 0 register}"),
      In("routine function SphericalMod(p0: Extended): Extended  {kind 0 register}"),
      In("routine function Mod180Float(p0: Extended): Extended  {kind 0 register}"),
      In("routine function ArcTan2(p0: Extended; p1: Extended): Extended  {kind 0 register}"),
      In("routine function Hypot(p0: Extended; p1: Extended): Extended  {kind 0 register}"),
      In("routine function Power(p0: Extended; p1: Extended): Extended  {kind 0 register}"),
      In("routine procedure SinCos(p0: Extended; var p1: Extended; var p2: Extended)  {kind 0 register}"),
      In("routine function Sign(p0: Extended): Integer  {kind 0 register}"),
      In("routine function IntPower(p0: Extended; p1: Integer): Extended  {kind 0 register}"),
      In("routine function LimitFloat(p0: Extended; p1: Extended; p2: Extended): Extended  {kind 0 register}"),
      In("routine function MinFloat(p0: Extended; p1: Extended): Extended  {kind 0 register}"),
      In("routine function MaxFloat(p0: Extended; p1: Extended): Extended  {kind 0 register}"),
      In("routine function MinVal(p0: Integer; p1: Integer): Integer  {kind 0 register}"),
      In("routine function MaxVal(p0: Integer; p1: Integer): Integer  {kind 0 register}"),
      In("routine function LongDiff(p0: Integer; p1: Integer): Integer  {kind 0 register}"),
      In("routine function AngleToRadians(p0: Integer): Extended  {kind 0 register}"),
      In("routine function RadiansToAngle(p0: Extended): Integer  {kind 0 register}"),
      In("routine function Cross180(p0: Integer): Boolean  {kind 0 register}"),
      In("routine function Mod180(p0: Integer): Integer  {kind 0 register}"),
      In("routine function DirectoryExists(const p0: string): Boolean  {kind 0 register}"),
      In("routine procedure Bmp_AssignFromPersistent(p0: TPersistent; p1: TBitmap)  {kind 0 register}"),
      In("routine function Bmp_CreateFromPersistent(p0: TPersistent): TBitmap  {kind 0 register}"),
      In("routine function PointLL(p0: Integer; p1: Integer): TPointLL  {kind 0 register}"),
      In("routine function PointLLH(p0: Integer; p1: Integer; p2: Integer): TPointLL  {kind 0 register}"),
      In("routine function PointDD(p0: Extended; p1: Extended): TPointDD  {kind 0 register}"),
      In("routine function PointDDH(p0: Extended; p1: Extended; p2: Extended): TPointDD  {kind 0 register}"),
      In("routine function Point3D(p0: Double; p1: Double; p2: Double): TPoint3D  {kind 0 register}"),
      In("routine function MER(p0: Integer; p1: Integer; p2: Integer; p3: Integer): TMER  {kind 0 register}"),
      In("routine function PointLLinMER(const p0: TPointLL; const p1: TMER): Boolean  {kind 0 register}"),
      In("routine function MERinMER(const p0: TMER; const p1: TMER): Boolean  {kind 0 register}"),
      In("routine function UnionMER(const p0: TMER; const p1: TMER): TMER  {kind 0 register}"),
      In("routine function IsEmptyMER(const p0: TMER): Boolean  {kind 0 register}"),
      In("routine function PointsToMER(const p0: array of TPointLL): TMER  {kind 0 register}"),
      In("routine function PointsToRect(const p0: array of TPoint): TRect  {kind 0 register}"),
      In("routine function DecimalToPointLL(p0: Extended; p1: Extended): TPointLL  {kind 0 register}"),
      In("routine function PointLLToV3D(const p0: TPointLL): TV3D  {kind 0 register}"),
      In("routine function V3DtoPointLL(const p0: TV3D): TPointLL  {kind 0 register}"),
      In("routine function V3D(p0: Extended; p1: Extended; p2: Extended): TV3D  {kind 0 register}"),
      In("routine procedure V3DNormalize(var p0: TV3D)  {kind 0 register}"),
      In("routine function V3DCross(const p0: TV3D; const p1: TV3D): TV3D  {kind 0 register}"),
      In("routine function V3DAdd(const p0: TV3D; const p1: TV3D): TV3D  {kind 0 register}"),
      In("routine function V3DSub(const p0: TV3D; const p1: TV3D): TV3D  {kind 0 register}"),
      In("routine function V3DMul(const p0: TV3D; const p1: TV3D): TV3D  {kind 0 register}"),
      In("routine function V3DDot(const p0: TV3D; const p1: TV3D): Extended  {kind 0 register}"),
      In("routine function V3DLerp(const p0: TV3D; const p1: TV3D; p2: Extended): TV3D  {kind 0 register}"),
      In("routine function V3DMatrixMul(const p0: TGMatrix; const p1: TV3D): TV3D  {kind 0 register}"),
      In("routine function PointLLMatrixMul(const p0: TGMatrix; const p1: TPointLL): TPointLL  {kind 0 register}"),
      In("routine function Quat(p0: Extended; p1: Extended; p2: Extended; p3: Extended): TQuaternion  {kind 0 "
         "register}"),
      In("routine procedure QuatNormalize(var p0: TQuaternion)  {kind 0 register}"),
      In("routine function AxisAngleToQuat(const p0: TV3D; p1: Extended): TQuaternion  {kind 0 register}"),
      In("routine function EulerToQuat(p0: Extended; p1: Extended; p2: Extended): TQuaternion  {kind 0 register}"),
      In("routine function QuatDot(const p0: TQuaternion; const p1: TQuaternion): Extended  {kind 0 register}"),
      In("routine function QuatMul(const p0: TQuaternion; const p1: TQuaternion): TQuaternion  {kind 0 register}"),
      In("routine function VectorsToQuat(const p0: TV3D; const p1: TV3D): TQuaternion  {kind 0 register}"),
      In("routine function QuatSlerp(const p0: TQuaternion; const p1: TQuaternion; p2: Extended): TQuaternion  {kind 0 "
         "register}"),
      In("routine procedure QuatToAxisAngle(const p0: TQuaternion; var p1: TV3D; var p2: Extended)  {kind 0 register}"),
      In("routine procedure QuatToMatrix(const p0: TQuaternion; var p1: TGMatrix)  {kind 0 register}"),
      In("routine procedure TransposeMatrix(const p0: TGMatrix; var p1: TGMatrix)  {kind 0 register}"),
      In("routine procedure ScaleMatrix(var p0: TGMatrix; p1: Extended)  {kind 0 register}"),
      In("var giFileVersion: Word"),
      In("const TG_FILEVERSION1002 = 4098  {VarType 3 Integer}"),
      In("const TG_FILEVERSION1001 = 4097  {VarType 3 Integer}"),
      In("const TG_FILEVERSION405 = 1029  {VarType 3 Integer}"),
      In("const TG_FILEVERSION400 = 1024  {VarType 3 Integer}"),
      In("const TG_FILEVERSION300 = 768  {VarType 3 Integer}"),
      In("const TG_FILEVERSION301 = 769  {VarType 3 Integer}"),
      In("const LocalPI = 3.14159265358979  {VarType 5 Double}"),
      In("const DoublePI = 6.28318530717959  {VarType 5 Double}"),
      In("const HalfPI = 1.5707963267949  {VarType 5 Double}"),
      In("const QuarterPi = 0.785398163397448  {VarType 5 Double}"),
      In("const GMAXPOINTS = 131072  {VarType 3 Integer}"),
      In("const GMAXSCALEFACTOR = 3  {VarType 6 Currency}"),
      In("const GMINSCALEFACTOR = 3E-8  {VarType 5 Double}"),
      In("const Earth_RESOLUTION = 1944000000  {VarType 3 Integer}"),
      In("const GU_360_DEGREE = 1944000000  {VarType 3 Integer}"),
      In("const GU_DEGREE = 5400000  {VarType 3 Integer}"),
      In("const GU_MINUTE = 90000  {VarType 3 Integer}"),
      In("const GU_NAUTICALMILE = 90000  {VarType 3 Integer}"),
      In("const GU_MINUTE_THOUSANTH = 90  {VarType 3 Integer}"),
      In("const GU_SECOND = 1500  {VarType 3 Integer}"),
      In("const GU_THIRD = 250  {VarType 3 Integer}"),
      In("const GU_HUNDRETH = 15  {VarType 3 Integer}"),
      In("const GU_THOUSANTH = 1  {VarType 3 Integer}"),
      In("const GU_KILOMETER = 48596.1123110151  {VarType 5 Double}"),
      In("const GU_MILE = 78157.8948396814  {VarType 5 Double}"),
      In("const GU_METER = 48.5961123110151  {VarType 5 Double}"),
      In("const GU_CENTIMETER = 0.485961123110151  {VarType 5 Double}"),
      In("const GU_YARD = 44.4078947952735  {VarType 5 Double}"),
      In("const GU_FATHOM = 88.8157895905471  {VarType 5 Double}"),
      In("const GU_FOOT = 14.8026315984245  {VarType 5 Double}"),
      In("const GU_INCH = 1.23355263320204  {VarType 5 Double}"),
      In("const EARTHRADIUS = 309397230  {VarType 5 Double}"),
      In("const GU_10_DEGREE = 54000000  {VarType 3 Integer}"),
      In("const GU_15_DEGREE = 81000000  {VarType 3 Integer}"),
      In("const GU_30_DEGREE = 162000000  {VarType 3 Integer}"),
      In("const GU_90_DEGREE = 486000000  {VarType 3 Integer}"),
      In("const GU_180_DEGREE = 972000000  {VarType 3 Integer}"),
      In("const GU_TORADIANS = 3.23209120739691E-9  {VarType 5 Double}"),
      In("const DEG_TORADIANS = 0.0174532925199433  {VarType 5 Double}"),
      In("const GU_FROMRADIANS = 309397209.370645  {VarType 5 Double}"),
      In("const DEG_FROMRADIANS = 57.2957795130823  {VarType 5 Double}"),
      In("const FOV_ANGLE = 50  {VarType 6 Currency}"),
      In("const GEPSILON = 1E-10  {VarType 5 Double}"),
      In("record TPointLL (12 bytes) iLongX: Integer; iLatY: Integer; iHeightZ: Integer;"),
      In("record TPointDD (48 bytes) LongX: Extended; LatY: Extended; HeightZ: Extended;"),
      In("record TPoint3D (12 bytes) iWorldX: Integer; iWorldY: Integer; iWorldZ: Integer;"),
      In("record TMER (16 bytes) iLongX: Integer; iLatY: Integer; iWidthX: Integer; iHeightY: Integer;"),
      In("record TEarthPOZ (48 bytes) eSF: Extended; iRotX: Integer; iRotY: Integer; iRotZ: Integer;"),
      In("record TV3D (48 bytes) X: Extended; Y: Extended; Z: Extended;"),
      In("record TQuaternion (64 bytes) X: Extended; Y: Extended; Z: Extended; W: Extended;"),
      In("record TSpheroidData (16 bytes) a: Integer; f: Double;"),
      In("record TDynArrayRecord (16 bytes) Count: Integer; Itemsize: Integer; RefCount: Integer;"),
  };
  // Seventeen names numbered 0 to 16, so WGS84 is 16. Inserting a name in the middle would
  // renumber those after it.
  AddOrdinals(want, {"Airy1830", "Australian1965", "Bessel1841", "Clarke1866", "Clarke1880", "Everest1830", "GRS1967",
                     "GRS1980", "Helmert1906", "Hough", "International1920", "Krassovsky1940", "SouthAmerican1969",
                     "WGS60", "WGS66", "WGS72", "WGS84"});
  // This family and the height units below share unit names but not numbers: euNauticalMile is 2
  // and huNauticalMile is 1. Passing a constant of one family where a routine takes the other
  // therefore picks a different unit.
  AddOrdinals(want, {"euDegree", "euMinute", "euNauticalMile", "euKilometer", "euMile", "euSecond", "euThird",
                     "euHundreth", "euThousanth", "euMeter", "euCentiMeter", "euFathom", "euYard", "euFoot", "euInch",
                     "euEarthUnit", "euPixel"});
  AddOrdinals(want, {"huEarthUnit", "huNauticalMile", "huKilometer", "huMile", "huMeter", "huCentiMeter", "huFathom",
                     "huYard", "huFoot", "huInch"});
  AddOrdinals(want, {"pmMessage", "pmStart", "pmEnd", "pmPercent", "pmError"});
  // These eight take 0 to 7, and the numbered patterns go on from there.
  AddOrdinals(want, {"gbsSolid", "gbsClear", "gbsHorizontal", "gbsVertical", "gbsFDiagonal", "gbsBDiagonal", "gbsCross",
                     "gbsDiagCross"});
  // The patterns belong to the same numbering as the eight styles before them, so AddOrdinals,
  // which starts at 0, cannot make them. gbsPattern1 is 7 + 1 = 8 and gbsPattern50 is 7 + 50 = 57,
  // the value a later test reads from a script.
  for (int i = 1; i <= 50; ++i)
    want.push_back(In("const gbsPattern" + std::to_string(i) + " = " + std::to_string(7 + i) + "  {VarType 17 Byte}"));
  // The numbers are positions and not bit masks: osVisible, the last of sixteen, is 15.
  AddOrdinals(
      want, {"osNew", "osClosed", "osHidden", "osDiscardable", "osBackFace", "osFace", "osSelected", "osValidMER",
             "osRedraw", "osDeleted", "osClipLeft", "osClipTop", "osClipRight", "osClipBottom", "osTiny", "osVisible"});
  AddOrdinals(want, {"ptLL", "ptLLH"});
  // Positions again, so psHeight is 3 and not 8.
  AddOrdinals(want, {"psLongCount", "ps16Bit", "psCompressed", "psHeight"});
  AddOrdinals(want, {"UF_DDMMSS", "UF_DDMM", "UF_DD", "UF_DDMMSSTT"});
  // The Math unit's (and SysUtils' DirectoryExists) stand: the scripts' Sign takes an Integer.
  bt::TakenByEarlierUnits(
      want, {"ArcCos", "ArcSin", "ArcTan2", "DirectoryExists", "Hypot", "IntPower", "Power", "Sign", "SinCos", "Tan"});
  // Has to come after the adjustment above, because want still describes the unit by itself until
  // then.
  EXPECT_EQ(bt::RegistrationsDiffer("GIS_SysUtils_imp", want), "");
  // The count is taken from the expected list, not from the registration. If a constant were
  // dropped from the unit and from this list alike, the comparison above would still pass, and
  // this total would show the loss.
  size_t consts = 0;
  // A bool adds 0 or 1. The prefix has no leading spaces, so member lines such as those with a
  // const parameter are not counted.
  for (const std::string& line : want) consts += line.starts_with("const ");
  // 43 constants are written out, the AddOrdinals families give 83 and the patterns 50, which
  // makes 176.
  EXPECT_EQ(consts, 176u);
}

// A record type's name used as a value calls its creator routine. Two calls must give separate
// records, and a fresh record must be zero in the fields read here.
TEST_F(SysUtilsImportsTest, RecordCreatorsGiveZeroAndIndependentRecords) {
  // Writing a.iLongX and then reading b.iLongX would give 5 if both names shared one record. The
  // new quaternion has W = 0, so it is not the identity rotation, and the new TMER counts as
  // empty. The sums with iRotZ and a work because those untouched fields are 0: 2 + 0 and 0 +
  // 0.25.
  EXPECT_EQ(RunScenario("a := TPointLL; b := TPointLL;\r\n"
                        "a.iLongX := 5;\r\n"
                        "Keep(a.iLongX); Keep(b.iLongX); Keep(b.iHeightZ);\r\n"
                        "q := TQuaternion; Keep(q.W);\r\n"
                        "d := TPointDD; d.LatY := 1.5; Keep(d.LatY);\r\n"
                        "m := TMER; Keep(IsEmptyMER(m));\r\n"
                        "z := TEarthPOZ; z.eSF := 2; Keep(z.eSF + z.iRotZ);\r\n"
                        "s := TSpheroidData; s.f := 0.25; Keep(s.a + s.f);\r\n"
                        "r := TDynArrayRecord; Keep(r.RefCount);\r\n"
                        "p := PointLL(1, 2); Keep(p.iLongX); Keep(p.iLatY); Keep(p.iHeightZ);",
                        "a, b, q, d, m, z, s, r, p"),
            "");
  const std::vector<Variant> want = {Variant(5),   Variant(0),    Variant(0), Variant(0.0), Variant(1.5), Variant(true),
                                     Variant(2.0), Variant(0.25), Variant(0), Variant(1),   Variant(2),   Variant(0)};
  // A shorter result must stop the test here, since the loop below indexes gKept by the length of
  // want.
  ASSERT_EQ(gKept.size(), want.size());
  // Both sides are turned into doubles, so this compares values and not Variant types; the next
  // test looks at types. The index is printed to tell which Keep failed.
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(gKept[i].AsDouble(), want[i].AsDouble()) << i;
}

// giFileVersion is a global of the kernel that scripts can write, so the test saves it and puts it
// back for whatever runs after it in the same process.
TEST_F(SysUtilsImportsTest, ConstantsAndTheFileVersionKeepTheirTypes) {
  const Word before = giFileVersion;
  // A known start value, so that the script's first read can be told from its later write of 1024.
  giFileVersion = TG_FILEVERSION1002;
  EXPECT_EQ(RunScenario("Keep(GMAXSCALEFACTOR); Keep(GU_KILOMETER); Keep(FOV_ANGLE); Keep(gbsPattern50);\r\n"
                        "Keep(giFileVersion); giFileVersion := 1024; Keep(GU_TORADIANS * GU_180_DEGREE);"),
            "");
  // Restored before the ASSERT below, which leaves the test at once when it fails. This also wipes
  // out the script's 1024, so the write is checked by a second run further down.
  giFileVersion = before;
  ASSERT_EQ(gKept.size(), 6u);
  // The type is checked apart from the value, because converting to a double would hide whether
  // the Currency was kept.
  EXPECT_EQ(VarType(gKept[0]), varCurrency);
  EXPECT_EQ(gKept[0].AsDouble(), 3.0);
  // The listing shows this constant with 15 digits; the script must get the full double, so the
  // comparison is exact.
  EXPECT_EQ(gKept[1].AsDouble(), 48596.11231101512);
  EXPECT_EQ(gKept[2].AsDouble(), 50.0);
  EXPECT_EQ(gKept[3], Variant(Byte(57)));
  // The last pattern, 7 + 50, still as a Byte.
  EXPECT_EQ(gKept[4], Variant(Word(4098)));
  // Half a turn in earth units times the radians per unit is pi. The factor and the product are
  // rounded, hence the tolerance.
  EXPECT_NEAR(gKept[5].AsDouble(), 3.141592653589793, 1e-12);
  // The write alone, read back from the kernel's own variable to show that the script changed it
  // and not a copy.
  EXPECT_EQ(RunScenario("giFileVersion := 1024;"), "");
  EXPECT_EQ(giFileVersion, 1024);
  // The check before this is an EXPECT, which does not leave the test on failure, so the restore
  // is reached either way.
  giFileVersion = before;
}

// Covers the two ways a routine gives its result: functions hand back a new record, while routines
// with var parameters change the script's own variable.
TEST_F(SysUtilsImportsTest, RoutinesReturnCopiesAndWriteInPlaceWhereTheyNameIt) {
  // V3DNormalize, QuatNormalize, QuatToAxisAngle and SinCos write through var parameters. The
  // record variable a is created first with TV3D, whereas the plain numbers angle, s and k are
  // passed without a value and get one from the call. PointsToMER takes an open array, which the
  // script writes as a bracketed list.
  EXPECT_EQ(RunScenario("v := V3D(3, 0, 4); w := v; V3DNormalize(v);\r\n"
                        "Keep(v.X); Keep(v.Z);\r\n"
                        "c := V3DCross(V3D(1, 0, 0), V3D(0, 1, 0)); Keep(c.Z);\r\n"
                        "Keep(V3DDot(V3D(1, 2, 3), V3D(4, 5, 6)));\r\n"
                        "q := Quat(0, 0, 0, 2); QuatNormalize(q); Keep(q.W);\r\n"
                        "a := TV3D; QuatToAxisAngle(AxisAngleToQuat(V3D(0, 0, 1), 0.5), a, angle);\r\n"
                        "Keep(a.Z); Keep(angle);\r\n"
                        "SinCos(0, s, k); Keep(s); Keep(k);\r\n"
                        "m := MER(0, 0, 10, 10);\r\n"
                        "Keep(PointLLinMER(PointLL(5, 5), m)); Keep(PointLLinMER(PointLL(50, 5), m));\r\n"
                        "u := UnionMER(m, MER(20, 0, 10, 10)); Keep(u.iWidthX);\r\n"
                        "b := PointsToMER([PointLL(-5, 1), PointLL(10, 20)]); Keep(b.iLongX); Keep(b.iHeightY);\r\n"
                        "Keep(StrToExtendedDef('x', 7)); Keep(EarthUnitsTo(GU_DEGREE, euDegree));",
                        "v, w, c, q, a, angle, s, k, m, u, b"),
            "");
  ASSERT_EQ(gKept.size(), 16u);
  // The vector (3, 0, 4) has length 5, so X becomes 3 / 5 = 0.6 and Z becomes 4 / 5 = 0.8.
  EXPECT_NEAR(Kept(0), 0.6, 1e-15);
  EXPECT_NEAR(Kept(1), 0.8, 1e-15);
  // X cross Y is Z, with the component 1 * 1 - 0 * 0 = 1.
  EXPECT_EQ(Kept(2), 1.0);
  // The expected value comes from calling the kernel directly, so the check is about the script
  // getting the same number the C++ side gets.
  EXPECT_EQ(Kept(3), double(V3DDot(V3D(1, 2, 3), V3D(4, 5, 6))));
  EXPECT_EQ(Kept(4), 1.0);
  // The axis and angle went into a quaternion and out again, which costs some rounding, so the
  // axis Z = 1 and the angle 0.5 are compared with a tolerance.
  EXPECT_NEAR(Kept(5), 1.0, 1e-12);
  EXPECT_NEAR(Kept(6), 0.5, 1e-12);
  EXPECT_EQ(Kept(7), 0.0);
  EXPECT_EQ(Kept(8), 1.0);
  EXPECT_EQ(gKept[9], Variant(true));
  // 50 lies outside the rectangle's span from 0 to 10, though the latitude 5 lies inside.
  EXPECT_EQ(gKept[10], Variant(false));
  // One rectangle spans 0 to 10 and the other 20 to 30. The union covers the gap as well, so its
  // width is 30 and not 20.
  EXPECT_EQ(Kept(11), 30.0);
  // The rectangle starts at the lowest longitude, -5, and its height is the latitude span 20 - 1 =
  // 19.
  EXPECT_EQ(Kept(12), -5.0);
  EXPECT_EQ(Kept(13), 19.0);
  // The text x is no number, so the given default 7 comes back. StrToExtended, without a default,
  // is a script error for the same text.
  EXPECT_EQ(Kept(14), 7.0);
  EXPECT_EQ(Kept(15), double(EarthUnitsTo(GU_DEGREE, euDegree)));
}

// A TGMatrix is a flat list of nine elements to a script, with indexes 0 to 8 running along the
// rows. The test follows one matrix through the routines that fill, transpose, scale and multiply.
TEST_F(SysUtilsImportsTest, MatricesHoldNineElementsAndRefuseOthers) {
  // The quaternion (0, 0, 0, 1) gives the identity, so the diagonal m[0] + m[4] + m[8] is 3 and n,
  // a separate matrix, still holds 0. Setting m[1] to 2 and transposing moves the 2 to n[3];
  // scaling by 3 makes that 6 and n[0] 3. The variable none has no value, and V3DMatrixMul treats
  // it as a matrix of zeros, so the last X is 0.
  EXPECT_EQ(RunScenario("m := TGMatrix; n := TGMatrix; Keep(m[8]);\r\n"
                        "QuatToMatrix(Quat(0, 0, 0, 1), m); Keep(m[0] + m[4] + m[8]); Keep(m[1]); Keep(n[0]);\r\n"
                        "m[1] := 2; TransposeMatrix(m, n); Keep(n[3]); Keep(n[1]);\r\n"
                        "ScaleMatrix(n, 3); Keep(n[3]); Keep(n[0]);\r\n"
                        "v := V3DMatrixMul(n, V3D(1, 1, 1)); Keep(v.X); Keep(v.Y);\r\n"
                        "p := PointLLMatrixMul(m, PointLL(100, 200)); Keep(p.iLongX);\r\n"
                        "v := V3DMatrixMul(none, V3D(1, 1, 1)); Keep(v.X);",
                        "m, n, v, p, none"),
            "");
  // The products as the kernel makes them of the same matrices.
  TGMatrix m;
  QuatToMatrix(Quat(0, 0, 0, 1), m);
  // The script's m[1] is row 0, column 1 here: index = row * 3 + column.
  m.M[0][1] = 2;
  TGMatrix n;
  // The steps repeat the script's in the same order, since n has to be transposed before it is
  // scaled and m must already hold the 2.
  TransposeMatrix(m, n);
  ScaleMatrix(n, 3);
  const TV3D v = V3DMatrixMul(n, V3D(1, 1, 1));
  const TPointLL p = PointLLMatrixMul(m, PointLL(100, 200));
  ASSERT_EQ(gKept.size(), 12u);
  // The first eight values and the last are worked out by hand; the three products come from the
  // kernel, so the test does not depend on which side the vector is multiplied from.
  const double want[] = {0, 3, 0, 0, 2, 0, 6, 3, double(v.X), double(v.Y), double(p.iLongX), 0};
  for (size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(Kept(i), want[i]) << i;
  // One index past the last element and one below the first, by a read and by a write.
  for (const char* bad : {"m := TGMatrix; Keep(m[9]);", "m := TGMatrix; m[-1] := 1;"}) {
    SCOPED_TRACE(bad);
    // An index error need not name a member, so it is enough that some error text comes back.
    EXPECT_NE(RunScenario(bad, "m"), "");
  }
}

// Reading a point gives the script a copy, so changing the copy leaves the store as it was until
// the point is assigned back. Groups are different: reading one gives the store's own object,
// though assigning one by index stores a copy.
TEST_F(SysUtilsImportsTest, PointStoresIndexTheirPointsAsCopies) {
  // Changing p to 9 leaves s[0] at 1 until s[0] := p. Assigning the unset variable none keeps
  // point 1 at 3, and adding it returns 0. The store g has one group when g[1] := c is run, so an
  // index equal to the count appends; the later change of c to 8 does not reach g[1], which stays
  // at 7. The longitudes in g then run from 3 to 9, a width of 6, where a stray point at 0 would
  // have made it 9. Freeing g ends s too.
  EXPECT_EQ(RunScenario("g := TGroupsStore.Create;\r\n"
                        "s := g.AddNew; Keep(s.Add(PointLL(1, 2))); s.Add(PointLLH(3, 4, 5));\r\n"
                        "p := s[0]; q := s[0]; p.iLongX := 9; Keep(s[0].iLongX); Keep(q.iLongX);\r\n"
                        "s[0] := p; Keep(s.AsLL[0].iLongX);\r\n"
                        "s[1] := none; Keep(s[1].iLongX);\r\n"
                        "Keep(s.Add(none));\r\n"
                        "d := s.AsDD[1]; Keep(d.LongX > 0);\r\n"
                        "c := s.Clone; c[0] := PointLL(7, 7); Keep(s[0].iLongX); Keep(c[0].iLongX);\r\n"
                        "g[1] := c; c[0] := PointLL(8, 8); Keep(g[1][0].iLongX);\r\n"
                        "g.Add(s); Keep(g[2][0].iLongX);\r\n"
                        "Keep(g.Group[0] = s);\r\n"
                        "m := g.GroupStoreMER; Keep(m.iWidthX);\r\n"
                        "h := g.Clone; Keep(h[1][0].iLongX);\r\n"
                        "g.Free;",
                        "g, s, p, q, d, c, m, h, none"),
            "");
  const std::vector<Variant> want = {Variant(0), Variant(1),    Variant(1), Variant(9), Variant(3),
                                     Variant(0), Variant(true), Variant(9), Variant(7), Variant(7),
                                     Variant(9), Variant(true), Variant(6), Variant(7)};
  // The loop below indexes both lists, so their lengths must agree first.
  ASSERT_EQ(gKept.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(gKept[i], want[i]) << i;
}

// Script values carry no static type, so the bindings must check the kind of record or object at
// the call. Errors about arguments have to name the routine; the second group of snippets must
// fail with no demand on the wording.
TEST_F(SysUtilsImportsTest, BadArgumentsAreScriptErrorsNamingTheMember) {
  // Several cases pass a record of the wrong kind, such as a TMER or a TPointLL where other fields
  // are expected, which would be misread if taken as plain memory. Others pass an object or a
  // number for a record, an object that is no point store, a number for an array, and a text for
  // an Integer.
  ExpectErrorsNamingTheMember({
      {"PointLLinMER(MER(0, 0, 1, 1), MER(0, 0, 1, 1));", "PointLLinMER"},
      {"V3DNormalize(PointLL(1, 1));", "V3DNormalize"},
      {"V3DMatrixMul(PointLL(1, 1), V3D(1, 1, 1));", "V3DMatrixMul"},
      {"r := TGMatrix; QuatToMatrix(r, r);", "QuatToMatrix"},
      {"TransposeMatrix(GISEngine, TGMatrix);", "TransposeMatrix"},
      {"ScaleMatrix(5, 1);", "ScaleMatrix"},
      {"r := TGroupsStore.Create; r.AddNew.Add(GISEngine);", "Add"},
      {"r := TGroupsStore.Create; r.Add(GISEngine);", "Add"},
      {"PointsToMER(5);", "PointsToMER"},
      {"EarthUnitsTo('x', euDegree);", "EarthUnitsTo"},
  });
  // Here the type or number of arguments is mostly right and the value is what fails: an index out
  // of range, a text that is no number, an empty array with no point to start a rectangle from,
  // and a group used after its store is gone.
  for (const char* bad : {
           "r := TGroupsStore.Create; Keep(r[5]);",    // past the next group
           "r := TGroupsStore.Create; r[-1] := nil;",  // below the first
           "r := TGroupsStore.Create; r['x'] := nil;",
           "r := TGroupsStore.Create; Keep(r.AddNew[0]);",               // no such point
           "r := TGroupsStore.Create; s := r.AddNew; r.Free; s.Clear;",  // freed with its owner
           "Keep(StrToExtended('x'));",
           "Keep(PointsToMER([]));",
       }) {
    // The snippets share one check, so the trace adds the failing script to the message.
    SCOPED_TRACE(bad);
    // Both names are declared for every snippet, although just one of them uses s.
    EXPECT_NE(RunScenario(bad, "r, s"), "");
  }
}

}  // namespace

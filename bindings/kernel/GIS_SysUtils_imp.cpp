/*
 * Gives scripts the kernel's unit, angle, vector, quaternion and matrix routines, its point store,
 * groups store and texture classes, and its constants. Points and other records travel by value,
 * but a matrix is a script object of nine elements, so thunks load it into a TGMatrix, call the
 * kernel and store any result back into the same object. A groups store receives copies of the
 * stores scripts hand it, through both its methods and its Group property. Registration runs from
 * records to routines, classes, constants and finally the one shared variable.
 */
#include <cmath>
#include <vector>

#include "Bitmap32.h"
#include "ClassesStreams.h"
#include "GIS_EarthObjectData.h"
#include "GIS_EarthStreams.h"
#include "GIS_SysUtils.h"
#include "Graphics.h"
#include "ImportUnit.h"
#include "KernelImportHelpers.h"
#include "KernelImports.h"
#include "KernelRecords.h"
#include "QuillWrapper.h"
#include "SysUtilsOS.h"

namespace {
using terrova::marshal::Value;

// ---- the matrix: an array wrapper of nine elements --------------------------------------------
using TMatrixWrapper = bind::TArrayWrapperOf<Extended, 9, 0>;

// The matrix object a script passed; nil for Null or Empty. Anything that is
// no matrix object is refused.
TMatrixWrapper* MatrixOf(const Variant& src) {
  // The script may pass the matrix by reference, so the type tests below must look at the value
  // referred to.
  const Variant& v = src.Deref();
  if (v.VType() == varNull || v.VType() == varEmpty) return nullptr;
  IDispatch* d = nullptr;
  // A value that is no object at all, such as a number or a text, ends here with a parameter
  // mismatch.
  if (!VarToDispatch(v, d)) RaiseParamTypeMismatch();
  // An object variant that holds nil counts as nil too, just like Null and Empty.
  if (!d) return nullptr;
  auto* w = dynamic_cast<TMatrixWrapper*>(d);
  // An object of some other class gets a different error from a non-object: the variant did hold
  // an interface, but not a matrix.
  if (!w) throw EIntfCastError("Interface not supported");
  return w;
}
// Copies the nine flat elements into rows and columns. Index i goes to row i / 3 and column i % 3,
// so element 5 lands in M[1][2]. The result is independent of the wrapper, so later writes to the
// wrapper do not touch it.
TGMatrix Load(TMatrixWrapper& w) {
  TGMatrix m;
  for (size_t i = 0; i < 9; ++i) m.M[i / 3][i % 3] = w.Items()[i];
  return m;
}
// The inverse of Load with the same row-first layout, so M[1][2] returns to element 5. The two
// must change together, or a load followed by a store would shuffle the matrix.
void Store(TMatrixWrapper& w, const TGMatrix& m) {
  for (size_t i = 0; i < 9; ++i) w.Items()[i] = m.M[i / 3][i % 3];
}

// The matrix comes as a Variant because it is an array wrapper and not a record. Without a matrix
// the kernel is not called and the script gets a zero vector.
TV3D V3DMatrixMulThunk(Variant m, const TV3D& v) {
  TMatrixWrapper* w = MatrixOf(m);
  return w ? V3DMatrixMul(Load(*w), v) : TV3D{};
}
// Follows the same rule as V3DMatrixMulThunk: no matrix gives a zero point.
TPointLL PointLLMatrixMulThunk(Variant m, const TPointLL& p) {
  TMatrixWrapper* w = MatrixOf(m);
  return w ? PointLLMatrixMul(Load(*w), p) : TPointLL{};
}
// The kernel fills a local matrix, which is then written into the object the script passed. The
// script therefore sees the result in its own matrix, and a nil matrix leaves nothing to do.
void QuatToMatrixThunk(const TQuaternion& q, Variant m) {
  if (TMatrixWrapper* w = MatrixOf(m)) {
    TGMatrix out;
    QuatToMatrix(q, out);
    Store(*w, out);
  }
}
// Both matrices are resolved before any work, so a wrong type in either one is refused before the
// destination changes. If either is nil, nothing happens.
void TransposeMatrixThunk(Variant source, Variant dest) {
  TMatrixWrapper* s = MatrixOf(source);
  TMatrixWrapper* d = MatrixOf(dest);
  if (!s || !d) return;
  TGMatrix out;
  // The source is copied by Load and the result built in a separate local, so a script may pass
  // the same matrix twice to transpose it in place.
  TransposeMatrix(Load(*s), out);
  Store(*d, out);
}
// Scales in place: the kernel returns the scaled matrix, and Store puts it back into the object it
// was loaded from.
void ScaleMatrixThunk(Variant m, Extended factor) {
  if (TMatrixWrapper* w = MatrixOf(m)) {
    TGMatrix g = Load(*w);
    Store(*w, ScaleMatrix(g, factor));
  }
}

// ---- stores --------------------------------------------------------------------------------
// A store a script gives a groups store goes in as a copy: a groups store owns
// its groups, and the script's store may belong to another owner or be one of
// this store's groups already.
TPointStore* OwnCopy(TPointStore* store) { return store ? store->Clone() : nullptr; }
void GroupsAdd(TGroupsStore* g, TPointStore* store) { g->Add(OwnCopy(store)); }
// Passes the index on as it is; only the Group property goes through CheckGroupIndex.
void GroupsInsert(TGroupsStore* g, Integer i, TPointStore* store) { g->Insert(i, OwnCopy(store)); }

// A group index a script reads or writes: an existing group or the next one.
void CheckGroupIndex(TGroupsStore* g, Integer i) {
  // The upper bound is inclusive, to allow the next group: with three groups, 0 to 3 pass, while
  // -1 and 4 raise the exception.
  if (i < 0 || i > g->Count())
    throw EEarthException("TGroupsStore: group index " + std::to_string(i) + " out of bounds");
}
// Reads one group for a script. The index is taken from the last argument, and it is checked
// before the kernel is asked for the group.
void GroupGet(const TPropertyInfo& pi, TObject* self, Integer argc, Variant* args, Variant& result) {
  bind::detail::Naming(pi, [&] {
    auto* g = bind::detail::Self<TGroupsStore>(self);
    const Integer i = Value<Integer>::From(args[argc - 1]);
    CheckGroupIndex(g, i);
    result = ObjectToVariant(g->Group(i));
  });
}
// Writes one group for a script. The value comes first in args and the index second, unlike the
// getter, which looks for its index at the end.
void GroupSet(const TPropertyInfo& pi, TObject* self, Integer argc, Variant* args) {
  // Both args[0] and args[1] are read below, so fewer than two arguments must be stopped here.
  if (argc < 2) throw EBadParamCount{};
  bind::detail::Naming(pi, [&] {
    auto* g = bind::detail::Self<TGroupsStore>(self);
    const Integer i = Value<Integer>::From(args[1]);
    TPointStore* store = Value<TPointStore*>::From(args[0]);
    // The check comes before OwnCopy, so a bad index raises before a clone exists that nobody
    // would own.
    CheckGroupIndex(g, i);
    g->SetGroup(i, OwnCopy(store));
  });
}

// ---- textures --------------------------------------------------------------------------------
TPoint LLToTextureXYThunk(TTextureData* t, const TPointLL& p) { return t->LLToTextureXY(p); }
// The kernel method takes two separate coordinates, so the point record is taken apart here.
TPointLL TextureXYToLLThunk(TTextureData* t, const TPoint& p) { return t->TextureXYToLL(p.X, p.Y); }
using terrova::imports::kLoadFromFile;

// ---- constants -----------------------------------------------------------------------------------
const bind::TConstEntry kNumbers[] = {
    {"TG_FILEVERSION1002", Variant(Integer(TG_FILEVERSION1002))},
    {"TG_FILEVERSION1001", Variant(Integer(TG_FILEVERSION1001))},
    {"TG_FILEVERSION405", Variant(Integer(TG_FILEVERSION405))},
    {"TG_FILEVERSION400", Variant(Integer(TG_FILEVERSION400))},
    {"TG_FILEVERSION300", Variant(Integer(TG_FILEVERSION300))},
    {"TG_FILEVERSION301", Variant(Integer(TG_FILEVERSION301))},
    {"LocalPI", Variant(Double(LocalPI))},
    {"DoublePI", Variant(Double(DoublePI))},
    {"HalfPI", Variant(Double(HalfPI))},
    {"QuarterPi", Variant(Double(QuarterPi))},
    {"GMAXPOINTS", Variant(Integer(GMAXPOINTS))},
    {"GMAXSCALEFACTOR", Variant(Currency::FromScaled(3 * 10000))},
    {"GMINSCALEFACTOR", Variant(Double(GMINSCALEFACTOR))},
    {"Earth_RESOLUTION", Variant(Integer(Earth_RESOLUTION))},
    {"GU_360_DEGREE", Variant(Integer(GU_360_DEGREE))},
    {"GU_DEGREE", Variant(Integer(GU_DEGREE))},
    {"GU_MINUTE", Variant(Integer(GU_MINUTE))},
    {"GU_NAUTICALMILE", Variant(Integer(GU_NAUTICALMILE))},
    {"GU_MINUTE_THOUSANTH", Variant(Integer(GU_MINUTE_THOUSANTH))},
    {"GU_SECOND", Variant(Integer(GU_SECOND))},
    {"GU_THIRD", Variant(Integer(GU_THIRD))},
    {"GU_HUNDRETH", Variant(Integer(GU_HUNDRETH))},
    {"GU_THOUSANTH", Variant(Integer(GU_THOUSANTH))},
    {"GU_KILOMETER", Variant(Double(GU_KILOMETER))},
    {"GU_MILE", Variant(Double(GU_MILE))},
    {"GU_METER", Variant(Double(GU_METER))},
    {"GU_CENTIMETER", Variant(Double(GU_CENTIMETER))},
    {"GU_YARD", Variant(Double(GU_YARD))},
    {"GU_FATHOM", Variant(Double(GU_FATHOM))},
    {"GU_FOOT", Variant(Double(GU_FOOT))},
    {"GU_INCH", Variant(Double(GU_INCH))},
    {"EARTHRADIUS", Variant(Double(EARTHRADIUS))},
    {"GU_10_DEGREE", Variant(Integer(GU_10_DEGREE))},
    {"GU_15_DEGREE", Variant(Integer(GU_15_DEGREE))},
    {"GU_30_DEGREE", Variant(Integer(GU_30_DEGREE))},
    {"GU_90_DEGREE", Variant(Integer(GU_90_DEGREE))},
    {"GU_180_DEGREE", Variant(Integer(GU_180_DEGREE))},
    {"GU_TORADIANS", Variant(Double(GU_TORADIANS))},
    {"DEG_TORADIANS", Variant(Double(DEG_TORADIANS))},
    {"GU_FROMRADIANS", Variant(Double(GU_FROMRADIANS))},
    {"DEG_FROMRADIANS", Variant(Double(DEG_FROMRADIANS))},
    {"FOV_ANGLE", Variant(Currency::FromScaled(50 * 10000))},
    {"GEPSILON", Variant(Double(GEPSILON))},
};

}  // namespace

TR_IMPORT_UNIT(GIS_SysUtils_imp) {
  // Records first: their creators give zero records.
  u.record<TPointLL>();
  u.record<TPointDD>();
  u.record<TPoint3D>();
  u.record<TMER>();
  u.record<TEarthPOZ>();
  u.record<TV3D>();
  u.record<TQuaternion>();
  u.record<TSpheroidData>();
  u.record<TDynArrayRecord>();
  {
    // The matrix's creator is a parameterless function as the records' are.
    TMethodInfo* matrix = u.array<Extended, 9>("TGMatrix").signature({}, "IDispatch").info();
    // The array registration is turned from its own kind into a plain routine, so scripts call
    // TGMatrix like the record creators above.
    matrix->Kind = mbRoutine;
    // Both counts go to zero to agree with the empty signature: there are no parameters, and none
    // are required.
    matrix->ParamCount = matrix->MinArgs = 0;
  }

  // Routines with the kernel's own signatures.
  u.routine("sIFE", &sIFE);
  u.routine("StrToExtended", &StrToExtended);
  u.routine("StrToExtendedDef", &StrToExtendedDef);
  u.routine("PointOnLine", &PointOnLine);
  u.routine("EarthUnitsToStr", &EarthUnitsToStr);
  u.routine("StrToEarthUnits", &StrToEarthUnits);
  u.routine("LLAsString", &LLAsString);
  u.routine("DecimalToEarthUnits", &DecimalToEarthUnits);
  u.routine("EarthUnitsToDecimal", &EarthUnitsToDecimal);
  u.routine("EarthUnitsTo", &EarthUnitsTo);
  u.routine("EarthUnitsFrom", &EarthUnitsFrom);
  u.routine("UnitsToStr", &UnitsToStr);
  u.routine("StrToUnits", &StrToUnits);
  u.routine("GetUnitsformatForLong", &GetUnitsformatForLong);
  u.routine("GetUnitsformatForLat", &GetUnitsformatForLat);
  u.routine("GetUnitsformatMaskForLong", &GetUnitsformatMaskForLong);
  u.routine("GetUnitsformatMaskForLat", &GetUnitsformatMaskForLat);
  u.routine("HeightUnitsTo", &HeightUnitsTo);
  u.routine("HeightUnitsFrom", &HeightUnitsFrom);
  u.routine("StrToHUnits", &StrToHUnits);
  u.routine("HUnitsToStr", &HUnitsToStr);
  // Names such as Tan have several C++ overloads, and a bare address would be ambiguous. The
  // listed types pick the Extended form, here and for the other maths routines below.
  u.routine("Tan", bind::overload<Extended>(&Tan));
  u.routine("ArcSin", bind::overload<Extended>(&ArcSin));
  u.routine("ArcCos", bind::overload<Extended>(&ArcCos));
  u.routine("SphericalMod", &SphericalMod);
  u.routine("Mod180Float", &Mod180Float);
  u.routine("ArcTan2", bind::overload<Extended, Extended>(&ArcTan2));
  u.routine("Hypot", bind::overload<Extended, Extended>(&Hypot));
  u.routine("Power", bind::overload<Extended, Extended>(&Power));
  // The two reference parameters are outputs, and the references are part of the type that selects
  // this overload.
  u.routine("SinCos", bind::overload<Extended, Extended&, Extended&>(&SinCos));
  u.routine("Sign", bind::overload<Extended>(&Sign));
  // The exponent is an Integer here, while Power above takes Extended for both arguments.
  u.routine("IntPower", bind::overload<Extended, Integer>(&IntPower));
  u.routine("LimitFloat", &LimitFloat);
  u.routine("MinFloat", &MinFloat);
  u.routine("MaxFloat", &MaxFloat);
  u.routine("MinVal", &MinVal);
  u.routine("MaxVal", &MaxVal);
  u.routine("LongDiff", &LongDiff);
  u.routine("AngleToRadians", &AngleToRadians);
  u.routine("RadiansToAngle", &RadiansToAngle);
  u.routine("Cross180", &Cross180);
  u.routine("Mod180", &Mod180);
  u.routine("DirectoryExists", &DirectoryExists);
  u.routine("Bmp_AssignFromPersistent", &Bmp_AssignFromPersistent);
  u.routine("Bmp_CreateFromPersistent", &Bmp_CreateFromPersistent);

  // Record routines: records travel as copies; a nil record calls nothing.
  u.routine("PointLL", &PointLL);
  u.routine("PointLLH", &PointLLH);
  u.routine("PointDD", &PointDD);
  u.routine("PointDDH", &PointDDH);
  u.routine("Point3D", &Point3D);
  u.routine("MER", &MER);
  u.routine("PointLLinMER", &PointLLinMER);
  u.routine("MERinMER", &MERinMER);
  u.routine("UnionMER", &UnionMER);
  u.routine("IsEmptyMER", &IsEmptyMER);
  // Points: a script array of point records.
  u.routine("PointsToMER", &PointsToMER).signature({{"p0", "TPointLL", pmConst | pmArray}}, "TMER");
  // The flags pmConst and pmArray together declare a single array parameter, and the type name
  // given is that of its elements.
  u.routine("PointsToRect", &PointsToRect).signature({{"p0", "TPoint", pmConst | pmArray}}, "TRect");
  u.routine("DecimalToPointLL", &DecimalToPointLL);
  u.routine("PointLLToV3D", &PointLLToV3D);
  u.routine("V3DtoPointLL", &V3DtoPointLL);
  u.routine("V3D", &V3D);
  u.routine("V3DNormalize", &V3DNormalize);
  u.routine("V3DCross", &V3DCross);
  u.routine("V3DAdd", &V3DAdd);
  u.routine("V3DSub", &V3DSub);
  u.routine("V3DMul", &V3DMul);
  u.routine("V3DDot", &V3DDot);
  u.routine("V3DLerp", &V3DLerp);
  // The thunk's Variant parameter does not name a matrix type, so the signature is written out
  // here and for the other matrix routines below.
  u.routine("V3DMatrixMul", &V3DMatrixMulThunk)
      .signature({{"p0", "TGMatrix", pmConst}, {"p1", "TV3D", pmConst}}, "TV3D");
  u.routine("PointLLMatrixMul", &PointLLMatrixMulThunk)
      .signature({{"p0", "TGMatrix", pmConst}, {"p1", "TPointLL", pmConst}}, "TPointLL");
  u.routine("Quat", &Quat);
  u.routine("QuatNormalize", &QuatNormalize);
  u.routine("AxisAngleToQuat", &AxisAngleToQuat);
  u.routine("EulerToQuat", &EulerToQuat);
  u.routine("QuatDot", &QuatDot);
  u.routine("QuatMul", &QuatMul);
  u.routine("VectorsToQuat", &VectorsToQuat);
  u.routine("QuatSlerp", &QuatSlerp);
  u.routine("QuatToAxisAngle", &QuatToAxisAngle);
  // The matrix is pmVar because the thunk writes into it, and no result type is given because the
  // thunk returns nothing.
  u.routine("QuatToMatrix", &QuatToMatrixThunk).signature({{"p0", "TQuaternion", pmConst}, {"p1", "TGMatrix", pmVar}});
  u.routine("TransposeMatrix", &TransposeMatrixThunk)
      .signature({{"p0", "TGMatrix", pmConst}, {"p1", "TGMatrix", pmVar}});
  // One pmVar parameter serves as input and output, matching the load and store on the same
  // wrapper in ScaleMatrixThunk.
  u.routine("ScaleMatrix", &ScaleMatrixThunk).signature({{"p0", "TGMatrix", pmVar}, {"p1", "Extended"}});

  {
    auto c = u.cls<TEarthRoot>();
    // Sets the virtual flag on the registration's own info record, which is what listings read.
    QB_METHOD(c, PrintableClassName).info()->IsVirtual = true;
    QB_METHOD(c, RedrawObject).info()->IsVirtual = true;
    QB_METHOD(c, BeginUpdate);
    QB_METHOD(c, EndUpdate);
  }
  {
    auto c = u.cls<TGroupsStore>();
    c.ctor<>("Create");
    // Insert and Add are bound to the free functions above and not to the class's methods, so the
    // groups store gets a clone and the script keeps its own store.
    c.methodOf<&GroupsInsert>("Insert");
    QB_METHOD(c, Delete);
    c.methodOf<&GroupsAdd>("Add");
    QB_METHOD(c, AddNew);
    QB_METHOD(c, Clear);
    QB_METHOD(c, Move);
    auto clone = QB_METHOD(c, Clone);
    clone.info()->IsVirtual = true;
    terrova::imports::TGivesResult<TGroupsStore>::Wrap(clone);
    QB_METHOD(c, Centroid);
    QB_METHOD(c, GroupStoreMER);
    // Registered from the class's own accessors and marked as the default property, so scripts can
    // index the store directly.
    TPropertyInfo* group = c.indexed<&TGroupsStore::Group, &TGroupsStore::SetGroup>("Group").isDefault().info();
    // Replaces the generated accessors with the checked ones. Without these two lines a script's
    // index would skip CheckGroupIndex, and SetGroup would receive the script's own store instead
    // of a copy.
    group->Getter = &GroupGet;
    group->Setter = &GroupSet;
  }
  {
    auto c = u.cls<TPointStore>();
    QB_METHOD(c, ObjectInstanceSize);
    QB_METHOD(c, Delete);
    QB_METHOD(c, Clear);
    auto clone = QB_METHOD(c, Clone);
    clone.info()->IsVirtual = true;
    terrova::imports::TGivesResult<TPointStore>::Wrap(clone);
    QB_METHOD(c, Move);
    QB_METHOD(c, PointInPolygon);
    QB_METHOD(c, PointOnPolyline);
    QB_METHOD(c, Translate);
    QB_METHOD(c, Refresh);
    QB_METHOD(c, Insert);
    QB_METHOD(c, Add);
    QB_METHOD(c, PointStoreMER);
    QB_METHOD(c, Centroid);
    c.indexed<&TPointStore::AsDD, &TPointStore::SetAsDD>("AsDD");
    // AsLL is the default of the three indexed forms, so indexing a point store without a property
    // name means AsLL.
    c.indexed<&TPointStore::AsLL, &TPointStore::SetAsLL>("AsLL").isDefault();
    // Only a getter is given, so scripts can read As3D but not assign it.
    c.indexed<&TPointStore::As3D>("As3D");
  }
  {
    auto c = u.cls<TTextureData>();
    c.ctor<>("Create");
    QB_METHOD(c, LoadFromStream);
    c.methodOf<terrova::imports::FileMember<&TTextureData::LoadFromFile, kLoadFromFile>>("LoadFromFile")
        .signature({{"p0", "TFileName", pmConst}});
    QB_METHOD(c, MapPoint);
    QB_METHOD(c, Delete);
    QB_METHOD(c, IsTextureOK);
    // The texture is left out of the signature because methodOf takes it as the instance; p0 is
    // therefore the point, the thunk's second parameter.
    c.methodOf<&LLToTextureXYThunk>("LLToTextureXY").signature({{"p0", "TPointLL", pmConst}}, "TPoint");
    c.methodOf<&TextureXYToLLThunk>("TextureXYToLL").signature({{"p0", "TPoint", pmConst}}, "TPointLL");
    c.prop<&TTextureData::TextureStream>("TextureStream");
    // The same member is named twice, as the source for reading and the target for writing. The
    // type name is then set by hand so that scripts see TColor.
    c.prop<&TTextureData::TransparentColor, &TTextureData::TransparentColor>("TransparentColor").info()->TypeName =
        "TColor";
    // Width and Height name no setter, so both are read-only for scripts.
    c.prop<&TTextureData::Width>("Width");
    c.prop<&TTextureData::Height>("Height");
  }
  // EEarthException appears only in this list, as it has no members to register above.
  u.classes({EEarthException::StaticClass(), TEarthRoot::StaticClass(), TGroupsStore::StaticClass(),
             TPointStore::StaticClass(), TTextureData::StaticClass()});

  u.consts(kNumbers);
  terrova::imports::OrdinalConsts<TSpheroid>();
  terrova::imports::OrdinalConsts<TEarthUnitTypes>();
  terrova::imports::OrdinalConsts<THeightUnitTypes>();
  terrova::imports::OrdinalConsts<TGISProgressMessage>();
  terrova::imports::OrdinalConsts<TEarthBrushStyle>();
  terrova::imports::OrdinalConsts<TEarthObjectState>();
  terrova::imports::OrdinalConsts<TPointType>();
  terrova::imports::OrdinalConsts<TPointStoreFlag>();
  terrova::imports::OrdinalConsts<TUnitsformat>();

  // Bound by the address of the kernel's variable, unlike the constants above, whose values are
  // copied into their table.
  u.var<&giFileVersion>("giFileVersion");
}

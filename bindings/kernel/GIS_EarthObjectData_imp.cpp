/*
 * Registers TEarthObjectData and the ordinals of its flags for scripts. Three methods are marked
 * virtual by hand, and ObjectMER gets a custom setter that checks the value before it reaches the
 * object.
 */
#include "GIS_EarthObjectData.h"
#include "ImportUnit.h"
#include "KernelImportHelpers.h"
#include "KernelImports.h"
#include "KernelRecords.h"
#include "QuillWrapper.h"

namespace {
// A write takes the extent of a record; any other value changes nothing.
void ObjectMERSet(const TPropertyInfo& pi, TObject* self, Integer, Variant* args) {
  bind::detail::Naming(pi, [&] {
    auto* data = bind::detail::Self<TEarthObjectData>(self);
    IDispatch* d = nullptr;
    // Values that hold no object fail here, as do nil and an object that is not a record wrapper;
    // the old extent then stays.
    if (!VarToDispatch(args[0].Deref(), d) || !dynamic_cast<TZJRecordWrapper*>(d)) return;
    data->SetObjectMER(terrova::marshal::Value<TMER>::From(args[0]));
  });
}
}  // namespace

TR_IMPORT_UNIT(GIS_EarthObjectData_imp) {
  using T = TEarthObjectData;
  auto c = u.cls<T>();
  QB_METHOD(c, SetPresenterID).info()->IsVirtual = true;
  QB_METHOD(c, GetObjectMER).info()->IsVirtual = true;
  QB_METHOD(c, ObjectInstanceSize).info()->IsVirtual = true;
  u.classes({T::StaticClass()});
  terrova::imports::OrdinalConsts<TEarthObjectFlag>();
  c.prop<&T::Index, &T::SetIndex>("Index");
  // Only the generated setter is replaced; reads keep the generated getter.
  c.prop<&T::ObjectMER, &T::SetObjectMER>("ObjectMER").info()->Setter = &ObjectMERSet;
  c.prop<&T::UserObject, &T::UserObject>("UserObject");
  c.prop<&T::PresenterID, &T::SetPresenterID>("PresenterID");
}

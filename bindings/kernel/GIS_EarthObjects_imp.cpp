/*
 * Registers the texture map object classes for scripts, with members bound on
 * TCustomTextureMapObject alone. Loading goes through an adapter that checks the file first,
 * saving through FileMember, and the pixel size properties get setters that lead to one method
 * with an axis number.
 */
#include "Bitmap32.h"
#include "GIS_EarthObjects.h"
#include "GIS_EarthObjectsTexture.h"
#include "ImportUnit.h"
#include "KernelImportHelpers.h"
#include "KernelImports.h"
#include "KernelRecords.h"

namespace {
using T = TCustomTextureMapObject;
constexpr char kSaveAsMapFile[] = "SaveAsMapFile";

// The raster loader opens the map file: its full name is checked first.
bool LoadMAPFileChecked(T* self) {
  terrova::CheckFileRight(self->GetFullMAPFilename(), "LoadMAPFile");
  return self->LoadMAPFile();
}

// The pixel sizes: index 0 sets both axes, 1 the X axis, 2 the Y axis.
template <Integer Axis> void SetUnitsPerPixel(const TPropertyInfo& pi, TObject* self, Integer, Variant* args) {
  bind::detail::Naming(pi, [&] {
    // Axis comes from the template argument, which gives each property its own setter function to
    // store in Setter.
    bind::detail::Self<T>(self)->SetEarthUnitsPerPixel(Axis, terrova::marshal::Value<Integer>::From(args[0]));
  });
}
}  // namespace

TR_IMPORT_UNIT(GIS_EarthObjects_imp) {
  auto c = u.cls<T>();
  QB_METHOD(c, SetMAPFileName).signature({{"p0", "TMapFileName", pmConst}}).info()->IsVirtual = true;
  c.methodOf<&LoadMAPFileChecked>("LoadMAPFile").info()->IsVirtual = true;
  QB_METHOD(c, GetFullMAPFilename).info()->IsVirtual = true;
  c.methodOf<terrova::imports::FileMember<&T::SaveAsMapFile, kSaveAsMapFile>>("SaveAsMapFile").info()->IsVirtual = true;
  QB_METHOD(c, IsTextureOK);
  u.classes({TBitmapObject::StaticClass(), TBitmapStoredObject::StaticClass(), TCustomMapObject::StaticClass(),
             TCustomMapStoredObject::StaticClass(), T::StaticClass(), TGeoDataObject::StaticClass()});
  c.prop<&T::TextureData>("TextureData");
  // The getter is a method without a setter, so Texture is read-only.
  c.prop<&T::GetTexture>("Texture").info()->TypeName = "TBitMap32";
  c.prop<&T::MAPFileName, &T::SetMAPFileName>("MapFileName").info()->TypeName = "TMapFileName";
  // Reading gives the X size alone, while writing sets both axes: with X 2 and Y 5 a read gives 2,
  // and writing 3 makes both 3.
  c.prop<&T::EarthUnitsPerXPixel>("EarthUnitsPerPixel").info()->Setter = &SetUnitsPerPixel<0>;
  c.prop<&T::EarthUnitsPerXPixel>("EarthUnitsPerXPixel").info()->Setter = &SetUnitsPerPixel<1>;
  c.prop<&T::EarthUnitsPerYPixel>("EarthUnitsPerYPixel").info()->Setter = &SetUnitsPerPixel<2>;
  c.prop<&T::TransparentColor, &T::SetTransparentColor>("TransparentColor").info()->TypeName = "TColor";
}

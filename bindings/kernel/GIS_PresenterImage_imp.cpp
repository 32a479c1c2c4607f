/*
 * Makes two image presenter classes known to scripts; only TLinkImagePresenter adds members, three
 * virtual methods and a read-write Image property.
 */
#include "Bitmap32.h"
#include "GIS_PresenterImage.h"
#include "ImportUnit.h"
#include "KernelBind.h"
#include "KernelImports.h"

using namespace terrova::imports;

TR_IMPORT_UNIT(GIS_PresenterImage_imp) {
  u.cls<TImagePresenter>();
  {
    using T = TLinkImagePresenter;
    auto c = u.cls<T>();
    Virtual({QB_METHOD(c, SetImageName), QB_METHOD(c, SetImage), QB_METHOD(c, GetFullImageName)});
    c.prop<&T::Image, &T::SetImage>("Image");
  }
}

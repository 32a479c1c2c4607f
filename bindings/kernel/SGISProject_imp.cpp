/*
 * Binds the GIS project class for scripts: its extra constructor, the connection-line event, the
 * application types and the project's properties.
 */
#include "ImportUnit.h"
#include "KernelImports.h"
#include "SGISEngine.h"
#include "SGISProject.h"

TR_IMPORT_UNIT(SGISProject_imp) {
  auto c = u.cls<TGProject>();
  // Marked virtual by hand on the registered info.
  c.ctor<TComponent*, TGISEngine*, TApplicationType>("CreateEx", {"p0", "p1", "p2"}).info()->IsVirtual = true;
  QB_METHOD(c, Clear);

  u.event<TProjectConnectionLine>("TProjectConnectionLine", {"p0", "p1", "p2", "p3", "p4"});

  u.enumConsts<TApplicationType>();

  c.prop<&TGProject::UserBoolean, &TGProject::UserBoolean>("UserBoolean");
  c.prop<&TGProject::UserInteger, &TGProject::UserInteger>("UserInteger");
  c.prop<&TGProject::UserReal, &TGProject::UserReal>("UserReal");
  c.prop<&TGProject::UserString, &TGProject::UserString>("UserString");
  c.prop<&TGProject::UserData, &TGProject::UserData>("UserData");
  c.prop<&TGProject::AppType>("AppType");
  // Scripts see the form as a TForm, whatever C++ type the member returns.
  c.prop<&TGProject::AppForm>("AppForm").info()->TypeName = "TForm";
  c.prop<&TGProject::GISEngine>("GISEngine");
}

/*
 * Binds the store of component libraries for scripts: adding, deleting, naming and finding
 * entries, plus the read-only LoadStage.
 */
#include "ImportUnit.h"
#include "KernelImports.h"
#include "STVclsLibraryStore.h"

TR_IMPORT_UNIT(STVclsLibraryStore_imp) {
  auto c = u.cls<TVclsLibraryStore>();
  QB_METHOD(c, Clear);
  QB_METHOD(c, VclAdd).names({"p0"});
  QB_METHOD(c, VclDelete).names({"p0"});
  QB_METHOD(c, VclSetName).names({"p0"});
  QB_METHOD(c, VclFind).names({"p0"});
  c.prop<&TVclsLibraryStore::LoadStage>("LoadStage");
}

/*
 * Enters the three Earth library classes in the scripts' class table.
 */
#include "ImportUnit.h"
#include "KernelImports.h"
#include "SGISFilesLibrary.h"

TR_IMPORT_UNIT(SGISFilesLibrary_imp) {
  u.classes({TEarthFilesLibrary::StaticClass(), TEarthLayersLibrary::StaticClass(), TEarthViewsLibrary::StaticClass()});
}

/*
 * Gives the three libraries their class information and registers them, so that streams can name
 * them.
 */
#include "SGISFilesLibrary.h"

TR_CLASS_IMPL(TEarthViewsLibrary) {}
TR_CLASS_IMPL(TEarthLayersLibrary) {}
TR_CLASS_IMPL(TEarthFilesLibrary) {}

void InitSGISFilesLibrary() {
  RegisterClasses({TEarthViewsLibrary::StaticClass(), TEarthLayersLibrary::StaticClass(),
                   TEarthFilesLibrary::StaticClass()});
}

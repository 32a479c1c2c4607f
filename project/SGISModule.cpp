/*
 * Registers each class listed by DataAccessStandInClasses, so that streams can name it.
 */
#include "SGISModule.h"

#include "DataAccessStandIns.h"

TR_CLASS_IMPL(TGISModule) {}

void InitSGISModule() {
  for (TClass c : DataAccessStandInClasses()) RegisterClass(c);
}

/*
 * Enters the thread and timer classes in the scripts' class table and binds TCDEThread's Execute.
 */
#include "ImportUnit.h"
#include "KernelImports.h"
#include "SThreadsObjectsTimers.h"

TR_IMPORT_UNIT(SThreadsObjectsTimers_imp) {
  QB_METHOD(u.cls<TCDEThread>(), Execute);
  u.classes({TCDEThread::StaticClass(), TCDEThreadclass::StaticClass(), TCDEThreadTimer::StaticClass(),
             TCDEThreadTimerclass::StaticClass()});
}

/*
 * Gives scripts the kernel's vector records and the routines over them, for the V2, V3 and V4
 * sizes. Two macros paste a size prefix onto routine names, so one list yields the same
 * registrations for each size. The unit body expands them and adds by hand what falls outside the
 * pattern: the conversions between V3 and V4 and the angle cosines.
 */
#include "ImportUnit.h"
#include "KernelImports.h"
#include "KernelRecords.h"
#include "MathForVectors.h"

// The routines of one vector size, in the order scripts list them.
#define TR_VECTOR_ROUTINES(P)                     \
  u.routine(#P "Make", &P##Make);                 \
  u.routine(#P "Add", &P##Add);                   \
  u.routine(#P "Sub", &P##Sub);                   \
  u.routine(#P "Scale", &P##Scale);               \
  u.routine(#P "Scalef", &P##Scalef);             \
  u.routine(#P "Div", &P##Div);                   \
  u.routine(#P "Divf", &P##Divf);                 \
  u.routine(#P "DotProduct", &P##DotProduct);     \
  u.routine(#P "CrossProduct", &P##CrossProduct); \
  u.routine(#P "Length", &P##Length);             \
  u.routine(#P "Norm", &P##Norm);                 \
  u.routine(#P "Normalize", &P##Normalize);       \
  u.routine(#P "Equals", &P##Equals);             \
  u.routine(#P "IsNull", &P##IsNull);             \
  u.routine(#P "Distance", &P##Distance);         \
  u.routine(#P "Distance2", &P##Distance2);       \
  u.routine(#P "Abs", &P##Abs)
// Apart from the common list because only V3 and V4 expand it.
#define TR_VECTOR_ROTATIONS(P)                      \
  u.routine(#P "RotateAroundX", &P##RotateAroundX); \
  u.routine(#P "RotateAroundY", &P##RotateAroundY); \
  u.routine(#P "RotateAroundZ", &P##RotateAroundZ)

TR_IMPORT_UNIT(MathForVectors_imp) {
  u.record<TV2f>();
  u.record<TV3f>();
  u.record<TV4f>();
  u.routine("V3ToV4", &V3ToV4);
  u.routine("V4ToV3", &V4ToV3);
  // With P = V2 the first entry becomes u.routine("V2Make", &V2Make), so each size must have every
  // routine the macro lists, or the unit does not compile.
  TR_VECTOR_ROUTINES(V2);
  u.routine("V2AngleCosine", &V2AngleCosine);
  TR_VECTOR_ROUTINES(V3);
  TR_VECTOR_ROTATIONS(V3);
  u.routine("V3AngleCosine", &V3AngleCosine);
  TR_VECTOR_ROUTINES(V4);
  TR_VECTOR_ROTATIONS(V4);
  u.routine("V4AngleCosine", &V4AngleCosine);
}

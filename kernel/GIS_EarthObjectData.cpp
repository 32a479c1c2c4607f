/*
 * Copies one object record into another; the rectangle comes through the virtual GetObjectMER, so
 * a source that computes it on demand updates it first.
 */
#include "GIS_EarthObjectData.h"

#include "TypInfo.h"

TR_CLASS_IMPL(TEarthObjectData) {}

Integer TEarthObjectData::ObjectInstanceSize() { return Integer(ClassType()->InstanceSize); }

void TEarthObjectData::Assign(TPersistent* source) {
  auto* s = Cast<TEarthObjectData>(source);
  if (!s || s == this) return;
  fState = s->fState;
  fStreamFlags = s->fStreamFlags;
  UserObject = s->UserObject;
  fIndex = s->fIndex;
  fMER = s->GetObjectMER();
  fPresenterID = s->fPresenterID;
  Value = s->Value;
}

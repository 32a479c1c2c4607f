/*
 * Registers the library's streamable classes and counts nested starts of a unit list, so that its
 * units run at the outermost Start and Stop alone.
 */
#include "RtlInit.h"

#include "ClassesComponents.h"

void InitRtl() {
  RegisterClasses({TComponent::StaticClass(), TDataModule::StaticClass(), TCollection::StaticClass(),
                   TCollectionItem::StaticClass(), TOwnedCollection::StaticClass()});
}

void DoneRtl() {}

void terrova::TUnitList::Start() {
  if (fStarts++ > 0) return;
  for (size_t i = 0; i < fCount; ++i) fUnits[i].Init();
}

void terrova::TUnitList::Stop() {
  if (fStarts == 0 || --fStarts > 0) return;
  for (size_t i = fCount; i-- > 0;) fUnits[i].Done();
}

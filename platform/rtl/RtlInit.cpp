#include "RtlInit.h"

#include "ClassesComponents.h"

void InitRtl() {
  RegisterClasses({TComponent::StaticClass(), TDataModule::StaticClass(), TCollection::StaticClass(),
                   TCollectionItem::StaticClass(), TOwnedCollection::StaticClass()});
}

// The GIS data module: the owner of the project object in both programs. Its
// unit's start-up registers the data-access classes a component store may hold.
#pragma once

#include "ClassesComponents.h"

class TGISModule : public TDataModule {
  TR_CLASS(TGISModule, TDataModule)
  explicit TGISModule(TComponent* AOwner) : TDataModule(AOwner) {}
};

void InitSGISModule();

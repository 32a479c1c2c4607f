// The GIS engine's three libraries: Earth views, layer files and other files.
// They add nothing; their class names tell the project image's elements apart.
#pragma once

#include "SBaseFilesLibrary.h"

class TEarthViewsLibrary : public TBaseFilesLibrary {
  TR_CLASS(TEarthViewsLibrary, TBaseFilesLibrary)
  using TBaseFilesLibrary::TBaseFilesLibrary;
};

class TEarthLayersLibrary : public TBaseFilesLibrary {
  TR_CLASS(TEarthLayersLibrary, TBaseFilesLibrary)
  using TBaseFilesLibrary::TBaseFilesLibrary;
};

class TEarthFilesLibrary : public TBaseFilesLibrary {
  TR_CLASS(TEarthFilesLibrary, TBaseFilesLibrary)
  using TBaseFilesLibrary::TBaseFilesLibrary;
};

void InitSGISFilesLibrary();

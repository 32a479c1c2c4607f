// GIS_ENVPersistent: the base of every class that saves itself as one
// element of a view file.
#pragma once

#include "GIS_SysUtils.h"
#include "GIS_XML.h"

class TEarthENVPersistent : public TEarthRoot {
  TR_CLASS(TEarthENVPersistent, TEarthRoot)
  virtual void LoadEnvironment(TGXML_Element* element) = 0;  // nil is ignored
  virtual TGXML_Element* SaveEnvironment() = 0;              // a new element; the caller owns it
  // Loads the root's child named after the class, when the file loads.
  virtual void LoadEnvironmentFromFile(const AnsiString& fileName);
  // Saves one document whose root holds SaveEnvironment's element under the class name.
  virtual void SaveEnvironmentToFile(const AnsiString& fileName);
};

/*
 * Registers the file readers' classes by calling both readers' initialisers.
 */
#include "GIS_LayerUtils.h"

#include "GIS_FileReader.h"
#include "GIS_SHPReader.h"

void GIS_LayerUtils_Initialize() {
  GIS_FileReader_Initialize();
  GIS_SHPReader_Initialize();
}

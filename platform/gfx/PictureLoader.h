// PictureLoader: the image editor's picture helper that the GIS kernel uses.
#pragma once

#include "Graphics.h"

// When target is assigned, the name not empty and the file exists: loads the
// file through the picture registry and assigns the picture to target (a
// 32-bit bitmap or anything that accepts a picture). Nothing happens
// otherwise. Loader errors (unknown format, damaged file) reach the caller.
void LoadPictureToBitmap(TPersistent* Target, const AnsiString& FileName);

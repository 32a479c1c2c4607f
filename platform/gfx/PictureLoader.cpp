/*
 * Loads a picture file into any object that accepts a picture, through a temporary TPicture freed
 * on return.
 */
#include "PictureLoader.h"

#include <filesystem>
#include <memory>

void LoadPictureToBitmap(TPersistent* Target, const AnsiString& FileName) {
  std::error_code ec;
  if (!Target || FileName.empty() || !std::filesystem::is_regular_file(FileName, ec)) return;
  auto picture = std::make_unique<TPicture>();
  picture->LoadFromFile(FileName);
  Target->Assign(picture.get());
}

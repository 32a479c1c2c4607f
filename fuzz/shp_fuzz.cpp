// The shape file reader: the input is the shape file; with the first byte
// odd, its second half is also the table beside it.
#include "GIS_SHPReader.h"
#include "ReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReaderFuzzSetup();
  if (size < 1) return 0;
  bool table = data[0] & 1;
  size_t shp = table ? (size - 1) / 2 : size - 1;
  std::string file = FuzzFile(".shp", data + 1, shp);
  std::string dbf = file.substr(0, file.size() - 4) + ".dbf";
  if (table) FuzzFile(".dbf", data + 1 + shp, size - 1 - shp);
  else std::remove(dbf.c_str());
  FuzzReader<TEarthSHPReader>(file, [](TEarthSHPReader* reader) {
    reader->SetTitleColumn(0);
    WalkObjects(reader);
  });
  std::remove(file.c_str());
  std::remove(dbf.c_str());
  return 0;
}

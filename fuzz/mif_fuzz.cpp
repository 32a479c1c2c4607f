// The MIF reader: the input is the MIF file; what follows a line "#MID" is
// the MID file beside it.
#include <string_view>

#include "GIS_MIFReader.h"
#include "ReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReaderFuzzSetup();
  std::string_view all(reinterpret_cast<const char*>(data), size);
  size_t cut = all.find("\n#MID\n");
  std::string_view mif = all.substr(0, cut), mid = cut == all.npos ? std::string_view() : all.substr(cut + 6);
  std::string file = FuzzFile(".mif", reinterpret_cast<const uint8_t*>(mif.data()), mif.size());
  std::string midFile = FuzzFile(".mid", reinterpret_cast<const uint8_t*>(mid.data()), mid.size());
  FuzzReader<TEarthMIFReader>(file);
  std::remove(file.c_str());
  std::remove(midFile.c_str());
  return 0;
}

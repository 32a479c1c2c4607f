// zpack [-1|-6|-9] IN OUT compresses a file into the zlib format;
// zpack -d IN OUT decompresses one.
#include <cstdio>
#include <cstring>

#include "ClassesStreams.h"
#include "ZLib.h"

int main(int argc, char** argv) {
  bool decompress = false;
  Integer level = 6;
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1]; ++i) {
    if (std::strcmp(argv[i], "-d") == 0) decompress = true;
    else if (argv[i][1] >= '0' && argv[i][1] <= '9' && !argv[i][2]) level = argv[i][1] - '0';
    else i = argc;  // unknown option: usage
  }
  if (argc - i != 2) {
    std::fprintf(stderr, "usage: zpack [-1|-6|-9] IN OUT\n       zpack -d IN OUT\n");
    return 2;
  }
  try {
    TFileStream in(argv[i], fmOpenRead | fmShareDenyWrite);
    TMemoryStream out;
    if (decompress) {
      DecompressStream(&in, &out);
    } else {
      TZCompressionStream z(&out, level);
      z.CopyFrom(&in, 0);
      z.Finish();
    }
    out.SaveToFile(argv[i + 1]);
  } catch (const Exception& e) {
    std::fprintf(stderr, "zpack: %s\n", e.Message.c_str());
    return 1;
  }
  return 0;
}

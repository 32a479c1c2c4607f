// zpack [-1|-6|-9] IN OUT compresses a file into the zlib format;
// zpack -d [-m BYTES] IN OUT decompresses one, at most BYTES (1 GiB unless given).
// OUT is replaced only when the whole run succeeds.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ToolUsage.h"
#include "ZLib.h"

namespace {
const terrova::tool::TUsage kUsage(
    "usage: zpack [-1|-6|-9] IN OUT\n"
    "       zpack -d [-m BYTES] IN OUT\n"
    "Compresses IN into the zlib format at the level given (6 unless given), or with -d\n"
    "decompresses it, at most BYTES (1 GiB unless given). OUT is replaced only when the\n"
    "whole run succeeds.\n");
}  // namespace

int main(int argc, char** argv) {
  if (terrova::tool::AskedForHelp(argc, argv)) return kUsage.Help();
  bool decompress = false;
  Integer level = 6;
  Int64 maxOutput = Int64(kZDefaultMaxOutput);
  int i = 1;
  bool usage = false;
  for (; i < argc && argv[i][0] == '-' && argv[i][1]; ++i) {
    if (std::strcmp(argv[i], "-d") == 0) {
      decompress = true;
    } else if (std::strcmp(argv[i], "-m") == 0 && i + 1 < argc) {
      char* end = nullptr;
      maxOutput = std::strtoll(argv[++i], &end, 10);
      usage = usage || *end || maxOutput < 0;
    } else if (argv[i][1] >= '0' && argv[i][1] <= '9' && !argv[i][2]) {
      level = argv[i][1] - '0';
    } else {
      usage = true;
    }
  }
  if (usage || argc - i != 2) return kUsage.Wrong();
  try {
    ZPackFile(argv[i], argv[i + 1], decompress, level, maxOutput);
  } catch (const Exception& e) {
    std::fprintf(stderr, "zpack: %s\n", e.Message.c_str());
    return 1;
  }
  return 0;
}

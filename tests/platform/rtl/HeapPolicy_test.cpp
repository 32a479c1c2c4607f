// The heap's huge pages; buffers of zeroed pages: zero where never written,
// kept when grown.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "HeapPolicy.h"

namespace {

#ifdef TERROVA_TUNED_HEAP
// Whether the mapping holding address may take transparent huge pages.
bool AdvisedForHugePages(const void* address) {
  auto at = reinterpret_cast<uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    uintptr_t lo = 0, hi = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> lo >> dash >> hi && dash == '-' && line.find(':') > line.find(' ')) {
      inside = lo <= at && at < hi;
    } else if (inside && line.rfind("THPeligible:", 0) == 0) {
      return std::atoi(line.c_str() + 12) == 1;
    }
  }
  return false;
}

// Blocks larger than any the test program freed come from the heap's growth,
// which starts a little below the advised memory: a bit of the answer for
// each block that is not advised past its first 64 KiB, 8 for lost contents.
int GrowAfterLargeHeapPages() {
  terrova::UseLargeHeapPages();
  int bad = 0, bit = 1;
  std::vector<void*> blocks;
  for (size_t n : {size_t(256) << 10, size_t(1) << 20, size_t(3) << 20}) {
    void* p = std::malloc(n);
    std::memset(p, 0x5A, n);
    blocks.push_back(p);
    if (!AdvisedForHugePages(static_cast<char*>(p) + (64 << 10)) || !AdvisedForHugePages(static_cast<char*>(p) + n - 1))
      bad |= bit;
    bit <<= 1;
  }
  for (void* p : blocks)
    if (static_cast<unsigned char*>(p)[0] != 0x5A) bad |= 8;
  for (void* p : blocks) std::free(p);
  return bad;
}

TEST(LargeHeapPages, BlocksMadeAfterwardsLieInAdvisedMemory) {
  std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes((std::istreambuf_iterator<char>(mode)), std::istreambuf_iterator<char>());
  if (modes.find("[never]") != std::string::npos || modes.empty()) GTEST_SKIP() << "no transparent huge pages here";
  // In a new process: the call is made once, first thing in a program.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(_exit(GrowAfterLargeHeapPages()), ::testing::ExitedWithCode(0), "");
}
#endif

struct Pair {
  int32_t X, Y;
};

TEST(ZeroedPages, BuffersStartZeroAndKeepTheirContentsWhenGrown) {
  for (size_t n : {size_t(0), size_t(1), size_t(1000), size_t(131073)}) {
    std::vector<Pair, terrova::TZeroedPagesAllocator<Pair>> v(n);
    for (const Pair& p : v) ASSERT_TRUE(p.X == 0 && p.Y == 0) << n;
    if (n) v.front() = {1, 2}, v.back().Y = -7;
    v.resize(2 * n + 5);
    if (n) {
      EXPECT_EQ(v.front().X, 1);
      EXPECT_EQ(v[n - 1].Y, -7);  // the same point when there is one
    }
    for (size_t i = n; i < v.size(); ++i) ASSERT_TRUE(v[i].X == 0 && v[i].Y == 0) << n << " at " << i;
    v.push_back({3, 4});
    EXPECT_EQ(v.back().Y, 4);
  }
}

TEST(ZeroedPages, AnImpossibleSizeIsRefused) {
  terrova::TZeroedPagesAllocator<Pair> a;
  EXPECT_THROW(a.allocate(SIZE_MAX / sizeof(Pair) + 1), std::bad_alloc);
  EXPECT_THROW(a.allocate(SIZE_MAX / sizeof(Pair)), std::bad_alloc);
  terrova::FreeZeroedPages(nullptr, 100);  // nothing to free
}

}  // namespace

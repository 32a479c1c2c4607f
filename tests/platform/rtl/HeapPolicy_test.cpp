// Buffers of zeroed pages: zero where never written, kept when grown.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <vector>

#include "HeapPolicy.h"

namespace {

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

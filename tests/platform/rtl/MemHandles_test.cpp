// The table of memory blocks that scripts hold as integers: every access
// stays inside one live block, anything else is the invalid-pointer error.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "MemHandles.h"
#include "SysUtils.h"

namespace {

using terrova::TMemHandles;

// The bytes of a block.
std::vector<Byte> BytesOf(TMemHandles& t, Integer handle) {
  // SizeOf takes only the handle of a block, so this helper throws EInvalidPointer for an address
  // inside one, although Read itself would accept that address.
  std::vector<Byte> out(size_t(t.SizeOf(handle)));
  t.Read(handle, out.data(), Integer(out.size()));
  return out;
}

TEST(MemHandlesTest, BlocksAreZeroFilledAndReadWrittenInside) {
  TMemHandles t;
  EXPECT_EQ(t.Alloc(0), 0);
  EXPECT_EQ(t.Alloc(-5), 0);
  const Integer a = t.Alloc(8);
  ASSERT_NE(a, 0);
  EXPECT_EQ(t.SizeOf(a), 8);
  EXPECT_EQ(BytesOf(t, a), std::vector<Byte>(8, 0));
  const Byte in[3] = {1, 2, 3};
  // Bytes 5, 6 and 7 are the last three of the eight, so the write ends exactly at the block's end
  // and is still allowed.
  t.Write(a + 5, in, 3);  // an address inside the block
  t.Fill(a, 2, 0xEE);
  EXPECT_EQ(BytesOf(t, a), (std::vector<Byte>{0xEE, 0xEE, 0, 0, 0, 1, 2, 3}));
  // Bytes 5 to 7 hold 1, 2, 3 and go to 4 to 6. Byte 7 is not a target and keeps its 3, which
  // gives 1, 2, 3, 3 at the end.
  t.Move(a + 5, a + 4, 3);  // overlapping ranges
  EXPECT_EQ(BytesOf(t, a), (std::vector<Byte>{0xEE, 0xEE, 0, 0, 1, 2, 3, 3}));
  const Integer b = t.Alloc(4);
  t.Move(a + 4, b, 4);
  EXPECT_EQ(BytesOf(t, b), (std::vector<Byte>{1, 2, 3, 3}));
  EXPECT_EQ(t.Count(), 2);
  EXPECT_EQ(t.Allocated(), 12);
  // The callback gets a pointer to the address asked for, not to the block's start, so p[0] is
  // byte 1 of b.
  t.With(b + 1, 2, [](Byte* p) { p[0] = 9; });
  EXPECT_EQ(BytesOf(t, b)[1], 9);
  t.Read(0, nullptr, 0);  // nothing to touch: nothing checked
  t.Move(12345, 0, 0);
}

TEST(MemHandlesTest, FreedUnknownAndPastTheEndAreInvalidPointers) {
  TMemHandles t;
  const Integer a = t.Alloc(8);
  const Integer b = t.Alloc(8);
  // Nine bytes on both sides, so that the nine-byte write below has a full source and only the
  // block's own size of 8 can refuse it.
  const Byte in[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
  Byte out[9] = {};
  struct {
    const char* What;
    std::function<void()> Call;
  } const cases[] = {
      {"unknown handle", [&] { t.Read(12345, out, 1); }},
      {"address 0", [&] { t.Read(0, out, 1); }},
      {"one past the end", [&] { t.Read(a + 8, out, 1); }},
      {"read past the end", [&] { t.Read(a + 4, out, 5); }},
      {"write past the end", [&] { t.Write(a, in, 9); }},
      {"fill past the end", [&] { t.Fill(b + 7, 2, 1); }},
      {"move past the source's end", [&] { t.Move(a + 1, b, 8); }},
      {"move past the destination's end", [&] { t.Move(a, b + 1, 8); }},
      {"free inside a block", [&] { t.Free(a + 1); }},
      {"size inside a block", [&] { t.SizeOf(a + 1); }},
      {"realloc of an unknown handle", [&] { t.Realloc(99, 4); }},
  };
  // The blocks stay untouched through the whole loop, because the checks after it expect sixteen
  // zero bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_THROW(c.Call(), EInvalidPointer);
  }
  EXPECT_EQ(BytesOf(t, a), std::vector<Byte>(8, 0));  // nothing was written by a refused call
  EXPECT_EQ(BytesOf(t, b), std::vector<Byte>(8, 0));

  t.Free(a);
  EXPECT_THROW(t.Free(a), EInvalidPointer);
  EXPECT_THROW(t.Read(a, out, 1), EInvalidPointer);
  // The source b is live here; the freed destination alone is enough to refuse the move.
  EXPECT_THROW(t.Move(b, a, 1), EInvalidPointer);
  const Integer c = t.Alloc(8);
  EXPECT_NE(c, a);  // a freed handle does not come back
  EXPECT_THROW(t.Read(a, out, 1), EInvalidPointer);
  // Zero is what Alloc returns for an empty size, so freeing it is accepted, while reading a byte
  // at address 0 is an error.
  t.Free(0);
}

TEST(MemHandlesTest, ReallocKeepsTheContentsAndMovesWhenBlocked) {
  TMemHandles t;
  const Byte in[4] = {1, 2, 3, 4};
  const Integer a = t.Alloc(4);
  t.Write(a, in, 4);
  // Realloc may return another handle, so from here on only the returned one is used.
  const Integer grown = t.Realloc(a, 6);  // room up to the next block's place
  EXPECT_EQ(BytesOf(t, grown), (std::vector<Byte>{1, 2, 3, 4, 0, 0}));
  const Integer neighbour = t.Alloc(4);
  // The neighbour now stands in the way of 4096 bytes, so the block gets a new handle and the old
  // one dies. The contents go along.
  const Integer moved = t.Realloc(grown, 4096);
  EXPECT_NE(moved, grown);
  EXPECT_THROW(t.SizeOf(grown), EInvalidPointer);
  EXPECT_EQ(t.SizeOf(moved), 4096);
  EXPECT_EQ(BytesOf(t, moved)[3], 4);
  EXPECT_EQ(t.SizeOf(neighbour), 4);
  const Integer shrunk = t.Realloc(moved, 2);
  EXPECT_EQ(BytesOf(t, shrunk), (std::vector<Byte>{1, 2}));
  // A new size of 0 frees the block and returns 0, just as a Realloc of handle 0 below acts as an
  // Alloc.
  EXPECT_EQ(t.Realloc(shrunk, 0), 0);
  EXPECT_THROW(t.SizeOf(shrunk), EInvalidPointer);
  const Integer fresh = t.Realloc(0, 3);
  EXPECT_EQ(BytesOf(t, fresh), std::vector<Byte>(3, 0));
  EXPECT_EQ(t.Count(), 2);
  // What is left is the neighbour with 4 bytes and the fresh block with 3.
  EXPECT_EQ(t.Allocated(), 7);
}

TEST(MemHandlesTest, SizesBeyondTheNumberingAreOutOfMemoryAndChangeNothing) {
  TMemHandles t;
  const Integer a = t.Alloc(16);
  EXPECT_THROW(t.Alloc(0x7FFFFFFF), EOutOfMemory);
  EXPECT_THROW(t.Realloc(a, 0x7FFFFFFF), EOutOfMemory);
  // The failed Realloc must leave the old block alive under its old handle, or the caller would
  // lose its data with the exception.
  EXPECT_EQ(t.SizeOf(a), 16);
  EXPECT_EQ(t.Count(), 1);
  t.Clear();
  EXPECT_EQ(t.Count(), 0);
  EXPECT_EQ(t.Allocated(), 0);
  EXPECT_THROW(t.SizeOf(a), EInvalidPointer);
}

}  // namespace

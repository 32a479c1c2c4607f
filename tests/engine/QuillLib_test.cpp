/*
 * Checks a stack of Variants that keeps its values in chunks of 1024, mainly around the chunk
 * borders and on underflow, and the copying of Booleans as integers.
 */
#include <gtest/gtest.h>

#include "QuillLib.h"

TEST(QuillVariantStack, ChunksOf1024) {
  TVariantStack s;
  for (Integer i = 0; i < 1025; ++i) s.PushInt(i);
  EXPECT_EQ(s.ChunkCount(), 2);
  Variant* first = s.GetItem(0);
  Variant top;
  // Takes the only value in the second chunk, which is released with it.
  s.Pop(&top);
  EXPECT_EQ(top.AsInteger(), 1024);
  EXPECT_EQ(s.ChunkCount(), 1);
  EXPECT_EQ(s.GetItem(0), first);  // Variants never move
  EXPECT_EQ(s.Count(), 1024);
  EXPECT_EQ(s.GetItem(-1), nullptr);
  EXPECT_EQ(s.GetItem(1024), nullptr);
  EXPECT_EQ(s.GetItem(1023)->AsInteger(), 1023);
  s.DropN(1024);
  EXPECT_EQ(s.Count(), 0);
  EXPECT_EQ(s.ChunkCount(), 0);

  struct Case {
    // chunks is count divided by 1024, rounded up: 2048 - 1025 leaves 1023 in one chunk, and 2049
    // - 1 leaves 2048, exactly two.
    Integer pushed, dropped, count, chunks;
  } drops[] = {{10, 3, 7, 1}, {2048, 1025, 1023, 1}, {2049, 1, 2048, 2}, {3000, 3000, 0, 0}, {5, 0, 5, 1}};
  for (auto& c : drops) {
    TVariantStack t;
    for (Integer i = 0; i < c.pushed; ++i) t.Push(Variant(AnsiString("v") + std::to_string(i)));
    t.DropN(c.dropped);
    EXPECT_EQ(t.Count(), c.count) << c.pushed << "-" << c.dropped;
    EXPECT_EQ(t.ChunkCount(), c.chunks) << c.pushed << "-" << c.dropped;
    if (c.count) {
      EXPECT_EQ(t.GetItem(c.count - 1)->AsString(), "v" + std::to_string(c.count - 1));
    }
    // A place freed by DropN is Empty when the stack grows over it again.
    t.Grow(1);
    EXPECT_TRUE(t.GetItem(c.count)->IsEmpty());
  }

  TVariantStack g;
  g.Grow(3);
  EXPECT_EQ(g.Count(), 3);
  for (Integer i = 0; i < 3; ++i) EXPECT_TRUE(g.GetItem(i)->IsEmpty());
  // 3 + 2000 = 2003 places need a second chunk, and the next push lands at index 2003.
  g.Grow(2000);
  EXPECT_EQ(g.ChunkCount(), 2);
  g.PushInt(5);
  EXPECT_EQ(g.GetItem(2003)->AsInteger(), 5);

  TVariantStack e;
  // The unary plus turns each lambda into a plain function pointer, so both have the one type the
  // loop list needs.
  for (auto op : {+[](TVariantStack& x) { x.Pop(); }, +[](TVariantStack& x) { x.PushInt(1); x.DropN(2); }}) {
    try {
      op(e);
      ADD_FAILURE();
    } catch (const Exception& ex) {
      EXPECT_EQ(ex.Message, "Stack is empty");
    }
  }
}

TEST(QuillVariantStack, BooleansCopiedAsIntegers) {
  Variant t;
  VarCopyBoolAsInt(Variant(true), t);
  EXPECT_EQ(VarType(t), varInteger);
  EXPECT_EQ(t.AsInteger(), 1);
  // Unlike true, false stays a Boolean.
  VarCopyBoolAsInt(Variant(false), t);
  EXPECT_EQ(VarType(t), varBoolean);
  VarCopyBoolAsInt(Variant("x"), t);
  EXPECT_EQ(t.AsString(), "x");
}

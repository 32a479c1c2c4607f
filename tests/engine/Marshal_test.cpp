/*
 * Pins down how values cross between script Variants and C++ types. Value<T>::From and
 * Value<T>::To are checked by tables, one for each direction. Arg<T> works in two steps: Load
 * converts into a holder, then Pass hands out what the routine receives, so the holder must live
 * as long as that pointer or span is used. The object test deletes a TShape midway to compare a
 * wrapper with a raw address, and ordinals are also written to plain bytes by width.
 */
#include <gtest/gtest.h>

#include "FakeUnit.h"

using namespace terrova::marshal;

class Marshal : public ::testing::Test {
 protected:
  void SetUp() override { RegisterFakeUnit(); }
};

TEST_F(Marshal, ArgumentRules) {
  struct Case {
    const char* what;
    Variant in;
    Int64 expect;
    // Widens each converted value to Int64 so that one table can compare many target types.
    Int64 (*conv)(const Variant&);
  };
  // True gives 1, not the -1 of an OLE Boolean. Cardinal from -1 wraps to 2^32 - 1 = 4294967295.
  // Byte takes the code of the string's character, so "A" gives 65, whereas Integer and Cardinal
  // parse the text. The 2 from 2.5 comes from the test's cast to Int64, not from the Single
  // conversion.
  const Case cases[] = {
      {"Integer from True", Variant(true), 1, [](const Variant& v) { return Int64(Value<Integer>::From(v)); }},
      {"Integer from text", Variant("12"), 12, [](const Variant& v) { return Int64(Value<Integer>::From(v)); }},
      {"Cardinal from text", Variant("4294967295"), 4294967295ll, [](const Variant& v) { return Int64(Value<Cardinal>::From(v)); }},
      {"Cardinal from -1", Variant(Integer(-1)), 4294967295ll, [](const Variant& v) { return Int64(Value<Cardinal>::From(v)); }},
      {"Byte from a string", Variant(u"A"), 65, [](const Variant& v) { return Int64(Value<Byte>::From(v)); }},
      {"AnsiChar from a string", Variant("z"), 'z', [](const Variant& v) { return Int64(Value<char>::From(v)); }},
      {"ShortInt", Variant(Integer(-5)), -5, [](const Variant& v) { return Int64(Value<ShortInt>::From(v)); }},
      {"Word from True", Variant(true), 1, [](const Variant& v) { return Int64(Value<Word>::From(v)); }},
      {"Boolean from 2", Variant(Integer(2)), 1, [](const Variant& v) { return Int64(Value<bool>::From(v)); }},
      {"Boolean from a string", Variant(u"\x01"), 1, [](const Variant& v) { return Int64(Value<bool>::From(v)); }},
      {"enum", Variant(Integer(2)), skStar, [](const Variant& v) { return Int64(Value<TShapeKind>::From(v)); }},
      {"set", Variant(Integer(5)), 5, [](const Variant& v) { return Int64(Value<TShapeKinds>::From(v).Mask()); }},
      {"Double truncated to Single", Variant(2.5), 2, [](const Variant& v) { return Int64(Value<Single>::From(v)); }},
      {"by reference", Variant::ByRef(new Variant(Integer(8))), 8, [](const Variant& v) { return Int64(Value<Integer>::From(v)); }},
  };
  for (const Case& c : cases) EXPECT_EQ(c.conv(c.in), c.expect) << c.what;
  // Frees the variant that the by-reference row allocated. The index is that row's position, so
  // inserting a row before it must move the index too.
  delete static_cast<Variant*>(cases[13].in.RawRef());
}

TEST_F(Marshal, ResultRules) {
  struct Case {
    const char* what;
    Variant out;
    TVarType type;
    const char* text;
  };
  // Cardinal 4294967295 is stored as an Integer and so reads -1. Characters come back as their
  // codes, the set {skBox, skStar} as bits 0 and 2, which is 5, and Currency is scaled by 10000,
  // so 15000 is 1.5.
  const Case cases[] = {
      {"Boolean", Value<bool>::To(true), varBoolean, "True"},
      {"Cardinal as Integer", Value<Cardinal>::To(4294967295u), varInteger, "-1"},
      {"ShortInt", Value<ShortInt>::To(-3), varShortInt, "-3"},
      {"Byte", Value<Byte>::To(200), varByte, "200"},
      {"AnsiChar", Value<char>::To('A'), varByte, "65"},
      {"WideChar", Value<char16_t>::To(u'B'), varWord, "66"},
      {"small enum", Value<TShapeKind>::To(skRound), varByte, "1"},
      {"small set", Value<TShapeKinds>::To(TShapeKinds{skBox, skStar}), varByte, "5"},
      {"Single as Double", Value<Single>::To(0.5f), varDouble, "0.5"},
      {"Extended as Double", Value<long double>::To(0.25L), varDouble, "0.25"},
      {"Currency", Value<Currency>::To(Currency::FromScaled(15000)), varCurrency, "1.5"},
      {"string", Value<AnsiString>::To("x"), varString, "x"},
      {"nil object", Value<TShape*>::To(nullptr), varNull, ""},
      {"PAnsiChar nil", ResultOf<const char*>(nullptr), varString, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.out.VType(), c.type) << c.what;
    EXPECT_EQ(VarToStr(c.out), c.text) << c.what;
  }
}

TEST_F(Marshal, StringPointersAndArrays) {
  Variant args[] = {Variant(Integer(0))};
  Arg<const char*>::Holder h;
  Arg<const char*>::Load(h, args[0]);
  EXPECT_EQ(Arg<const char*>::Pass(h), nullptr);  // Integer 0 is nil
  args[0] = Variant("abc");
  // The same holder is loaded again, so Load must replace the nil left by the first pass.
  Arg<const char*>::Load(h, args[0]);
  EXPECT_STREQ(Arg<const char*>::Pass(h), "abc");

  Variant arr = VarArrayOf({Variant(Integer(1)), Variant(Integer(2)), Variant(Integer(3))});
  Arg<std::span<const Integer>>::Holder oh;
  Arg<std::span<const Integer>>::Load(oh, arr);
  EXPECT_EQ(Arg<std::span<const Integer>>::Pass(oh).size(), 3u);
  EXPECT_EQ(Value<std::vector<Integer>>::From(arr)[2], 3);
  Variant notArray(Integer(4));
  EXPECT_THROW(Arg<std::span<const Integer>>::Load(oh, notArray), EVariantTypeCastError);

  Variant consts = VarArrayOf({Variant(Integer(7)), Variant(1.5), Variant("s"), Variant(Currency::FromScaled(10000))});
  TArrayOfConstHolder ch;
  ArrayOfConstOf(consts, ch);
  ASSERT_EQ(ch.items.size(), 4u);
  EXPECT_EQ(ch.items[0].VType, vtInteger);
  EXPECT_EQ(ch.items[1].VType, vtExtended);
  EXPECT_EQ(*ch.items[2].VAnsiString, "s");
  EXPECT_EQ(ch.items[3].VType, vtCurrency);
  // A Boolean element is refused, unlike the Integer, Double, string and Currency elements above.
  Variant bad = VarArrayOf({Variant(true)});
  TArrayOfConstHolder bh;
  try {
    ArrayOfConstOf(bad, bh);
    FAIL();
  } catch (const EVariantTypeCastError& e) {
    EXPECT_EQ(e.Message, "Parameter type mismatch");
  }
}

TEST_F(Marshal, ObjectsAreCheckedAndIntegersMustNameLiveObjects) {
  auto* s = new TShape(nullptr);
  Variant v = ObjectToVariant(s);
  EXPECT_EQ(v.VType(), varDispatch);
  EXPECT_EQ(VariantToObject(v), s);
  EXPECT_EQ(Value<TShape*>::From(v), s);
  EXPECT_THROW(Value<TCircle*>::From(v), EVariantTypeCastError);  // wrong class
  EXPECT_EQ(Value<TShape*>::From(Null()), nullptr);
  Variant addr(Int64(reinterpret_cast<uintptr_t>(s)));
  EXPECT_EQ(VariantToObjectOrInt(addr), s);
  Variant bogus(Int64(0x12345678));
  EXPECT_THROW(VariantToObjectOrInt(bogus), EVariantTypeCastError);
  delete s;
  // After the delete the wrapper in v yields nil, but the bare address is refused with an
  // exception, since it no longer names a live object.
  EXPECT_EQ(VariantToObject(v), nullptr);  // its wrapper no longer has it
  EXPECT_THROW(VariantToObjectOrInt(addr), EVariantTypeCastError);
}

TEST_F(Marshal, OrdinalStorage) {
  uint8_t b[4] = {};
  // One byte keeps the low 8 bits, so 0x1FF becomes 0xFF and reads back as 255, not -1; at four
  // bytes the sign is kept.
  WriteOrdinal(b, 1, Variant(Integer(0x1FF)));
  EXPECT_EQ(ReadOrdinal(b, 1), 0xFF);
  WriteOrdinal(b, 4, Variant(Integer(-2)));
  EXPECT_EQ(ReadOrdinal(b, 4), -2);
  EXPECT_EQ(VariantToChar(Variant("")), '\0');
}

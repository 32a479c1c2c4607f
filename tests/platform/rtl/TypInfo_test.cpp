/*
 * Checks the type descriptions of enums, sets, method types and classes, and reading and writing
 * published properties by name. TSample declares fields of many kinds; its registration block
 * turns them into properties, and TSampleChild adds one and replaces another. The tests then go
 * from the descriptions to the property list, to typed access by kind, and finally to access
 * through Variant, where conversions and refusals meet. Most checks set a property by name and
 * look at the field behind it, or the other way round. Interface lookup by identifier comes last,
 * with its own pair of classes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ClassesCore.h"
#include "TypInfo.h"
#include "Variants.h"

// The values count from 0, so tpDot is 2. The tests use that as the largest accepted ordinal and 3
// as the first refused one.
TR_ENUM(TTestPen, tpSolid, tpDash, tpDot)
TR_ENUM(TTestStyle, tsBold, tsItalic, tsUnderline, tsStrikeOut)
TR_SET(TTestStyles, TTestStyle)
TR_TYPE_ALIAS(TTestColor, Integer)
using TTestMouseEvent = terrova::Delegate<void(TObject*, TTestPen, Integer&, const AnsiString&)>;
// The delegate type carries the parameter types but no names, so the names are given here, in the
// order of the parameters.
TR_METHOD_TYPE(TTestMouseEvent, "Sender", "Pen", "X", "Text")
using TTestQueryEvent = terrova::Delegate<bool(TObject*)>;

namespace {

// Holds fields of the different property kinds, open to the tests so that they can compare a field
// with what the property reports.
class TSample : public TPersistent {
  TR_CLASS(TSample, TPersistent)
 public:
  Integer FTag = 0;
  Cardinal FCard = 0;
  ShortInt FShort = 0;
  SmallInt FSmall = 0;
  Byte FByte = 0;
  Word FWord = 0;
  Int64 FBig = 0;
  bool FVisible = true;
  char FChar = 'a';
  char16_t FWide = u'a';
  TTestPen FPen = tpSolid;
  TTestStyles FStyles;
  Single FSingle = 0;
  Double FDouble = 0;
  Extended FExt = 0;
  Currency FMoney;
  TDateTime FWhen = 0;
  AnsiString FCaption;
  WideString FHint;
  TPersistent* FLink = nullptr;
  Variant FAny;
  TNotifyEvent FOnChange;
  TTestMouseEvent FOnMouse;
  Integer FColor = 0;
  Integer FSides[4] = {};
  // Counts calls of SetColor, which shows whether a write by name went through the setter or
  // straight to the field.
  int SetCount = 0;

  Integer GetColor() const { return FColor; }
  void SetColor(Integer c) {
    FColor = c;
    ++SetCount;
  }
  Integer GetCount() const { return 42; }
  // The argument is the index registered with the property. There is no range check, so a
  // registered index must lie within 0 to 3.
  Integer GetSide(Integer i) const { return FSides[i]; }
  void SetSide(Integer i, Integer v) { FSides[i] = v; }
  // Makes 7 the one colour that is reported as not to be stored.
  bool IsColorStored() const { return FColor != 7; }
  const AnsiString& GetCaption() const { return FCaption; }
  void SetCaption(const AnsiString& s) { FCaption = s; }
  void Clicked(TObject*) {}
  // Has the same signature as Clicked but is not registered, so a lookup by name or address must
  // miss it.
  void Other(TObject*) {}
};

class TSampleChild : public TSample {
  TR_CLASS(TSampleChild, TSample)
 public:
  Integer FExtra = 0;
  // Reads double and writes half: setting 10 stores 5 and reads back 10. An odd number would lose
  // its last bit, 7 coming back as 6.
  Integer GetTagTwice() const { return FTag * 2; }
  void SetTagTwice(Integer v) { FTag = v / 2; }
};

}  // namespace

// The order of these calls is the order of the property list; the list test expects Tag at
// position 0 and Top at 26, so a new entry shifts its numbers.
TR_CLASS_IMPL(TSample) {
  c.prop("Tag", &T::FTag).Default(0);
  c.prop("Card", &T::FCard);
  c.prop("Short", &T::FShort);
  c.prop("Small", &T::FSmall);
  c.prop("ByteVal", &T::FByte);
  c.prop("WordVal", &T::FWord);
  c.prop("Big", &T::FBig);
  c.prop("Visible", &T::FVisible).Default(true);
  c.prop("Ch", &T::FChar);
  c.prop("WCh", &T::FWide);
  // A default is just recorded with the property and not put in the field: FPen starts as tpSolid
  // while the default says tpDash.
  c.prop("Pen", &T::FPen).Default(tpDash);
  c.prop("Styles", &T::FStyles).Default(TTestStyles{tsBold});
  c.prop("Single", &T::FSingle);
  c.prop("Double", &T::FDouble);
  c.prop("Ext", &T::FExt);
  c.prop("Money", &T::FMoney);
  c.prop("When", &T::FWhen).AsDateTime();
  c.prop("Caption", &T::GetCaption, &T::SetCaption);
  c.prop("Hint", &T::FHint);
  c.prop("Link", &T::FLink);
  c.prop("Any", &T::FAny);
  c.prop("OnChange", &T::FOnChange);
  c.prop("OnMouse", &T::FOnMouse);
  // The accessors deal in plain Integer, so the alias has to be named for the property to report
  // TTestColor. Stored takes a method that is asked per object.
  c.prop("Color", &T::GetColor, &T::SetColor).Type(TypeInfo_TTestColor()).Stored(&T::IsColorStored);
  // Has no setter, which makes the property read-only.
  c.prop("Count", &T::GetCount);
  // Left and Top share one pair of accessors; the index tells them which side is meant.
  c.prop("Left", &T::GetSide, &T::SetSide).Index(0);
  c.prop("Top", &T::GetSide, &T::SetSide).Index(1).Stored(false);
  TR_METHOD(Clicked);
}

TR_CLASS_IMPL(TSampleChild) {
  c.prop("Extra", &T::FExtra);
  // Names match whatever their case, so this takes the place of Tag at position 0 and the child
  // ends with 28 properties, not 29.
  c.prop("TAG", &T::GetTagTwice, &T::SetTagTwice).NoDefault();  // redeclared: replaces in place
}

TEST(TypInfo, EnumNamesBothWays) {
  PTypeInfo t = terrova::TypeInfoOf<TTestPen>();
  EXPECT_EQ(t->Kind, tkEnumeration);
  EXPECT_STREQ(t->Name, "TTestPen");
  EXPECT_EQ(sizeof(TTestPen), 1u);
  EXPECT_EQ(t->Data.OrdType, otUByte);
  EXPECT_EQ(t->Data.MaxValue, 2);
  // Lookup by name ignores case. An unknown or empty name gives -1 and does not raise.
  struct { const char* name; Integer v; } cases[] = {{"tpSolid", 0}, {"TPDASH", 1}, {"tpdot", 2}, {"tpNone", -1}, {"", -1}};
  for (auto c : cases) EXPECT_EQ(GetEnumValue(t, c.name), c.v) << c.name;
  EXPECT_EQ(GetEnumName(t, 2), "tpDot");
  PTypeInfo b = terrova::TypeInfoOf<bool>();
  EXPECT_STREQ(b->Name, "Boolean");
  EXPECT_EQ(GetEnumName(b, 1), "True");
  EXPECT_EQ(GetEnumValue(b, "false"), 0);
  // An Integer has no value names, so the number itself comes back as text.
  EXPECT_EQ(GetEnumName(terrova::TypeInfoOf<Integer>(), -5), "-5");
  EXPECT_EQ(GetEnumName(terrova::TypeInfoOf<TTypeKind>(), tkDynArray), "tkDynArray");
}

TEST(TypInfo, SetsAndTheirText) {
  TTestStyles s{tsBold, tsUnderline};
  EXPECT_EQ(sizeof(s), 1u);
  // Each member sets the bit of its ordinal: tsBold is bit 0 and tsUnderline bit 2, so the mask is
  // 1 + 4.
  EXPECT_EQ(s.Mask(), 5u);
  EXPECT_TRUE(s.Contains(tsUnderline));
  EXPECT_FALSE(s.Contains(tsItalic));
  EXPECT_EQ((s - TTestStyles{tsBold}).Mask(), 4u);
  // The product is what both sets hold, here tsBold alone.
  EXPECT_EQ((s * TTestStyles{tsBold, tsItalic}).Mask(), 1u);
  EXPECT_EQ(s + tsItalic, (TTestStyles{tsBold, tsItalic, tsUnderline}));
  PTypeInfo t = terrova::TypeInfoOf<TTestStyles>();
  EXPECT_EQ(t->Kind, tkSet);
  EXPECT_STREQ(t->Name, "TTestStyles");
  EXPECT_EQ(t->Data.CompType, terrova::TypeInfoOf<TTestStyle>());
  EXPECT_EQ(SetToString(t, 5), "[tsBold,tsUnderline]");
  EXPECT_EQ(SetToString(t, 0), "[]");
  EXPECT_EQ(SetToString(t, 6, false), "tsItalic,tsUnderline");
  // Brackets, spaces and case don't matter, and an empty text is an empty set. The spaced row has
  // bits 3 and 0, 8 + 1.
  struct { const char* text; Integer mask; } ok[] = {
      {"[tsBold,tsItalic]", 3}, {"[]", 0}, {"", 0}, {" [ tsstrikeout , tsBold ] ", 9}, {"tsItalic", 2}};
  for (auto c : ok) EXPECT_EQ(StringToSet(t, c.text), c.mask) << c.text;
  // In turn an unknown name, a missing bracket, an empty item between commas and text after the
  // end. Each raises instead of giving a partial set.
  for (const char* bad : {"[tsBold,tsNone]", "[tsBold", "[tsBold,,tsItalic]", "[tsBold]x"})
    EXPECT_THROW(StringToSet(t, bad), EPropertyConvertError) << bad;
}

TEST(TypInfo, MethodTypeParameters) {
  PTypeInfo t = terrova::TypeInfoOf<TTestMouseEvent>();
  ASSERT_EQ(t->Kind, tkMethod);
  EXPECT_STREQ(t->Name, "TTestMouseEvent");
  const TTypeData* d = GetTypeData(t);
  EXPECT_EQ(d->MethodKind, mkProcedure);
  ASSERT_EQ(d->ParamCount(), 4);
  // A plain reference counts as a var parameter and a const reference as a const one; values carry
  // neither mark. AnsiString goes by the name string.
  struct { const char* name; const char* type; bool var, cnst; } want[] = {
      {"Sender", "TObject", false, false}, {"Pen", "TTestPen", false, false},
      {"X", "Integer", true, false}, {"Text", "string", false, true}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(d->Params[i].Name, want[i].name);
    EXPECT_EQ(d->Params[i].TypeName, want[i].type);
    EXPECT_EQ(d->Params[i].Has(pfVar), want[i].var) << i;
    EXPECT_EQ(d->Params[i].Has(pfConst), want[i].cnst) << i;
  }
  const TTypeData* q = GetTypeData(terrova::TypeInfoOf<TTestQueryEvent>());
  // A result type is what makes it a function; the mouse event, which returns nothing, is a
  // procedure.
  EXPECT_EQ(q->MethodKind, mkFunction);
  EXPECT_EQ(q->ResultType, "Boolean");
  EXPECT_EQ(GetTypeData(terrova::TypeInfoOf<TNotifyEvent>())->Params[0].Name, "Sender");
}

TEST(TypInfo, PropertyListOrderAndKinds) {
  const auto& props = GetPropInfos(TSample::StaticClass());
  ASSERT_EQ(props.size(), 27u);
  EXPECT_EQ(props[0]->Name, "Tag");
  EXPECT_EQ(props[26]->Name, "Top");
  const auto& child = GetPropInfos(TSampleChild::StaticClass());
  ASSERT_EQ(child.size(), 28u);
  EXPECT_EQ(child[0]->Name, "TAG");  // redeclared in place
  EXPECT_EQ(child[0]->Default, NoDefault);
  EXPECT_EQ(child[27]->Name, "Extra");
  // The redeclaration in the child must not reach back into the parent's entry.
  EXPECT_EQ(props[0]->Default, 0);  // the base keeps its own
  struct { const char* name; TTypeKind kind; const char* type; } cases[] = {
      {"tag", tkInteger, "Integer"}, {"Card", tkInteger, "Cardinal"}, {"Big", tkInt64, "Int64"},
      {"Visible", tkEnumeration, "Boolean"}, {"Ch", tkChar, "Char"}, {"WCh", tkWChar, "WideChar"},
      {"Pen", tkEnumeration, "TTestPen"}, {"Styles", tkSet, "TTestStyles"}, {"Money", tkFloat, "Currency"},
      {"When", tkFloat, "TDateTime"}, {"Caption", tkLString, "string"}, {"Hint", tkWString, "WideString"},
      {"Link", tkClass, "TPersistent"}, {"OnChange", tkMethod, "TNotifyEvent"}, {"Color", tkInteger, "TTestColor"}};
  for (auto c : cases) {
    PPropInfo p = GetPropInfo(TSample::StaticClass(), c.name);
    ASSERT_NE(p, nullptr) << c.name;
    EXPECT_EQ(p->PropType->Kind, c.kind) << c.name;
    EXPECT_STREQ(p->PropType->Name, c.type) << c.name;
  }
  EXPECT_EQ(GetPropInfo(TSample::StaticClass(), "Nope"), nullptr);
  // Filtering by kind leaves the two events, OnChange and OnMouse.
  EXPECT_EQ(GetPropList(TSample::StaticClass(), {tkMethod}).size(), 2u);
  EXPECT_EQ(GetTypeData(GetPropInfo(TSample::StaticClass(), "Link")->PropType)->ClassType(), TPersistent::StaticClass());
}

TEST(TypInfo, DefaultsAndStored) {
  TSample s;
  // Defaults are kept as ordinals: true and tpDash are 1, and the set with tsBold has mask 1.
  // Properties without a declared default report NoDefault, which is different from a default of
  // 0.
  struct { const char* name; Integer def; bool stored; } cases[] = {
      {"Tag", 0, true}, {"Visible", 1, true}, {"Pen", 1, true}, {"Styles", 1, true},
      {"Card", NoDefault, true}, {"Top", NoDefault, false}, {"Color", NoDefault, true}};
  for (auto c : cases) {
    PPropInfo p = FindPropInfo(&s, c.name);
    EXPECT_EQ(p->Default, c.def) << c.name;
    EXPECT_EQ(IsStoredProp(&s, p), c.stored) << c.name;
  }
  // The answer comes from the object's present state, so changing the field changes it.
  s.FColor = 7;
  EXPECT_FALSE(IsStoredProp(&s, "Color"));
  EXPECT_EQ(FindPropInfo(&s, "Top")->Index, 1);
}

TEST(TypInfo, OrdinalsByName) {
  TSample s;
  // Mostly values at the edge of each range: -128 for Short, 65535 for WordVal, and 15 for Styles,
  // which is all four bits set.
  struct { const char* name; Int64 value; } ok[] = {
      {"Tag", -5}, {"Tag", INT32_MAX}, {"Card", 4294967295LL}, {"Short", -128}, {"Small", 32767},
      {"ByteVal", 255}, {"WordVal", 65535}, {"Visible", 0}, {"Pen", 2}, {"Ch", 'z'}, {"WCh", 0x263A},
      {"Styles", 15}, {"Color", 0x00FF00}, {"Left", 11}, {"Top", 12}};
  for (auto c : ok) {
    SetOrdProp(&s, c.name, c.value);
    EXPECT_EQ(GetOrdProp(&s, c.name), c.value) << c.name;
  }
  // Shows that the shared accessors received index 0 for Left and 1 for Top.
  EXPECT_EQ(s.FSides[0], 11);
  EXPECT_EQ(s.FSides[1], 12);
  SetOrdProp(&s, "Card", -1);  // a signed 32-bit reading of the same bits
  EXPECT_EQ(s.FCard, 0xFFFFFFFFu);
  // Mostly one step outside the range: 3 is past tpDot, 16 is a fifth bit where the set has four
  // members, and 2^31 is one more than an Integer holds.
  struct { const char* name; Int64 value; } bad[] = {
      {"Short", 128}, {"ByteVal", -1}, {"WordVal", 65536}, {"Pen", 3}, {"Pen", -1}, {"Styles", 16},
      {"Visible", 2}, {"Tag", INT64_C(1) << 31}, {"Card", INT64_C(1) << 32}};
  for (auto c : bad) EXPECT_THROW(SetOrdProp(&s, c.name, c.value), EPropertyError) << c.name << " " << c.value;
  EXPECT_EQ(s.FPen, tpDot);  // unchanged by the refused values
  // A Boolean field reads the byte it stores.
  const unsigned char stored = 2;
  // Copied as a byte because assigning 2 to a bool would store 1. A proper bool is put back below
  // before the field is used again.
  std::memcpy(&s.FVisible, &stored, 1);
  EXPECT_EQ(GetOrdProp(&s, "Visible"), 2);
  s.FVisible = true;
  EXPECT_EQ(GetOrdProp(&s, "Visible"), 1);
  SetInt64Prop(&s, "Big", INT64_MIN);
  EXPECT_EQ(GetInt64Prop(&s, "Big"), INT64_MIN);
  EXPECT_THROW(SetOrdProp(&s, "Caption", 1), EPropertyError);
  // Refused for lack of a setter, with an exception class of its own; reading the same property
  // works.
  EXPECT_THROW(SetOrdProp(&s, "Count", 1), EPropReadOnly);
  EXPECT_EQ(GetOrdProp(&s, "Count"), 42);
  try {
    GetOrdProp(&s, "Missing");
    // Reached only if nothing was raised, which would otherwise pass unnoticed since the message
    // check sits in the handler.
    FAIL();
  } catch (const EPropertyError& e) {
    EXPECT_EQ(e.Message, "Property Missing does not exist");
  }
  try {
    SetOrdProp(&s, "Count", 1);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Property is read-only");
  }
}

TEST(TypInfo, EnumsAndSetsByName) {
  TSample s;
  SetEnumProp(&s, "Pen", "TPDOT");
  EXPECT_EQ(s.FPen, tpDot);
  EXPECT_EQ(GetEnumProp(&s, "Pen"), "tpDot");
  SetEnumProp(&s, "Visible", "False");
  EXPECT_FALSE(s.FVisible);
  EXPECT_THROW(SetEnumProp(&s, "Pen", "tpWavy"), EPropertyConvertError);
  // An integer property has no value names, so the text is read as a number.
  SetEnumProp(&s, "Tag", "17");
  EXPECT_EQ(s.FTag, 17);
  SetSetProp(&s, "Styles", "[tsItalic,tsStrikeOut]");
  EXPECT_EQ(s.FStyles, (TTestStyles{tsItalic, tsStrikeOut}));
  EXPECT_EQ(GetSetProp(&s, "Styles"), "[tsItalic,tsStrikeOut]");
  EXPECT_THROW(SetSetProp(&s, "Styles", "[tsWavy]"), EPropertyConvertError);
  // Wrong kind of property, so the error differs from the one for a text that can't be read.
  EXPECT_THROW(SetSetProp(&s, "Pen", "[]"), EPropertyError);
}

TEST(TypInfo, FloatsAndStrings) {
  TSample s;
  // What comes back is the value as the field can hold it. Currency keeps four decimals, so
  // 1.23456 returns as 1.2346 and half a ten-thousandth below zero ends as 0. 1e4000 is beyond a
  // double and needs the extended field.
  struct { const char* name; long double in, out; } cases[] = {
      {"Single", 1.5L, 1.5L}, {"Double", 0.1L, 0.1}, {"Ext", 1e4000L, 1e4000L},
      {"Money", 1.23456L, 1.2346L}, {"Money", -0.00005L, 0}, {"When", 45000.25L, 45000.25L}};
  for (auto c : cases) {
    SetFloatProp(&s, c.name, c.in);
    EXPECT_EQ(GetFloatProp(&s, c.name), c.out) << c.name;
  }
  EXPECT_EQ(s.FMoney.Value, 0);
  // 1e300 is too large for either field and is refused; a NaN has no Currency value, so it is
  // refused as well.
  for (const char* n : {"Single", "Money"}) EXPECT_THROW(SetFloatProp(&s, n, 1e300L), EPropertyError) << n;
  EXPECT_THROW(SetFloatProp(&s, "Money", NAN), EPropertyError);
  EXPECT_THROW(GetFloatProp(&s, "Tag"), EPropertyError);

  SetStrProp(&s, "Caption", "héllo");
  EXPECT_EQ(s.FCaption, "héllo");
  // Narrow text is taken as UTF-8 on its way into a wide property and turned back into UTF-8 when
  // read: two bytes here become one wide character.
  SetStrProp(&s, "Hint", "h\xC3\xA9");
  EXPECT_EQ(s.FHint, u"hé");
  EXPECT_EQ(GetStrProp(&s, "Hint"), "h\xC3\xA9");
  SetWideStrProp(&s, "Hint", u"\U0001F600");
  EXPECT_EQ(GetStrProp(&s, "Hint"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(GetWideStrProp(&s, "Caption"), u"héllo");
}

TEST(TypInfo, ObjectsAndMethods) {
  TSample s;
  TSampleChild other;
  SetObjectProp(&s, "Link", &other);
  EXPECT_EQ(s.FLink, &other);
  EXPECT_EQ(GetObjectProp(&s, "Link"), &other);
  // The third argument asks for a class. An object that does not descend from it gives nullptr,
  // not an error.
  EXPECT_EQ(GetObjectProp(&s, "Link", TStream::StaticClass()), nullptr);
  TObject plain;
  // The field is a TPersistent pointer, and a bare TObject is not one, so the class is checked
  // before anything is stored.
  EXPECT_THROW(SetObjectProp(&s, "Link", &plain), EPropertyError);
  SetObjectProp(&s, "Link", nullptr);
  EXPECT_EQ(s.FLink, nullptr);

  // The method is bound to other although the property belongs to s; the pair of code and object
  // must survive the trip through the property.
  TMethod m = MakeMethod<&TSample::Clicked>(&other).ToMethod();
  SetMethodProp(&s, "OnChange", m);
  EXPECT_EQ(s.FOnChange, MakeMethod<&TSample::Clicked>(&other));
  EXPECT_EQ(GetMethodProp(&s, "OnChange"), m);
  EXPECT_EQ(other.MethodAddress("CLICKED"), m.Code);  // inherited published method
  EXPECT_EQ(other.MethodName(m.Code), "Clicked");
  // Unregistered methods have no address by name and no name by address.
  EXPECT_EQ(other.MethodAddress("Other"), nullptr);
  EXPECT_EQ(other.MethodName(MakeMethod<&TSample::Other>(&other).ToMethod().Code), "");
}

TEST(TypInfo, RedeclaredAccessorsAndSetterCalls) {
  TSampleChild c;
  // Goes through the child's replacement accessors: 10 is halved on the way in and doubled on the
  // way out.
  SetOrdProp(&c, "tag", 10);
  EXPECT_EQ(c.FTag, 5);
  EXPECT_EQ(GetOrdProp(&c, "Tag"), 10);
  SetOrdProp(&c, "Color", 3);
  // The inherited property is written through its setter, once.
  EXPECT_EQ(c.SetCount, 1);
  EXPECT_TRUE(IsPublishedProp(&c, "EXTRA"));
  EXPECT_FALSE(IsPublishedProp(TSample::StaticClass(), "Extra"));
  EXPECT_TRUE(PropIsType(&c, "Styles", tkSet));
  EXPECT_THROW(PropType(&c, "None"), EPropertyError);
}

TEST(TypInfo, GetPropValueByKind) {
  TSample s;
  s.FTag = -3;
  s.FCard = 4000000000u;
  s.FVisible = true;
  s.FPen = tpDot;
  s.FStyles = TTestStyles{tsBold, tsItalic};
  s.FBig = INT64_C(1) << 40;
  s.FMoney = Currency::FromScaled(12345);
  s.FWhen = 2.5;
  s.FDouble = 0.25;
  s.FCaption = "abc";
  s.FHint = u"wide";
  s.FAny = Variant(7);
  // The Variant type follows the property: a Cardinal stays unsigned, enums and sets come as text,
  // and Any gives the type of the value it holds. An empty text skips the comparison, so for the
  // date only the type is checked.
  struct { const char* name; TVarType type; const char* text; } cases[] = {
      {"Tag", varInteger, "-3"}, {"Card", varLongWord, "4000000000"}, {"Visible", varBoolean, "True"},
      {"Pen", varString, "tpDot"}, {"Styles", varString, "[tsBold,tsItalic]"}, {"Big", varInt64, "1099511627776"},
      {"Money", varCurrency, "1.2345"}, {"When", varDate, ""}, {"Double", varDouble, "0.25"},
      {"Caption", varString, "abc"}, {"Hint", varOleStr, "wide"}, {"Any", varInteger, "7"}};
  for (auto c : cases) {
    Variant v = GetPropValue(&s, c.name);
    EXPECT_EQ(VarType(v), c.type) << c.name;
    if (*c.text) {
      EXPECT_EQ(VarToStr(v), c.text) << c.name;
    }
  }
  // With false, enums and sets come as ordinals: tpDot is 2, and tsBold with tsItalic is 1 + 2.
  EXPECT_EQ(GetPropValue(&s, "Pen", false).AsInteger(), 2);
  EXPECT_EQ(GetPropValue(&s, "Styles", false).AsInteger(), 3);
  // Objects and events have no Variant form and raise, just as an unknown name does.
  EXPECT_THROW(GetPropValue(&s, "Link"), EPropertyError);
  EXPECT_THROW(GetPropValue(&s, "OnChange"), EPropertyError);
  EXPECT_THROW(GetPropValue(&s, "Nope"), EPropertyError);
}

TEST(TypInfo, SetPropValueConvertsStrictly) {
  TSample s;
  SetPropValue(&s, "Tag", Variant("42"));
  EXPECT_EQ(s.FTag, 42);
  // A float with no fraction is accepted for an integer property; 1.5 is among the refused values
  // below.
  SetPropValue(&s, "Tag", Variant(3.0));
  EXPECT_EQ(s.FTag, 3);
  SetPropValue(&s, "Pen", Variant("tpdash"));
  EXPECT_EQ(s.FPen, tpDash);
  SetPropValue(&s, "Pen", Variant(2));
  EXPECT_EQ(s.FPen, tpDot);
  SetPropValue(&s, "Visible", Variant(false));
  EXPECT_FALSE(s.FVisible);
  SetPropValue(&s, "Styles", Variant("[tsUnderline]"));
  EXPECT_EQ(s.FStyles, TTestStyles{tsUnderline});
  // 9 is 8 + 1, the bits of tsStrikeOut and tsBold.
  SetPropValue(&s, "Styles", Variant(9));
  EXPECT_EQ(s.FStyles, (TTestStyles{tsBold, tsStrikeOut}));
  SetPropValue(&s, "Big", Variant("-9000000000"));
  EXPECT_EQ(s.FBig, INT64_C(-9000000000));
  SetPropValue(&s, "Money", Variant(Currency::FromScaled(-5)));
  EXPECT_EQ(s.FMoney.Value, -5);
  SetPropValue(&s, "Double", Variant("1.5"));
  EXPECT_EQ(s.FDouble, 1.5);
  SetPropValue(&s, "When", Variant::FromDate(3.75));
  EXPECT_EQ(s.FWhen, 3.75);
  SetPropValue(&s, "Caption", Variant(12));
  EXPECT_EQ(s.FCaption, "12");
  SetPropValue(&s, "Hint", Variant("x"));
  EXPECT_EQ(s.FHint, u"x");
  SetPropValue(&s, "Any", Variant("text"));
  EXPECT_EQ(VarToStr(s.FAny), "text");
  // The flag tells two refusals apart. Values that can't be turned into the property's type, such
  // as "12x" or Null for an integer, give the convert error. Those that can be read but don't fit,
  // or properties that take no such value, give the general one: "200" reads as a number but is
  // past 127 for Short.
  struct { const char* name; Variant v; bool convert; } bad[] = {
      {"Tag", Variant(1.5), false},          {"ByteVal", Variant(256), false}, {"Short", Variant("200"), false},
      {"Tag", Variant("12x"), true},         {"Pen", Variant("tpWavy"), true}, {"Pen", Variant(5), false},
      {"Styles", Variant("[tsNone]"), true}, {"Styles", Variant(16), false},  {"Single", Variant(1e300), false},
      {"Double", Variant("abc"), true},      {"Tag", Variant::Null(), true},   {"Link", Variant(1), false},
      {"OnChange", Variant(), false}};
  for (auto& c : bad) {
    if (c.convert) {
      EXPECT_THROW(SetPropValue(&s, c.name, c.v), EPropertyConvertError) << c.name << " " << VarToStr(c.v);
    } else {
      EXPECT_THROW(SetPropValue(&s, c.name, c.v), EPropertyError) << c.name << " " << VarToStr(c.v);
    }
  }
  // Still the 3 set above, after several refused writes to Tag.
  EXPECT_EQ(s.FTag, 3);  // nothing stored by the refused values
  EXPECT_EQ(s.FByte, 0);
  try {
    SetPropValue(&s, "ByteVal", Variant(300));
    FAIL();
  } catch (const EPropertyError& e) {
    EXPECT_EQ(e.Message, "Invalid property value");
  }
}

namespace {
class ITestThing : public virtual IUnknown {
 public:
  virtual Integer Answer() = 0;
};
constexpr TGUID IID_ITestThing{0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

class TThing : public TObject, public ITestThing {
  TR_CLASS(TThing, TObject)
 public:
  // A bare count: Release does not delete at zero, so the object can live on the stack and the
  // tests can read how many references were handed out.
  int refs = 0;
  // Leaves the search to GetInterface, which works from the interfaces registered for the class
  // and its parents.
  HRESULT QueryInterface(const TGUID& iid, void** obj) override { return GetInterface(iid, obj) ? S_OK : E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  Integer Answer() override { return 42; }
};
class TThingChild : public TThing {
  TR_CLASS(TThingChild, TThing)
};
}  // namespace

TR_CLASS_IMPL(TThing) {
  // Deriving from the interface is not enough; GetInterface goes by what is listed here. The child
  // lists nothing and relies on this entry.
  TR_INTERFACE(ITestThing, IID_ITestThing);
  TR_INTERFACE(IUnknown, IID_IUnknown);
}
TR_CLASS_IMPL(TThingChild) {}

TEST(TypInfo, InterfacesByIdentifier) {
  TThingChild t;
  void* p = nullptr;
  ASSERT_TRUE(t.GetInterface(IID_ITestThing, &p));  // listed by the parent
  // The pointer arrives untyped, so it has to be cast to exactly the interface that was asked for.
  EXPECT_EQ(static_cast<ITestThing*>(p)->Answer(), 42);
  // A successful lookup takes a reference, which the caller would normally have to release.
  EXPECT_EQ(t.refs, 1);
  EXPECT_EQ(t.QueryInterface(IID_IUnknown, &p), S_OK);
  EXPECT_EQ(t.refs, 2);
  EXPECT_EQ(t.QueryInterface(IID_IDispatch, &p), E_NOINTERFACE);
  // A failed query clears the pointer, so the one left from the earlier call can't be used by
  // mistake.
  EXPECT_EQ(p, nullptr);
}

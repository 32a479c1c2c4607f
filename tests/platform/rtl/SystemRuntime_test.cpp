// The System unit's managers, texts, Comp conversions, the exception in
// flight and the members of TObject that a class overrides.
#include <gtest/gtest.h>

#include "RtlConsts.h"
#include "SystemRuntime.h"
#include "TypInfo.h"

namespace {
// TPlain and its child give a two-step chain, so that something set on the parent can be looked up
// from an object of the child.
class TPlain : public TObject {
  TR_CLASS(TPlain, TObject)
};
class TPlainChild : public TPlain {
  TR_CLASS(TPlainChild, TPlain)
};
}  // namespace

TR_CLASS_IMPL(TPlain) {}
TR_CLASS_IMPL(TPlainChild) {}

namespace {

TEST(SystemRuntime, ManagersKeepWhatIsInstalled) {
  TMemoryManager own;
  GetMemoryManager(own);
  EXPECT_FALSE(IsMemoryManagerSet());
  TMemoryManager other = own;
  // The address of a local only makes this record differ from the installed one. Nothing here
  // calls it, and the first manager is put back before other goes out of scope.
  other.GetMem = &other;
  SetMemoryManager(other);
  EXPECT_TRUE(IsMemoryManagerSet());
  TMemoryManager now;
  GetMemoryManager(now);
  EXPECT_TRUE(now == other);
  SetMemoryManager(own);
  EXPECT_FALSE(IsMemoryManagerSet());

  int block = 0;
  // One registration pays for one removal: false before it, true once after it, then false again.
  EXPECT_FALSE(UnregisterExpectedMemoryLeak(&block));
  EXPECT_TRUE(RegisterExpectedMemoryLeak(&block));
  EXPECT_TRUE(UnregisterExpectedMemoryLeak(&block));
  EXPECT_FALSE(UnregisterExpectedMemoryLeak(&block));
}

TEST(SystemRuntime, UCS4TextsStopAtZeroAndReplaceWhatIsNoCharacter) {
  // 0x1F600 less 0x10000 is 0xF600; its upper ten bits give 0xD83D and its lower ten 0xDE00. The
  // zero ends the text, so 0x49 is dropped.
  EXPECT_EQ(UCS4StringToWideString({0x48, 0x1F600, 0, 0x49}), (WideString{u'H', char16_t(0xD83D), char16_t(0xDE00)}));
  EXPECT_EQ(UCS4StringToWideString({0xD800, 0x110000}), (WideString{char16_t(0xFFFD), char16_t(0xFFFD)}));
  EXPECT_EQ(UCS4StringToWideString({}), WideString());
  EXPECT_EQ(UTF8Decode(UTF8Encode(u"\u00e9t\u00e9")), u"\u00e9t\u00e9");
  EXPECT_EQ(AnsiToUtf8("\xE9"), "\xC3\xA9");
  EXPECT_EQ(Utf8ToAnsi("\xC3\xA9"), "\xE9");
}

TEST(SystemRuntime, CompConversionsRoundHalfToEven) {
  struct {
    // Scaled counts ten-thousandths: 15000 is 1.5 and goes to 2, 25000 is 2.5 and also goes to 2,
    // while -5001 lies just past the half and goes to -1.
    Int64 Scaled;
    Comp Want;
  } const cases[] = {{15000, 2}, {25000, 2}, {-15000, -2}, {-25000, -2}, {14999, 1}, {-5001, -1}, {0, 0}};
  for (const auto& c : cases) {
    // Starting at 99 shows a conversion that leaves its result unwritten, even in the row that
    // wants 0.
    Comp got = 99;
    CurrencyToComp(Currency::FromScaled(c.Scaled), got);
    EXPECT_EQ(got, c.Want) << c.Scaled;
  }
  Comp d = 0;
  DoubleToComp(-2.5, d);
  EXPECT_EQ(d, -2);
  EXPECT_EQ(CompToCurrency(-7).Value, -70000);
  // The smallest whole number whose product with 10000 no longer fits in an Int64.
  EXPECT_THROW(CompToCurrency(std::numeric_limits<Int64>::max() / 10000 + 1), EOverflow);
  EXPECT_EQ(CompToDouble(1LL << 53), 9007199254740992.0);
}

TEST(SystemRuntime, TheExceptionInFlightIsTheHandlersOwn) {
  EXPECT_EQ(ExceptObject(), nullptr);
  TObject* seen = nullptr;
  TObject* kept = nullptr;
  try {
    throw EInvalidPointer(RtlConsts::SInvalidPointer);
  } catch (EInvalidPointer& e) {
    seen = ExceptObject();
    EXPECT_EQ(seen, &e);
    // Has to be taken inside the handler: once the handler has ended there is nothing to acquire,
    // as the nullptr further down shows.
    kept = AcquireExceptionObject();
  }
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(static_cast<Exception*>(kept)->Message, RtlConsts::SInvalidPointer);  // alive after the handler
  ReleaseExceptionObject();
  ReleaseExceptionObject();  // nothing more to release
  EXPECT_EQ(AcquireExceptionObject(), nullptr);
  int list = 0;
  // The setter hands back the previous list, which is nullptr at this point.
  EXPECT_EQ(SetRaiseList(&list), nullptr);
  EXPECT_EQ(RaiseList(), &list);
  SetRaiseList(nullptr);
}

// A class's overrides reach its descendants; what it leaves nil stays TObject's.
TEST(SystemRuntime, OverridesAreLookedUpFromTheObjectsClass) {
  TPlainChild child;
  char message[2] = {};
  EXPECT_EQ(terrova::SafeCallException(&child, nullptr, nullptr), HRESULT(0x8000FFFFu));
  terrova::Dispatch(&child, message);  // to DefaultHandler, which ignores it

  // Being static, the list can be used by a lambda without a capture. It outlives the test body,
  // hence the clear before use.
  static std::vector<std::string> calls;
  calls.clear();
  terrova::TObjectOverrides o;
  o.DefaultHandler = [](TObject* self, void*) { calls.push_back(self->ClassName()); };
  // Set on the parent while the object is a TPlainChild. The handler still gets the object itself,
  // so the name it records is the child's.
  terrova::SetClassOverrides(TPlain::StaticClass(), o);
  terrova::Dispatch(&child, message);
  EXPECT_EQ(calls, std::vector<std::string>{"TPlainChild"});
  EXPECT_EQ(terrova::SafeCallException(&child, nullptr, nullptr), HRESULT(0x8000FFFFu));

  TObject* made = terrova::NewInstance(TPlainChild::StaticClass());
  EXPECT_EQ(made->ClassType(), TPlainChild::StaticClass());
  terrova::FreeInstance(made);
  // Overrides stay with the class after the test ends, so an empty set is put back for whatever
  // runs next in the process.
  terrova::SetClassOverrides(TPlain::StaticClass(), {});
}

}  // namespace

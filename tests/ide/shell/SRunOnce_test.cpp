#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Forms.h"
#include "Probe.h"
#include "SRunOnce.h"
#include "ShellTest.h"
#include "TestWaits.h"

namespace {
using terrova::test::kHangMs;

void Pump() { Application->ProcessMessages(); }

// Pumps until the guard has heard of count later starts (false after kHangMs).
template <class T> bool PumpUntilCalls(const T& received, int count) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangMs);
  while (received.calls < count && std::chrono::steady_clock::now() < end) {
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return received.calls >= count;
}

// A name of this run alone, so that parallel runs of the tests never meet;
// its lock file goes at the end of the test.
struct TFamily {
  explicit TFamily(const char* what) : name(AnsiString("SHELLTEST-") + what + "-" + IntToStr(Integer(::getpid()))) {}
  ~TFamily() { ::unlink(ChangeFileExt(terrova::RunOnceSocketPath(name), ".lock").c_str()); }
  operator const AnsiString&() const { return name; }
  AnsiString name;
};

struct TReceived {
  void Got(TObject*, Integer count, const std::vector<AnsiString>& args) {
    ++calls;
    paramCount = count;
    strings = args;
  }
  int calls = 0;
  Integer paramCount = -1;
  std::vector<AnsiString> strings;
};

// A main window with a guard started under name, as the first instance.
struct TFirstInstance {
  explicit TFirstInstance(const AnsiString& name) {
    terrova::SetRunOnceName(name);
    form = new TForm(nullptr);
    guard = new TSRunOnce(form);
    guard->OnOtherInstance = MakeMethod<&TReceived::Got>(&received);
    guard->Start();
    terrova::SetRunOnceName("");
  }
  ~TFirstInstance() { delete form; }
  TForm* form;
  TSRunOnce* guard;
  TReceived received;
};
}  // namespace

TEST(SRunOnce, PacksTheCommandLine) {
  EXPECT_EQ(terrova::PackCommandLine({"/bin/prog"}), AnsiString("/bin/prog\0\0", 11));
  EXPECT_EQ(terrova::PackCommandLine({"p", "", "a b"}), AnsiString("p\0\0a b\0\0", 8));  // an empty one ends early
  std::vector<AnsiString> args;
  EXPECT_TRUE(terrova::UnpackCommandLine(std::string_view("p\0x\0\0", 5), args));
  EXPECT_EQ(args, (std::vector<AnsiString>{"p", "x"}));
  EXPECT_FALSE(terrova::UnpackCommandLine(std::string_view("p\0x", 3), args));  // cut short
  EXPECT_FALSE(terrova::UnpackCommandLine("", args));
}

TEST(SRunOnce, NothingWithoutAFormOwner) {
  st::StartUp();
  TComponent owner(nullptr);
  auto* guard = new TSRunOnce(&owner);
  guard->Start();
  EXPECT_FALSE(guard->IsFirstInstance());
}

TEST(SRunOnce, ASecondStartHandsItsArgumentsToTheFirstAndEnds) {
  st::StartUp();
  TFamily name("two");
  TFirstInstance first(name);
  ASSERT_TRUE(first.guard->IsFirstInstance());
  EXPECT_EQ(first.guard->InstanceName(), name.name);
  first.form->Show();

  st::TProbe second({"guard", name, "project.jpj", "-x"});
  EXPECT_EQ(second.Wait(kHangMs, Pump), 0);  // ended, without becoming a first instance
  EXPECT_EQ(second.ReadLine(100), "");
  ASSERT_TRUE(PumpUntilCalls(first.received, 1));
  ASSERT_EQ(first.received.calls, 1);
  EXPECT_EQ(first.received.paramCount, 4);
  ASSERT_EQ(first.received.strings.size(), 5u);
  EXPECT_EQ(first.received.strings[0], SHELL_PROBE);
  EXPECT_EQ(first.received.strings[3], "project.jpj");
  EXPECT_EQ(first.received.strings[4], "-x");

  // Another family name is an independent instance.
  TFamily otherName("other");
  st::TProbe other({"guard", otherName});
  EXPECT_EQ(other.ReadLine(kHangMs), "first");
  EXPECT_EQ(other.Wait(kHangMs), 3);
}

TEST(SRunOnce, AKilledFirstInstanceDoesNotBlockTheNextStart) {
  st::StartUp();
  TFamily name("killed");
  {
    st::TProbe first({"guard", name, "--serve"});
    ASSERT_EQ(first.ReadLine(kHangMs), "first");
    st::TProbe second({"guard", name, "hello"});
    EXPECT_EQ(second.Wait(kHangMs), 0);
    EXPECT_EQ(first.ReadLine(kHangMs), "got 3|" SHELL_PROBE "|guard|" + std::string(name.name) + "|hello");
    first.Kill();  // leaves its lock and socket files behind
  }
  TFirstInstance third(name);
  EXPECT_TRUE(third.guard->IsFirstInstance());
  st::TProbe fourth({"guard", name});
  EXPECT_EQ(fourth.Wait(kHangMs, Pump), 0);
  EXPECT_TRUE(PumpUntilCalls(third.received, 1));
  EXPECT_EQ(third.received.calls, 1);
  EXPECT_EQ(third.received.paramCount, 2);
}

TEST(SRunOnce, AStrangerOnTheSocketIsRefused) {
  st::StartUp();
  TFamily name("stranger");
  TFirstInstance first(name);
  ASSERT_TRUE(first.guard->IsFirstInstance());
  // A program that is not ours writes to the socket: no handler call, and the guard goes on.
  st::TProbe stranger({"stranger", name});
  EXPECT_EQ(stranger.Wait(kHangMs, Pump), 0);
  for (int i = 0; i < 5; ++i) Pump();
  EXPECT_EQ(first.received.calls, 0);
  st::TProbe second({"guard", name});
  EXPECT_EQ(second.Wait(kHangMs, Pump), 0);
  EXPECT_TRUE(PumpUntilCalls(first.received, 1));
  EXPECT_EQ(first.received.calls, 1);
}

// A first instance busy past the later start's wait for an answer hears of
// that start once, when it gets to it: the later start ends without handing
// its command line over again.
TEST(SRunOnce, ABusyFirstInstanceGetsTheCommandLineOnce) {
  st::StartUp();
  TFamily name("busy");
  TFirstInstance first(name);
  ASSERT_TRUE(first.guard->IsFirstInstance());
  st::TProbe second({"guard", name, "once"});
  EXPECT_EQ(second.Wait(kHangMs), 0);  // no pumping meanwhile: no answer came
  ASSERT_TRUE(PumpUntilCalls(first.received, 1));
  for (int i = 0; i < 20; ++i) Pump();  // whatever else came in
  EXPECT_EQ(first.received.calls, 1);
  EXPECT_EQ(first.received.strings.back(), "once");
}

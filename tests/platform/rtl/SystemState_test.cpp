// The System unit's process state: command line, results and errors kept per
// thread, the control word, run-time errors and the random generator.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "SysUtils.h"
#include "SystemState.h"
#include "Variants.h"

namespace {

TEST(SystemStateTest, CommandLineArgumentsAndText) {
  const char* const argv[] = {"prog", "one", "two words"};
  SetCommandLine(3, argv);
  EXPECT_EQ(ParamCount(), 2);
  EXPECT_EQ(ParamStr(1), "one");
  EXPECT_EQ(ParamStr(2), "two words");
  EXPECT_EQ(ParamStr(3), "");
  EXPECT_EQ(ParamStr(-1), "");
  EXPECT_FALSE(ParamStr(0).empty());
  EXPECT_EQ(CmdLine(), "prog one \"two words\"");
  SetCmdLine("other");
  EXPECT_EQ(CmdLine(), "other");
  EXPECT_EQ(ParamStr(1), "one");  // the arguments stay
}

TEST(SystemStateTest, InOutResultAndLastErrorBelongToTheThread) {
  SetInOutRes(103);
  SetLastError(9);
  Integer other = -1, otherError = -1;
  std::thread([&] {
    other = IOResult();
    SetLastError(4);
    otherError = GetLastError();
  }).join();
  EXPECT_EQ(other, 0);
  EXPECT_EQ(otherError, 4);
  EXPECT_EQ(GetLastError(), 9);
  EXPECT_EQ(IOResult(), 103);
  EXPECT_EQ(IOResult(), 0);  // reading clears it
}

TEST(SystemStateTest, ControlWordKeepsTheUnitsExceptionsMasked) {
  const Word saved = Get8087CW();
  Set8087CW(0x1730);  // rounding down, four exceptions unmasked
  EXPECT_EQ(Get8087CW(), 0x1730);
  volatile long double zero = 0;
  EXPECT_TRUE(std::isinf(1.0L / zero));  // masked in the unit: no trap
  Set8087CW(saved);
  EXPECT_EQ(Get8087CW(), saved);
}

TEST(SystemStateTest, ErrorRaisesTheExceptionOfTheCode) {
  EXPECT_THROW(Error(reRangeError), ERangeError);
  EXPECT_THROW(Error(reOutOfMemory), EOutOfMemory);
  EXPECT_THROW(Error(reVarArrayBounds), EVariantBadIndexError);
  EXPECT_THROW(Error(reIntfCastError), EIntfCastError);
  EXPECT_THROW(Error(TRuntimeError(200)), Exception);
}

TEST(SystemStateTest, RandomStaysBelowTheRange) {
  EXPECT_EQ(NextRandSeed(0), 1u);
  EXPECT_EQ(NextRandSeed(1), 0x08088406u);
  EXPECT_EQ(RandomFromSeed(0xFFFFFFFFu, 10), 9);
  EXPECT_EQ(RandomFromSeed(0x80000000u, 10), 5);
  EXPECT_EQ(RandomFromSeed(123, 0), 0);
  EXPECT_EQ(RandomFromSeed(123, -5), 0);
}

}  // namespace

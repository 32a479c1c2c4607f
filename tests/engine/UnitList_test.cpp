// A start-up list defined with TR_UNIT_LIST: its order, and how starts nest.
#include <gtest/gtest.h>

#include <string>

#include "RtlInit.h"

namespace {
std::string gLog;

void InitA() { gLog += "+A"; }
void DoneA() { gLog += "-A"; }
void InitB() { gLog += "+B"; }
void InitC() { gLog += "+C"; }
void DoneC() { gLog += "-C"; }

constexpr terrova::TUnitInit kUnits[] = {
    {&InitA, &DoneA},
    {&InitB, &terrova::NoFinalization},
    {&InitC, &DoneC},
};
}  // namespace

void StartTestUnits();
void StopTestUnits();
TR_UNIT_LIST(kUnits, StartTestUnits, StopTestUnits)

namespace {
TEST(UnitList, StartsInOrderAndStopsInReverseOnceNested) {
  gLog.clear();
  StartTestUnits();
  StartTestUnits();
  EXPECT_EQ(gLog, "+A+B+C");
  StopTestUnits();
  EXPECT_EQ(gLog, "+A+B+C");
  StopTestUnits();
  EXPECT_EQ(gLog, "+A+B+C-C-A");
  StopTestUnits();  // one stop too many does nothing
  EXPECT_EQ(gLog, "+A+B+C-C-A");
  StartTestUnits();
  StopTestUnits();
  EXPECT_EQ(gLog, "+A+B+C-C-A+A+B+C-C-A");
}
}  // namespace

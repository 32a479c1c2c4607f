// The scope guard: when its function runs, and what becomes of what it throws.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "ScopeGuard.h"

namespace {

TEST(ScopeGuard, RunsOnEveryWayOutUnlessDismissed) {
  struct TCase {
    const char* Name;
    bool Throw;
    bool Dismiss;
    int Runs;
  };
  const TCase cases[] = {
      {"normal end", false, false, 1},
      {"exception", true, false, 1},
      {"dismissed", false, true, 0},
      {"dismissed, then an exception", true, true, 0},
  };
  for (const TCase& c : cases) {
    int runs = 0;
    try {
      terrova::TScopeGuard guard([&runs] { ++runs; });
      if (c.Dismiss) guard.Dismiss();
      if (c.Throw) throw std::runtime_error("out");
    } catch (const std::runtime_error&) {}
    EXPECT_EQ(runs, c.Runs) << c.Name;
  }
}

TEST(ScopeGuard, WhatTheCleanupThrowsPassesOnAfterANormalEnd) {
  try {
    terrova::TScopeGuard guard([] { throw std::runtime_error("cleanup"); });
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "cleanup");
    return;
  }
  FAIL() << "the cleanup's exception was lost";
}

// A second exception while the first leaves would end the process: the first goes on.
TEST(ScopeGuard, TheFirstExceptionWinsOverTheCleanups) {
  std::string seen;
  bool ran = false;
  try {
    terrova::TScopeGuard guard([&ran] {
      ran = true;
      throw std::logic_error("cleanup");
    });
    throw std::runtime_error("first");
  } catch (const std::exception& e) {
    seen = e.what();
  }
  EXPECT_TRUE(ran);
  EXPECT_EQ(seen, "first");

  // A guard made while an exception leaves (in a destructor) passes its own on to that code.
  struct TCleaner {
    bool& Caught;
    ~TCleaner() {
      try {
        terrova::TScopeGuard inner([] { throw std::logic_error("inner"); });
      } catch (const std::logic_error&) {
        Caught = true;
      }
    }
  };
  bool caught = false;
  try {
    TCleaner cleaner{caught};
    throw std::runtime_error("outer");
  } catch (const std::runtime_error&) {}
  EXPECT_TRUE(caught);
}

}  // namespace

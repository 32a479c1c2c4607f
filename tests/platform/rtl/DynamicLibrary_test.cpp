/*
 * Checks that TDynamicLibrary opens the first library name that loads and fills function pointers
 * through the callback, and that a missing library or function makes Load return false with the
 * reason in Error.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "DynamicLibrary.h"

namespace {

namespace m {
// One list drives both the pointer declarations and the binding below, so a function added here
// gets both. The namespace keeps the pointers cos and sqrt apart from the functions of the same
// names in cmath.
#define TR_TEST_MATH(X) X(cos) X(sqrt)
TR_TEST_MATH(TR_DYNAMIC_POINTER)
}  // namespace m

TEST(DynamicLibrary, BindsTheFunctionsOfTheFirstNameThatLoads) {
  terrova::TDynamicLibrary lib("Maths", {"libterrova-none.so.9", "libm.so.6"}, [](terrova::TDynamicLibrary& lib) {
    using namespace m;
    TR_TEST_MATH(TR_DYNAMIC_BIND)
  });
  ASSERT_TRUE(lib.Load());
  EXPECT_TRUE(lib.Error().empty());
  EXPECT_DOUBLE_EQ(m::cos(0.0), 1.0);
  EXPECT_DOUBLE_EQ(m::sqrt(9.0), 3.0);
  EXPECT_TRUE(lib.Load());
}

TEST(DynamicLibrary, SaysWhyTheFeatureIsMissing) {
  void (*nothing)() = nullptr;
  struct Case {
    std::initializer_list<const char*> Names;
    const char* Why;
  };
  // clang-format off
  const Case cases[] = {
      {{"libterrova-none.so.9"}, "libterrova-none.so.9"},
      {{"libm.so.6"},            "terrova_no_such_function is missing from its library"},
  };
  // clang-format on
  for (const Case& c : cases) {
    terrova::TDynamicLibrary lib("Maths", c.Names,
                                 [&](terrova::TDynamicLibrary& l) { l.Bind(nothing, "terrova_no_such_function"); });
    EXPECT_FALSE(lib.Load());
    EXPECT_FALSE(lib.Load());  // once failed, failed for the run
    EXPECT_NE(lib.Error().find("Maths is not available: "), std::string::npos) << lib.Error();
    EXPECT_NE(lib.Error().find(c.Why), std::string::npos) << lib.Error();
    // A failed load must leave the pointer null, so that callers can't reach a function that was
    // not found.
    EXPECT_EQ(nothing, nullptr);
  }
}

}  // namespace

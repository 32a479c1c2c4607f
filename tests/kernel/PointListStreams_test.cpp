// Point lists written in blocks and read in place from memory or value by
// value from other streams: both reads give the points written, and a list
// cut short is a read error either way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClassesStreams.h"
#include "GIS_EarthObjects.h"
#include "GIS_EarthStreams.h"

namespace {

constexpr Integer M = GU_MINUTE;

struct Case {
  const char* what;
  std::vector<TPointLL> points;
};

// Many points: small steps, a jump now and then, and heights when asked.
std::vector<TPointLL> Walk(Integer n, Integer unit, bool heights) {
  std::vector<TPointLL> p;
  Integer x = -100 * unit, y = 40 * unit, z = 0;
  for (Integer i = 0; i < n; ++i) {
    x += (i % 7 - 3) * unit;
    y += (i % 5 - 2) * unit;
    if (i % 997 == 0) x += (unit == M ? 300 : 40000) * unit;  // beyond a small step
    if (heights) z = (i % 11) * unit;
    p.push_back({x, y, z});
  }
  return p;
}

std::vector<Case> Cases() {
  return {
      {"earth units, small steps", Walk(3000, 17, false)},
      {"earth units with heights", Walk(3000, 17, true)},
      {"minutes, small steps", Walk(3000, M, false)},
      {"minutes with heights", Walk(3000, M, true)},
      {"far apart", {{1, 2, 0}, {1000001, 2, 0}, {-7, 5000000, 0}}},
      {"more than a short count", Walk(70000, 3, false)},
      {"one point", {{5 * M, 6 * M, 0}}},
  };
}

// The case's points in a store, and their list as written.
std::string Written(const Case& c, TPointStore& g, Word& flags) {
  for (const TPointLL& p : c.points) g.Add(p);
  flags = terrova::PointListFlags(&g);
  TMemoryStream m;
  TEarthStreamWriter w(&m);
  terrova::WritePointList(&w, &g, flags);
  return std::string(m.Bytes());
}

void ReadInto(TStream* s, TPointStore& back, Word flags) {
  TEarthStreamReader r(s);
  terrova::ReadPointList(&r, &back, flags);
}

TEST(PointListStreams, MemoryAndOtherStreamsReadWhatWasWrittenAndNoMore) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    TPointStore g;
    Word flags;
    std::string bytes = Written(c, g, flags);
    std::string tail = "after";

    TMemoryStream m;
    m.WriteBuffer(bytes.data(), LongInt(bytes.size()));
    m.WriteBuffer(tail.data(), LongInt(tail.size()));
    m.SetPosition(0);
    TPointStore fromMemory;
    ReadInto(&m, fromMemory, flags);
    EXPECT_EQ(m.Position(), Int64(bytes.size()));  // the stream stands right after the list

    TStringStream s(bytes + tail);
    TPointStore fromString;
    ReadInto(&s, fromString, flags);
    EXPECT_EQ(s.Position(), Int64(bytes.size()));

    ASSERT_EQ(fromMemory.Count(), g.Count());
    ASSERT_EQ(fromString.Count(), g.Count());
    for (Integer i = 0; i < g.Count(); ++i) {
      ASSERT_TRUE(fromMemory.AsLL(i) == g.AsLL(i)) << i;
      ASSERT_TRUE(fromString.AsLL(i) == g.AsLL(i)) << i;
    }

    // Cut short: a read error either way.
    for (size_t cut : {bytes.size() - 1, bytes.size() / 2, size_t(3)}) {
      if (cut >= bytes.size()) continue;
      TMemoryStream m;
      m.WriteBuffer(bytes.data(), LongInt(cut));
      m.SetPosition(0);
      TPointStore a, b;
      EXPECT_THROW(ReadInto(&m, a, flags), EReadError) << cut;
      TStringStream s(bytes.substr(0, cut));
      EXPECT_THROW(ReadInto(&s, b, flags), EReadError) << cut;
    }
  }
}

}  // namespace

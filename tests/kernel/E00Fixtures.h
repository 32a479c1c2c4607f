// E00 files for the import's tests: fixed-width fields and a square coverage.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace readers_test {

inline std::string I10(std::initializer_list<int> v) {
  std::string s;
  char b[16];
  for (int x : v) std::snprintf(b, sizeof b, "%10d", x), s += b;
  return s;
}
inline std::string F14(std::initializer_list<double> v) {
  std::string s;
  char b[32];
  for (double x : v) std::snprintf(b, sizeof b, "%14.7E", x), s += b;
  return s;
}

inline std::string F21(std::initializer_list<double> v) {
  std::string s;
  char b[32];
  for (double x : v) std::snprintf(b, sizeof b, "%21.14E", x), s += b;
  return s;
}

// Two arcs around a square and the polygon they close, optionally a text; in
// double precision (wide) one point a line and the polygons' bounds on a
// line of their own.
inline std::string SquareE00(bool pal = true, bool text = false, const std::string& prj = "", bool wide = false) {
  const std::string p = wide ? "  3" : "  2";
  std::vector<std::string> l = {"EXP  0 /x/TEST.E00", "ARC" + p};
  auto arc = [&](std::initializer_list<int> header, std::vector<double> xy) {
    l.push_back(I10(header));
    for (size_t i = 0; i < xy.size(); i += wide ? 2 : 4)
      if (wide) l.push_back(F21({xy[i], xy[i + 1]}));
      else l.push_back(i + 2 < xy.size() ? F14({xy[i], xy[i + 1], xy[i + 2], xy[i + 3]}) : F14({xy[i], xy[i + 1]}));
  };
  arc({1, 1, 1, 2, 1, 2, 3}, {0, 0, 10, 0, 10, 10});
  arc({2, 2, 2, 1, 1, 2, 3}, {10, 10, 0, 10, 0, 0});
  l.push_back(I10({-1, 0, 0, 0, 0, 0, 0}));
  if (pal) {
    l.push_back("PAL" + p);
    for (auto entries : {I10({-1, 1, 1, -2, 2, 1}), I10({1, 1, 1, 2, 2, 1})}) {
      if (wide) l.push_back(I10({2}) + F21({0, 0})), l.push_back(F21({10, 10}));
      else l.push_back(I10({2}) + F14({0, 0, 10, 10}));
      l.push_back(entries);
    }
    l.push_back(I10({-1, 0, 0, 0, 0, 0, 0}) + (wide ? "" : F14({0, 0, 0, 0})));
  }
  if (text) {
    l.push_back("TX7" + p);
    l.push_back("ANNO.TEXT");
    l.push_back(I10({1, 0, 1, 0, 0, 0, 0}));
    for (int i = 0; i < 8; ++i) l.push_back(F14({0, 0, 0, 0, 0}));
    l.push_back(F14({5.5, 4.25}));
    l.push_back("  Middle  ");
    l.push_back(I10({-1, 0, 0, 0, 0, 0, 0}));
  }
  if (!prj.empty()) l.push_back(prj);
  l.push_back("EOS");
  std::string s;
  for (auto& x : l) s += x + "\n";
  return s;
}

// The square's arcs without polygons, with a coordinate that is not a number.
inline std::string BadNumberE00() {
  std::string bad = SquareE00(false);
  bad.replace(bad.find(F14({10, 10, 0, 10})), 14, "   not-number ");
  return bad;
}
}  // namespace readers_test

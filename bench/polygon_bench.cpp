// Antialiased polygon filling on a 1920 x 1080 TBitmap32 beside QPainter filling
// the same polygons antialiased into a QImage: 10,000 small polygons, and one
// polygon of 100,000 vertices. Each benchmark times both in the same run and
// reports ours_ms, qpainter_ms and ratio (ours / QPainter; below 1 is faster).
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <chrono>
#include <cmath>
#include <random>

#include "Bitmap32Polygons.h"

namespace {

// Compares two polygon fillers on equal input. SmallPolygons and BigPolygon build a Scene through
// AddPolygon, which stores each outline once in fixed point for PolygonXS and once in doubles for
// QPainter. SideBySide then runs FillOurs and FillQt one after the other in each iteration, adds
// up their times separately and reports the averages as counters.
constexpr int kW = 1920, kH = 1080;

// The lists run in parallel: entry i of each belongs to polygon i, and both fill functions index
// colors that way, so the three must grow together.
struct Scene {
  std::vector<TArrayOfFixedPoint> fixed;
  std::vector<QPolygonF> qt;
  std::vector<TColor32> colors;
};

void AddPolygon(Scene& s, const std::vector<std::pair<double, double>>& pts, TColor32 color) {
  TArrayOfFixedPoint f;
  QPolygonF q;
  for (auto [x, y] : pts) {
    f.push_back({Fixed(x), Fixed(y)});
    q << QPointF(x, y);
  }
  s.fixed.push_back(std::move(f));
  s.qt.push_back(std::move(q));
  s.colors.push_back(color);
}

Scene SmallPolygons() {
  Scene s;
  std::mt19937 rng(7);
  // Centres keep 10 pixels from the border but radii go up to 12, so a polygon can reach 2 pixels
  // outside the picture.
  std::uniform_real_distribution<double> ux(10, kW - 10), uy(10, kH - 10), ur(3, 12), ua(0, 2 * M_PI);
  for (int i = 0; i < 10000; ++i) {
    double cx = ux(rng), cy = uy(rng), r = ur(rng), a0 = ua(rng);
    int n = 3 + int(rng() % 5);
    std::vector<std::pair<double, double>> pts;
    for (int k = 0; k < n; ++k) {
      double a = a0 + 2 * M_PI * k / n;
      pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    // Alpha is fixed at 0x80, so each polygon has to be blended with what lies below it.
    AddPolygon(s, pts, 0x80000000u | (rng() & 0xFFFFFF));
  }
  return s;
}

Scene BigPolygon() {
  Scene s;
  std::vector<std::pair<double, double>> pts;
  const int n = 100000;
  for (int k = 0; k < n; ++k) {
    double a = 2 * M_PI * k / n;
    // The radius stays between 220 and 540. Stretched by 1.8 it can reach 972 pixels sideways from
    // a centre at 960, slightly past the picture's edge.
    double r = 380 + 120 * std::sin(a * 37) + 40 * std::cos(a * 211);
    pts.push_back({kW / 2.0 + r * 1.8 * std::cos(a), kH / 2.0 + r * std::sin(a)});
  }
  AddPolygon(s, pts, 0xC0206090);
  return s;
}

void FillOurs(TBitmap32& b, const Scene& s) {
  for (size_t i = 0; i < s.fixed.size(); ++i) PolygonXS(&b, s.fixed[i], s.colors[i], pfWinding);
}

void FillQt(QImage& img, const Scene& s) {
  // The painter begins and ends within this call, so its setup counts in QPainter's time.
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  for (size_t i = 0; i < s.qt.size(); ++i) {
    p.setBrush(QColor::fromRgba(s.colors[i]));
    p.drawPolygon(s.qt[i], Qt::WindingFill);
  }
}

void SideBySide(benchmark::State& st, const Scene& s) {
  TBitmap32 b;
  b.SetSize(kW, kH);
  QImage img(kW, kH, QImage::Format_ARGB32_Premultiplied);
  using Clock = std::chrono::steady_clock;
  double ours = 0, qt = 0;
  for (auto _ : st) {
    // Clearing comes before t0 and so stays out of the counters, but the benchmark's own time
    // includes it along with both fills.
    b.Clear(clWhite32);
    img.fill(Qt::white);
    auto t0 = Clock::now();
    FillOurs(b, s);
    auto t1 = Clock::now();
    FillQt(img, s);
    auto t2 = Clock::now();
    ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
    qt += std::chrono::duration<double, std::milli>(t2 - t1).count();
    benchmark::DoNotOptimize(b.Bits());
    benchmark::DoNotOptimize(img.constBits());
  }
  double n = double(st.iterations());
  st.counters["ours_ms"] = ours / n;
  st.counters["qpainter_ms"] = qt / n;
  st.counters["ratio"] = qt > 0 ? ours / qt : 0;
}

void SmallPolygons10000(benchmark::State& st) {
  // Built on the first call and kept, as the library may call the function several times to settle
  // the iteration count.
  static const Scene s = SmallPolygons();
  SideBySide(st, s);
}
BENCHMARK(SmallPolygons10000)->Unit(benchmark::kMillisecond);

void Polygon100000Vertices(benchmark::State& st) {
  static const Scene s = BigPolygon();
  SideBySide(st, s);
}
BENCHMARK(Polygon100000Vertices)->Unit(benchmark::kMillisecond);

}  // namespace

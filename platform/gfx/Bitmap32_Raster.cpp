// The polygon scan converter. Antialiased: every edge adds, cell by cell, the
// signed area it leaves to its right; a running sum along each row then gives
// the exact winding coverage of each pixel (pixel x covers [x, x+1)).
// Plain: each row is sampled at the pixel centres by its sorted edge crossings.
#include <algorithm>
#include <cmath>

#include "Bitmap32Polygons.h"
#include "TypInfo.h"

namespace {

// Paints one run of a row with its coverage bytes.
struct TSpanSink {
  TBitmap32& bmp;
  TColor32 color;
  TCustomPolygonFiller* filler;

  void Run(Integer x, Integer y, Integer n, const Byte* cov) const {
    if (filler) {
      filler->FillLine(bmp, x, y, n, cov);
      return;
    }
    TColor32* p = bmp.PixelPtr(x, y);
    const bool opaque = (color >> 24) == 255;
    for (Integer i = 0; i < n; ++i) {
      Cardinal c = cov[i];
      if (c == 0) continue;
      if (c == 255 && opaque) p[i] = color;
      else bmp.BlendPixel(p[i], color, c);
    }
  }
};

class TCoverageRaster {
 public:
  // The band of rows [0, h) and columns [0, w) in raster coordinates; the
  // accumulation keeps two guard cells at the right of each row.
  void Reset(Integer w, Integer h) {
    fW = w;
    fH = h;
    fStride = size_t(w) + 2;
    size_t need = fStride * size_t(h);
    if (fAcc.size() < need) fAcc.assign(need, 0.0f);  // stays all zero between uses
    fRowMin.assign(size_t(h), w + 2);
    fRowMax.assign(size_t(h), -1);
  }

  // An edge in raster coordinates; parts left and right of the band are
  // pressed onto its borders (they still cover what lies to their right).
  void AddEdge(double x0, double y0, double x1, double y1) {
    if (y0 == y1) return;
    if ((y0 <= 0 && y1 <= 0) || (y0 >= fH && y1 >= fH)) return;
    const double W = fW;
    double ts[4] = {0, 1, 1, 1};
    int n = 1;
    if (x0 != x1) {
      for (double b : {0.0, W}) {
        double t = (b - x0) / (x1 - x0);
        if (t > 0 && t < 1) ts[n++] = t;
      }
    }
    if (n == 3 && ts[2] < ts[1]) std::swap(ts[1], ts[2]);
    ts[n] = 1;
    for (int i = 0; i < n; ++i) {
      double ta = ts[i], tb = ts[i + 1];
      if (tb <= ta) continue;
      double ax = x0 + (x1 - x0) * ta, ay = y0 + (y1 - y0) * ta;
      double bx = x0 + (x1 - x0) * tb, by = y0 + (y1 - y0) * tb;
      double mid = (ax + bx) * 0.5;
      if (mid <= 0) ax = bx = 0;
      else if (mid >= W) ax = bx = W;
      else {
        ax = std::clamp(ax, 0.0, W);
        bx = std::clamp(bx, 0.0, W);
      }
      AddClamped(ax, ay, bx, by);
    }
  }

  // Turns each row's sums into coverage bytes and paints them.
  void Sweep(const TSpanSink& sink, Integer originX, Integer originY, bool winding) {
    fCov.resize(size_t(fW));
    for (Integer y = 0; y < fH; ++y) {
      Integer lo = fRowMin[size_t(y)], hi = fRowMax[size_t(y)];
      if (hi < 0) continue;
      float* acc = fAcc.data() + size_t(y) * fStride;
      float s = 0;
      // Past the last touched cell every edge of the row lies to the left and
      // the closed contours sum to nothing there.
      const Integer end = std::min(fW, hi + 1);
      for (Integer x = lo; x < end; ++x) {
        s += acc[x];
        acc[x] = 0;
        fCov[size_t(x)] = CoverageByte(s, winding);
      }
      for (Integer k = std::max(end, lo); k <= hi; ++k) acc[k] = 0;
      // Paint the runs that are not empty.
      Integer a = lo;
      while (a < end) {
        while (a < end && fCov[size_t(a)] == 0) ++a;
        if (a >= end) break;
        Integer b = a;
        while (b < end && fCov[size_t(b)] != 0) ++b;
        sink.Run(originX + a, originY + y, b - a, fCov.data() + a);
        a = b;
      }
    }
  }

 private:
  static Byte CoverageByte(float s, bool winding) {
    float c = std::fabs(s);
    if (winding) {
      if (c >= 1) return 255;
    } else {
      c = std::fmod(c, 2.0f);
      if (c > 1) c = 2 - c;
    }
    return Byte(c * 255.0f + 0.5f);
  }

  void Touch(Integer y, Integer c0, Integer c1) {
    size_t i = size_t(y);
    fRowMin[i] = std::min(fRowMin[i], c0);
    fRowMax[i] = std::max(fRowMax[i], c1);
  }

  // Adds a piece inside one cell column c: x from u0 to u1, height h (signed).
  void Cell(float* acc, Integer c, double u0, double u1, double h) {
    double m = (u0 + u1) * 0.5 - c;  // 0..1
    acc[c] += float(h * (1 - m));
    acc[c + 1] += float(h * m);
  }

  void AddClamped(double x0, double y0, double x1, double y1) {
    double dir = 1;
    if (y0 > y1) {
      std::swap(x0, x1);
      std::swap(y0, y1);
      dir = -1;
    }
    const double dxdy = (x1 - x0) / (y1 - y0);
    if (y0 < 0) {
      x0 += (0 - y0) * dxdy;
      y0 = 0;
    }
    if (y1 > fH) {
      x1 = x0 + (fH - y0) * dxdy;
      y1 = fH;
    }
    if (y1 <= y0) return;
    Integer yStart = Integer(std::floor(y0)), yEnd = Integer(std::ceil(y1));
    for (Integer y = yStart; y < yEnd; ++y) {
      double ya = std::max(y0, double(y)), yb = std::min(y1, double(y + 1));
      if (yb <= ya) continue;
      double xa = x0 + (ya - y0) * dxdy, xb = x0 + (yb - y0) * dxdy;
      xa = std::clamp(xa, 0.0, double(fW));
      xb = std::clamp(xb, 0.0, double(fW));
      double h = (yb - ya) * dir;
      float* acc = fAcc.data() + size_t(y) * fStride;
      if (xa > xb) std::swap(xa, xb);
      Integer ca = std::min(Integer(xa), fW), cb = std::min(Integer(xb), fW);
      Touch(y, ca, cb + 1);
      if (ca == cb) {
        Cell(acc, ca, xa, xb, h);
        continue;
      }
      // Split at the column borders; each piece's height is its share of the width.
      double hw = h / (xb - xa);
      Cell(acc, ca, xa, ca + 1, hw * (ca + 1 - xa));
      for (Integer c = ca + 1; c < cb; ++c) Cell(acc, c, c, c + 1, hw);
      Cell(acc, cb, cb, xb, hw * (xb - cb));
    }
  }

  Integer fW = 0, fH = 0;
  size_t fStride = 0;
  std::vector<float> fAcc;
  std::vector<Integer> fRowMin, fRowMax;
  std::vector<Byte> fCov;
};

struct TCrossing {
  Integer row;
  float x;
  Integer dir;
};

// A run of contours to walk with a range for.
struct TContours {
  const TArrayOfFixedPoint* first;
  size_t count;
  const TArrayOfFixedPoint* begin() const { return first; }
  const TArrayOfFixedPoint* end() const { return first + count; }
};

void FillPlain(TContours contours, const TRect& clip, TPolyFillMode mode,
               const TSpanSink& sink) {
  thread_local std::vector<TCrossing> xs;
  thread_local std::vector<Byte> full;
  xs.clear();
  for (const auto& c : contours) {
    size_t n = c.size();
    if (n < 2) continue;
    for (size_t i = 0; i < n; ++i) {
      const TFixedPoint& p = c[i];
      const TFixedPoint& q = c[(i + 1) % n];
      if (p.Y == q.Y) continue;
      double x0 = FixedToFloat(p.X), y0 = FixedToFloat(p.Y), x1 = FixedToFloat(q.X), y1 = FixedToFloat(q.Y);
      Integer dir = 1;
      if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        dir = -1;
      }
      // rows whose centre y + 0.5 lies in [y0, y1)
      Integer r0 = std::max<Integer>(clip.Top, Integer(std::ceil(y0 - 0.5)));
      Integer r1 = std::min<Integer>(clip.Bottom, Integer(std::ceil(y1 - 0.5)));
      double dxdy = (x1 - x0) / (y1 - y0);
      for (Integer r = r0; r < r1; ++r) xs.push_back({r, float(x0 + (r + 0.5 - y0) * dxdy), dir});
    }
  }
  std::sort(xs.begin(), xs.end(), [](const TCrossing& a, const TCrossing& b) {
    return a.row != b.row ? a.row < b.row : a.x < b.x;
  });
  full.assign(size_t(std::max(0, clip.Width())), 255);
  for (size_t i = 0; i < xs.size();) {
    size_t j = i;
    Integer w = 0;
    for (; j < xs.size() && xs[j].row == xs[i].row; ++j) {
      Integer before = w;
      w += xs[j].dir;
      bool inBefore = mode == pfWinding ? before != 0 : (before & 1) != 0;
      if (inBefore && j > i) {
        // pixels whose centres lie in [x(j-1), x(j))
        Integer a = std::max<Integer>(clip.Left, Integer(std::ceil(xs[j - 1].x - 0.5)));
        Integer b = std::min<Integer>(clip.Right, Integer(std::ceil(xs[j].x - 0.5)));
        if (b > a) sink.Run(a, xs[i].row, b - a, full.data());
      }
    }
    i = j;
  }
}

}  // namespace

namespace terrova {

void FillContours(TBitmap32& bitmap, const TArrayOfFixedPoint* first, size_t count, TPolyFillMode mode,
                  bool antialiased, TColor32 color, TCustomPolygonFiller* filler) {
  const TContours contours{first, count};
  TRect clip = bitmap.ClipRect();
  if (IsRectEmpty(clip)) return;
  if (!filler && (color >> 24) == 0) return;
  // bounds of the points
  TFixed minX = 0x7FFFFFFF, minY = 0x7FFFFFFF, maxX = Integer(0x80000000), maxY = Integer(0x80000000);
  bool any = false;
  for (const auto& c : contours) {
    if (c.size() < 2) continue;
    for (const auto& p : c) {
      minX = std::min(minX, p.X), maxX = std::max(maxX, p.X);
      minY = std::min(minY, p.Y), maxY = std::max(maxY, p.Y);
      any = true;
    }
  }
  if (!any) return;
  // The band of pixels the points can reach, within the clip rectangle. Parts
  // left or right of it are pressed onto its sides, where they still count.
  TRect band{std::clamp(FixedFloor(minX), clip.Left, clip.Right), std::max(clip.Top, FixedFloor(minY)),
             std::clamp(FixedFloor(maxX) + 1, clip.Left, clip.Right), std::min(clip.Bottom, FixedFloor(maxY) + 1)};
  if (band.Bottom <= band.Top || band.Right <= band.Left) return;
  TSpanSink sink{bitmap, color, filler};
  if (!antialiased) {
    FillPlain(contours, clip, mode, sink);
  } else {
    thread_local TCoverageRaster raster;
    raster.Reset(band.Width(), band.Height());
    const double ox = band.Left, oy = band.Top;
    for (const auto& c : contours) {
      size_t n = c.size();
      if (n < 2) continue;
      for (size_t i = 0; i < n; ++i) {
        const TFixedPoint& p = c[i];
        const TFixedPoint& q = c[i + 1 == n ? 0 : i + 1];
        raster.AddEdge(FixedToFloat(p.X) - ox, FixedToFloat(p.Y) - oy, FixedToFloat(q.X) - ox, FixedToFloat(q.Y) - oy);
      }
    }
    raster.Sweep(sink, band.Left, band.Top, mode == pfWinding);
  }
  bitmap.Changed(band);
}

}  // namespace terrova

// ---- fillers ---------------------------------------------------------------------------
TR_CLASS_IMPL(TCustomPolygonFiller) {}
TR_CLASS_IMPL(TColorPolygonFiller) {}
TR_CLASS_IMPL(TBitmapPolygonFiller) {}

void TColorPolygonFiller::FillLine(TBitmap32& dst, Integer x, Integer y, Integer length, const Byte* coverage) {
  TSpanSink{dst, Color, nullptr}.Run(x, y, length, coverage);
}

void TBitmapPolygonFiller::FillLine(TBitmap32& dst, Integer x, Integer y, Integer length, const Byte* coverage) {
  if (!Pattern || Pattern->Empty()) return;
  const Integer pw = Pattern->Width(), ph = Pattern->Height();
  auto wrap = [](Integer v, Integer m) {
    Integer r = v % m;
    return r < 0 ? r + m : r;
  };
  const TColor32* row = Pattern->ScanLine(wrap(y - OffsetY, ph));
  Integer px = wrap(x - OffsetX, pw);
  TColor32* p = dst.PixelPtr(x, y);
  for (Integer i = 0; i < length; ++i) {
    if (coverage[i]) dst.BlendPixel(p[i], row[px], coverage[i]);
    if (++px == pw) px = 0;
  }
}

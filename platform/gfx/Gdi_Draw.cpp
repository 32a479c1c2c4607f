// Shapes, fills, raster operations and pixel copies of the device-context layer.
// A shape becomes runs of covered pixels (our own scan lines for polygons and
// ellipses) or a coverage mask (Qt for other curves, wide lines and dashes, our own
// line walk for one-pixel pens), painted with the pen or brush by the context's
// binary raster operation; copied one-pixel lines go straight into the surface.
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Gdi_Internal.h"

namespace terrova::gdi {

TRect DrawBounds(DCObj& dc) {
  if (!dc.Surface) return TRect{};
  TSize e = dc.Surface->Extent();
  TRect r{0, 0, e.cx, e.cy};
  if (dc.S.HasClip) IntersectRect(r, r, dc.S.Clip);
  return IsRectEmpty(r) ? TRect{} : r;
}

namespace {

// Binary raster operation: the code less one is the truth table over (pen, dest).
inline uint32_t Rop2(Integer code, uint32_t p, uint32_t d) {
  uint32_t t = uint32_t(code - 1);
  uint32_t r = 0;
  if (t & 8) r |= p & d;
  if (t & 4) r |= p & ~d;
  if (t & 2) r |= ~p & d;
  if (t & 1) r |= ~p & ~d;
  return r | 0xFF000000u;
}

// Ternary raster operation by its index byte over (pattern, source, dest).
inline uint32_t Rop3(uint32_t index, uint32_t p, uint32_t s, uint32_t d) {
  uint32_t r = 0;
  for (uint32_t i = 0; i < 8; ++i)
    if (index & (1u << i)) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  return r | 0xFF000000u;
}

// n pixels of one colour, four to a store.
inline void FillPixels(uint32_t* p, size_t n, uint32_t v) {
  typedef uint32_t Four __attribute__((vector_size(16)));
  const Four four = {v, v, v, v};
  for (; n >= 16; n -= 16, p += 16) {
    std::memcpy(p, &four, sizeof four);
    std::memcpy(p + 4, &four, sizeof four);
    std::memcpy(p + 8, &four, sizeof four);
    std::memcpy(p + 12, &four, sizeof four);
  }
  for (; n >= 4; n -= 4, p += 4) std::memcpy(p, &four, sizeof four);
  for (; n; --n) *p++ = v;
}

// The paint's colour at a device pixel; false where it leaves the pixel alone.
inline bool PaintAt(const Paint& p, Integer x, Integer y, uint32_t& out) {
  const BrushObj* b = p.Brush;
  if (!b) {
    out = p.Solid;
    return true;
  }
  switch (b->Style) {
    case BS_SOLID: out = p.Solid; return true;
    case BS_NULL: return false;
    default: break;
  }
  Integer px = (x - p.Org.X) & 7, py = (y - p.Org.Y) & 7;
  if (b->Style == BS_PATTERN && !b->Mono) {
    out = 0xFF000000u | b->Colors[py * 8 + px];
    return true;
  }
  bool bit = (b->Rows[py] & (0x80 >> px)) != 0;
  // Hatches: 1 bits are lines in the brush colour. Mono patterns: 0 bits take the
  // text colour, 1 bits the background.
  bool fore = b->Style == BS_HATCHED ? bit : !bit;
  if (fore) {
    out = p.Fore;
    return true;
  }
  if (p.Transparent) return false;
  out = p.Back;
  return true;
}

// A solid colour copied through the mask: the common case of fills, lines and
// text, eight coverage bytes at a time, of which only those not empty are visited.
bool CopySolid(const TGdiPixels& px, const TRect& r, const Mask& m, uint32_t c) {
  const uint32_t opaque = c | 0xFF000000u;
  const size_t n = size_t(r.Right - r.Left);
  bool changed = false;
  auto put = [&](uint32_t& d, uint32_t a) { d = a >= 255 ? opaque : BlendPixel(c, d, a); };
  for (Integer y = r.Top; y < r.Bottom; ++y) {
    uint32_t* row = px.Bits + y * px.Stride + r.Left;
    const Byte* mr = &m.A[size_t(y - m.Bounds.Top) * size_t(m.Bounds.Width()) + size_t(r.Left - m.Bounds.Left)];
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t eight;
      std::memcpy(&eight, mr + i, sizeof eight);
      if (!eight) continue;
      changed = true;
      if (eight == ~uint64_t(0)) {
        std::fill_n(row + i, 8, opaque);
      } else if constexpr (std::endian::native == std::endian::little) {
        // The lowest set bit's byte is the first pixel still covered.
        while (eight) {
          const unsigned k = unsigned(std::countr_zero(eight)) >> 3;
          put(row[i + k], mr[i + k]);
          eight &= ~(uint64_t(0xFF) << (8 * k));
        }
      } else {
        for (size_t k = 0; k < 8; ++k)
          if (mr[i + k]) put(row[i + k], mr[i + k]);
      }
    }
    for (; i < n; ++i)
      if (mr[i]) {
        put(row[i], mr[i]);
        changed = true;
      }
  }
  return changed;
}

}  // namespace

Paint SolidPaint(COLORREF c) {
  Paint p;
  p.Solid = ToPixel(c);
  return p;
}

Paint BrushPaint(DCObj& dc, const BrushObj& b) {
  Paint p;
  p.Brush = &b;
  p.Solid = ToPixel(b.Color);
  p.Org = dc.S.BrushOrg;
  p.Transparent = dc.S.BkMode == TRANSPARENT;
  if (b.Style == BS_HATCHED) {
    p.Fore = ToPixel(b.Color);
    p.Back = ToPixel(dc.S.BkColor);
  } else {
    p.Fore = ToPixel(dc.S.TextColor);
    p.Back = ToPixel(dc.S.BkColor);
  }
  return p;
}

void ApplyMask(DCObj& dc, const Mask& m, const Paint& p, Integer rop2) {
  if (m.Empty() || rop2 == R2_NOP || !dc.Surface) return;
  if (p.Brush && p.Brush->Style == BS_NULL) return;
  TRect r;
  if (!IntersectRect(r, m.Bounds, DrawBounds(dc))) return;
  TGdiPixels px;
  if (!dc.Surface->Begin(px)) return;
  IntersectRect(r, r, TRect{0, 0, px.Width, px.Height});
  bool changed = false;
  if (rop2 == R2_COPYPEN && (!p.Brush || p.Brush->Style == BS_SOLID)) {
    changed = CopySolid(px, r, m, p.Solid);
    dc.Surface->End(changed);
    return;
  }
  for (Integer y = r.Top; y < r.Bottom; ++y) {
    uint32_t* row = px.Bits + y * px.Stride;
    const Byte* mr = &m.A[size_t(y - m.Bounds.Top) * size_t(m.Bounds.Width())];
    for (Integer x = r.Left; x < r.Right; ++x) {
      uint32_t a = mr[x - m.Bounds.Left];
      if (!a) continue;
      uint32_t c;
      if (!PaintAt(p, x, y, c)) continue;
      uint32_t& d = row[x];
      if (rop2 == R2_COPYPEN) d = a >= 255 ? (c | 0xFF000000u) : BlendPixel(c, d, a);
      else if (a >= 128) d = Rop2(rop2, c, d);
      else continue;
      changed = true;
    }
  }
  dc.Surface->End(changed);
}

void ApplySpans(DCObj& dc, const Spans& s, const Paint& p, Integer rop2) {
  if (s.Runs.empty() || rop2 == R2_NOP || !dc.Surface) return;
  if (p.Brush && p.Brush->Style == BS_NULL) return;
  TRect r = DrawBounds(dc);
  TGdiPixels px;
  if (IsRectEmpty(r) || !dc.Surface->Begin(px)) return;
  IntersectRect(r, r, TRect{0, 0, px.Width, px.Height});
  const bool solid = rop2 == R2_COPYPEN && (!p.Brush || p.Brush->Style == BS_SOLID);
  const uint32_t opaque = p.Solid | 0xFF000000u;
  bool changed = false;
  for (const Spans::Run& run : s.Runs) {
    if (run.Y < r.Top || run.Y >= r.Bottom) continue;
    const Integer from = std::max(run.Left, r.Left), to = std::min(run.Right, r.Right);
    if (from >= to) continue;
    uint32_t* row = px.Bits + run.Y * px.Stride;
    if (solid) {
      FillPixels(row + from, size_t(to - from), opaque);
      changed = true;
      continue;
    }
    for (Integer x = from; x < to; ++x) {
      uint32_t c;
      if (!PaintAt(p, x, run.Y, c)) continue;
      row[x] = rop2 == R2_COPYPEN ? (c | 0xFF000000u) : Rop2(rop2, c, row[x]);
      changed = true;
    }
  }
  dc.Surface->End(changed);
}

}  // namespace terrova::gdi

using namespace terrova::gdi;
using terrova::TGdiPixels;

namespace {
QImage& Scratch(bool text) {
  thread_local QImage scratch[2];
  return scratch[text];
}
}  // namespace

terrova::gdi::MaskPainter::MaskPainter(Mask& m, const TRect& b, bool text) : fMask(m), fText(text) {
  // The mask takes the picture's rows when the painter ends: no zeros before them.
  m.Bounds = b;
  m.A.clear();
  if (m.Empty()) return;
  QImage& img = Scratch(text);
  Integer w = b.Width(), h = b.Height();
  if (img.width() < w || img.height() < h)
    img = QImage(std::max(w, img.width()), std::max(h, img.height()),
                 text ? QImage::Format_ARGB32_Premultiplied : QImage::Format_Alpha8);
  const size_t rowBytes = size_t(w) * (text ? 4 : 1);
  for (Integer y = 0; y < h; ++y) std::memset(img.scanLine(y), 0, rowBytes);
  fPainter.begin(&img);
  fPainter.translate(-b.Left, -b.Top);
}

terrova::gdi::MaskPainter::~MaskPainter() {
  if (fMask.Empty()) return;
  const size_t w = size_t(fMask.Bounds.Width()), h = size_t(fMask.Bounds.Height());
  if (!fPainter.isActive()) {
    fMask.A.assign(w * h, 0);
    return;
  }
  fPainter.end();
  const QImage& img = Scratch(fText);
  if (fText) {
    fMask.A.resize(w * h);
    Byte* out = fMask.A.data();
    for (size_t y = 0; y < h; ++y) {
      const uint32_t* row = reinterpret_cast<const uint32_t*>(img.constScanLine(int(y)));
      for (size_t x = 0; x < w; ++x) *out++ = Byte(row[x] >> 24);
    }
    return;
  }
  fMask.A.reserve(w * h);
  for (size_t y = 0; y < h; ++y) {
    const uchar* row = img.constScanLine(int(y));
    fMask.A.insert(fMask.A.end(), row, row + w);
  }
}

namespace {

// ---- masks --------------------------------------------------------------------------
// A mask over bounds (clipped to what the context may draw), rasterised by Qt.
template <class F> bool QtMask(DCObj& dc, QRectF area, Mask& m, F draw) {
  TRect b{Integer(std::floor(area.left())) - 1, Integer(std::floor(area.top())) - 1,
          Integer(std::ceil(area.right())) + 2, Integer(std::ceil(area.bottom())) + 2};
  if (!IntersectRect(b, b, DrawBounds(dc))) return false;
  MaskPainter qp(m, b);
  qp->setRenderHint(QPainter::Antialiasing, false);
  draw(*qp);
  return true;
}

// The on and off lengths of the one-pixel styles.
const std::vector<Integer>& DashOf(Integer style) {
  static const std::vector<Integer> solid, dash{18, 6}, dot{3, 3}, dashDot{9, 6, 3, 6}, dashDotDot{9, 3, 3, 3, 3, 3};
  switch (style) {
    case PS_DASH: return dash;
    case PS_DOT: return dot;
    case PS_DASHDOT: return dashDot;
    case PS_DASHDOTDOT: return dashDotDot;
    default: return solid;
  }
}

// One-pixel lines through the points (closed: back to the first), each leaving out
// its last point (as GDI); plot(x, y, on) gets every pixel of the walk, on telling
// a dash from a space between dashes, the pattern running on from line to line.
template <class Plot>
void WalkLines(const TPoint* pts, Integer n, bool closed, const std::vector<Integer>& dash, Plot plot) {
  Integer period = 0, phase = 0;
  for (Integer d : dash) period += d;
  auto line = [&](Integer x1, Integer y1, Integer x2, Integer y2) {
    Integer dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    Integer sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    Integer err = dx - dy;
    Integer x = x1, y = y1;
    while (x != x2 || y != y2) {
      bool on = true;
      if (period) {
        Integer t = phase % period, i = 0;
        while (t >= dash[size_t(i)]) t -= dash[size_t(i++)];
        on = (i % 2) == 0;
        ++phase;
      }
      plot(x, y, on);
      Integer e2 = 2 * err;
      if (e2 > -dy) { err -= dy; x += sx; }
      if (e2 < dx) { err += dx; y += sy; }
    }
  };
  for (Integer i = 1; i < n; ++i) line(pts[i - 1].X, pts[i - 1].Y, pts[i].X, pts[i].Y);
  if (closed) line(pts[n - 1].X, pts[n - 1].Y, pts[0].X, pts[0].Y);
}

TRect PointsBounds(const TPoint* pts, Integer n) {
  TRect r{pts[0].X, pts[0].Y, pts[0].X + 1, pts[0].Y + 1};
  for (Integer i = 1; i < n; ++i) {
    r.Left = std::min(r.Left, pts[i].X);
    r.Top = std::min(r.Top, pts[i].Y);
    r.Right = std::max(r.Right, pts[i].X + 1);
    r.Bottom = std::max(r.Bottom, pts[i].Y + 1);
  }
  return r;
}

bool PenVisible(const PenObj* pen) { return pen && pen->Style != PS_NULL; }
Integer PenWidthOf(const PenObj* pen) { return std::max(1, pen->Width); }

QPen QtPenOf(const PenObj& pen, bool miter) {
  QPen qp(Qt::white);
  Integer w = PenWidthOf(&pen);
  qp.setWidth(w <= 1 ? 0 : w);
  Qt::PenCapStyle cap = pen.EndCap == PS_ENDCAP_SQUARE ? Qt::SquareCap : pen.EndCap == PS_ENDCAP_FLAT ? Qt::FlatCap : Qt::RoundCap;
  Qt::PenJoinStyle join = miter || pen.Join == PS_JOIN_MITER ? Qt::MiterJoin : pen.Join == PS_JOIN_BEVEL ? Qt::BevelJoin : Qt::RoundJoin;
  qp.setCapStyle(w <= 1 ? Qt::FlatCap : cap);
  qp.setJoinStyle(join);
  return qp;
}

// Strokes a path with the current pen (dashes with background for styled one-pixel pens).
void StrokePath(DCObj& dc, const QPainterPath& path, bool miter) {
  PenObj* pen = CurrentPen(dc);
  if (!PenVisible(pen)) return;
  Integer w = PenWidthOf(pen);
  QRectF area = path.boundingRect().adjusted(-w, -w, w, w);
  const auto& dash = DashOf(pen->Style);
  auto stroke = [&](bool styled) {
    Mask m;
    bool any = QtMask(dc, area, m, [&](QPainter& qp) {
      QPen p = QtPenOf(*pen, miter);
      if (styled && !dash.empty()) {
        QVector<qreal> d;
        for (Integer v : dash) d << qreal(v);
        p.setDashPattern(d);
      }
      qp.strokePath(path, p);
    });
    return any ? m : Mask{};
  };
  if (!dash.empty() && dc.S.BkMode == OPAQUE) ApplyMask(dc, stroke(false), SolidPaint(dc.S.BkColor), dc.S.Rop2);
  ApplyMask(dc, stroke(true), SolidPaint(pen->Color), dc.S.Rop2);
}

// Lines through the points with the current pen; closed adds the closing segment.
void StrokePoints(DCObj& dc, const TPoint* pts, Integer n, bool closed) {
  PenObj* pen = CurrentPen(dc);
  if (!PenVisible(pen) || n < 2) return;
  if (PenWidthOf(pen) > 1) {
    QPainterPath path;
    path.moveTo(pts[0].X + 0.5, pts[0].Y + 0.5);
    for (Integer i = 1; i < n; ++i) path.lineTo(pts[i].X + 0.5, pts[i].Y + 0.5);
    if (closed) path.closeSubpath();
    StrokePath(dc, path, false);
    return;
  }
  TRect b;
  if (!IntersectRect(b, PointsBounds(pts, n), DrawBounds(dc))) return;
  const auto& dash = DashOf(pen->Style);
  bool gaps = !dash.empty() && dc.S.BkMode == OPAQUE;
  if (dc.S.Rop2 == R2_COPYPEN) {
    // A pixel copied twice is copied once: the walk paints the surface itself, the
    // spaces between dashes first, then the dashes over them.
    auto paint = [&](bool dashes, COLORREF color) {
      TGdiPixels px;
      if (!dc.Surface->Begin(px)) return;
      TRect c;
      IntersectRect(c, b, TRect{0, 0, px.Width, px.Height});
      const uint32_t opaque = ToPixel(color) | 0xFF000000u;
      bool changed = false;
      WalkLines(pts, n, closed, dash, [&](Integer x, Integer y, bool on) {
        if (on != dashes || !PtInRect(c, {x, y})) return;
        px.Bits[y * px.Stride + x] = opaque;
        changed = true;
      });
      dc.Surface->End(changed);
    };
    if (gaps) paint(false, dc.S.BkColor);
    paint(true, pen->Color);
    return;
  }
  Mask on, gap;
  on.Reset(b);
  if (gaps) gap.Reset(b);
  WalkLines(pts, n, closed, dash, [&](Integer x, Integer y, bool isOn) {
    Mask* m = isOn ? &on : gaps ? &gap : nullptr;
    if (m && PtInRect(m->Bounds, {x, y})) m->At(x, y) = 255;
  });
  if (gaps) ApplyMask(dc, gap, SolidPaint(dc.S.BkColor), dc.S.Rop2);
  ApplyMask(dc, on, SolidPaint(pen->Color), dc.S.Rop2);
}

void FillPath(DCObj& dc, const QPainterPath& path) {
  BrushObj* brush = CurrentBrush(dc);
  if (!brush || brush->Style == BS_NULL) return;
  Mask m;
  if (!QtMask(dc, path.boundingRect(), m, [&](QPainter& qp) { qp.fillPath(path, Qt::white); })) return;
  ApplyMask(dc, m, BrushPaint(dc, *brush), dc.S.Rop2);
}

void FillPolygons(DCObj& dc, const TPoint* pts, const Integer* counts, Integer polys, bool winding) {
  BrushObj* brush = CurrentBrush(dc);
  if (!brush || brush->Style == BS_NULL) return;
  Spans s;
  if (PolygonSpans(pts, counts, polys, winding, DrawBounds(dc), s))
    ApplySpans(dc, s, BrushPaint(dc, *brush), dc.S.Rop2);
}

void Normalize(Integer& l, Integer& t, Integer& r, Integer& b) {
  if (r < l) std::swap(l, r);
  if (b < t) std::swap(t, b);
}

// A closed curve in the box (l, t, r, b) of GDI: filled inside, outlined by the
// pen through the centres of the box's edge pixels; inside-frame pens stay inside.
template <class AddShape> BOOL DrawBoxShape(HDC h, Integer l, Integer t, Integer r, Integer b, AddShape add) {
  DCObj* dc = FindDC(h);
  if (!dc) return 0;
  Normalize(l, t, r, b);
  PenObj* pen = CurrentPen(*dc);
  bool visible = PenVisible(pen);
  if (!visible) {
    // Without a pen the figure is one pixel smaller to the right and bottom.
    QPainterPath fill;
    add(fill, QRectF(l, t, r - l - 1, b - t - 1));
    FillPath(*dc, fill);
    return 1;
  }
  Integer w = PenWidthOf(pen);
  double inset = pen->Style == PS_INSIDEFRAME && w > 1 ? w / 2.0 : 0.5;
  QRectF box(l + inset, t + inset, r - l - 2 * inset, b - t - 2 * inset);
  QPainterPath outline;
  add(outline, box);
  QPainterPath fill;
  add(fill, box);
  FillPath(*dc, fill);
  StrokePath(*dc, outline, true);
  return 1;
}

}  // namespace

BOOL LineTo(HDC h, Integer x, Integer y) {
  DCObj* dc = FindDC(h);
  if (!dc) return 0;
  TPoint pts[2] = {dc->S.Pos, {x, y}};
  StrokePoints(*dc, pts, 2, false);
  dc->S.Pos = {x, y};
  return 1;
}

BOOL Polyline(HDC h, const TPoint* points, Integer count) {
  DCObj* dc = FindDC(h);
  if (!dc || !points || count < 2) return 0;
  StrokePoints(*dc, points, count, false);
  return 1;
}

BOOL PolyPolyline(HDC h, const TPoint* points, const DWORD* counts, DWORD polylines) {
  DCObj* dc = FindDC(h);
  if (!dc || !points || !counts) return 0;
  for (DWORD k = 0; k < polylines; ++k) {
    StrokePoints(*dc, points, Integer(counts[k]), false);
    points += counts[k];
  }
  return 1;
}

BOOL PolyPolygon(HDC h, const TPoint* points, const Integer* counts, Integer polygons) {
  DCObj* dc = FindDC(h);
  if (!dc || !points || !counts || polygons <= 0) return 0;
  FillPolygons(*dc, points, counts, polygons, dc->S.PolyFill == WINDING);
  const TPoint* p = points;
  for (Integer k = 0; k < polygons; ++k) {
    StrokePoints(*dc, p, counts[k], true);
    p += counts[k];
  }
  return 1;
}

BOOL Polygon(HDC h, const TPoint* points, Integer count) {
  if (count < 2) return 0;
  return PolyPolygon(h, points, &count, 1);
}

BOOL Rectangle(HDC h, Integer l, Integer t, Integer r, Integer b) {
  DCObj* dc = FindDC(h);
  if (!dc) return 0;
  Normalize(l, t, r, b);
  PenObj* pen = CurrentPen(*dc);
  if (PenVisible(pen) && PenWidthOf(pen) == 1 && r - l >= 1 && b - t >= 1) {
    // The one-pixel frame is the outermost ring of [l, r) x [t, b).
    if (r - l > 2 && b - t > 2) {
      const TPoint inside[4] = {{l + 1, t + 1}, {r - 1, t + 1}, {r - 1, b - 1}, {l + 1, b - 1}};
      const Integer four = 4;
      FillPolygons(*dc, inside, &four, 1, false);
    }
    TPoint pts[4] = {{l, t}, {r - 1, t}, {r - 1, b - 1}, {l, b - 1}};
    StrokePoints(*dc, pts, 4, true);
    return 1;
  }
  return DrawBoxShape(h, l, t, r, b, [](QPainterPath& p, const QRectF& box) { p.addRect(box); });
}

BOOL RoundRect(HDC h, Integer l, Integer t, Integer r, Integer b, Integer w, Integer hh) {
  return DrawBoxShape(h, l, t, r, b, [&](QPainterPath& p, const QRectF& box) {
    p.addRoundedRect(box, std::abs(w) / 2.0, std::abs(hh) / 2.0);
  });
}

// Ellipses are our own scan lines, exact in integers (EllipseGeometry). The pen's path
// is the ellipse through the centres of the box's edge pixels; an inside-frame pen
// of width w > 1 runs w / 2 inside the box's edges.
// - The brush fills the pixels whose centres lie strictly inside the path. Without a
//   pen the path lies half a pixel up and left: the figure is a pixel smaller to the
//   right and bottom.
// - A one-pixel pen draws the pixels whose horizontal or vertical centre line the path
//   crosses within the pixel: a thin ring, symmetric about both axes.
// - A wider pen w covers the pixels whose centres lie strictly inside the path grown by
//   w / 2 on each semi-axis and not strictly inside it shrunk by w / 2 (for a circle,
//   within w / 2 of it); an inside-frame pen's ring runs from the box's edges w in.
// - An empty box draws nothing. Styled pens keep Qt's dashes along the path.
BOOL Ellipse(HDC h, Integer l, Integer t, Integer r, Integer b) {
  DCObj* dc = FindDC(h);
  if (!dc) return 0;
  PenObj* pen = CurrentPen(*dc);
  const bool stroked = PenVisible(pen);
  if (stroked && !DashOf(pen->Style).empty())
    return DrawBoxShape(h, l, t, r, b, [](QPainterPath& p, const QRectF& box) { p.addEllipse(box); });
  const Int64 left = std::min(l, r), right = std::max(l, r), top = std::min(t, b), bottom = std::max(t, b);
  const Int64 w = right - left, hh = bottom - top;
  const TRect clip = DrawBounds(*dc);
  if (!w || !hh || IsRectEmpty(clip)) return 1;
  BrushObj* brush = CurrentBrush(*dc);
  const bool filled = brush && brush->Style != BS_NULL;
  EllipseGeometry path{left + right, top + bottom, w - 1, hh - 1};
  if (!stroked) path.Cx -= 1, path.Cy -= 1;
  const Int64 pw = stroked ? PenWidthOf(pen) : 0;
  const bool inside = stroked && pen->Style == PS_INSIDEFRAME && pw > 1;
  if (inside) path.P = w - pw, path.Q = hh - pw;
  Spans fill, ring;
  if (pw == 1) EllipseOutline(path, clip, ring, filled ? &fill : nullptr);
  else if (filled) EllipseInterior(path, clip, fill);
  if (filled) ApplySpans(*dc, fill, BrushPaint(*dc, *brush), dc->S.Rop2);
  if (!stroked) return 1;
  if (inside) EllipseRing({path.Cx, path.Cy, w, hh}, w - 2 * pw, hh - 2 * pw, clip, ring);
  else if (pw > 1) EllipseRing({path.Cx, path.Cy, path.P + pw, path.Q + pw}, path.P - pw, path.Q - pw, clip, ring);
  ApplySpans(*dc, ring, SolidPaint(pen->Color), dc->S.Rop2);
  return 1;
}

BOOL Arc(HDC h, Integer l, Integer t, Integer r, Integer b, Integer xs, Integer ys, Integer xe, Integer ye) {
  DCObj* dc = FindDC(h);
  if (!dc) return 0;
  Normalize(l, t, r, b);
  QRectF box(l + 0.5, t + 0.5, r - l - 1, b - t - 1);
  QPointF c = box.center();
  // Counter-clockwise from the start radial to the end radial.
  double a1 = std::atan2(-(ys - c.y()), xs - c.x()) * 180 / M_PI;
  double a2 = std::atan2(-(ye - c.y()), xe - c.x()) * 180 / M_PI;
  double sweep = a2 - a1;
  while (sweep <= 0) sweep += 360;
  QPainterPath path;
  path.arcMoveTo(box, a1);
  path.arcTo(box, a1, sweep);
  StrokePath(*dc, path, false);
  return 1;
}

namespace {
// PatBlt-style fill of a rectangle by a brush (raster operation on pattern and dest).
void PatFill(DCObj& dc, TRect r, const BrushObj* brush, uint32_t ropIndex) {
  TRect b;
  if (!brush || !IntersectRect(b, r, DrawBounds(dc))) return;
  Paint paint = BrushPaint(dc, *brush);
  TGdiPixels px;
  if (!dc.Surface->Begin(px)) return;
  IntersectRect(b, b, TRect{0, 0, px.Width, px.Height});
  bool usesPattern = ((ropIndex >> 4) & 0x0F) != (ropIndex & 0x0F);
  if (ropIndex == 0xF0 && brush->Style == BS_SOLID) {
    // A solid brush copied: rows of one colour.
    for (Integer y = b.Top; y < b.Bottom; ++y)
      FillPixels(px.Bits + y * px.Stride + b.Left, size_t(b.Right - b.Left), paint.Solid | 0xFF000000u);
    dc.Surface->End(!IsRectEmpty(b));
    return;
  }
  bool changed = false;
  for (Integer y = b.Top; y < b.Bottom; ++y) {
    uint32_t* row = px.Bits + y * px.Stride;
    for (Integer x = b.Left; x < b.Right; ++x) {
      uint32_t c = 0;
      if (usesPattern && !PaintAt(paint, x, y, c)) continue;
      row[x] = ropIndex == 0xF0 ? (c | 0xFF000000u) : Rop3(ropIndex, c, 0, row[x]);
      changed = true;
    }
  }
  dc.Surface->End(changed);
}
}  // namespace

Integer FillRect(HDC h, const TRect& r, HBRUSH brush) {
  DCObj* dc = FindDC(h);
  Obj* b = Find(brush, Kind::Brush);
  if (!dc || !b) return 0;
  PatFill(*dc, r, &b->Brush, 0xF0);
  return 1;
}

Integer FrameRect(HDC h, const TRect& r, HBRUSH brush) {
  DCObj* dc = FindDC(h);
  Obj* b = Find(brush, Kind::Brush);
  if (!dc || !b || IsRectEmpty(r)) return 0;
  PatFill(*dc, {r.Left, r.Top, r.Right, r.Top + 1}, &b->Brush, 0xF0);
  PatFill(*dc, {r.Left, r.Bottom - 1, r.Right, r.Bottom}, &b->Brush, 0xF0);
  PatFill(*dc, {r.Left, r.Top + 1, r.Left + 1, r.Bottom - 1}, &b->Brush, 0xF0);
  PatFill(*dc, {r.Right - 1, r.Top + 1, r.Right, r.Bottom - 1}, &b->Brush, 0xF0);
  return 1;
}

BOOL DrawFocusRect(HDC h, const TRect& r) {
  DCObj* dc = FindDC(h);
  if (!dc || IsRectEmpty(r)) return 0;
  TRect b;
  if (!IntersectRect(b, r, DrawBounds(*dc))) return 1;
  Mask m;
  m.Reset(b);
  // Every other pixel of the frame, inverted.
  auto dot = [&](Integer x, Integer y) {
    if (((x + y) & 1) == 0 && PtInRect(b, {x, y})) m.At(x, y) = 255;
  };
  for (Integer x = r.Left; x < r.Right; ++x) {
    dot(x, r.Top);
    dot(x, r.Bottom - 1);
  }
  for (Integer y = r.Top + 1; y < r.Bottom - 1; ++y) {
    dot(r.Left, y);
    dot(r.Right - 1, y);
  }
  ApplyMask(*dc, m, SolidPaint(0xFFFFFF), R2_XORPEN);
  return 1;
}

BOOL PatBlt(HDC h, Integer x, Integer y, Integer w, Integer hh, DWORD rop) {
  DCObj* dc = FindDC(h);
  if (!dc) return 0;
  if (w < 0) { x += w; w = -w; }
  if (hh < 0) { y += hh; hh = -hh; }
  static BrushObj none = [] { BrushObj b; b.Style = BS_NULL; return b; }();
  BrushObj* brush = CurrentBrush(*dc);
  PatFill(*dc, {x, y, x + w, y + hh}, brush ? brush : &none, (rop >> 16) & 0xFF);
  return 1;
}

COLORREF SetPixel(HDC h, Integer x, Integer y, COLORREF color) {
  DCObj* dc = FindDC(h);
  if (!dc || !PtInRect(DrawBounds(*dc), {x, y})) return CLR_INVALID;
  TGdiPixels px;
  if (!dc->Surface->Begin(px)) return CLR_INVALID;
  if (x >= px.Width || y >= px.Height) {
    dc->Surface->End(false);
    return CLR_INVALID;
  }
  px.Bits[y * px.Stride + x] = ToPixel(color);
  dc->Surface->End(true);
  return color & 0xFFFFFF;
}

COLORREF GetPixel(HDC h, Integer x, Integer y) {
  DCObj* dc = FindDC(h);
  if (!dc || !PtInRect(DrawBounds(*dc), {x, y})) return CLR_INVALID;
  TGdiPixels px;
  if (!dc->Surface->Begin(px)) return CLR_INVALID;
  COLORREF c = x < px.Width && y < px.Height ? FromPixel(px.Bits[y * px.Stride + x]) : CLR_INVALID;
  dc->Surface->End(false);
  return c;
}

namespace {
// A plain copy at the same size from another surface: rows straight across.
// Pixels whose source lies outside the source surface are left alone.
BOOL CopySameSize(DCObj& d, Integer x, Integer y, Integer w, Integer h, DCObj& sd, Integer sx, Integer sy) {
  TGdiPixels spx, dpx;
  if (!sd.Surface->Begin(spx)) return 0;
  TRect r;
  if (!IntersectRect(r, {x, y, x + w, y + h}, DrawBounds(d)) ||
      !IntersectRect(r, r, {x - sx, y - sy, x - sx + spx.Width, y - sy + spx.Height})) {
    sd.Surface->End(false);
    return 1;
  }
  if (!d.Surface->Begin(dpx)) {
    sd.Surface->End(false);
    return 0;
  }
  bool changed = IntersectRect(r, r, TRect{0, 0, dpx.Width, dpx.Height});
  for (Integer Y = r.Top; changed && Y < r.Bottom; ++Y) {
    const uint32_t* from = spx.Bits + (Y - y + sy) * spx.Stride + (r.Left - x + sx);
    uint32_t* to = dpx.Bits + Y * dpx.Stride + r.Left;
    for (Integer i = 0, n = r.Right - r.Left; i < n; ++i) to[i] = from[i] | 0xFF000000u;
  }
  d.Surface->End(changed);
  sd.Surface->End(false);
  return 1;
}
}  // namespace

BOOL StretchBlt(HDC dst, Integer x, Integer y, Integer w, Integer h, HDC src, Integer sx, Integer sy, Integer sw,
                Integer sh, DWORD rop) {
  DCObj* d = FindDC(dst);
  if (!d || w == 0 || h == 0) return 0;
  uint32_t index = (rop >> 16) & 0xFF;
  if (index == 0xCC && w == sw && h == sh && w > 0 && h > 0 && Int64(w) * h <= (Int64(1) << 28))
    if (DCObj* sd = FindDC(src); sd && sd->Surface && d->Surface && sd->Surface != d->Surface)
      return CopySameSize(*d, x, y, w, h, *sd, sx, sy);
  bool usesSrc = ((index >> 2) & 0x33) != (index & 0x33);
  // Copy the source pixels first, so that a context may copy onto itself.
  std::vector<uint32_t> s;
  std::vector<Byte> have;
  Integer aw = std::abs(sw), ah = std::abs(sh);
  if (usesSrc) {
    DCObj* sd = FindDC(src);
    if (!sd || !sd->Surface || sw == 0 || sh == 0 || Int64(aw) * ah > (Int64(1) << 28)) return 0;
    Integer sx0 = sw < 0 ? sx + sw : sx, sy0 = sh < 0 ? sy + sh : sy;
    s.assign(size_t(aw) * size_t(ah), 0);
    have.assign(s.size(), 0);
    TGdiPixels px;
    if (!sd->Surface->Begin(px)) return 0;
    for (Integer j = 0; j < ah; ++j)
      for (Integer i = 0; i < aw; ++i) {
        Integer X = sx0 + i, Y = sy0 + j;
        if (X >= 0 && Y >= 0 && X < px.Width && Y < px.Height) {
          s[size_t(j) * size_t(aw) + size_t(i)] = px.Bits[Y * px.Stride + X];
          have[size_t(j) * size_t(aw) + size_t(i)] = 1;
        }
      }
    sd->Surface->End(false);
  }
  Integer x0 = w < 0 ? x + w : x, y0 = h < 0 ? y + h : y;
  Integer dw = std::abs(w), dh = std::abs(h);
  TRect r;
  if (!IntersectRect(r, {x0, y0, x0 + dw, y0 + dh}, DrawBounds(*d))) return 1;
  static BrushObj none = [] { BrushObj b; b.Style = BS_NULL; return b; }();
  BrushObj* brush = CurrentBrush(*d);
  Paint pat = BrushPaint(*d, brush ? *brush : none);
  TGdiPixels px;
  if (!d->Surface->Begin(px)) return 0;
  IntersectRect(r, r, TRect{0, 0, px.Width, px.Height});
  bool flipX = (w < 0) != (sw < 0), flipY = (h < 0) != (sh < 0);
  bool changed = false;
  for (Integer Y = r.Top; Y < r.Bottom; ++Y) {
    Integer j = Integer((Int64(Y - y0) * 2 + 1) * (usesSrc ? ah : 1) / (Int64(dh) * 2));
    if (flipY) j = (usesSrc ? ah : 1) - 1 - j;
    uint32_t* row = px.Bits + Y * px.Stride;
    for (Integer X = r.Left; X < r.Right; ++X) {
      uint32_t sv = 0;
      if (usesSrc) {
        Integer i = Integer((Int64(X - x0) * 2 + 1) * aw / (Int64(dw) * 2));
        if (flipX) i = aw - 1 - i;
        size_t k = size_t(j) * size_t(aw) + size_t(i);
        if (!have[k]) continue;
        sv = s[k];
      }
      uint32_t pv = 0;
      if (!PaintAt(pat, X, Y, pv)) pv = 0;
      row[X] = index == 0xCC ? (sv | 0xFF000000u) : Rop3(index, pv, sv, row[X]);
      changed = true;
    }
  }
  d->Surface->End(changed);
  return 1;
}

BOOL BitBlt(HDC dst, Integer x, Integer y, Integer w, Integer h, HDC src, Integer sx, Integer sy, DWORD rop) {
  return StretchBlt(dst, x, y, w, h, src, sx, sy, w, h, rop);
}

BOOL terrova::AlphaBlendPixels(HDC dst, const TRect& dstRect, const uint32_t* src, Integer w, Integer h, ptrdiff_t stride) {
  DCObj* d = FindDC(dst);
  if (!d || !src || w <= 0 || h <= 0 || IsRectEmpty(dstRect)) return 0;
  TRect r;
  if (!IntersectRect(r, dstRect, DrawBounds(*d))) return 1;
  TGdiPixels px;
  if (!d->Surface->Begin(px)) return 0;
  IntersectRect(r, r, TRect{0, 0, px.Width, px.Height});
  Int64 dw = dstRect.Width(), dh = dstRect.Height();
  for (Integer Y = r.Top; Y < r.Bottom; ++Y) {
    Integer j = Integer((Int64(Y - dstRect.Top) * 2 + 1) * h / (dh * 2));
    uint32_t* row = px.Bits + Y * px.Stride;
    for (Integer X = r.Left; X < r.Right; ++X) {
      Integer i = Integer((Int64(X - dstRect.Left) * 2 + 1) * w / (dw * 2));
      uint32_t s = src[j * stride + i];
      uint32_t a = s >> 24;
      if (a) row[X] = a == 255 ? s : BlendPixel(s, row[X], a);
    }
  }
  d->Surface->End(true);
  return 1;
}

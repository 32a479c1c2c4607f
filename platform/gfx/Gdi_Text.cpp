// Text of the device-context layer: output with alignment, background and
// rotation, extents and metrics, and formatted text in a rectangle.
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "Gdi_Internal.h"

using namespace terrova::gdi;

namespace {

struct Metrics {
  Integer Ascent, Descent, Height;
};

// The height is ascent plus descent with no leading between lines, so DrawText stacks its lines
// cell against cell.
Metrics MetricsOf(const FontObj& f) { return {f.CellAscent, f.CellDescent, f.CellAscent + f.CellDescent}; }

Integer WidthOf(const FontObj& f, const QString& s) { return s.isEmpty() ? 0 : f.Cell->horizontalAdvance(s); }

// A run of text shaped once for both its advance and its drawing. Qt's own
// text drawing is kept where a laid-out line would draw differently: control
// characters, and lines under or through text turned off the axes.
class ShapedRun {
 public:
  ShapedRun(const FontObj& f, const QString& s, double angle) : fText(s) {
    bool plain = std::none_of(s.begin(), s.end(), [](QChar c) {
      return c.unicode() < 0x20 || c.unicode() == 0x9C || c.category() == QChar::Separator_Line ||
             c.category() == QChar::Separator_Paragraph;
    });
    // Lines under or through text stay on the layout path only at whole quarter turns: 270 degrees
    // leaves no remainder and qualifies, 45 does not.
    if (plain && (f.Font.underline() || f.Font.strikeOut())) plain = std::fmod(angle, 90.0) == 0;
    if (!plain || s.size() < 2) {
      fWidth = WidthOf(f, s);
      return;
    }
    fLayout.emplace(s, f.Font);
    fLayout->setCacheEnabled(true);  // the drawing takes the glyphs of the layout, not shaped again
    QTextOption o;
    o.setWrapMode(QTextOption::NoWrap);
    fLayout->setTextOption(o);
    fLayout->beginLayout();
    fLine = fLayout->createLine();
    fLine.setLineWidth(std::numeric_limits<int>::max() / 256);
    fLayout->endLayout();
    fWidth = Integer(std::lround(fLine.horizontalAdvance()));
  }
  Integer Width() const { return fWidth; }
  // Draws with the baseline's left end at at.
  void Draw(QPainter& qp, const QPointF& at) {
    // A laid-out line is positioned by its top left corner, so the ascent is taken off to put its
    // baseline on the given point; drawText takes the baseline directly.
    if (fLayout) fLine.draw(&qp, QPointF(at.x(), at.y() - fLine.ascent()));
    else qp.drawText(at, fText);
  }

 private:
  // Held by reference: the string must outlive the run, as it does in DrawRun, where both last for
  // one call.
  const QString& fText;
  std::optional<QTextLayout> fLayout;
  QTextLine fLine;
  Integer fWidth = 0;
};

// Draws one run of text whose reference point is (x, y) under the context's
// alignment; returns the advance.
Integer DrawRun(DCObj& dc, Integer x, Integer y, const QString& s, const TRect* clip, bool opaqueRect) {
  FontObj& f = FontOf(dc);
  Metrics m = MetricsOf(f);
  double angle = f.Lf.lfEscapement / 10.0;
  if (s.isEmpty()) return 0;
  ShapedRun run(f, s, angle);
  Integer width = run.Width();
  UINT align = dc.S.Align;
  // The offset from the reference point to the text's left end. Centre is compared against its
  // whole mask before right is tried, because the alignment values share bits. A width of 40 gives
  // -20 centred, -40 right-aligned and 0 left-aligned.
  double dx = (align & TA_CENTER) == TA_CENTER ? -width / 2.0 : (align & TA_RIGHT) ? -width : 0.0;
  // The baseline's offset below the reference point: with ascent 12 and descent 3 it is 12 for
  // top, -3 for bottom and 0 for baseline alignment.
  double base = (align & TA_BASELINE) == TA_BASELINE ? 0.0 : (align & TA_BOTTOM) ? -m.Descent : m.Ascent;
  QTransform tr;
  tr.translate(x, y);
  // The escapement turns counterclockwise while Qt's positive angles turn clockwise on a y axis
  // pointing down, hence the sign.
  tr.rotate(-angle);
  QRectF cell(dx, base - m.Ascent, width, m.Height);
  // The advance cell does not bound the ink, since slanted or overhanging glyphs reach past it. A
  // height of 15 adds 9.5 pixels on the left and right, and 2 above and below.
  QRectF area = tr.mapRect(cell).adjusted(-m.Height / 2.0 - 2, -2, m.Height / 2.0 + 2, 2);
  TRect b{Integer(std::floor(area.left())), Integer(std::floor(area.top())), Integer(std::ceil(area.right())),
          Integer(std::ceil(area.bottom()))};
  TRect bounds = DrawBounds(dc);
  if (clip) IntersectRect(bounds, bounds, *clip);
  // Text that is wholly out of sight still reports its advance, because TextOutAt moves the
  // current position by it.
  if (!IntersectRect(b, b, bounds)) return width;
  auto render = [&](bool text) {
    Mask mask;
    {
      // The inner scope ends the painter before the mask is returned; the mask is filled only at
      // that point.
      MaskPainter qp(mask, b, text);
      // Combined with the painter's own translation to b's origin; replacing that would shift the
      // text within the mask.
      qp->setTransform(tr, true);
      if (text) {
        qp->setRenderHint(QPainter::TextAntialiasing, f.Lf.lfQuality != NONANTIALIASED_QUALITY);
        qp->setFont(f.Font);
        // White only marks coverage. The visible colour comes from the paint handed to ApplyMask.
        qp->setPen(Qt::white);
        run.Draw(*qp, QPointF(dx, base));
      } else {
        qp->setRenderHint(QPainter::Antialiasing, false);
        qp->fillRect(cell, Qt::white);
      }
    }
    return mask;
  };
  // The background goes first so that the glyphs land on top. Both use R2_COPYPEN, so the
  // context's own raster operation does not affect text.
  if (opaqueRect && dc.S.BkMode == OPAQUE) ApplyMask(dc, render(false), SolidPaint(dc.S.BkColor), R2_COPYPEN);
  ApplyMask(dc, render(true), SolidPaint(dc.S.TextColor), R2_COPYPEN);
  return width;
}

BOOL TextOutAt(HDC h, Integer x, Integer y, const char* text, Integer count, const TRect* clip) {
  DCObj* dc = FindDC(h);
  if (!dc || count < 0) return 0;
  bool updateCp = (dc->S.Align & TA_UPDATECP) != 0;
  if (updateCp) {
    x = dc->S.Pos.X;
    y = dc->S.Pos.Y;
  }
  Integer adv = DrawRun(*dc, x, y, TextToQString(text, count), clip, true);
  if (updateCp) {
    double a = FontOf(*dc).Lf.lfEscapement / 10.0 * M_PI / 180.0;
    // Device y grows downwards, so the sine is subtracted: an advance of 100 at an escapement of
    // 900 moves the position by (0, -100).
    dc->S.Pos = {x + Integer(std::lround(adv * std::cos(a))), y - Integer(std::lround(adv * std::sin(a)))};
  }
  return 1;
}

// The lines of DrawText: prefixes removed, broken at line ends and, with
// DT_WORDBREAK, at spaces to fit width.
std::vector<QString> LayoutLines(FontObj& f, QString s, UINT format, Integer width) {
  if (!(format & DT_NOPREFIX)) {
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
      // "&File" becomes "File" and "a&&b" becomes "a&b"; a lone & at the end is dropped.
      if (s[i] == u'&') {
        if (i + 1 < s.size() && s[i + 1] == u'&') out.append(u'&');
        ++i;
        if (i < s.size() && s[i] != u'&') out.append(s[i]);
        continue;
      }
      out.append(s[i]);
    }
    s = out;
  }
  if (format & DT_EXPANDTABS) s.replace(u'\t', QString(8, u' '));
  std::vector<QString> lines;
  // Returns before line ends are looked at, so they stay in the text and DT_WORDBREAK has no
  // effect.
  if (format & DT_SINGLELINE) {
    lines.push_back(s);
    return lines;
  }
  // Pairs are folded first; otherwise "a\r\nb" would give three lines instead of two.
  s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  s.replace(u'\r', u'\n');
  const QStringList paragraphs = s.split(u'\n');
  for (const QString& para : paragraphs) {
    if (!(format & DT_WORDBREAK) || WidthOf(f, para) <= width) {
      lines.push_back(para);
      continue;
    }
    QString line;
    const QStringList words = para.split(u' ');
    for (const QString& w : words) {
      QString candidate = line.isEmpty() ? w : line + u' ' + w;
      // Greedy filling, measuring the whole candidate with its spaces. A word wider than the limit
      // gets a line of its own and is not cut.
      if (!line.isEmpty() && WidthOf(f, candidate) > width) {
        lines.push_back(line);
        line = w;
      } else {
        line = candidate;
      }
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

BOOL TextOut(HDC h, Integer x, Integer y, const char* text, Integer count) {
  return TextOutAt(h, x, y, text, count, nullptr);
}

BOOL ExtTextOut(HDC h, Integer x, Integer y, UINT options, const TRect* r, const char* text, UINT count, const Integer*) {
  DCObj* dc = FindDC(h);
  if (!dc) return 0;
  if (r && (options & ETO_OPAQUE)) {
    Mask m;
    TRect b;
    // This fill does not depend on BkMode, and it precedes the text so as not to cover it.
    if (IntersectRect(b, *r, DrawBounds(*dc))) {
      m.Reset(b);
      std::fill(m.A.begin(), m.A.end(), Byte(255));
      ApplyMask(*dc, m, SolidPaint(dc->S.BkColor), R2_COPYPEN);
    }
  }
  return TextOutAt(h, x, y, text, Integer(std::min<UINT>(count, 0x7FFFFFFF)), r && (options & ETO_CLIPPED) ? r : nullptr);
}

BOOL GetTextExtentPoint32(HDC h, const char* text, Integer count, TSize* size) {
  DCObj* dc = FindDC(h);
  if (!dc || !size || count < 0) return 0;
  FontObj& f = FontOf(*dc);
  size->cx = WidthOf(f, TextToQString(text, count));
  // Empty text has no width but still has the full line height.
  size->cy = MetricsOf(f).Height;
  return 1;
}

BOOL GetTextMetrics(HDC h, TEXTMETRIC* tm) {
  DCObj* dc = FindDC(h);
  if (!dc || !tm) return 0;
  FontObj& f = FontOf(*dc);
  const QFontMetrics& m = *f.Cell;
  *tm = TEXTMETRIC{};
  tm->tmAscent = m.ascent();
  tm->tmDescent = m.descent();
  tm->tmHeight = m.ascent() + m.descent();
  tm->tmInternalLeading = std::max(0, tm->tmHeight - f.Font.pixelSize());
  tm->tmExternalLeading = std::max(0, m.leading());
  tm->tmAveCharWidth = m.averageCharWidth();
  tm->tmMaxCharWidth = m.maxWidth();
  tm->tmWeight = f.Lf.lfWeight;
  tm->tmItalic = f.Lf.lfItalic;
  tm->tmUnderlined = f.Lf.lfUnderline;
  tm->tmStruckOut = f.Lf.lfStrikeOut;
  tm->tmCharSet = f.Lf.lfCharSet;
  return 1;
}

Integer DrawText(HDC h, const char* text, Integer count, TRect* r, UINT format) {
  DCObj* dc = FindDC(h);
  if (!dc || !r || !text) return 0;
  if (count < 0) count = Integer(std::strlen(text));
  FontObj& f = FontOf(*dc);
  Metrics m = MetricsOf(f);
  std::vector<QString> lines = LayoutLines(f, TextToQString(text, count), format, r->Width());
  Integer total = Integer(lines.size()) * m.Height;
  // Measures only: the top left corner stays, the right and bottom edges move to fit the lines,
  // and nothing is drawn.
  if (format & DT_CALCRECT) {
    Integer w = 0;
    for (const QString& l : lines) w = std::max(w, WidthOf(f, l));
    r->Right = r->Left + w;
    r->Bottom = r->Top + total;
    return total;
  }
  Integer y = r->Top;
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) y = r->Top + (r->Height() - m.Height) / 2;
    else if (format & DT_BOTTOM) y = r->Bottom - m.Height;
  }
  UINT saved = dc->S.Align;
  // DrawRun reads the alignment from the context, while x and y here are already top left corners.
  // The caller's setting is put back after the loop.
  dc->S.Align = TA_LEFT | TA_TOP;
  const TRect* clip = (format & DT_NOCLIP) ? nullptr : r;
  for (const QString& l : lines) {
    Integer x = r->Left;
    if (format & (DT_CENTER | DT_RIGHT)) {
      Integer w = WidthOf(f, l);
      x = (format & DT_CENTER) ? r->Left + (r->Width() - w) / 2 : r->Right - w;
    }
    DrawRun(*dc, x, y, l, clip, true);
    y += m.Height;
  }
  dc->S.Align = saved;
  return total;
}

// The handle table, the drawing objects and the state of device contexts.
#include <QFontDatabase>
#include <QGuiApplication>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "Gdi_Internal.h"
#include "TextCodec.h"

namespace terrova {
// Turns drawing objects and device contexts into numeric handles kept in one locked table, and
// holds the state that drawing calls read. A creating call builds an object and Insert gives it a
// handle; later calls resolve that handle through Find, which also checks the kind. A context
// keeps handles to its pen, brush, font and bitmap rather than pointers, so deletion has to know
// what is still selected. Bitmaps carry a selection count for this, which SelectObject, SaveDC,
// RestoreDC and DeleteDC must keep balanced. Fonts stay plain descriptions until FontOf first
// needs them and builds the Qt font.
TGdiSurface::~TGdiSurface() = default;
}

namespace terrova::gdi {
namespace {

struct Table {
  // Not recursive: code that holds it must not call Find, Insert or GetStockObject, which lock it
  // themselves.
  std::mutex Lock;
  // Objects are held by pointer, so an Obj* from Find survives a rehash of the map and stays good
  // until that object is erased.
  std::unordered_map<uintptr_t, std::unique_ptr<Obj>> Objects;
  // Starts well above small numbers, so 0 can mean failure and 1 can stand for the default bitmap
  // in SelectObject without matching a real handle.
  uintptr_t Next = 0x10000;
  // Indexed by the stock constants, the highest being DC_PEN = 19. A 0 entry has not been made yet
  // or has no object behind it.
  HGDIOBJ Stock[20] = {};
};

Table& T() {
  static Table* t = new Table();  // lives for the whole run: handles may be freed late
  return *t;
}

// Takes ownership and returns the new handle. Handles rise in steps of 4 (0x10000, 0x10004, ...)
// and are not handed out again after a deletion, so a stale handle finds nothing instead of a
// newer object.
uintptr_t Insert(std::unique_ptr<Obj> o) {
  Table& t = T();
  std::lock_guard g(t.Lock);
  uintptr_t h = t.Next;
  t.Next += 4;
  t.Objects.emplace(h, std::move(o));
  return h;
}

std::unique_ptr<Obj> NewObj(Kind k) {
  auto o = std::make_unique<Obj>();
  o->K = k;
  return o;
}

// Makes the object for a stock index, or returns 0 for an index without one, such as
// DEFAULT_PALETTE. Caching the handle is left to GetStockObject.
HGDIOBJ MakeStock(Integer index) {
  std::unique_ptr<Obj> o;
  switch (index) {
    case WHITE_BRUSH: case LTGRAY_BRUSH: case GRAY_BRUSH: case DKGRAY_BRUSH: case BLACK_BRUSH: case DC_BRUSH: {
      static const COLORREF colors[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
      o = NewObj(Kind::Brush);
      // The table is indexed directly by WHITE_BRUSH = 0 to BLACK_BRUSH = 4. DC_BRUSH is 18 and
      // would read past its end, so it is handled apart.
      o->Brush.Color = index == DC_BRUSH ? 0xFFFFFF : colors[index];
      break;
    }
    case NULL_BRUSH:
      o = NewObj(Kind::Brush);
      o->Brush.Style = BS_NULL;
      break;
    case WHITE_PEN: case BLACK_PEN: case NULL_PEN: case DC_PEN:
      o = NewObj(Kind::Pen);
      o->Pen.Color = index == WHITE_PEN ? 0xFFFFFF : 0;
      o->Pen.Style = index == NULL_PEN ? PS_NULL : PS_SOLID;
      break;
    case OEM_FIXED_FONT: case ANSI_FIXED_FONT: case ANSI_VAR_FONT: case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT: case SYSTEM_FIXED_FONT: case DEFAULT_GUI_FONT: {
      o = NewObj(Kind::Font);
      o->Font = std::make_unique<FontObj>();
      LOGFONT& lf = o->Font->Lf;
      bool fixed = index == OEM_FIXED_FONT || index == ANSI_FIXED_FONT || index == SYSTEM_FIXED_FONT;
      // The sign matters to BuildFont: -11 asks for characters 11 pixels high, 16 for a whole cell
      // of 16 pixels.
      lf.lfHeight = index == DEFAULT_GUI_FONT || index == ANSI_VAR_FONT ? -11 : 16;
      lf.lfWeight = index == SYSTEM_FONT || index == DEVICE_DEFAULT_FONT ? FW_BOLD : FW_NORMAL;
      std::strcpy(lf.lfFaceName, fixed ? "Courier New" : index == DEFAULT_GUI_FONT ? "MS Shell Dlg" : "System");
      break;
    }
    default:
      return 0;
  }
  // The mark makes DeleteObject leave the object in place and GdiObjectCount pass over it.
  o->Stock = true;
  return Insert(std::move(o));
}

}  // namespace

// Gives nullptr for 0, for an unknown handle and for a handle of another kind, so callers need
// only one check. The lock is released on return; the pointer must not be kept past the object's
// deletion.
Obj* Find(uintptr_t h, Kind k) {
  if (!h) return nullptr;
  Table& t = T();
  std::lock_guard g(t.Lock);
  auto it = t.Objects.find(h);
  if (it == t.Objects.end() || it->second->K != k) return nullptr;
  return it->second.get();
}

DCObj* FindDC(HDC dc) {
  Obj* o = Find(dc, Kind::DC);
  return o ? o->DC.get() : nullptr;
}

PenObj* CurrentPen(DCObj& dc) {
  Obj* o = Find(dc.S.Pen, Kind::Pen);
  return o ? &o->Pen : nullptr;
}

BrushObj* CurrentBrush(DCObj& dc) {
  Obj* o = Find(dc.S.Brush, Kind::Brush);
  return o ? &o->Brush : nullptr;
}

FontObj* CurrentFont(DCObj& dc) {
  Obj* o = Find(dc.S.Font, Kind::Font);
  return o ? o->Font.get() : nullptr;
}

// Swaps red and blue, since a COLORREF has red in the low byte and a pixel has blue there, and
// sets full alpha: 0x0000FF (red) becomes 0xFFFF0000.
uint32_t ToPixel(COLORREF c) {
  return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// The reverse of ToPixel, with alpha dropped: 0xFF112233 becomes 0x332211.
COLORREF FromPixel(uint32_t p) {
  return ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16);
}

void EnsureGuiApplication() {
  if (QCoreApplication::instance()) return;
  // Without a display named in the environment the offscreen platform is chosen, so fonts can
  // still be measured. This has to precede the constructor, which loads the platform plugin; a
  // platform already set by the user is respected.
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // QGuiApplication keeps references to argc and argv, so both must live as long as it does, hence
  // static.
  static int argc = 1;
  static char name[] = "terrova";
  static char* argv[] = {name, nullptr};
  new QGuiApplication(argc, argv);  // the program's only application object, kept to the end
}

// The count is in bytes and is taken literally: a negative one gives an empty string rather than a
// search for the terminating zero.
QString TextToQString(const char* text, Integer count) {
  if (!text || count <= 0) return QString();
  WideString w = terrova::WideFromText(std::string_view(text, size_t(count)));
  return QString::fromUtf16(w.data(), qsizetype(w.size()));
}

namespace {
// Translates the description to a Qt font. The order counts: the pixel size is settled first,
// because the stretch is worked out from widths measured at that size.
QFont BuildFont(const LOGFONT& lf) {
  EnsureGuiApplication();
  QFont f(QString::fromLatin1(terrova::MapFontFace(lf.lfFaceName, lf.lfCharSet).c_str()));
  f.setStyleStrategy(QFont::StyleStrategy((lf.lfQuality == NONANTIALIASED_QUALITY ? QFont::NoAntialias : QFont::PreferAntialias) |
                                          QFont::NoSubpixelAntialias));
  f.setHintingPreference(QFont::PreferNoHinting);
  // Weight 0 means no preference and becomes 400; other values are held to 100 to 900.
  f.setWeight(QFont::Weight(std::clamp(lf.lfWeight == 0 ? 400 : lf.lfWeight, 100, 900)));
  f.setItalic(lf.lfItalic != 0);
  f.setUnderline(lf.lfUnderline != 0);
  f.setStrikeOut(lf.lfStrikeOut != 0);
  Integer h = lf.lfHeight;
  if (h < 0) {
    f.setPixelSize(std::max(1, -h));  // the character height
  } else {
    // A positive height is the cell height (ascent + descent).
    Integer cell = h == 0 ? 16 : h;
    // A trial size, used to learn how tall the cell gets. If a 16 pixel font measures 18.4 high,
    // the ratio is 0.87 and the final size 14, whose cell is then close to 16.
    f.setPixelSize(cell);
    QFontMetricsF m(f);
    double ratio = m.height() > 0 ? cell / m.height() : 1.0;
    f.setPixelSize(std::max(1, int(cell * ratio + 0.5)));
  }
  if (lf.lfWidth > 0) {
    QFontMetricsF m(f);
    double avg = m.averageCharWidth();
    // The stretch is a percentage of the natural average width: a wanted width of 9 against a
    // measured 6 gives 150. The clamp keeps it in the range that Qt accepts.
    if (avg > 0) f.setStretch(std::clamp(int(lf.lfWidth * 100 / avg + 0.5), 1, 4000));
  }
  return f;
}
}  // namespace

// Returns the context's font ready for measuring, falling back to the system font when the handle
// names no font. The result is stored in the font object, so contexts sharing a font build it
// once.
FontObj& FontOf(DCObj& dc) {
  FontObj* f = CurrentFont(dc);
  if (!f) f = Find(GetStockObject(SYSTEM_FONT), Kind::Font)->Font.get();
  // Metrics doubles as the mark that the font is built. Font must be assigned before Metrics and
  // Cell, which are made from it.
  if (!f->Metrics) {
    f->Font = BuildFont(f->Lf);
    f->Metrics.emplace(f->Font);
    f->Ascent = f->Metrics->ascent();
    f->Descent = f->Metrics->descent();
    f->Cell.emplace(f->Font);
    f->CellAscent = f->Cell->ascent();
    f->CellDescent = f->Cell->descent();
  }
  return *f;
}

}  // namespace terrova::gdi

using namespace terrova::gdi;

namespace terrova {

// Picks an installed family for a requested face and remembers the answer. Symbol faces are tested
// first, then the known serif, fixed and narrow names, then an installed face of the same name,
// and last the sans default.
AnsiString MapFontFace(const AnsiString& face, Byte charSet) {
  EnsureGuiApplication();
  static std::mutex lock;
  static std::unordered_map<std::string, AnsiString> cache;
  std::string key = face;
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  // The last character tells symbol requests from the rest, the only charset difference that
  // affects the result: "Arial" gives "arial0", or "arial1" with SYMBOL_CHARSET. It is cut off
  // again for the name tests below.
  key += char('0' + (charSet == SYMBOL_CHARSET));
  std::lock_guard g(lock);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  const QStringList families = QFontDatabase::families();
  auto has = [&](const char* name) { return families.contains(QString::fromLatin1(name), Qt::CaseInsensitive); };
  // Takes the first installed candidate. If none is there it uses the first family on the machine,
  // or the generic "Sans" when the list is empty, so the name is not left blank.
  auto first = [&](std::initializer_list<const char*> names) -> AnsiString {
    for (const char* n : names)
      if (has(n)) return n;
    return families.isEmpty() ? AnsiString("Sans") : families.first().toStdString();
  };
  std::string k = key.substr(0, key.size() - 1);
  AnsiString result;
  if (charSet == SYMBOL_CHARSET || k == "symbol" || k == "wingdings" || k == "webdings" || k.rfind("wingdings", 0) == 0 ||
      k == "marlett")
    result = first({"OpenSymbol", "Symbola", "DejaVu Sans", "Liberation Sans"});
  else if (k == "times new roman" || k == "times" || k == "georgia" || k == "ms serif" || k == "book antiqua")
    result = first({"Liberation Serif", "DejaVu Serif", "DejaVu Sans"});
  else if (k == "courier new" || k == "courier" || k == "lucida console" || k == "consolas" || k == "fixedsys" ||
           k == "terminal")
    result = first({"Liberation Mono", "DejaVu Sans Mono", "DejaVu Sans"});
  else if (k == "arial narrow")
    result = first({"Liberation Sans Narrow", "Liberation Sans", "DejaVu Sans Condensed", "DejaVu Sans"});
  else if (!k.empty() && has(face.c_str()) && k != "arial")
    result = face;
  else
    result = first({"Liberation Sans", "DejaVu Sans"});  // Arial and every unknown face
  cache[key] = result;
  return result;
}

namespace {
// Wraps pixels owned by the caller, with no copy and no End step, so drawing lands directly in
// that memory.
class TMemorySurface : public TGdiSurface {
 public:
  TMemorySurface(uint32_t* bits, Integer w, Integer h, ptrdiff_t stride) : fPx{bits, w, h, stride} {}
  TSize Extent() const override { return fPx.Bits ? TSize{fPx.Width, fPx.Height} : TSize{}; }
  bool Begin(TGdiPixels& px) override {
    px = fPx;
    return fPx.Bits && fPx.Width > 0 && fPx.Height > 0;
  }

 private:
  TGdiPixels fPx;
};

// A memory context's selected bitmap.
class TBitmapObjSurface : public TGdiSurface {
 public:
  // Holds the handle, not a pointer, and looks the bitmap up at each call. If the bitmap is gone,
  // Extent gives an empty size and Begin false.
  explicit TBitmapObjSurface(HBITMAP h) : fHandle(h) {}
  TSize Extent() const override {
    Obj* o = Find(fHandle, Kind::Bitmap);
    return o ? TSize{o->Bitmap.Width, o->Bitmap.Height} : TSize{};
  }
  bool Begin(TGdiPixels& px) override {
    Obj* o = Find(fHandle, Kind::Bitmap);
    if (!o || o->Bitmap.Pixels.empty()) return false;
    // Rows are stored without padding, so the stride in pixels equals the width.
    px = {o->Bitmap.Pixels.data(), o->Bitmap.Width, o->Bitmap.Height, o->Bitmap.Width};
    return true;
  }
  void End(bool changed) override {
    // A 1-bit bitmap keeps only black and white.
    Obj* o = Find(fHandle, Kind::Bitmap);
    if (changed && o && o->Bitmap.Bpp == 1)
      for (uint32_t& p : o->Bitmap.Pixels) {
        // Weighted brightness from 0 to 255, split at 128: pure red gives 76 and turns black, pure
        // green gives 150 and turns white.
        Integer lum = (((p >> 16) & 0xFF) * 30 + ((p >> 8) & 0xFF) * 59 + (p & 0xFF) * 11) / 100;
        p = lum >= 128 ? 0xFFFFFFFFu : 0xFF000000u;
      }
  }

 private:
  HBITMAP fHandle;
};
}  // namespace

std::shared_ptr<TGdiSurface> MakeMemorySurface(uint32_t* bits, Integer width, Integer height, ptrdiff_t stride) {
  return std::make_shared<TMemorySurface>(bits, width, height, stride);
}

// Stock objects are selected at the start, so a new context has a usable pen, brush and font that
// DeleteObject cannot remove. The surface may be null.
HDC CreateSurfaceDC(std::shared_ptr<TGdiSurface> surface) {
  auto o = NewObj(Kind::DC);
  o->DC = std::make_unique<DCObj>();
  o->DC->Surface = std::move(surface);
  DCState& s = o->DC->S;
  s.Pen = GetStockObject(BLACK_PEN);
  s.Brush = GetStockObject(WHITE_BRUSH);
  s.Font = GetStockObject(SYSTEM_FONT);
  return Insert(std::move(o));
}

Integer GdiObjectCount() {
  Table& t = T();
  std::lock_guard g(t.Lock);
  Integer n = 0;
  // Stock objects are left out because they appear on first use and then stay, which would blur a
  // comparison of counts before and after some work. Device contexts are counted.
  for (auto& [h, o] : t.Objects)
    if (!o->Stock) ++n;
  return n;
}

}  // namespace terrova

// Bitmap handle 0 leaves the context without a surface. The selection count is not touched here;
// the caller keeps it.
void terrova::gdi::SetSurfaceOfBitmap(DCObj& dc, HBITMAP bmp) {
  dc.Surface = bmp ? std::make_shared<TBitmapObjSurface>(bmp) : nullptr;
}

// ---- objects ---------------------------------------------------------------------------
HPEN CreatePen(Integer style, Integer width, COLORREF color) {
  if (style < PS_SOLID || style > PS_INSIDEFRAME) return 0;
  auto o = NewObj(Kind::Pen);
  o->Pen.Style = style;
  o->Pen.Width = std::max(0, width);
  // Wide pens draw solid, as GDI's cosmetic styles are one pixel wide.
  if (o->Pen.Width > 1 && style >= PS_DASH && style <= PS_DASHDOTDOT) o->Pen.Style = PS_SOLID;
  o->Pen.Color = color & 0xFFFFFF;
  return Insert(std::move(o));
}

HPEN CreatePenIndirect(const LOGPEN& lp) { return CreatePen(Integer(lp.lopnStyle), lp.lopnWidth.X, lp.lopnColor); }

// A cosmetic pen must have width 1, or the call fails. Unlike CreatePen, a wide pen keeps its
// dashed style here. Custom dash lengths are not used, and styles above PS_INSIDEFRAME are
// refused.
HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH& lb, DWORD, const DWORD*) {
  Integer s = Integer(style & PS_STYLE_MASK);
  if (s > PS_INSIDEFRAME) return 0;
  bool geometric = (style & PS_GEOMETRIC) != 0;
  if (!geometric && width != 1) return 0;
  auto o = NewObj(Kind::Pen);
  o->Pen.Style = lb.lbStyle == BS_NULL ? PS_NULL : s;
  o->Pen.Width = Integer(std::min<DWORD>(width, 0x7FFF));
  o->Pen.Color = lb.lbColor & 0xFFFFFF;
  o->Pen.Geometric = geometric;
  // Cap and join keep their place in the style word, so they compare directly with the PS_ENDCAP_
  // and PS_JOIN_ constants.
  o->Pen.EndCap = style & 0xF00;
  o->Pen.Join = style & 0xF000;
  return Insert(std::move(o));
}

HBRUSH CreateSolidBrush(COLORREF color) {
  auto o = NewObj(Kind::Brush);
  o->Brush.Color = color & 0xFFFFFF;
  return Insert(std::move(o));
}

HBRUSH CreateHatchBrush(Integer hatch, COLORREF color) {
  if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return 0;
  auto o = NewObj(Kind::Brush);
  BrushObj& b = o->Brush;
  b.Style = BS_HATCHED;
  b.Color = color & 0xFFFFFF;
  b.Hatch = hatch;
  // 1 bits are the hatch lines.
  for (Integer y = 0; y < 8; ++y) {
    Byte row = 0;
    for (Integer x = 0; x < 8; ++x) {
      // Lines lie on the last row and column of the cell, or on its diagonals. HS_HORIZONTAL gives
      // seven rows of 0 and then 0xFF; HS_FDIAGONAL gives 0x80, 0x40 and so on down to 0x01.
      bool h = y == 7, v = x == 7, f = x == y, bd = x + y == 7;
      bool on = hatch == HS_HORIZONTAL ? h : hatch == HS_VERTICAL ? v : hatch == HS_FDIAGONAL ? f
              : hatch == HS_BDIAGONAL ? bd : hatch == HS_CROSS ? (h || v) : (f || bd);
      if (on) row |= Byte(0x80 >> x);
    }
    b.Rows[y] = row;
  }
  return Insert(std::move(o));
}

// Copies the pixels into the brush, so the bitmap can be changed or deleted afterwards without
// affecting it.
HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  Obj* src = Find(bitmap, Kind::Bitmap);
  if (!src || src->Bitmap.Width <= 0 || src->Bitmap.Height <= 0) return 0;
  auto o = NewObj(Kind::Brush);
  BrushObj& b = o->Brush;
  b.Style = BS_PATTERN;
  b.Mono = src->Bitmap.Bpp == 1;
  const BitmapObj& bm = src->Bitmap;
  for (Integer y = 0; y < 8; ++y)
    for (Integer x = 0; x < 8; ++x) {
      // The remainders fit any size to 8 x 8: a 2 x 2 bitmap repeats four times each way, while of
      // a larger one only the top left 8 x 8 pixels count. Colours stay in pixel order, not
      // COLORREF order.
      uint32_t p = bm.Pixels[size_t(y % bm.Height) * size_t(bm.Width) + size_t(x % bm.Width)] & 0xFFFFFF;
      b.Colors[y * 8 + x] = p;
      if (p != 0) b.Rows[y] |= Byte(0x80 >> x);
    }
  return Insert(std::move(o));
}

// The meaning of lbHatch depends on the style: a hatch index for BS_HATCHED, a bitmap handle for
// BS_PATTERN, and unused otherwise.
HBRUSH CreateBrushIndirect(const LOGBRUSH& lb) {
  switch (lb.lbStyle) {
    case BS_SOLID: return CreateSolidBrush(lb.lbColor);
    case BS_NULL: {
      auto o = NewObj(Kind::Brush);
      o->Brush.Style = BS_NULL;
      return Insert(std::move(o));
    }
    case BS_HATCHED: return CreateHatchBrush(Integer(lb.lbHatch), lb.lbColor);
    case BS_PATTERN: return CreatePatternBrush(HBITMAP(lb.lbHatch));
    default: return 0;
  }
}

HFONT CreateFontIndirect(const LOGFONT& lf) {
  auto o = NewObj(Kind::Font);
  o->Font = std::make_unique<FontObj>();
  o->Font->Lf = lf;
  // The caller may have filled all 32 bytes of the name, so the last one is forced to zero before
  // the name is read as a string.
  o->Font->Lf.lfFaceName[LF_FACESIZE - 1] = 0;
  return Insert(std::move(o));
}

HFONT CreateFont(Integer height, Integer width, Integer escapement, Integer orientation, Integer weight, DWORD italic,
                 DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                 DWORD quality, DWORD pitchAndFamily, const char* face) {
  // The arguments come in the order of the structure's fields.
  LOGFONT lf{height, width, escapement, orientation, weight,
             Byte(italic != 0), Byte(underline != 0), Byte(strikeOut != 0),
             Byte(charSet), Byte(outPrecision), Byte(clipPrecision), Byte(quality), Byte(pitchAndFamily)};
  // At most 31 characters are copied into the zeroed array, so the name stays terminated. A null
  // face leaves it empty, which MapFontFace resolves to the sans default.
  if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirect(lf);
}

// Both depths are stored as 32-bit pixels; a 1-bit bitmap is expanded to opaque black and white,
// and Bpp remembers its origin. The size limit is 2^28 pixels, computed in 64 bits so that the
// product cannot overflow.
HBITMAP CreateBitmap(Integer width, Integer height, UINT planes, UINT bitsPerPixel, const void* bits) {
  if (width <= 0 || height <= 0 || planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 32) ||
      Int64(width) * height > (Int64(1) << 28))
    return 0;
  auto o = NewObj(Kind::Bitmap);
  BitmapObj& b = o->Bitmap;
  b.Width = width;
  b.Height = height;
  b.Bpp = Integer(bitsPerPixel);
  b.Pixels.assign(size_t(width) * size_t(height), bitsPerPixel == 1 ? 0xFF000000u : 0u);
  if (bits) {
    const Byte* p = static_cast<const Byte*>(bits);
    if (bitsPerPixel == 1) {
      // Source rows are padded to 16 bits: width 16 takes 2 bytes, width 17 takes 4.
      size_t rowBytes = size_t((width + 15) / 16 * 2);
      for (Integer y = 0; y < height; ++y)
        for (Integer x = 0; x < width; ++x)
          if (p[size_t(y) * rowBytes + size_t(x / 8)] & (0x80 >> (x % 8))) b.Pixels[size_t(y) * size_t(width) + size_t(x)] = 0xFFFFFFFFu;
    } else {
      terrova::CopyBytes(b.Pixels.data(), p, b.Pixels.size() * 4);
    }
  }
  return Insert(std::move(o));
}

// Stock objects are made on first request and then shared. The lock is dropped around MakeStock,
// because Insert takes it again; the second check keeps the handle that was stored first.
HGDIOBJ GetStockObject(Integer index) {
  if (index < 0 || index >= 20) return 0;
  Table& t = T();
  {
    std::lock_guard g(t.Lock);
    if (t.Stock[index]) return t.Stock[index];
  }
  HGDIOBJ h = MakeStock(index);
  std::lock_guard g(t.Lock);
  if (!t.Stock[index]) t.Stock[index] = h;
  return t.Stock[index];
}

// Contexts are refused and must go through DeleteDC. A stock object reports success but stays.
// Anything else is erased only when no context's current pen, brush or font is this handle and,
// for a bitmap, when its selection count is 0.
BOOL DeleteObject(HGDIOBJ obj) {
  Table& t = T();
  std::lock_guard g(t.Lock);
  auto it = t.Objects.find(obj);
  if (it == t.Objects.end() || it->second->K == Kind::DC) return 0;
  if (it->second->Stock) return 1;
  if (it->second->K == Kind::Bitmap && it->second->Bitmap.SelectedIn > 0) return 0;
  // An object still selected into a context stays until it is replaced there.
  for (auto& [h, o] : t.Objects)
    if (o->K == Kind::DC) {
      const DCState& s = o->DC->S;
      if (s.Pen == obj || s.Brush == obj || s.Font == obj) return 0;
    }
  t.Objects.erase(it);
  return 1;
}

Integer GetObjectType(HGDIOBJ obj) {
  Table& t = T();
  std::lock_guard g(t.Lock);
  auto it = t.Objects.find(obj);
  if (it == t.Objects.end()) return 0;
  switch (it->second->K) {
    case Kind::Pen: return OBJ_PEN;
    case Kind::Brush: return OBJ_BRUSH;
    case Kind::Font: return OBJ_FONT;
    case Kind::Bitmap: return OBJ_BITMAP;
    case Kind::DC: return it->second->DC->Memory ? OBJ_MEMDC : OBJ_DC;
  }
  return 0;
}

// Reports the pen as stored, not as requested: a dotted pen created with width 5 comes back solid.
bool GetLogPen(HPEN pen, LOGPEN& out) {
  Obj* o = Find(pen, Kind::Pen);
  if (!o) return false;
  out.lopnStyle = UINT(o->Pen.Style);
  out.lopnWidth = {o->Pen.Width, 0};
  out.lopnColor = o->Pen.Color;
  return true;
}

bool GetLogBrush(HBRUSH brush, LOGBRUSH& out) {
  Obj* o = Find(brush, Kind::Brush);
  if (!o) return false;
  out.lbStyle = o->Brush.Style;
  out.lbColor = o->Brush.Color;
  out.lbHatch = uintptr_t(o->Brush.Hatch);
  return true;
}

// Gives back the face name as requested, not the family it was mapped to.
bool GetLogFont(HFONT font, LOGFONT& out) {
  Obj* o = Find(font, Kind::Font);
  if (!o) return false;
  out = o->Font->Lf;
  return true;
}

// ---- device contexts ------------------------------------------------------------------
HDC CreateCompatibleDC(HDC) {
  HDC dc = terrova::CreateSurfaceDC(nullptr);
  FindDC(dc)->Memory = true;
  return dc;
}

BOOL DeleteDC(HDC dc) {
  DCObj* d = FindDC(dc);
  if (!d) return 0;
  // Releases the count held by the current state and one for each saved state; otherwise those
  // bitmaps could not be deleted any more. Find locks the table, so this comes before the lock
  // below.
  if (Obj* b = Find(d->S.Bitmap, Kind::Bitmap)) --b->Bitmap.SelectedIn;
  for (const DCState& s : d->Saved)
    if (Obj* b = Find(s.Bitmap, Kind::Bitmap)) --b->Bitmap.SelectedIn;
  Table& t = T();
  std::lock_guard g(t.Lock);
  t.Objects.erase(dc);
  return 1;
}

// The object's kind decides which slot is replaced. The lock is held just for that lookup, since
// the bitmap branch calls Find.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj) {
  DCObj* d = FindDC(dc);
  if (!d || !obj) return 0;
  Table& t = T();
  Kind k;
  {
    std::lock_guard g(t.Lock);
    auto it = t.Objects.find(obj);
    if (it == t.Objects.end()) return 0;
    k = it->second->K;
  }
  HGDIOBJ old = 0;
  switch (k) {
    case Kind::Pen: old = d->S.Pen; d->S.Pen = obj; break;
    case Kind::Brush: old = d->S.Brush; d->S.Brush = obj; break;
    case Kind::Font: old = d->S.Font; d->S.Font = obj; break;
    case Kind::Bitmap: {
      if (!d->Memory) return 0;
      old = d->S.Bitmap;
      // The old bitmap is released before the new one is counted, so selecting the same bitmap
      // again leaves its count unchanged.
      if (Obj* b = Find(old, Kind::Bitmap)) --b->Bitmap.SelectedIn;
      ++Find(obj, Kind::Bitmap)->Bitmap.SelectedIn;
      d->S.Bitmap = obj;
      SetSurfaceOfBitmap(*d, obj);
      if (!old) old = 1;  // the default 1 x 1 bitmap of a new memory context
      break;
    }
    case Kind::DC: return 0;
  }
  return old;
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
  DCObj* d = FindDC(dc);
  if (!d) return 0;
  switch (Integer(type)) {
    case OBJ_PEN: return d->S.Pen;
    case OBJ_BRUSH: return d->S.Brush;
    case OBJ_FONT: return d->S.Font;
    case OBJ_BITMAP: return d->S.Bitmap;
    default: return 0;
  }
}

// Returns the new depth, which serves as the level for RestoreDC. The snapshot takes its own count
// on the bitmap, so DeleteObject refuses it even after another bitmap is selected.
Integer SaveDC(HDC dc) {
  DCObj* d = FindDC(dc);
  if (!d) return 0;
  d->Saved.push_back(d->S);
  if (Obj* b = Find(d->S.Bitmap, Kind::Bitmap)) ++b->Bitmap.SelectedIn;
  return Integer(d->Saved.size());
}

BOOL RestoreDC(HDC dc, Integer saved) {
  DCObj* d = FindDC(dc);
  if (!d) return 0;
  Integer n = Integer(d->Saved.size());
  // Levels count from 1. With three saved states, -1 means level 3 and -3 means level 1. A level
  // out of range fails before anything changes.
  Integer level = saved < 0 ? n + 1 + saved : saved;
  if (level < 1 || level > n) return 0;
  // States above the wanted level are dropped and their bitmap counts released. Restoring level 2
  // of three discards the third and leaves the first saved.
  while (Integer(d->Saved.size()) > level) {
    if (Obj* b = Find(d->Saved.back().Bitmap, Kind::Bitmap)) --b->Bitmap.SelectedIn;
    d->Saved.pop_back();
  }
  if (Obj* b = Find(d->S.Bitmap, Kind::Bitmap)) --b->Bitmap.SelectedIn;
  // The snapshot's count on its bitmap passes to the current state, so only the replaced bitmap
  // was released above and nothing is added here.
  d->S = d->Saved.back();
  d->Saved.pop_back();
  // The surface is not part of the saved state, so a memory context derives it again from the
  // bitmap. Other contexts keep the surface they were created with.
  if (d->Memory) SetSurfaceOfBitmap(*d, d->S.Bitmap);
  return 1;
}

namespace {
// A device context's setting: set (when `valid`) giving the old value, or read;
// `none` for a context that does not exist or a value that is not valid.
template <class T> T SetState(HDC dc, T DCState::*field, T value, T none, bool valid = true) {
  DCObj* d = FindDC(dc);
  return d && valid ? std::exchange(d->S.*field, value) : none;
}
template <class T> T GetState(HDC dc, T DCState::*field, T none) {
  DCObj* d = FindDC(dc);
  return d ? d->S.*field : none;
}
}  // namespace

Integer SetBkMode(HDC dc, Integer mode) {
  return SetState(dc, &DCState::BkMode, mode, 0, mode == TRANSPARENT || mode == OPAQUE);
}
Integer GetBkMode(HDC dc) { return GetState(dc, &DCState::BkMode, 0); }
COLORREF SetBkColor(HDC dc, COLORREF color) {
  // Masking to 24 bits keeps a stored colour from ever equalling CLR_INVALID, which would read as
  // a failure.
  return SetState<COLORREF>(dc, &DCState::BkColor, color & 0xFFFFFF, CLR_INVALID);
}
COLORREF GetBkColor(HDC dc) { return GetState<COLORREF>(dc, &DCState::BkColor, CLR_INVALID); }
COLORREF SetTextColor(HDC dc, COLORREF color) {
  return SetState<COLORREF>(dc, &DCState::TextColor, color & 0xFFFFFF, CLR_INVALID);
}
COLORREF GetTextColor(HDC dc) { return GetState<COLORREF>(dc, &DCState::TextColor, CLR_INVALID); }
UINT SetTextAlign(HDC dc, UINT align) { return SetState<UINT>(dc, &DCState::Align, align, GDI_ERROR); }
UINT GetTextAlign(HDC dc) { return GetState<UINT>(dc, &DCState::Align, GDI_ERROR); }
Integer SetROP2(HDC dc, Integer mode) {
  return SetState(dc, &DCState::Rop2, mode, 0, mode >= R2_BLACK && mode <= R2_WHITE);
}
Integer GetROP2(HDC dc) { return GetState(dc, &DCState::Rop2, 0); }
Integer SetPolyFillMode(HDC dc, Integer mode) {
  return SetState(dc, &DCState::PolyFill, mode, 0, mode == ALTERNATE || mode == WINDING);
}

namespace {
// Puts a point setting of the context, the old one into old when asked.
BOOL SetPointState(HDC dc, TPoint DCState::*field, Integer x, Integer y, TPoint* old) {
  DCObj* d = FindDC(dc);
  if (!d) return 0;
  if (old) *old = d->S.*field;
  d->S.*field = {x, y};
  return 1;
}
}  // namespace

BOOL SetBrushOrgEx(HDC dc, Integer x, Integer y, TPoint* old) {
  return SetPointState(dc, &DCState::BrushOrg, x, y, old);
}

// Resolution and colour depth are fixed and are answered even without a valid context. The size
// comes from the surface and is 0 when there is none.
Integer GetDeviceCaps(HDC dc, Integer index) {
  DCObj* d = FindDC(dc);
  switch (index) {
    case LOGPIXELSX: case LOGPIXELSY: return 96;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case HORZRES: case VERTRES: {
      TSize e = d && d->Surface ? d->Surface->Extent() : TSize{};
      return index == HORZRES ? e.cx : e.cy;
    }
    default: return 0;
  }
}

// A null pointer turns clipping off. Any rectangle given, even an empty one, is stored as the
// clip.
BOOL SetClipRect(HDC dc, const TRect* r) {
  DCObj* d = FindDC(dc);
  if (!d) return 0;
  d->S.HasClip = r != nullptr;
  if (r) d->S.Clip = *r;
  return 1;
}

// Can only narrow an existing clip: 0,0,100,100 cut with 50,50,200,200 leaves 50,50,100,100.
// Without a clip the rectangle itself becomes one. The result is a region code, where 0 means a
// bad handle and NULLREGION that nothing is left to draw on.
BOOL IntersectClipRect(HDC dc, Integer left, Integer top, Integer right, Integer bottom) {
  DCObj* d = FindDC(dc);
  if (!d) return 0;
  TRect r{left, top, right, bottom};
  if (d->S.HasClip) {
    TRect out;
    IntersectRect(out, d->S.Clip, r);
    r = out;
  }
  d->S.HasClip = true;
  d->S.Clip = r;
  return IsRectEmpty(r) ? NULLREGION : SIMPLEREGION;
}

// Reports the area from DrawBounds rather than the raw clip setting. For an unknown context r is
// left untouched.
Integer GetClipBox(HDC dc, TRect& r) {
  DCObj* d = FindDC(dc);
  if (!d) return ERROR;
  r = DrawBounds(*d);
  return IsRectEmpty(r) ? NULLREGION : SIMPLEREGION;
}

BOOL MoveToEx(HDC dc, Integer x, Integer y, TPoint* old) { return SetPointState(dc, &DCState::Pos, x, y, old); }

BOOL GetCurrentPositionEx(HDC dc, TPoint* p) {
  DCObj* d = FindDC(dc);
  if (!d || !p) return 0;
  *p = d->S.Pos;
  return 1;
}

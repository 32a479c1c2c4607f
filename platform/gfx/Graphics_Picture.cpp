// TGraphic, TPicture and its registry of file formats, TIcon, and the helpers
// that every picture reader shares.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string_view>

#include "DynamicLibrary.h"
#include "Graphics.h"
#include "Graphics_Internal.h"
#include "RtlConsts.h"
#include "ScopeGuard.h"
#include "SysUtilsOS.h"
#include "TypInfo.h"

using namespace terrova::graphics;

// Loads, holds, converts and saves pictures. A table guarded by a mutex maps file extensions to
// graphic classes; TPicture::LoadFromFile looks up the class, creates an object of it and lets
// that read the file. TPicture owns its graphic, stores copies of what it is given and passes the
// graphic's changes on through its own OnChange. TGraphic supplies default loading on top of
// LoadFromStream and default conversion by drawing onto a bitmap. TIcon reads one image out of an
// icon file, using the registered PNG reader or the bitmap reader.
TR_CLASS_IMPL(TGraphic) {}
TR_CLASS_IMPL(TPicture) {}
TR_CLASS_IMPL(TIcon) {}

// ---- helpers -----------------------------------------------------------------------------
namespace terrova::graphics {

LongInt TByteStream::Read(void* buffer, LongInt count) {
  if (count <= 0 || fPos >= fBytes.size()) return 0;
  size_t n = std::min(size_t(count), fBytes.size() - fPos);
  std::memcpy(buffer, fBytes.data() + fPos, n);
  fPos += n;
  return LongInt(n);
}

LongInt TByteStream::Write(const void* buffer, LongInt count) {
  if (count <= 0) return 0;
  // Overwrites from the position and grows the vector as needed. After a seek past the end the
  // resize fills the gap with zero bytes.
  if (fPos + size_t(count) > fBytes.size()) fBytes.resize(fPos + size_t(count));
  std::memcpy(fBytes.data() + fPos, buffer, size_t(count));
  fPos += size_t(count);
  return count;
}

Int64 TByteStream::Seek(Int64 offset, TSeekOrigin origin) {
  Int64 base = origin == soBeginning ? 0 : origin == soCurrent ? Int64(fPos) : Int64(fBytes.size());
  Int64 p = std::max<Int64>(0, base + offset);
  fPos = size_t(p);
  return p;
}

void OpenCodec(TDynamicLibrary& lib, bool writing) {
  if (lib.Load()) return;
  if (writing) throw EInvalidGraphicOperation(lib.Error());
  throw EInvalidGraphic(lib.Error());
}

std::vector<Byte> ReadRest(TStream* stream, size_t limit) {
  std::vector<Byte> out;
  if (!stream) return out;
  Int64 rest = stream->Remaining();
  if (rest < 0) rest = 0;
  if (UInt64(rest) > limit) throw EInvalidGraphic(GraphicsConsts::SInvalidImage + AnsiString(": file too large"));
  out.resize(size_t(rest));
  size_t got = 0;
  while (got < out.size()) {
    // Asks for at most 2^30 bytes at a time, as Read counts in LongInt. A read of 0 or less ends
    // the loop, and the vector is then cut to what arrived.
    LongInt n = stream->Read(out.data() + got, LongInt(std::min<size_t>(out.size() - got, 1 << 30)));
    if (n <= 0) break;
    got += size_t(n);
  }
  out.resize(got);
  return out;
}

AnsiString Printf(const char* fmt, const AnsiString& arg) {
  std::vector<char> buf(std::strlen(fmt) + arg.size() + 64);
  std::snprintf(buf.data(), buf.size(), fmt, arg.c_str());
  return buf.data();
}

std::vector<Byte> ReadFileBytes(const AnsiString& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) {
    char buf[1024];
    std::snprintf(buf, sizeof buf, RtlConsts::SFOpenError, fileName.substr(0, 800).c_str(), std::strerror(errno));
    throw EFOpenError(buf);
  }
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size < 0 || UInt64(size) > kMaxFileBytes) throw EInvalidGraphic(GraphicsConsts::SInvalidImage + AnsiString(": file too large"));
  std::vector<Byte> bytes(static_cast<size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), size);
  bytes.resize(size_t(in.gcount()));
  return bytes;
}

void WriteFileBytes(const AnsiString& fileName, const std::vector<Byte>& bytes) {
  terrova::WriteFileAtomic(fileName, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

AnsiString LowerExt(const AnsiString& fileName) {
  size_t slash = fileName.find_last_of("/\\");
  size_t dot = fileName.rfind('.');
  // A dot before the last separator belongs to a folder name: a.b/c has no extension, while
  // x/C.PNG gives png.
  if (dot == AnsiString::npos || (slash != AnsiString::npos && dot < slash)) return "";
  AnsiString e = fileName.substr(dot + 1);
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return e;
}

}  // namespace terrova::graphics

// ---- TGraphic -----------------------------------------------------------------------------
void TGraphic::SetWidth(Integer) {}
void TGraphic::SetHeight(Integer) {}

void TGraphic::SetTransparent(bool t) {
  if (t == fTransparent) return;
  fTransparent = t;
  Changed();
}

void TGraphic::Changed() {
  fModified = true;
  if (OnChange) OnChange(this);
}

// The default path from bytes to LoadFromStream. A class whose LoadFromStream calls LoadFromBytes,
// as TIcon's does, must override this one too, or the two would call each other without end.
void TGraphic::LoadFromBytes(const Byte* data, size_t size) {
  TByteStream s(std::vector<Byte>(data, data + size));
  LoadFromStream(&s);
}

void TGraphic::LoadFromFile(const AnsiString& fileName) {
  std::vector<Byte> bytes = ReadFileBytes(fileName);
  LoadFromBytes(bytes.data(), bytes.size());
}

void TGraphic::SaveToFile(const AnsiString& fileName) {
  TByteStream s;
  // The picture is encoded in memory first, so a failing encoder leaves the existing file alone.
  SaveToStream(&s);
  WriteFileBytes(fileName, s.Bytes());
}

void TGraphic::ToBitmap(TBitmap* dest) {
  // Any graphic: drawn onto a 32-bit bitmap.
  dest->SetPixelFormat(pf32bit);
  dest->SetSize(Width(), Height());
  if (Empty()) return;
  Draw(dest->Canvas(), TRect{0, 0, Width(), Height()});
}

// ---- the registry --------------------------------------------------------------------------
namespace {
struct FileFormat {
  AnsiString Ext;  // lower case, no dot
  AnsiString Description;
  TGraphicClass Class;
};

struct Registry {
  std::mutex Lock;
  std::vector<FileFormat> Formats;
};

Registry& Formats() {
  // Never deleted, so the table stays usable by destructors that run at program exit.
  static Registry* r = new Registry();
  return *r;
}

AnsiString Lower(AnsiString s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (!s.empty() && s[0] == '.') s.erase(0, 1);
  return s;
}
}  // namespace

void TPicture::RegisterFileFormat(const AnsiString& extension, const AnsiString& description, TGraphicClass graphicClass) {
  Registry& r = Formats();
  std::lock_guard g(r.Lock);
  AnsiString e = Lower(extension);
  // A second registration of an extension replaces the entry in place, so it keeps its position in
  // filters.
  for (FileFormat& f : r.Formats)
    if (f.Ext == e) {
      f.Description = description;
      f.Class = graphicClass;
      return;
    }
  r.Formats.push_back({e, description, graphicClass});
}

void TPicture::UnregisterGraphicClass(TGraphicClass graphicClass) {
  Registry& r = Formats();
  std::lock_guard g(r.Lock);
  std::erase_if(r.Formats, [&](const FileFormat& f) { return f.Class == graphicClass; });
}

TGraphicClass TPicture::FindGraphicClass(const AnsiString& extension) {
  // Runs before the lock is taken: the mutex is not recursive, so a format registered during
  // initialisation must not find it held.
  terrova::InitializeGraphicsUnit();
  Registry& r = Formats();
  std::lock_guard g(r.Lock);
  AnsiString e = Lower(extension);
  for (const FileFormat& f : r.Formats)
    if (f.Ext == e) return f.Class;
  return nullptr;
}

namespace {
// Returns copies, so callers build their text without holding the lock. A null class selects every
// format.
std::vector<FileFormat> FormatsOf(TGraphicClass graphicClass) {
  terrova::InitializeGraphicsUnit();
  Registry& r = Formats();
  std::lock_guard g(r.Lock);
  std::vector<FileFormat> out;
  for (const FileFormat& f : r.Formats)
    if (!graphicClass || f.Class->InheritsFrom(graphicClass)) out.push_back(f);
  return out;
}
}  // namespace

AnsiString GraphicFilter(TGraphicClass graphicClass) {
  std::vector<FileFormat> fs = FormatsOf(graphicClass);
  AnsiString masks, parts;
  for (const FileFormat& f : fs) {
    AnsiString mask = "*." + f.Ext;
    if (!masks.empty()) masks += ";";
    masks += mask;
    parts += "|" + f.Description + " (" + mask + ")|" + mask;
  }
  // One format needs no All entry; substr drops the leading bar, as in Icons (*.ico)|*.ico. With
  // bmp and ico the list starts with All (*.bmp;*.ico)|*.bmp;*.ico.
  if (fs.size() <= 1) return parts.empty() ? AnsiString() : parts.substr(1);
  return "All (" + masks + ")|" + masks + parts;
}

AnsiString GraphicExtension(TGraphicClass graphicClass) {
  for (const FileFormat& f : FormatsOf(nullptr))
    if (f.Class == graphicClass) return f.Ext;
  return "";
}

AnsiString GraphicFileMask(TGraphicClass graphicClass) {
  AnsiString masks;
  for (const FileFormat& f : FormatsOf(graphicClass)) masks += (masks.empty() ? "*." : ";*.") + f.Ext;
  return masks;
}

// ---- TPicture ---------------------------------------------------------------------------------
TPicture::TPicture() = default;
TPicture::~TPicture() { delete fGraphic; }

void TPicture::GraphicChanged(TObject*) {
  if (OnChange) OnChange(this);
}

namespace {
TGraphic* NewGraphic(TGraphicClass c) {
  TObject* o = c && c->Create ? c->Create(nullptr) : nullptr;
  auto* g = Cast<TGraphic>(o);
  if (!g) {
    delete o;
    throw EInvalidGraphic(GraphicsConsts::SInvalidImage + AnsiString(": the picture class cannot be created"));
  }
  return g;
}
}  // namespace

// Stores a copy, so the caller keeps g. The copy is complete before the old graphic is deleted: a
// failure leaves the picture as it was, and g may even be the graphic held now. OnChange is
// attached after Assign, so the change is reported once, at the end.
void TPicture::SetGraphic(TGraphic* g) {
  TGraphic* fresh = nullptr;
  if (g) {
    std::unique_ptr<TGraphic> copy(NewGraphic(g->ClassType()));
    copy->Assign(g);
    fresh = copy.release();
    fresh->OnChange = MakeMethod<&TPicture::GraphicChanged>(this);
  }
  delete fGraphic;
  fGraphic = fresh;
  GraphicChanged(this);
}

TBitmap* TPicture::Bitmap() {
  // A bitmap of a derived class is converted as well, since the result must be a plain TBitmap.
  // The picture keeps ownership, and the pointer is good until the graphic is replaced. The
  // conversion itself does not call GraphicChanged.
  if (auto* b = Cast<TBitmap>(fGraphic); b && b->ClassType() == TBitmap::StaticClass()) return b;
  auto fresh = std::make_unique<TBitmap>();
  if (fGraphic) fresh->Assign(fGraphic);
  TBitmap* b = fresh.release();
  delete fGraphic;
  fGraphic = b;
  b->OnChange = MakeMethod<&TPicture::GraphicChanged>(this);
  return b;
}

void TPicture::LoadFromFile(const AnsiString& fileName) {
  AnsiString ext = LowerExt(fileName);
  TGraphicClass c = FindGraphicClass(ext);
  if (!c) throw EInvalidGraphic(Printf(GraphicsConsts::SUnknownExtension, ext));
  std::unique_ptr<TGraphic> g(NewGraphic(c));
  g->LoadFromFile(fileName);  // the old graphic stays when this fails
  delete fGraphic;
  fGraphic = g.release();
  fGraphic->OnChange = MakeMethod<&TPicture::GraphicChanged>(this);
  GraphicChanged(this);
}

void TPicture::SaveToFile(const AnsiString& fileName) {
  if (fGraphic) fGraphic->SaveToFile(fileName);
}

void TPicture::Assign(TPersistent* source) {
  if (source == this) return;
  if (!source) SetGraphic(nullptr);
  else if (auto* p = Cast<TPicture>(source)) SetGraphic(p->Graphic());
  else if (auto* g = Cast<TGraphic>(source)) SetGraphic(g);
  else TPersistent::Assign(source);  // other pictures (the 32-bit bitmap) assign themselves
}

// ---- TIcon --------------------------------------------------------------------------------------
TIcon::TIcon() = default;
TIcon::~TIcon() = default;
Integer TIcon::Width() const { return fImage ? fImage->Width() : 0; }
Integer TIcon::Height() const { return fImage ? fImage->Height() : 0; }

void TIcon::SaveToStream(TStream*) { throw EInvalidGraphicOperation(GraphicsConsts::SInvalidIcon + AnsiString(": icons are read only")); }

void TIcon::LoadFromStream(TStream* stream) {
  std::vector<Byte> bytes = ReadRest(stream, kMaxFileBytes);
  LoadFromBytes(bytes.data(), bytes.size());
}

namespace {
[[noreturn]] void BadIcon(const char* reason) {
  throw EInvalidGraphic(AnsiString(GraphicsConsts::SInvalidIcon) + ": " + reason);
}
}  // namespace

void TIcon::LoadFromBytes(const Byte* d, size_t n) {
  auto u16 = [&](size_t at) { return uint32_t(d[at] | d[at + 1] << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  // The length test comes first, as the lambdas read without checking bounds. Type 1 marks an
  // icon.
  if (n < 6 || u16(0) != 0 || u16(2) != 1) BadIcon("not an icon file");
  uint32_t count = u16(4);
  // Six bytes of header, then 16 for each entry: two images need at least 38 bytes.
  if (count == 0 || 6 + size_t(count) * 16 > n) BadIcon("truncated directory");
  // The largest, then deepest, image.
  size_t best = 0;
  Int64 bestKey = -1;
  for (uint32_t i = 0; i < count; ++i) {
    size_t e = 6 + size_t(i) * 16;
    // A stored size of 0 means 256, which does not fit in the byte.
    Int64 w = d[e] ? d[e] : 256, h = d[e + 1] ? d[e + 1] : 256;
    // The factor 64 lets size outweigh the usual colour depths: 32 x 32 at 32 bits gives 65568, at
    // 8 bits 65544, while 48 x 48 starts at 147456. On a tie the earlier entry stays.
    Int64 key = w * h * 64 + u16(e + 6);
    if (key > bestKey) {
      bestKey = key;
      best = e;
    }
  }
  uint32_t size = u32(best + 8), off = u32(best + 12);
  // off is tested first so that n - off cannot wrap. With 16 bytes present the signature test
  // below stays inside the data.
  if (off >= n || size > n - off || size < 16) BadIcon("image outside the file");
  const Byte* img = d + off;
  auto image = std::make_unique<TBitmap>();
  if (size >= 8 && img[0] == 0x89 && img[1] == 'P' && img[2] == 'N' && img[3] == 'G') {
    // A PNG inside the icon goes through the registered reader.
    TGraphicClass c = TPicture::FindGraphicClass("png");
    if (!c) BadIcon("no PNG reader");
    std::unique_ptr<TObject> o(c->Create(nullptr));
    auto* g = Cast<TGraphic>(o.get());
    g->LoadFromBytes(img, size);
    g->ToBitmap(image.get());
  } else {
    // A DIB of twice the height: the colour image, then the 1-bit AND mask.
    if (size < 40) BadIcon("truncated header");
    uint32_t hdr = u32(off);
    if (hdr < 40 || hdr > size) BadIcon("bad header");
    int32_t w = int32_t(u32(off + 4)), h2 = int32_t(u32(off + 8));
    uint16_t bpp = uint16_t(u16(off + 14));
    // h2 covers both images, so its limit is twice that of the width, and 1 would leave no colour
    // row. The halved height then fits in two bytes when written back.
    if (w <= 0 || h2 <= 1 || w > 4096 || h2 > 8192) BadIcon("bad size");
    int32_t h = h2 / 2;
    uint32_t clrUsed = u32(off + 32);
    // A zero colour count means the full palette, 16 entries at 4 bits, and a larger count is
    // capped to that. Above 8 bits no palette is counted.
    size_t palCount = bpp <= 8 ? (clrUsed ? std::min<size_t>(clrUsed, size_t(1) << bpp) : size_t(1) << bpp) : 0;
    // Build a BMP file around the colour part and read it with our reader.
    std::vector<Byte> bmp(14 + size_t(size));
    bmp[0] = 'B';
    bmp[1] = 'M';
    // The pixels follow the 14-byte file header, the info header and four bytes per palette entry:
    // 14 + 40 + 64 = 118 for 16 colours.
    uint32_t pix = 14 + hdr + uint32_t(palCount) * 4;
    bmp[10] = Byte(pix);
    bmp[11] = Byte(pix >> 8);
    bmp[12] = Byte(pix >> 16);
    bmp[13] = Byte(pix >> 24);
    std::memcpy(&bmp[14], img, size);
    // Writes the halved height into the copied header, so the reader takes the colour rows and not
    // the mask.
    bmp[14 + 8] = Byte(h);
    bmp[14 + 9] = Byte(h >> 8);
    bmp[14 + 10] = 0;
    bmp[14 + 11] = 0;
    TBitmap colour;
    try {
      colour.LoadFromBytes(bmp.data(), bmp.size());
    } catch (const EInvalidGraphic& e) {
      BadIcon(e.Message.c_str());
    }
    std::vector<uint32_t> px;
    colour.ReadRGB32(px);
    bool hasAlpha = false;
    if (bpp == 32) {
      for (Integer y = 0; y < h; ++y) {
        const Byte* row = colour.ScanLine(y);
        for (Integer x = 0; x < w; ++x) {
          px[size_t(y) * size_t(w) + size_t(x)] = (px[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF) | uint32_t(row[4 * x + 3]) << 24;
          // A 32-bit image whose alpha bytes are all 0 counts as having no alpha; the mask decides
          // then, or the icon would be invisible.
          hasAlpha |= row[4 * x + 3] != 0;
        }
      }
    }
    if (!hasAlpha) {
      // The AND mask: 1 bits are transparent.
      size_t colourRow = size_t((Int64(w) * bpp + 31) / 32 * 4);
      size_t maskStart = hdr + palCount * 4 + colourRow * size_t(h);
      size_t maskRow = size_t((w + 31) / 32 * 4);
      // A mask that is cut short is ignored as a whole, and the image becomes opaque.
      bool haveMask = maskStart + maskRow * size_t(h) <= size;
      for (Integer y = 0; y < h; ++y)
        for (Integer x = 0; x < w; ++x) {
          // The mask is stored bottom row first, so row 0 of 16 is read from stored row 15; the
          // leftmost pixel is the high bit.
          bool transparent = haveMask && (img[maskStart + size_t(h - 1 - y) * maskRow + size_t(x / 8)] & (0x80 >> (x % 8)));
          uint32_t& p = px[size_t(y) * size_t(w) + size_t(x)];
          p = (p & 0xFFFFFF) | (transparent ? 0u : 0xFF000000u);
        }
    }
    image->SetPixelFormat(pf32bit);
    image->SetSize(w, h);
    image->WriteRGB32(px.data());
    image->SetAlphaFormat(afDefined);
  }
  // Replaced last, so a failed load keeps the previous image.
  fImage = std::move(image);
  Changed();
}

void TIcon::Draw(TCanvas* canvas, const TRect& r) {
  if (fImage) fImage->Draw(canvas, r);
}

void TIcon::ToBitmap(TBitmap* dest) {
  // Assigns the stored image where the base class would draw it; an icon without one gives a 0 x 0
  // bitmap.
  if (fImage) dest->Assign(fImage.get());
  else dest->SetSize(0, 0);
}

void TIcon::Assign(TPersistent* source) {
  if (auto* i = Cast<TIcon>(source)) {
    // Each icon owns its image, so the source's is copied, not shared.
    fImage = i->fImage ? std::make_unique<TBitmap>() : nullptr;
    if (fImage) fImage->Assign(i->fImage.get());
    Changed();
    return;
  }
  TGraphic::Assign(source);
}

/*
 * Moves text, images, named formats and component streams between the program and Qt's clipboard,
 * translating each numeric format into a MIME type. Data is written through Put, which publishes a
 * new QMimeData at once or, between Open and Close, adds to one pending object that the outermost
 * Close hands to Qt. Reads go straight to Qt's clipboard, so data set since Open is not seen until
 * Close. Format numbers are positions in a shared name table.
 */
#include "Clipbrd.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <map>

#include "ClassesFiler.h"
#include "ClassesStreams.h"
#include "VclQt.h"

using namespace terrova::vcl;

Word CF_PICTURE = 0;
Word CF_COMPONENT = 0;

namespace {
// Being local to the function, the table is built at its first use, so another unit can register
// formats during its own start-up.
std::vector<AnsiString>& FormatNames() {
  static std::vector<AnsiString> names;
  return names;
}

// The MIME type a format travels as.
QString MimeOf(Word format) {
  if (format == CF_TEXT || format == CF_UNICODETEXT) return "text/plain";
  // CF_PICTURE is 0 until it gets its number; the second test keeps format 0 from passing as an
  // image before that.
  if (format == CF_BITMAP || format == CF_DIB || (format == CF_PICTURE && format != 0)) return "application/x-qt-image";
  AnsiString name = GetClipboardFormatName(format);
  if (name.empty()) return QString("application/x-terrova-format-%1").arg(format);
  // Lower case matches the case-blind lookup in RegisterClipboardFormat. "Rich Text 2" becomes
  // "application/x-terrova-rich-text-2"; a number without a name, such as 15, has already become
  // "application/x-terrova-format-15".
  QString s = QStr(name).toLower();
  for (QChar& c : s)
    if (!c.isLetterOrNumber()) c = '-';
  return "application/x-terrova-" + s;
}

TClipboard* gClipboard = nullptr;
}  // namespace

// Names are only appended, so a number stays valid for the whole run: the first name gets 0xC000,
// the third 0xC002.
Word RegisterClipboardFormat(const AnsiString& Name) {
  auto& names = FormatNames();
  for (size_t i = 0; i < names.size(); ++i)
    if (SameText(names[i], Name)) return Word(0xC000 + i);
  names.push_back(Name);
  return Word(0xC000 + names.size() - 1);
}

AnsiString GetClipboardFormatName(Word Format) {
  auto& names = FormatNames();
  if (Format < 0xC000 || size_t(Format - 0xC000) >= names.size()) return {};
  return names[size_t(Format - 0xC000)];
}

struct TClipboard::Pending {
  std::unique_ptr<QMimeData> Data = std::make_unique<QMimeData>();
};

TR_CLASS_IMPL(TClipboard) {}

// Defined here because unique_ptr can destroy a Pending only where that struct is complete.
TClipboard::TClipboard() = default;
TClipboard::~TClipboard() = default;

TClipboard* Clipboard() {
  if (!gClipboard) gClipboard = new TClipboard();  // freed with the program
  return gClipboard;
}

// After a null argument the next call of Clipboard() makes a new object. The result is null when
// there was none before.
TClipboard* SetClipboard(TClipboard* NewClipboard) {
  TClipboard* old = gClipboard;
  gClipboard = NewClipboard;
  return old;
}

// Calls nest: only the first Open makes the pending object, and inner ones just count.
void TClipboard::Open() {
  if (fOpenCount++ == 0) fPending = std::make_unique<Pending>();
}

// A surplus Close does nothing. If no format was set since Open, Qt's clipboard keeps its content;
// otherwise release() passes the data to Qt, which then owns it.
void TClipboard::Close() {
  if (fOpenCount == 0 || --fOpenCount > 0) return;
  std::unique_ptr<Pending> p = std::move(fPending);
  if (p && !p->Data->formats().isEmpty()) {
    terrova::EnsureQtApplication();
    QGuiApplication::clipboard()->setMimeData(p->Data.release());
  }
}

// Runs fill before returning, so callers may capture locals by reference. Outside Open each call
// replaces the whole clipboard content, so offering two formats together needs Open and Close
// around them.
void TClipboard::Put(const std::function<void(QMimeData*)>& fill) {
  if (fOpenCount > 0) {
    fill(fPending->Data.get());
    return;
  }
  terrova::EnsureQtApplication();
  auto* data = new QMimeData();
  fill(data);
  QGuiApplication::clipboard()->setMimeData(data);
}

void TClipboard::Clear() {
  if (fOpenCount > 0) {
    fPending = std::make_unique<Pending>();
    return;
  }
  terrova::EnsureQtApplication();
  QGuiApplication::clipboard()->clear();
}

AnsiString TClipboard::AsText() {
  terrova::EnsureQtApplication();
  return AStr(QGuiApplication::clipboard()->text());
}

void TClipboard::SetAsText(const AnsiString& Value) {
  Put([&](QMimeData* d) { d->setText(QStr(Value)); });
}

bool TClipboard::HasFormat(Word Format) {
  terrova::EnsureQtApplication();
  const QMimeData* d = QGuiApplication::clipboard()->mimeData();
  if (!d) return false;
  if (Format == CF_TEXT || Format == CF_UNICODETEXT) return d->hasText();
  if (Format == CF_BITMAP || Format == CF_DIB || Format == CF_PICTURE) return d->hasImage();
  return d->hasFormat(MimeOf(Format));
}

// Relies on Formats answering 0 past the end. With only text on the clipboard, Formats gives
// CF_TEXT, CF_UNICODETEXT, then 0, so the count is 2.
Integer TClipboard::FormatCount() {
  Integer n = 0;
  for (Integer i = 0;; ++i) {
    if (Formats(i) == 0) return n;
    ++n;
  }
}

Word TClipboard::Formats(Integer Index) {
  std::vector<Word> all;
  for (Word f : {Word(CF_TEXT), Word(CF_UNICODETEXT), Word(CF_BITMAP), Word(CF_DIB)})
    if (HasFormat(f)) all.push_back(f);
  // Registered formats follow the standard ones in order of registration. CF_PICTURE is left out
  // because an image is already listed as CF_BITMAP and CF_DIB.
  for (size_t i = 0; i < FormatNames().size(); ++i)
    if (Word f = Word(0xC000 + i); f != CF_PICTURE && HasFormat(f)) all.push_back(f);
  return Index >= 0 && size_t(Index) < all.size() ? all[size_t(Index)] : Word(0);
}

std::vector<Byte> TClipboard::GetAsBytes(Word Format) {
  terrova::EnsureQtApplication();
  const QMimeData* d = QGuiApplication::clipboard()->mimeData();
  if (!d) return {};
  QByteArray b = d->data(MimeOf(Format));
  return std::vector<Byte>(b.begin(), b.end());
}

void TClipboard::SetAsBytes(Word Format, const std::vector<Byte>& Data) {
  QByteArray b(reinterpret_cast<const char*>(Data.data()), qsizetype(Data.size()));
  QString mime = MimeOf(Format);
  Put([&](QMimeData* d) { d->setData(mime, b); });
}

void TClipboard::SetComponent(TComponent* Component) {
  TMemoryStream ms;
  WriteComponent(&ms, Component);
  std::vector<Byte> bytes(size_t(ms.Size()));
  std::memcpy(bytes.data(), ms.Memory(), bytes.size());
  SetAsBytes(CF_COMPONENT, bytes);
}

TComponent* TClipboard::GetComponent(TComponent* Owner, TComponent* Parent) {
  std::vector<Byte> bytes = GetAsBytes(CF_COMPONENT);
  if (bytes.empty()) return nullptr;
  TMemoryStream ms;
  ms.WriteBuffer(bytes.data(), LongInt(bytes.size()));
  // Writing leaves the position at the end, so without this the reader would find nothing.
  ms.SetPosition(0);
  TComponent* c = nullptr;
  {
    TReader reader(&ms);
    reader.Parent = Parent;
    c = reader.ReadRootComponent(nullptr);
  }
  if (Owner) Owner->InsertComponent(c);
  // A component that takes no parent gets just its owner, even when Parent is given.
  if (Parent && c->HasParent()) c->SetParentComponent(Parent);
  return c;
}

namespace {
QImage ImageOf(TGraphic* g) {
  TBitmap b;
  g->ToBitmap(&b);
  b.SetPixelFormat(pf32bit);
  QImage img(b.Width(), b.Height(), QImage::Format_ARGB32);
  for (Integer y = 0; y < b.Height(); ++y) {
    const Byte* src = b.ScanLine(y);
    auto* dst = reinterpret_cast<uint32_t*>(img.scanLine(y));
    for (Integer x = 0; x < b.Width(); ++x) {
      uint32_t px;
      std::memcpy(&px, src + 4 * x, 4);
      // Without a defined alpha the top byte is forced to opaque, as Qt would show 0 there as
      // transparent: 0x00FF8040 becomes 0xFFFF8040.
      dst[x] = b.AlphaFormat() == afDefined ? px : (px | 0xFF000000u);
    }
  }
  return img;
}
}  // namespace

void TClipboard::Assign(TPersistent* Source) {
  TGraphic* g = nullptr;
  // A picture without a graphic leaves g null and so ends in the base class's Assign.
  if (auto* p = Cast<TPicture>(Source)) g = p->Graphic();
  else g = Cast<TGraphic>(Source);
  if (g) {
    QImage img = ImageOf(g);
    Put([&](QMimeData* d) { d->setImageData(img); });
    return;
  }
  if (auto* s = Cast<TStrings>(Source)) {
    SetAsText(s->Text());
    return;
  }
  TPersistent::Assign(Source);
}

void TClipboard::AssignTo(TPersistent* Dest) {
  TBitmap* target = Cast<TBitmap>(Dest);
  TPicture* picture = Cast<TPicture>(Dest);
  if (!target && !picture) {
    TPersistent::AssignTo(Dest);
    return;
  }
  terrova::EnsureQtApplication();
  // Conversion guarantees four bytes per pixel, which the row copy below counts on. With no image
  // on the clipboard the size is 0 by 0, no row is copied and the destination receives an empty
  // bitmap.
  QImage img = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_ARGB32);
  TBitmap b;
  b.SetPixelFormat(pf32bit);
  b.SetSize(img.width(), img.height());
  for (Integer y = 0; y < img.height(); ++y) std::memcpy(b.ScanLine(y), img.constScanLine(y), size_t(img.width()) * 4);
  if (target) target->Assign(&b);
  else picture->SetBitmap(&b);
}

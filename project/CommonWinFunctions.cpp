/*
 * Collects helpers that work mostly without shared state: a wait that keeps the main thread
 * responsive, conversions between folder lists and text, clipboard transfer and text forms of
 * fonts, rectangles and colours. Clipboard data passes through a few internal helpers that map a
 * format to a mime type and quietly do nothing when there is no GUI application. Most text forms
 * come in pairs, so a change to a writer has to be matched in its reader.
 */
#include "CommonWinFunctions.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "ClassesFiler.h"
#include "ClassesStreams.h"
#include "ClassesThreads.h"
#include "DataAccessStandIns.h"
#include "SysUtilsOS.h"
#include "System.h"
#include "TextCodec.h"

// ---- waiting -----------------------------------------------------------------------------------
void Delay(Cardinal ms) {
  using Clock = std::chrono::steady_clock;
  // A steady clock keeps the wait right when the system time is changed meanwhile.
  auto start = Clock::now();
  bool main = GetCurrentThreadID() == MainThreadID;
  for (;;) {
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    if (elapsed >= Int64(ms)) return;
    Cardinal remaining = Cardinal(Int64(ms) - elapsed);
    // Only the main thread has events and synchronized calls to serve, so other threads sleep the
    // whole time at once.
    if (!main) {
      Sleep(remaining);
      return;
    }
    if (QCoreApplication::instance()) {
      // Slices of at most 10 ms, so that synchronized calls run in between.
      QEventLoop loop;
      QTimer timer;
      timer.setSingleShot(true);
      QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
      // The smaller value keeps the wait from overrunning: 25 ms go as slices of about 10, 10 and
      // 5. It also keeps a large Cardinal within int range.
      timer.start(int(std::min<Cardinal>(remaining, 10)));
      loop.exec();
      // A single-shot timer is inactive once it has fired, so one still active means that
      // something else ended the loop.
      if (timer.isActive()) return;  // the application's loops were told to quit
      CheckSynchronize(0);
    } else {
      // Without a Qt application there are no events to pump. This call may return before the time
      // is up, so the loop measures again.
      CheckSynchronize(remaining);
    }
  }
}

// ---- folder lists ----------------------------------------------------------------------------------
void StringToPaths(const AnsiString& text, TStrings* list) {
  terrova::InUpdate(list, [&] {
    list->Clear();
    size_t start = 0;
    // For "a;;b" the parts start at 0, 2 and 3; the one at 2 is empty and skipped, and start then
    // becomes 5, past the size of 4, which ends the loop. Empty text just leaves the list cleared.
    while (start <= text.size()) {
      size_t end = text.find(';', start);
      if (end == AnsiString::npos) end = text.size();
      if (end > start) list->Add(text.substr(start, end - start));
      start = end + 1;
    }
  });
}

AnsiString PathsToString(TStrings* list) {
  AnsiString r;
  for (Integer i = 0; i < list->Count(); ++i) {
    const AnsiString& s = list->Strings(i);
    if (s.empty()) continue;
    // Testing the result rather than the index avoids a leading ";" when the first lines are
    // empty: "", "a", "", "b" gives "a;b".
    if (!r.empty()) r += ';';
    r += s;
  }
  return r;
}

AnsiString FindFileInPaths(const AnsiString& fileName, const AnsiString& paths) {
  TStringList folders;
  StringToPaths(paths, &folders);
  for (Integer i = 0; i < folders.Count(); ++i) {
    AnsiString candidate = folders.Strings(i) + "\\" + fileName;
    // The order of the folders decides between several matches. A file name is not tried by
    // itself, so an empty list finds nothing.
    if (FileExists(candidate)) return candidate;
  }
  return AnsiString();
}

AnsiString ReplaseTextToPath(const AnsiString& text, const AnsiString& oldPattern, const AnsiString& newPattern) {
  if (oldPattern.empty()) return text;
  return StringReplace(text, oldPattern, newPattern, rfReplaceAll | rfIgnoreCase);
}

namespace terrova {
// ---- the clipboard --------------------------------------------------------------------------------------
AnsiString ClipboardMimeType(Cardinal format) {
  if (format == CF_TEXT || format == CF_UNICODETEXT) return "text/plain";
  // The number becomes part of the type, so private formats stay apart: 500 gives
  // "application/x-terrova-clipboard-500".
  return "application/x-terrova-clipboard-" + IntToStr(format);
}

namespace {
constexpr const char* kComponentMime = "application/x-terrova-component";
constexpr Integer kPiece = 32768;

// QClipboard needs a QGuiApplication; with a console application or none the cast yields null,
// which callers must test for.
QClipboard* TheClipboard() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr; }

// The whole stream from its start, in pieces.
QByteArray StreamBytes(TStream* stream) {
  QByteArray bytes;
  stream->SetPosition(0);
  char piece[kPiece];
  for (;;) {
    LongInt n = stream->Read(piece, kPiece);
    if (n <= 0) break;
    bytes.append(piece, n);
  }
  return bytes;
}

void SetData(const AnsiString& mime, const QByteArray& bytes) {
  QClipboard* cb = TheClipboard();
  if (!cb) return;
  auto* data = new QMimeData();
  data->setData(QString::fromLatin1(mime.c_str()), bytes);
  // The clipboard takes ownership of data, so it must not be deleted here.
  cb->setMimeData(data);
}

bool HasFormat(const char* mime) {
  QClipboard* cb = TheClipboard();
  const QMimeData* data = cb ? cb->mimeData() : nullptr;
  return data && data->hasFormat(QString::fromLatin1(mime));
}

QByteArray GetData(const char* mime) {
  QClipboard* cb = TheClipboard();
  const QMimeData* data = cb ? cb->mimeData() : nullptr;
  return data ? data->data(QString::fromLatin1(mime)) : QByteArray();
}
}  // namespace
}  // namespace terrova

void ClipBoard_CopyStream(TStream* stream, Cardinal format) {
  if (!stream) return;
  QByteArray bytes = terrova::StreamBytes(stream);
  bytes.append('\0');
  terrova::SetData(terrova::ClipboardMimeType(format), bytes);
}

void ClipBoard_PasteStream(TStream* stream, Cardinal format) {
  AnsiString mime = terrova::ClipboardMimeType(format);
  if (!stream || !terrova::HasFormat(mime.c_str())) return;
  QByteArray bytes = terrova::GetData(mime.c_str());
  // Empty data gives -1, and the loop below then writes nothing.
  Integer n = Integer(bytes.size()) - 1;  // without the terminating 0
  stream->SetPosition(0);
  // The last piece is cut to what is left: 40000 bytes go as 32768 and 7232.
  for (Integer at = 0; at < n; at += terrova::kPiece)
    stream->WriteBuffer(bytes.constData() + at, std::min(terrova::kPiece, n - at));
}

void ClipBoard_CopyComponent(TComponent* component) {
  if (!component) return;
  TMemoryStream s;
  WriteComponent(&s, component);
  // No closing 0 is added, unlike for streams, since ClipBoard_PasteComponent reads the bytes back
  // exactly as they are.
  terrova::SetData(terrova::kComponentMime, terrova::StreamBytes(&s));
}

TComponent* ClipBoard_PasteComponent() {
  if (!ClipBoard_HasComponent()) return nullptr;
  QByteArray bytes = terrova::GetData(terrova::kComponentMime);
  TMemoryStream s;
  s.WriteBuffer(bytes.constData(), LongInt(bytes.size()));
  // Writing left the position at the end; the reader has to start at the first byte.
  s.SetPosition(0);
  TReader reader(&s, 256);
  return terrova::ReadRootComponentKeeping(reader, nullptr);
}

bool ClipBoard_HasComponent() { return terrova::HasFormat(terrova::kComponentMime); }

void ClipBoard_CopyText(const AnsiString& text) {
  if (QClipboard* cb = terrova::TheClipboard()) cb->setText(QString::fromStdString(terrova::DisplayText(text)));
}

AnsiString ClipBoard_PasteText() {
  QClipboard* cb = terrova::TheClipboard();
  if (!cb || !ClipBoard_HasText()) return AnsiString();
  QString text = cb->text();
  qsizetype nul = text.indexOf(QChar(0));
  // Text put there by ClipBoard_CopyStream carries a closing 0, which is dropped here with
  // whatever follows it.
  if (nul >= 0) text.truncate(nul);
  return text.toStdString();
}

bool ClipBoard_HasText() {
  QClipboard* cb = terrova::TheClipboard();
  const QMimeData* data = cb ? cb->mimeData() : nullptr;
  return data && data->hasText();
}

// ---- text forms ------------------------------------------------------------------------------------------
AnsiString FontToString(TFont* font) {
  if (!font) return AnsiString();
  TFontStyles st = font->Style();
  auto bit = [&](TFontStyle s) { return (st & FontStyleBit(s)) ? 1 : 0; };
  return Format("%s,%d,%d%d%d%d,%s", font->Name(), font->Size(), bit(fsBold), bit(fsItalic), bit(fsUnderline),
                bit(fsStrikeOut), ColorToString(font->Color()));
}

// Takes parts off the front of a copy, one per comma, and hands the rest to the colour. Parts may
// be missing from the right: "Arial,10,clRed" leaves the style alone, and "clRed" sets the colour
// only. Parts already applied stay set when a later one raises.
void StringToFont(const AnsiString& text, TFont* font) {
  if (!font) return;
  AnsiString s = text;
  size_t p = s.find(',');
  if (p != AnsiString::npos) {
    font->SetName(s.substr(0, p));
    s.erase(0, p + 1);
  }
  p = s.find(',');
  if (p != AnsiString::npos) {
    font->SetSize(StrToInt(s.substr(0, p)));
    s.erase(0, p + 1);
  }
  p = s.find(',');
  // Only a part of exactly four characters counts as the style digits; 1010 gives bold and
  // underline. Anything else stays in the text and is read as the colour.
  if (p == 4) {
    TFontStyles st = 0;
    const TFontStyle order[] = {fsBold, fsItalic, fsUnderline, fsStrikeOut};
    for (int i = 0; i < 4; ++i)
      if (s[size_t(i)] == '1') st |= FontStyleBit(order[i]);
    font->SetStyle(st);
    s.erase(0, 5);
  }
  font->SetColor(StringToColor(s));
}

AnsiString RectToString(const TRect& r) { return Format("%d,%d,%d,%d", r.Left, r.Top, r.Right, r.Bottom); }

TRect StringToRect(const AnsiString& text) {
  TRect r;
  AnsiString s = text;
  Integer* parts[] = {&r.Left, &r.Top, &r.Right};
  for (Integer* part : parts) {
    size_t p = s.find(',');
    // Whatever follows the last comma taken goes to Bottom: "10,20,30,40" fills three fields here
    // and leaves "40". Empty text raises in StrToInt.
    if (p == AnsiString::npos) break;
    *part = StrToInt(s.substr(0, p));
    s.erase(0, p + 1);
  }
  r.Bottom = StrToInt(s);
  return r;
}

// Padded to eight digits, so 128 gives "$00000080", which UniStringToColor reads back to the same
// 32 bits.
AnsiString UniColorToString(Cardinal color) { return Format("%s%.8x", "$", color); }

TColor UniStringToColor(const AnsiString& text) {
  Integer c;
  if (IdentToColor(text, c)) return c;
  // Nine characters are "$" and eight digits, the most that fit 32 bits. Going through Int64 lets
  // values from "$80000000" up keep their bits; text that does not parse falls through to
  // StrToInt.
  if (text.size() > 1 && text[0] == '$' && text.size() <= 9) {
    // The full 32 bits of "$" forms, as written by UniColorToString.
    Int64 v;
    if (TryStrToInt64(text, v)) return TColor(Cardinal(v));
  }
  return StrToInt(text);
}

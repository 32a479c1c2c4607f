// The Qt side of the controls: widgets made on demand, one event filter that
// turns Qt's events into the controls' handlers, painting through the canvas.
#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QThreadPool>
#include <QWheelEvent>
#include <QWindow>
#include <cstdio>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "ClassesThreads.h"
#include "Forms.h"
#include "Menus.h"
#include "ScopeGuard.h"
#include "TextCodec.h"
#include "VclBridge.h"
#include "VclQt.h"

using terrova::vcl::TBridge;

namespace terrova::vcl {

// ---- text, colours, fonts, cursors ------------------------------------------------------------

QString QStr(const AnsiString& s) { return QString::fromStdString(terrova::DisplayText(s)); }
// The bytes are UTF-8, as QString::toStdString gives them. The way back, QStr, goes through
// DisplayText first, so the two are not plain mirror images.
AnsiString AStr(const QString& s) { return s.toStdString(); }

// ColorToRGB settles the colour first, so a system colour name may be passed in. Red lies in the
// low byte and blue in the third: 0xFF8000 gives red 0x00, green 0x80 and blue 0xFF. The result is
// opaque.
QColor QColorOf(TColor c) {
  TColor rgb = ColorToRGB(c);
  return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

// Packs red into the low byte, the order QColorOf reads. Alpha is dropped, so a half transparent
// colour comes back from QColorOf as an opaque one.
TColor ColorOfQ(const QColor& c) { return TColor(c.red() | (c.green() << 8) | (c.blue() << 16)); }

// TRect's right and bottom lie one past the last pixel, while QRect::right() and bottom() name the
// last pixel itself. They are therefore worked out from the size: a QRect at 10, 20 of 30 by 40
// gives Rect(10, 20, 40, 60).
TRect RectOfQ(const QRect& r) { return Rect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height()); }
QRect QRectOf(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }

QFont QFontOf(TFont* f) {
  QFont q(QStr(terrova::MapFontFace(f->Name(), f->Charset())));
  Integer h = f->Height();
  // A negative height is the letter size in pixels, so -13 gives 13. A positive one is the height
  // of the whole line, of which four fifths is taken: 20 gives 16. With height 0 the point size
  // decides, 9 points at 96 pixels per inch giving 12, or 11 pixels when there is no size either.
  // Qt refuses pixel sizes below 1, hence the max.
  if (h < 0) q.setPixelSize(-h);
  else if (h > 0) q.setPixelSize(std::max(1, h * 4 / 5));
  else q.setPixelSize(std::max(1, f->Size() > 0 ? f->Size() * f->PixelsPerInch() / 72 : 11));
  TFontStyles s = f->Style();
  q.setBold(s & FontStyleBit(fsBold));
  q.setItalic(s & FontStyleBit(fsItalic));
  q.setUnderline(s & FontStyleBit(fsUnderline));
  q.setStrikeOut(s & FontStyleBit(fsStrikeOut));
  // Just the fixed pitch is passed on; with any other pitch the face found by MapFontFace decides.
  if (f->Pitch() == fpFixed) q.setFixedPitch(true);
  return q;
}

namespace {
// A static inside the function is made at the first call, so a cursor may be registered while
// other globals are still being set up.
std::map<TCursor, QCursor>& CustomCursors() {
  static std::map<TCursor, QCursor> m;
  return m;
}
}  // namespace

void SetCustomCursor(TCursor index, const QCursor& cursor) { CustomCursors()[index] = cursor; }

std::map<HCURSOR, QCursor>& CursorHandles() {
  static std::map<HCURSOR, QCursor> m;
  return m;
}

// On failure `out` keeps what it held, so a caller can put a fallback there beforehand.
// FindCustomCursor works the same way.
bool FindCursorHandle(HCURSOR h, QCursor& out) {
  auto it = CursorHandles().find(h);
  if (it == CursorHandles().end()) return false;
  out = it->second;
  return true;
}

bool FindCustomCursor(TCursor index, QCursor& out) {
  auto it = CustomCursors().find(index);
  if (it == CustomCursors().end()) return false;
  out = it->second;
  return true;
}

bool IsDefaultCursor(TCursor c) { return c == crDefault; }

// Positive numbers are looked up among the registered cursors first. One that was not registered
// falls through to the switch, where a number without a case, like crDefault, ends as the arrow.
QCursor QCursorOf(TCursor c) {
  QCursor custom;
  if (c > 0 && FindCustomCursor(c, custom)) return custom;
  switch (c) {
    case crNone: return QCursor(Qt::BlankCursor);
    case crCross: return QCursor(Qt::CrossCursor);
    case crIBeam: return QCursor(Qt::IBeamCursor);
    case crSizeNESW: return QCursor(Qt::SizeBDiagCursor);
    case crSizeNS: return QCursor(Qt::SizeVerCursor);
    case crSizeNWSE: return QCursor(Qt::SizeFDiagCursor);
    case crSizeWE: return QCursor(Qt::SizeHorCursor);
    case crUpArrow: return QCursor(Qt::UpArrowCursor);
    case crHourGlass: return QCursor(Qt::WaitCursor);
    case crDrag:
    case crMultiDrag: return QCursor(Qt::DragCopyCursor);
    case crNoDrop:
    case crNo: return QCursor(Qt::ForbiddenCursor);
    case crHSplit: return QCursor(Qt::SplitHCursor);
    case crVSplit: return QCursor(Qt::SplitVCursor);
    case crSQLWait: return QCursor(Qt::WaitCursor);
    case crAppStart: return QCursor(Qt::BusyCursor);
    case crHelp: return QCursor(Qt::WhatsThisCursor);
    case crHandPoint: return QCursor(Qt::PointingHandCursor);
    case crSizeAll: return QCursor(Qt::SizeAllCursor);
    default: return QCursor(Qt::ArrowCursor);
  }
}

// ---- keys ------------------------------------------------------------------------------------

namespace {
struct KeyPair {
  int Qt;
  Word Vk;
};
// Read in both directions, and the first match wins, so the order of the rows matters to QtKeyOf:
// VK_TAB gives Key_Tab because it stands before Key_Backtab, and VK_RETURN gives Key_Return, not
// Key_Enter. Keys whose code depends on the keypad are not here but in the switch of VirtualKeyOf.
constexpr KeyPair kKeys[] = {
    {Qt::Key_Backspace, VK_BACK},   {Qt::Key_Tab, VK_TAB},          {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Clear, VK_CLEAR},      {Qt::Key_Return, VK_RETURN},    {Qt::Key_Enter, VK_RETURN},
    {Qt::Key_Shift, VK_SHIFT},      {Qt::Key_Control, VK_CONTROL},  {Qt::Key_Alt, VK_MENU},
    {Qt::Key_Pause, VK_PAUSE},      {Qt::Key_CapsLock, VK_CAPITAL}, {Qt::Key_Escape, VK_ESCAPE},
    {Qt::Key_Space, VK_SPACE},      {Qt::Key_PageUp, VK_PRIOR},     {Qt::Key_PageDown, VK_NEXT},
    {Qt::Key_End, VK_END},          {Qt::Key_Home, VK_HOME},        {Qt::Key_Left, VK_LEFT},
    {Qt::Key_Up, VK_UP},            {Qt::Key_Right, VK_RIGHT},      {Qt::Key_Down, VK_DOWN},
    {Qt::Key_Select, VK_SELECT},    {Qt::Key_Print, VK_SNAPSHOT},   {Qt::Key_Execute, VK_EXECUTE},
    {Qt::Key_Insert, VK_INSERT},    {Qt::Key_Delete, VK_DELETE},    {Qt::Key_Help, VK_HELP},
    {Qt::Key_Meta, VK_LWIN},        {Qt::Key_Super_L, VK_LWIN},     {Qt::Key_Super_R, VK_RWIN},
    {Qt::Key_Menu, VK_APPS},        {Qt::Key_Sleep, VK_SLEEP},      {Qt::Key_NumLock, VK_NUMLOCK},
    {Qt::Key_ScrollLock, VK_SCROLL},
    // The keys of the US layout's punctuation, shifted or not.
    {Qt::Key_Semicolon, VK_OEM_1},  {Qt::Key_Colon, VK_OEM_1},      {Qt::Key_Equal, VK_OEM_PLUS},
    {Qt::Key_Comma, VK_OEM_COMMA},  {Qt::Key_Less, VK_OEM_COMMA},   {Qt::Key_Underscore, VK_OEM_MINUS},
    {Qt::Key_Greater, VK_OEM_PERIOD}, {Qt::Key_Question, VK_OEM_2}, {Qt::Key_QuoteLeft, VK_OEM_3},
    {Qt::Key_AsciiTilde, VK_OEM_3}, {Qt::Key_BracketLeft, VK_OEM_4}, {Qt::Key_BraceLeft, VK_OEM_4},
    {Qt::Key_Backslash, VK_OEM_5},  {Qt::Key_Bar, VK_OEM_5},        {Qt::Key_BracketRight, VK_OEM_6},
    {Qt::Key_BraceRight, VK_OEM_6}, {Qt::Key_Apostrophe, VK_OEM_7}, {Qt::Key_QuoteDbl, VK_OEM_7},
    {Qt::Key_Exclam, '1'},          {Qt::Key_At, '2'},              {Qt::Key_NumberSign, '3'},
    {Qt::Key_Dollar, '4'},          {Qt::Key_Percent, '5'},         {Qt::Key_AsciiCircum, '6'},
    {Qt::Key_Ampersand, '7'},       {Qt::Key_ParenLeft, '9'},       {Qt::Key_ParenRight, '0'},
};
}  // namespace

// Qt names a key by the character it produces, Windows by its place on the keyboard, so shifted
// characters are led back to their key as on a US layout. The keypad modifier splits keys that Qt
// names alike: Key_5 gives '5', or VK_NUMPAD5 with it. The result is 0 for a key without a code;
// KeyPressed then skips KeyDown but may still call KeyPress.
Word VirtualKeyOf(int key, Qt::KeyboardModifiers mods) {
  bool pad = mods & Qt::KeypadModifier;
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return Word('A' + (key - Qt::Key_A));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return Word(pad ? VK_NUMPAD0 + (key - Qt::Key_0) : '0' + (key - Qt::Key_0));
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return Word(VK_F1 + (key - Qt::Key_F1));
  switch (key) {
    // Off the keypad an asterisk is Shift+8 on the US layout, hence the code of the digit.
    case Qt::Key_Asterisk: return pad ? Word(VK_MULTIPLY) : Word('8');
    case Qt::Key_Plus: return Word(pad ? VK_ADD : VK_OEM_PLUS);
    case Qt::Key_Minus: return Word(pad ? VK_SUBTRACT : VK_OEM_MINUS);
    case Qt::Key_Period: return Word(pad ? VK_DECIMAL : VK_OEM_PERIOD);
    case Qt::Key_Slash: return Word(pad ? VK_DIVIDE : VK_OEM_2);
    default: break;
  }
  for (const KeyPair& k : kKeys)
    if (k.Qt == key) return k.Vk;
  return 0;
}

// The way back loses the keypad: VK_NUMPAD5 and '5' both give Key_5, and VK_ADD gives plain
// Key_Plus. The result is 0 when no Qt key is known.
int QtKeyOf(Word vk) {
  if (vk >= 'A' && vk <= 'Z') return Qt::Key_A + (vk - 'A');
  if (vk >= '0' && vk <= '9') return Qt::Key_0 + (vk - '0');
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return Qt::Key_0 + (vk - VK_NUMPAD0);
  if (vk >= VK_F1 && vk <= VK_F24) return Qt::Key_F1 + (vk - VK_F1);
  switch (vk) {
    case VK_MULTIPLY: return Qt::Key_Asterisk;
    case VK_ADD: return Qt::Key_Plus;
    case VK_SUBTRACT: return Qt::Key_Minus;
    case VK_DECIMAL: return Qt::Key_Period;
    case VK_DIVIDE: return Qt::Key_Slash;
    case VK_OEM_PLUS: return Qt::Key_Equal;
    // These cases must come before the table, whose rows for the same codes hold the shifted
    // characters: without them VK_OEM_MINUS would give Key_Underscore, VK_OEM_PERIOD Key_Greater
    // and VK_OEM_2 Key_Question.
    case VK_OEM_MINUS: return Qt::Key_Minus;
    case VK_OEM_PERIOD: return Qt::Key_Period;
    case VK_OEM_2: return Qt::Key_Slash;
    default: break;
  }
  for (const KeyPair& k : kKeys)
    if (k.Vk == vk) return k.Qt;
  return 0;
}

// The double click flag cannot be seen from modifiers and buttons; the event filter adds ssDouble
// itself. Key events are passed without buttons.
TShiftState ShiftStateOf(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons) {
  TShiftState s;
  if (mods & Qt::ShiftModifier) s.Include(ssShift);
  if (mods & Qt::ControlModifier) s.Include(ssCtrl);
  if (mods & Qt::AltModifier) s.Include(ssAlt);
  if (buttons & Qt::LeftButton) s.Include(ssLeft);
  if (buttons & Qt::RightButton) s.Include(ssRight);
  if (buttons & Qt::MiddleButton) s.Include(ssMiddle);
  return s;
}

Qt::KeyboardModifiers ModifiersOf(TShiftState shift) {
  Qt::KeyboardModifiers m;
  if (shift.Contains(ssShift)) m |= Qt::ShiftModifier;
  if (shift.Contains(ssCtrl)) m |= Qt::ControlModifier;
  if (shift.Contains(ssAlt)) m |= Qt::AltModifier;
  return m;
}

// KeyPress handlers take a single byte, so the event's text is turned into Windows-1252: the euro
// sign, U+20AC, becomes 0x80, and a character the code page lacks becomes '?'. A result of 0 means
// that the key has no character, and KeyPressed then calls no KeyPress handler.
char CharOfKeyEvent(const QKeyEvent* e) {
  QString t = e->text();
  // One code point is one UTF-16 unit or a surrogate pair. Longer text has no single byte to stand
  // for it and goes on to the key codes below.
  if (t.size() == 1 || (t.size() == 2 && t.at(0).isHighSurrogate())) {
    char32_t cp = t.toUcs4().value(0);
    if (cp < 0x80) return char(cp);
    int b = terrova::Cp1252FromCodePoint(cp);
    return b < 0 ? '?' : char(b);
  }
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return '\r';
    case Qt::Key_Escape: return '\x1b';
    case Qt::Key_Backspace: return '\b';
    case Qt::Key_Tab: return '\t';
    default: break;
  }
  // Ctrl with a letter that came without text gives the classic control character: Ctrl+C is 1 +
  // 2, which is 3.
  if ((e->modifiers() & Qt::ControlModifier) && e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z)
    return char(1 + (e->key() - Qt::Key_A));
  return 0;
}

// ---- widgets and their controls ------------------------------------------------------------------

namespace {
const char* const kControlProperty = "terrova.control";
// A count and not a flag, so that guards can nest: creating a form's widget creates those of its
// children inside it. While it is above 0 the event filter lets events pass without calling a
// handler, so changes made by the code do not look like the user's.
thread_local int gInternal = 0;

class TEventFilter : public QObject {
 public:
  bool eventFilter(QObject* o, QEvent* e) override;
};

TEventFilter* Filter() {
  static TEventFilter* f = new TEventFilter;  // lives for the whole run
  return f;
}

// A key event a control has handled carries this stamp, so that the parent
// widgets Qt hands it on to (when the widget left it unaccepted) pass it by.
const QEvent* gLastKey = nullptr;
// The address alone cannot tell events apart, as a later one may well lie at the same place in
// memory. Pointer and stamp must both match; the counter gives each marked event a new stamp.
quint64 gLastStamp = 0;
quint64 gStampCounter = 0;
}  // namespace

TInternalGuard::TInternalGuard() { ++gInternal; }
TInternalGuard::~TInternalGuard() { --gInternal; }
bool TInternalGuard::Active() { return gInternal > 0; }

// The control is found through a property on the widget, set by Attach and cleared by Detach. The
// pointer owns nothing, so a control has to detach its widgets before it goes. Null, and an object
// without the property, give null.
TControl* ControlOf(const QObject* o) {
  if (!o) return nullptr;
  QVariant v = o->property(kControlProperty);
  return v.isValid() ? reinterpret_cast<TControl*>(v.value<quintptr>()) : nullptr;
}

// A control may attach several widgets, such as an inner one beside its own; events from them then
// reach the same handlers, and ClientPos converts their positions.
void Attach(QWidget* w, TControl* c) {
  w->setProperty(kControlProperty, QVariant::fromValue(quintptr(c)));
  w->installEventFilter(Filter());
  // Without tracking, Qt reports moves only while a button is held, and MouseMove would stay
  // silent while the mouse just passes over.
  w->setMouseTracking(true);
  // Each control handles its own mouse: nothing goes on to the parent's widget.
  w->setAttribute(Qt::WA_NoMousePropagation);
}

// Cuts all ways from the widget back to its control: property, filter and signal connections. This
// matters because DestroyWidget may leave the widget alive until the event loop deletes it, and
// the control can be gone by then.
void Detach(QWidget* w) {
  w->setProperty(kControlProperty, QVariant());
  w->removeEventFilter(Filter());
  QObject::disconnect(w, nullptr, nullptr, nullptr);
}

// Draws two rings, each one pixel wide, so the edge takes two pixels on every side and the inside
// is left as it was. In each ring the bottom and right lines come last and take the corners they
// share with the dark ones.
void PaintSunkenEdge(QPainter& p, const QRect& r) {
  auto edge = [&](QRect e, TColor tl, TColor br) {
    p.setPen(QColorOf(tl));
    p.drawLine(e.left(), e.top(), e.right(), e.top());
    p.drawLine(e.left(), e.top(), e.left(), e.bottom());
    p.setPen(QColorOf(br));
    p.drawLine(e.left(), e.bottom(), e.right(), e.bottom());
    p.drawLine(e.right(), e.top(), e.right(), e.bottom());
  };
  edge(r, clBtnShadow, clBtnHighlight);
  edge(r.adjusted(1, 1, -1, -1), cl3DDkShadow, cl3DLight);
}

TCanvasWidget::TCanvasWidget(QWidget* parent) : QWidget(parent) {
  // Qt must go on preparing the background, because TBridge::Paint may leave pixels untouched: a
  // control without a window is erased to transparent, and its parent shows through.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// A detached widget has no control any more and draws nothing.
void TCanvasWidget::paintEvent(QPaintEvent*) {
  if (TControl* c = ControlOf(this)) TBridge::Paint(c, this);
}

}  // namespace terrova::vcl

using namespace terrova::vcl;

// ---- the application and guarded calls ------------------------------------------------------

namespace {
// QApplication keeps references to argc and argv for its whole life, so these must be globals and
// not locals of EnsureQtApplication.
int gArgc = 1;
char gArgv0[256] = "terrova";
char* gArgv[] = {gArgv0, nullptr};
}  // namespace

// May be called before anything that needs Qt: when an application object already exists, it is
// left as it is. A program name longer than 255 characters is cut by snprintf.
void terrova::EnsureQtApplication() {
  if (QCoreApplication::instance()) return;
  if (program_invocation_short_name) std::snprintf(gArgv0, sizeof gArgv0, "%s", program_invocation_short_name);
  auto* app = new QApplication(gArgc, gArgv);  // lives for the whole run
  // Closing the last window must not end the event loop by itself, since a program may run on with
  // its windows hidden.
  app->setQuitOnLastWindowClosed(false);
  // Qt hands each fill of a hundred rows or more (the style's scroll bars) to its
  // worker pool and waits: one worker takes them all, where the first frame
  // started a thread per processor for fills of a few thousand pixels.
  QThreadPool::globalInstance()->setMaxThreadCount(1);
  // A worker's Synchronize wakes the event loop, which runs what waits.
  terrova::SetWakeMainThread([app] {
    // The queued call is run by the thread that `app` belongs to, so a worker returns at once and
    // the waiting methods run in the event loop's thread, not in the worker's.
    QMetaObject::invokeMethod(
        app, [] { CheckSynchronize(0); }, Qt::QueuedConnection);
  });
}

// Gives 0 for a missing or empty image. Otherwise the cursor is kept in CursorHandles under the
// next number, counting up from 0x20000, where FindCursorHandle finds it.
HCURSOR terrova::CreateCursorHandle(TBitmap* image, Integer hotX, Integer hotY) {
  terrova::EnsureQtApplication();
  static HCURSOR next = 0x20000;
  if (!image || image->Empty()) return 0;
  TBitmap b;
  // The work is done on a copy, as the change to 32 bits would otherwise alter the caller's
  // bitmap.
  b.Assign(image);
  b.SetPixelFormat(pf32bit);
  bool alpha = image->PixelFormat() == pf32bit && image->AlphaFormat() == afDefined;
  // Without an alpha channel the bottom left pixel names the transparent colour, and all pixels of
  // that colour vanish, also those inside the shape.
  TColor key = b.PixelColor(0, b.Height() - 1);
  QImage img(b.Width(), b.Height(), QImage::Format_ARGB32);
  for (Integer y = 0; y < b.Height(); ++y) {
    const auto* src = reinterpret_cast<const uint32_t*>(b.ScanLine(y));
    auto* dst = reinterpret_cast<uint32_t*>(img.scanLine(y));
    for (Integer x = 0; x < b.Width(); ++x) {
      uint32_t p = src[x];
      // Pixels with their own alpha are taken over unchanged. Otherwise the key colour becomes 0,
      // fully transparent, and the rest is made opaque: 0x00123456 becomes 0xFF123456.
      if (alpha) dst[x] = p;
      else dst[x] = b.PixelColor(x, y) == key ? 0u : (p | 0xFF000000u);
    }
  }
  HCURSOR h = next++;
  CursorHandles()[h] = QCursor(QPixmap::fromImage(img), hotX, hotY);
  return h;
}

// Handlers are called from inside Qt's event delivery, and exceptions must not travel through Qt.
// Whatever is thrown ends here and goes to the application's handler when there is an Application.
// The caller is not told, so code after the call must also hold when `f` stopped halfway.
void terrova::CallGuarded(TObject* sender, const std::function<void()>& f) {
  try {
    f();
  } catch (...) {
    if (Application) Application->HandleException(sender);
  }
}

// Works for a control that was not shown yet: its widget is made first, and ensurePolished gives
// it the style it would otherwise get when shown. The image is null when no widget can be made.
QImage terrova::GrabControl(TControl* control) {
  TBridge::MakeWidget(control);
  QWidget* w = control->Widget();
  if (!w) return {};
  w->ensurePolished();
  return w->grab().toImage();
}

void terrova::SaveControlPicture(TControl* control, const AnsiString& fileName) {
  QImage img = GrabControl(control);
  // The picture is written beside the target and then renamed over it, so a failed write leaves an
  // existing file as it was. The format is named in the call because the ending .tmp tells Qt
  // nothing.
  AnsiString tmp = fileName + ".tmp";
  if (img.isNull() || !img.save(QString::fromStdString(tmp), "PNG"))
    throw EFCreateError(Format("Cannot create file \"%s\". %s", fileName, AnsiString("the picture cannot be written")));
  if (std::rename(tmp.c_str(), fileName.c_str()) != 0) {
    std::remove(tmp.c_str());
    throw EFCreateError(Format("Cannot create file \"%s\". %s", fileName, AnsiString("rename failed")));
  }
}

// ---- TControl: the widget ---------------------------------------------------------------------

QWidget* TControl::CreateWidget(QWidget* parentWidget) {
  // Controls that draw themselves get the widget whose paint event leads to TBridge::Paint. Others
  // get a plain one, which UpdateWidgetColors fills through its palette.
  if (PaintsItself()) return new TCanvasWidget(parentWidget);
  return new QWidget(parentWidget);
}

void TControl::CreateWidgetNow() {
  if (fWidget || ComponentState().Contains(csDestroying)) return;
  QWidget* pw = nullptr;
  if (fParent) {
    fParent->CreateWidgetNow();
    if (!fParent->fWidget) return;
    pw = fParent->ClientWidget();
  } else if (!Cast<TCustomForm>(this)) {
    // A form is the one control that may have a widget without a parent. Others stay without one
    // until they are placed somewhere.
    return;
  }
  SettleSize();  // the widget takes the measured size
  // Qt ends the program when a widget is made before the application object, so this has to come
  // before CreateWidget.
  terrova::EnsureQtApplication();
  TInternalGuard guard;
  QWidget* w = CreateWidget(pw);
  // Set before the updates below, as they return at once while fWidget is null, and children made
  // in WidgetCreated look for it too.
  fWidget = w;
  Attach(w, this);
  UpdateWidgetBounds();
  UpdateWidgetFont();
  UpdateWidgetColors();
  UpdateWidgetCursor();
  UpdateWidgetHint();
  UpdateWidgetEnabled();
  UpdateWidgetText();
  if (fParent && !Cast<TWinControl>(this)) {
    // Controls without a window lie under their windowed siblings.
    for (TWinControl* s : fParent->fWinControls)
      if (s->fWidget) {
        w->stackUnder(s->fWidget);
        break;
      }
  }
  WidgetCreated();
  // Comes last, so that the widget appears with its size, font, colours and children in place. It
  // does nothing for a form, which has no parent; a form is shown in another way.
  UpdateWidgetVisible();
}

namespace {
// Set while a windowed control's children let go of their widgets: the
// parent's widget goes next and takes theirs with it.
thread_local int gParentWidgetGoes = 0;
}  // namespace

// The order matters: WidgetDestroying still sees the widget, then fWidget is cleared, so later
// updates find nothing to work on, and the widgets are cut off from the control before they are
// hidden or deleted.
void TControl::DestroyWidget() {
  if (!fWidget) return;
  WidgetDestroying();
  QWidget* w = fWidget;
  fWidget = nullptr;
  if (TControlCanvas* c = PaintCanvas(false)) c->ReleasePicture();
  // Inner widgets attached to this same control are cut off as well. Those of child controls
  // answer with another control and are left to it.
  for (QObject* o : w->findChildren<QObject*>())
    if (ControlOf(o) == this) Detach(static_cast<QWidget*>(o));
  Detach(w);
  if (gParentWidgetGoes > 0) return;
  if (QCoreApplication::instance()) {
    // This may run inside an event of this very widget, so deletion waits for the event loop;
    // hiding takes it off the screen at once. Without an application no loop would carry out the
    // deferred deletion, hence the plain delete below.
    w->hide();
    w->deleteLater();
  } else {
    delete w;
  }
}

void TControl::UpdateWidgetBounds() {
  if (!fWidget) return;
  TInternalGuard guard;
  if (!fParent) {
    if (auto* f = Cast<TCustomForm>(this)) TBridge::PlaceWindow(f);
    return;
  }
  // The client part of the parent's widget: offset only when it is the whole widget.
  TPoint off = fParent->ClientWidget() == fParent->fWidget ? fParent->ClientOffset() : TPoint{};
  // Child positions count from the parent's client area. With an edge of two pixels, a control at
  // Left 10 goes to x 12 in the parent's widget. Where the client area is an inner widget of its
  // own, its origin is already right and the offset is 0. Negative sizes become 0.
  fWidget->setGeometry(fLeft + off.X, fTop + off.Y, std::max(0, fWidth), std::max(0, fHeight));
}

void TControl::UpdateWidgetColors() {
  if (!fWidget || PaintsItself()) return;
  // The comparison is with the exact class, so a Qt class derived from QWidget keeps the palette
  // its style gave it.
  if (Cast<TWinControl>(this) && fWidget->metaObject() == &QWidget::staticMetaObject) {
    QPalette p = fWidget->palette();
    p.setColor(QPalette::Window, QColorOf(fColor));
    fWidget->setPalette(p);
    fWidget->setAutoFillBackground(true);
  }
}

void TControl::UpdateWidgetFont() {
  if (fWidget) fWidget->setFont(QFontOf(fFont.get()));
}

void TControl::UpdateWidgetCursor() {
  if (!fWidget) return;
  // With crDefault the widget's own cursor is removed, not set to the arrow, so it shows that of
  // its parent widget.
  if (IsDefaultCursor(fCursor)) fWidget->unsetCursor();
  else fWidget->setCursor(QCursorOf(fCursor));
}

void TControl::UpdateWidgetHint() {
  if (!fWidget) return;
  // Both the control and the application must allow hints; an empty tool tip switches Qt's off.
  bool show = fShowHint && (!Application || Application->ShowHint());
  fWidget->setToolTip(show ? QStr(GetShortHint(fHint)) : QString());
}

void TControl::UpdateWidgetVisible() {
  if (!fWidget || !fParent) return;
  TInternalGuard guard;
  fWidget->setVisible(fVisible);
}

void TControl::UpdateWidgetEnabled() {
  if (fWidget) fWidget->setEnabled(fEnabled);
}

bool TControl::MouseCapture() const { return GetCaptureControl() == this; }

void TControl::SetMouseCapture(bool v) {
  // Letting go counts only when this control holds the capture, so it cannot take it from another
  // one.
  if (v) SetCaptureControl(this);
  else if (MouseCapture()) SetCaptureControl(nullptr);
}

// ---- TWinControl: the widget -----------------------------------------------------------------

namespace {
std::unordered_map<HWND, TWinControl*>& Handles() {
  static std::unordered_map<HWND, TWinControl*> m;
  return m;
}
// Handles are numbers of this code's own, 0x10000, 0x10004 and so on, not identifiers of the
// window system. Other code should turn them back into controls through FindControl.
HWND gNextHandle = 0x10000;
TControl* gCapture = nullptr;
}  // namespace

void InstallSentMessageAnswers();  // SentMessages.cpp

// Asking for the handle makes the widget when there is none yet, and throws when none can be made.
// The number lasts as long as the widget: DestroyWidget takes it out of the map, and a later
// widget gets a new one.
HWND TWinControl::Handle() {
  static const bool answering = (InstallSentMessageAnswers(), true);  // once a control has a handle
  (void)answering;
  CreateWidgetNow();
  if (!fWidget) throw EInvalidOperation(Format("Control '%s' has no parent window", Name()));
  if (!fHandle) {
    fHandle = gNextHandle;
    gNextHandle += 4;
    Handles()[fHandle] = this;
  }
  return fHandle;
}

TWinControl* FindControl(HWND Handle) {
  auto it = Handles().find(Handle);
  return it == Handles().end() ? nullptr : it->second;
}

// Checks the Visible setting of the control and all its parents, then asks Qt, as a form that is
// set visible may still have no widget on screen.
bool TWinControl::Showing() const {
  for (const TControl* c = this; c; c = c->Parent())
    if (!c->Visible()) return false;
  return fWidget && fWidget->isVisible();
}

void TWinControl::DestroyWidget() {
  if (fWidget) {
    // While the count is above 0 the children just detach their widgets, which Qt deletes together
    // with this one. It is a count because a child with children of its own comes through here
    // too.
    ++gParentWidgetGoes;
    for (Integer i = ControlCount() - 1; i >= 0; --i) Controls(i)->DestroyWidget();
    --gParentWidgetGoes;
  }
  if (fHandle) {
    Handles().erase(fHandle);
    fHandle = 0;
  }
  TControl::DestroyWidget();
}

void TWinControl::WidgetCreated() {
  // Qt puts a later child widget above an earlier one, so the controls without a window are made
  // first and end up below. The tab chain follows last, since it links widgets that must exist.
  for (TControl* c : fGraphics) c->CreateWidgetNow();
  for (TWinControl* c : fWinControls) c->CreateWidgetNow();
  TBridge::UpdateFocusPolicy(this);
  TBridge::UpdateTabChain(this);
}

void TWinControl::UpdateWidgetEnabled() { TControl::UpdateWidgetEnabled(); }

// The answer comes from the form's own record and not from Qt, which the event filter keeps up to
// date through SetFocusedControl.
bool TWinControl::Focused() {
  TCustomForm* f = ParentForm();
  return f && f->FocusedControl() == this;
}

void TWinControl::SetFocus() {
  if (TCustomForm* f = ParentForm()) f->FocusControl(this);
  else throw EInvalidOperation(Format("Control '%s' has no parent window", Name()));
}

// Key is passed by reference: a handler that sets it to 0 consumes the key. KeyPressed and
// KeyReleased look at the value afterwards to decide whether the widget still gets the event.
void TWinControl::KeyDown(Word& Key, TShiftState Shift) { CallHandler(OnKeyDown, this, Key, Shift); }

void TWinControl::KeyUp(Word& Key, TShiftState Shift) { CallHandler(OnKeyUp, this, Key, Shift); }

void TWinControl::KeyPress(char& Key) { CallHandler(OnKeyPress, this, Key); }

void TWinControl::DoEnter() { CallHandler(OnEnter, this); }

void TWinControl::DoExit() { CallHandler(OnExit, this); }

// ---- the control canvas -------------------------------------------------------------------------

// The picture is made when something is drawn on it: until then it stands for
// its size erased with `Fill` (a control that paints nothing costs no picture).
struct TControlCanvas::Surface : terrova::TGdiSurface {
  // The surface is shared and may outlive its canvas. The canvas clears this pointer when it goes,
  // after which the size is empty and Begin refuses to draw.
  TControlCanvas* Owner = nullptr;
  Integer Width = 0, Height = 0;
  bool Erase = false;     // the picture's pixels are to be `Fill` before the next drawing
  bool Borrowed = false;  // another image stands in for the picture while it is painted
  QRgb Fill = 0;

  TSize Extent() const override {
    if (!Owner) return {};
    // While another image stands in, its size counts and not that of the control.
    if (Borrowed) return {Owner->fPicture->width(), Owner->fPicture->height()};
    return {Width, Height};
  }
  // Drawing starts here, and this is where a picture that was put off is really made or erased.
  // False means that there is nothing to draw on: the canvas is gone or its size is empty.
  bool Begin(terrova::TGdiPixels& px) override {
    if (!Owner) return false;
    QImage& p = Pixels();
    if (p.isNull()) return false;
    px.Bits = reinterpret_cast<uint32_t*>(p.bits());
    px.Width = p.width();
    px.Height = p.height();
    // Stride is counted in pixels of four bytes, not in bytes: a line of 400 bytes gives 100.
    px.Stride = p.bytesPerLine() / 4;
    return true;
  }
  // During the control's own painting no update may be asked for: Paint puts the picture on the
  // screen itself, and an update from there would bring on the next paint without end.
  void End(bool changed) override {
    // Drawn outside the control's painting: shown at once, kept until repainted.
    if (changed && Owner && !Owner->fPainting && Owner->fControl->Widget()) Owner->fControl->Widget()->update();
  }
  // The picture with its pixels, made or erased now when they are due.
  QImage& Pixels() {
    std::unique_ptr<QImage>& pic = Owner->fPicture;
    if (!pic) pic = std::make_unique<QImage>();
    // An image that stands in belongs to the caller and is neither resized nor erased here.
    if (Borrowed) return *pic;
    if (Width <= 0 || Height <= 0) {
      *pic = QImage();
    } else if (pic->width() != Width || pic->height() != Height || pic->isNull()) {
      // Premultiplied: what the device-context layer writes is opaque or erased, and
      // the window takes such a picture by a plain copy (any other format is
      // converted on Qt's worker threads at every paint).
      *pic = QImage(Width, Height, QImage::Format_ARGB32_Premultiplied);
      // A new QImage holds undefined pixels, so it is filled in any case: with Fill when an erase
      // is due, else with transparent.
      pic->fill(QColor::fromRgba(Erase ? Fill : 0));
    } else if (Erase) {
      pic->fill(QColor::fromRgba(Fill));
    }
    // The erase is done once; left standing, it would wipe out earlier strokes at the next drawing
    // call.
    Erase = false;
    return *pic;
  }
  // True when nothing was drawn since the picture was last erased.
  bool Blank() const { return Erase || !Owner->fPicture || Owner->fPicture->isNull(); }
};

TControlCanvas::TControlCanvas(TControl* Control) : TControlCanvas(Control, std::make_shared<Surface>()) {}

TControlCanvas::TControlCanvas(TControl* Control, std::shared_ptr<Surface> surface)
    : TCanvas(surface), fControl(Control), fSurface(surface.get()) {
  // fSurface is a plain pointer and relies on the shared one handed to TCanvas to keep the surface
  // alive.
  surface->Owner = this;
}

TControlCanvas::~TControlCanvas() { fSurface->Owner = nullptr; }

QImage& TControlCanvas::Picture() { return fSurface->Pixels(); }

// Returns true when the old picture was dropped. An empty size is not taken as unchanged, so with
// a width or height of 0 it answers true at every call. No new picture is made here; Pixels does
// that at the first drawing.
bool TControlCanvas::SetPictureSize(Integer w, Integer h) {
  w = std::max(0, w);
  h = std::max(0, h);
  Surface& s = *fSurface;
  if (s.Width == w && s.Height == h && w > 0 && h > 0) return false;
  s.Width = w;
  s.Height = h;
  s.Erase = false;
  fPicture.reset();
  fValid = false;
  return true;
}

// ---- the bridge -------------------------------------------------------------------------------------

void TBridge::UpdateWidget(TControl* c) {
  // This asks Qt to show the widget again but leaves fValid alone: with a valid picture, Paint
  // copies the kept one and PaintControl does not run.
  if (QWidget* w = c->fWidget) {
    if (auto* wc = Cast<TWinControl>(c); wc && wc->ClientWidget() != w) wc->ClientWidget()->update();
    w->update();
  }
}

void TBridge::RepaintPending(TControl* c) {
  TControlCanvas* cv = c->PaintCanvas(false);
  // Nothing is pending while the kept picture is still valid. A control without a canvas has no
  // such mark and is repainted whenever it is visible.
  if (!c->fWidget || !c->fWidget->isVisible() || (cv && cv->fValid)) return;
  QWidget* w = c->fWidget;
  if (auto* wc = Cast<TWinControl>(c)) w = wc->ClientWidget();
  // Unlike update, repaint draws before it returns, so the change is on the widget when the caller
  // goes on.
  w->repaint();
}

void TBridge::Restack(TControl* c, bool top) {
  if (!c->fWidget) return;
  if (top) {
    c->fWidget->raise();
    // Raising alone would put a control without a window above its windowed siblings, so it is set
    // back under the first of them that has a widget.
    if (!Cast<TWinControl>(c) && c->fParent)
      for (TWinControl* s : c->fParent->fWinControls)
        if (s->fWidget) {
          c->fWidget->stackUnder(s->fWidget);
          break;
        }
  } else {
    c->fWidget->lower();
  }
}

void TBridge::RaiseWindow(TControl* c, bool top) {
  if (!c->fWidget) return;
  if (top) {
    if (QGuiApplication::platformName() != "offscreen") c->fWidget->raise();
    c->fWidget->activateWindow();
  } else {
    c->fWidget->lower();
  }
}

void TBridge::UpdateFocusPolicy(TWinControl* c) {
  QWidget* w = c->fWidget;
  // Qt's own widgets keep the focus policy they came with. A control that draws itself can be
  // focused by a click even when it is no tab stop.
  if (!w || !dynamic_cast<TCanvasWidget*>(w)) return;
  w->setFocusPolicy(c->TabStop() ? Qt::StrongFocus : Qt::ClickFocus);
}

void TBridge::UpdateTabChain(TWinControl* parent) {
  QWidget* prev = nullptr;
  for (TWinControl* w : parent->fTabList) {
    if (!w->fWidget) continue;
    // Qt links widgets in pairs: for A, B and C this sets A to B, then B to C. Controls without a
    // widget are left out of the chain.
    if (prev) QWidget::setTabOrder(prev, w->fWidget);
    prev = w->fWidget;
  }
}

TPoint TBridge::ClientOffsetOf(TControl* c) {
  auto* w = Cast<TWinControl>(c);
  return w ? w->ClientOffset() : TPoint{};
}

// Brings a control to the screen in two steps: PaintControl draws into the canvas's kept picture,
// if that is out of date, and then the picture is copied to the widget. A window that is merely
// uncovered thus costs a copy and no handler calls. A change of size drops the picture and so
// leads to a new drawing.
void TBridge::Paint(TControl* c, QWidget* w) {
  TControlCanvas* cv = c->PaintCanvas();
  if (!cv || !c->fWidget) return;
  TRect cr = c->GetClientRect();
  cv->SetPictureSize(cr.Width(), cr.Height());
  TControlCanvas::Surface& s = *cv->fSurface;
  if (s.Width <= 0 || s.Height <= 0) return;
  if (!cv->fValid) {
    // Windowed controls have their background erased with their colour first.
    s.Fill = Cast<TWinControl>(c) ? QColorOf(c->Color()).rgba() : 0;
    // The erase is just noted here. If PaintControl draws nothing, no picture is made, and the
    // plain fill at the end does the work.
    s.Erase = true;
    PaintGuarded(cv, [c] { c->PaintControl(); });
    // Also set when the drawing threw, since PaintGuarded has dealt with the exception. A failing
    // handler is therefore not run again at every exposure, but only after the picture is
    // invalidated.
    cv->fValid = true;
  }
  TPoint off = ClientOffsetOf(c);
  // Finds where the client area starts in the widget being painted. For an inner widget that lies
  // at 2, 2 with a client offset of 2, 2 this is 0, 0. When the control's own widget is painted,
  // it is the offset itself.
  QPoint at = w->mapFrom(c->fWidget, QPoint(off.X, off.Y));
  if (w == c->fWidget) at = QPoint(off.X, off.Y);
  QPainter p(w);
  // The edge is drawn only where the control's own widget has room around the client area; the
  // picture is then laid inside it.
  if (w == c->fWidget && (off.X > 0 || off.Y > 0)) {
    p.fillRect(w->rect(), QColorOf(c->Color()));
    PaintSunkenEdge(p, w->rect());
  }
  // A blank picture is replaced by a filled rectangle. With alpha 0, as for controls without a
  // window, nothing is drawn and the parent's widget shows through.
  if (!s.Blank()) p.drawImage(at, *cv->fPicture);
  else if (qAlpha(s.Fill) != 0) p.fillRect(QRect(at, QSize(s.Width, s.Height)), QColor::fromRgba(s.Fill));
}

// The old state of fPainting is put back, not simply cleared, so one painting may run within
// another. The scope guard unlocks the canvas when `paint` throws too, before CallGuarded handles
// the exception.
void TBridge::PaintGuarded(TControlCanvas* cv, const std::function<void()>& paint) {
  bool was = cv->fPainting;
  cv->fPainting = true;
  terrova::CallGuarded(cv->Control(), [&] {
    cv->Lock();
    terrova::TScopeGuard unlock([cv] { cv->Unlock(); });
    paint();
  });
  cv->fPainting = was;
}

// Lets a control paint into another image, with the canvas noticing nothing: the contents of the
// two images are swapped, the drawing goes to fPicture as usual, and the second swap hands the
// result back in `pic` and the own picture to its place.
void TBridge::PaintOn(TControlCanvas* cv, QImage& pic, const std::function<void()>& paint) {
  std::unique_ptr<QImage>& own = cv->fPicture;
  if (own.get() == &pic) return PaintGuarded(cv, paint);
  // The own picture is only set aside (never made for this): pic stands in.
  if (!own) own = std::make_unique<QImage>();
  TControlCanvas::Surface& s = *cv->fSurface;
  std::swap(*own, pic);
  bool borrowed = s.Borrowed;
  // Keeps Pixels from resizing or erasing the caller's image. The former value is restored
  // afterwards, for calls within calls.
  s.Borrowed = true;
  PaintGuarded(cv, paint);
  s.Borrowed = borrowed;
  std::swap(*own, pic);
}

// ---- mouse capture and the mouse object ---------------------------------------------------------

TControl* GetCaptureControl() { return gCapture; }

// The old holder lets go before the new one grabs. The capture is recorded even for a control
// without a visible widget, but Qt's grab is made only for a visible one.
void SetCaptureControl(TControl* Control) {
  if (gCapture == Control) return;
  if (gCapture && gCapture->Widget()) gCapture->Widget()->releaseMouse();
  gCapture = Control;
  if (Control && Control->Widget() && Control->Widget()->isVisible()) Control->Widget()->grabMouse();
}

TPoint TMouse::CursorPos() const {
  QPoint p = QCursor::pos();
  return {p.x(), p.y()};
}

void TMouse::SetCursorPos(const TPoint& p) { QCursor::setPos(p.X, p.Y); }

// The answer is a handle, so a capture held by a control without a window gives 0; CaptureControl
// names that one.
HWND TMouse::Capture() const {
  auto* w = Cast<TWinControl>(gCapture);
  return w && w->Widget() ? w->Handle() : 0;
}

// Handles start at 0x10000, so 0 finds no control and ends the capture, as does any unknown
// number.
void TMouse::SetCapture(HWND h) { SetCaptureControl(FindControl(h)); }

TControl* TMouse::CaptureControl() const { return gCapture; }

Integer TMouse::WheelScrollLines() const {
  // Before there is an application, Qt's usual value of 3 stands in.
  return QCoreApplication::instance() ? QApplication::wheelScrollLines() : 3;
}

// Goes up from the widget at this point of the screen, past inner widgets and controls without a
// window, to the nearest windowed control.
TWinControl* FindVCLWindow(const TPoint& Pos) {
  if (!QCoreApplication::instance()) return nullptr;
  for (QWidget* w = QApplication::widgetAt(Pos.X, Pos.Y); w; w = w->parentWidget())
    if (auto* c = Cast<TWinControl>(ControlOf(w))) return c;
  return nullptr;
}

// ---- events -------------------------------------------------------------------------------------

namespace {

TPoint ClientPos(TControl* c, QObject* source, const QPointF& pos) {
  QPoint p = pos.toPoint();
  auto* sw = static_cast<QWidget*>(source);
  // An event from an inner widget counts from that widget's corner. If it lies at 2, 2 and the
  // mouse is at 5, 7 in it, the control's widget has 7, 9; less a client offset of 2, 2 the
  // handler gets 5, 7.
  if (sw != c->Widget() && c->Widget()->isAncestorOf(sw)) p = sw->mapTo(c->Widget(), p);
  TPoint off = TBridge::ClientOffsetOf(c);
  return {p.x() - off.X, p.y() - off.Y};
}

TMouseButton ButtonOf(Qt::MouseButton b) {
  switch (b) {
    case Qt::RightButton: return mbRight;
    case Qt::MiddleButton: return mbMiddle;
    default: return mbLeft;
  }
}

TWinControl* WindowedOf(TControl* c) {
  for (; c; c = c->Parent())
    if (auto* w = Cast<TWinControl>(c)) return w;
  return nullptr;
}

// Menu short cuts: the pop-up menus of the control and its parents, then the form.
bool IsMenuKey(TWinControl* c, Word key, TShiftState shift) {
  for (TControl* p = c; p; p = p->Parent())
    if (TPopupMenu* m = p->PopupMenu(); m && m->IsShortCut(key, shift)) return true;
  TCustomForm* f = c->ParentForm();
  return f && f->IsShortCut(key, shift);
}

// Hands a changed key press to the widget in place of the original one.
void Resend(QObject* target, const QKeyEvent* e, int key, const QString& text) {
  QKeyEvent copy(e->type(), key, e->modifiers(), text, e->isAutoRepeat(), ushort(e->count()));
  // Stamped as handled, so the filter lets it through to the widget.
  gLastKey = &copy;
  gLastStamp = 0xFEED000000000000ull | ++gStampCounter;
  copy.setTimestamp(gLastStamp);
  // sendEvent returns after delivery, so the copy can live on the stack. gLastKey still holds its
  // address afterwards, but it is compared and not followed.
  QCoreApplication::sendEvent(target, &copy);
}

// Offers a key in a fixed order: menu short cuts, the form's dialog keys, KeyDown, then KeyPress.
// The form sees each of the last two before the control when KeyPreview is set. True tells the
// filter to keep the original event from the widget, either because it is used up or because a
// changed copy was sent.
bool KeyPressed(TWinControl* c, QObject* o, QKeyEvent* e) {
  Word key = VirtualKeyOf(e->key(), e->modifiers());
  TShiftState shift = ShiftStateOf(e->modifiers());
  TCustomForm* form = c->ParentForm();
  bool eaten = false;
  terrova::CallGuarded(c, [&] {
    if (key && IsMenuKey(c, key, shift)) {
      eaten = true;
      return;
    }
    // A control that wants Return or Escape for itself, which it says through WantsKey, gets it as
    // an ordinary key before the form can treat it as a dialog key.
    if ((key == VK_RETURN || key == VK_ESCAPE) && !c->WantsKey(key) && form && form->DialogKey(key, shift)) {
      eaten = true;
      return;
    }
    Word k = key;
    if (k) {
      // The form is left out when it has the focus itself, or its handler would run twice. If the
      // form sets the key to 0, the control's KeyDown is not called.
      if (form && form != c && form->KeyPreview()) form->KeyDown(k, shift);
      if (k) c->KeyDown(k, shift);
    }
    char ch = CharOfKeyEvent(e);
    char original = ch;
    if (ch) {
      if (form && form != c && form->KeyPreview()) form->KeyPress(ch);
      if (ch) c->KeyPress(ch);
    }
    if (!c->Widget()) {  // a handler freed or hid the control
      eaten = true;
      return;
    }
    // The widget must get what the handlers left over. If KeyPress turns 'a' into 'A', the
    // original is held back and a copy with the text "A" goes out. With the character set to 0,
    // the copy keeps the key but has no text; with the key set to 0, it has text but no key. When
    // both are 0 nothing is sent.
    if ((key && k == 0) || ch != original) {
      eaten = true;
      QString text = ch ? QString(QChar(char16_t(terrova::Cp1252ToCodePoint(static_cast<unsigned char>(ch))))) : QString();
      if (k != 0 || ch != 0) Resend(o, e, k ? e->key() : 0, text);
    }
  });
  return eaten;
}

bool KeyReleased(TWinControl* c, QKeyEvent* e) {
  Word key = VirtualKeyOf(e->key(), e->modifiers());
  if (!key) return false;
  TShiftState shift = ShiftStateOf(e->modifiers());
  TCustomForm* form = c->ParentForm();
  Word k = key;
  terrova::CallGuarded(c, [&] {
    if (form && form != c && form->KeyPreview()) form->KeyUp(k, shift);
    if (k) c->KeyUp(k, shift);
  });
  // A release is held back only when a handler set the key to 0; keys without a code have left
  // above.
  return k == 0;
}

bool Wheel(TControl* c, QWheelEvent* e) {
  TCustomForm* form = c->ParentForm();
  // The wheel goes to the form's active control and not to the one under the mouse; the form
  // itself takes it when none is active.
  TControl* start = form ? (form->ActiveControl() ? static_cast<TControl*>(form->ActiveControl()) : form) : c;
  TShiftState shift = ShiftStateOf(e->modifiers(), e->buttons());
  QPoint g = e->globalPosition().toPoint();
  Integer delta = e->angleDelta().y();
  // A purely sideways turn counts as well: with y 0 and x 120 the delta is 120, which is one notch
  // in Qt's units.
  if (delta == 0) delta = e->angleDelta().x();
  bool handled = false;
  terrova::CallGuarded(c, [&] {
    for (TControl* t = start; t && !handled; t = t->Parent()) handled = t->DoMouseWheel(shift, delta, TPoint{g.x(), g.y()});
  });
  return handled;
}

void ContextPopup(TControl* c, QContextMenuEvent* e, QObject* o) {
  terrova::CallGuarded(c, [&] {
    TPoint pos = ClientPos(c, o, e->pos());
    // Climbs from the control to its parents until a handler reports the click as handled or a
    // menu that may pop up by itself is found.
    for (TControl* t = c; t; t = t->Parent()) {
      bool handled = false;
      t->DoContextPopup(pos, handled);
      if (handled) return;
      TPopupMenu* m = t->GetPopupMenu();
      if (m && m->AutoPopup()) {
        m->SetPopupComponent(t);
        QPoint g = e->globalPos();
        m->Popup(g.x(), g.y());
        return;
      }
      // Moves the point into the parent's coordinates for the next round: 5, 7 in a control at 10,
      // 20 becomes 15, 27.
      pos = {pos.X + t->Left(), pos.Y + t->Top()};
    }
  });
}

}  // namespace

// Every event of an attached widget comes through here before the widget sees it. True stops it;
// false lets Qt go on, so the widget still does its own work after the handlers ran. Handlers are
// called through CallGuarded, as no exception may reach Qt.
bool terrova::vcl::TEventFilter::eventFilter(QObject* o, QEvent* e) {
  if (TInternalGuard::Active()) return false;
  TControl* c = ControlOf(o);
  if (!c || !c->Widget()) return false;
  QEvent::Type t = e->type();
  if (t == QEvent::KeyPress || t == QEvent::KeyRelease) {
    auto* k = static_cast<QKeyEvent*>(e);
    // Already handled: either Qt is passing the same event up to a parent widget, or it is the
    // copy made by Resend. A second run would call the handlers twice for one key.
    if (k == gLastKey && k->timestamp() == gLastStamp) return false;
    gLastKey = k;
    gLastStamp = 0xFEED000000000000ull | ++gStampCounter;
    k->setTimestamp(gLastStamp);
  }
  // The control may go away in a handler; Qt then must not touch the event further.
  QPointer<QObject> alive(o);
  switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto* m = static_cast<QMouseEvent*>(e);
      TPoint p = ClientPos(c, o, m->position());
      TShiftState shift = ShiftStateOf(m->modifiers(), m->buttons());
      TMouseButton b = ButtonOf(m->button());
      // Without csDoubleClicks the second press counts as a normal one, so two quick clicks give
      // two Click calls.
      bool dbl = t == QEvent::MouseButtonDblClick && c->ControlStyle().Contains(csDoubleClicks);
      terrova::CallGuarded(c, [&] {
        if (dbl) {
          // A double press does not set csClicked, so its release brings no Click: the sequence is
          // Click, then DblClick.
          if (b == mbLeft && c->ControlStyle().Contains(csClickEvents)) c->DblClick();
          shift.Include(ssDouble);
        } else if (b == mbLeft && c->ControlStyle().Contains(csClickEvents)) {
          c->SetControlState(c->ControlState() + TControlState{csClicked});
        }
        if (b == mbLeft) c->SetControlState(c->ControlState() + TControlState{csLButtonDown});
        c->MouseDown(b, shift, p.X, p.Y);
      });
      // The event is stopped when the handler removed the widget. A deferred deletion leaves the
      // object alive for now, so the missing control is checked as well.
      return !alive || !ControlOf(o);
    }
    case QEvent::MouseButtonRelease: {
      auto* m = static_cast<QMouseEvent*>(e);
      TPoint p = ClientPos(c, o, m->position());
      TShiftState shift = ShiftStateOf(m->modifiers(), m->buttons());
      TMouseButton b = ButtonOf(m->button());
      terrova::CallGuarded(c, [&] {
        // Read before the flags are cleared, and these are cleared before MouseUp, so a handler
        // sees the button as released. Click follows only when the left press began on this
        // control and the release lies within its client area.
        bool clicked = b == mbLeft && c->ControlState().Contains(csClicked);
        if (b == mbLeft) c->SetControlState(c->ControlState() - TControlState{csLButtonDown, csClicked});
        c->MouseUp(b, shift, p.X, p.Y);
        if (clicked && c->Widget() && PtInRect(c->ClientRect(), p)) c->Click();
      });
      return !alive || !ControlOf(o);
    }
    case QEvent::MouseMove: {
      auto* m = static_cast<QMouseEvent*>(e);
      TPoint p = ClientPos(c, o, m->position());
      TShiftState shift = ShiftStateOf(m->modifiers(), m->buttons());
      terrova::CallGuarded(c, [&] { c->MouseMove(shift, p.X, p.Y); });
      return !alive || !ControlOf(o);
    }
    case QEvent::Wheel:
      return Wheel(c, static_cast<QWheelEvent*>(e)) || !alive;
    case QEvent::KeyPress:
      if (auto* w = WindowedOf(c)) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Tab is left to Qt, which moves the focus along the chain set by UpdateTabChain. Handlers
        // see it only when the control wants it.
        if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) && !w->WantsKey(VK_TAB)) return false;
        return KeyPressed(w, o, k) || !alive;
      }
      return false;
    case QEvent::KeyRelease:
      if (auto* w = WindowedOf(c)) return KeyReleased(w, static_cast<QKeyEvent*>(e)) || !alive;
      return false;
    case QEvent::ContextMenu:
      ContextPopup(c, static_cast<QContextMenuEvent*>(e), o);
      // Stopped in any case, so that a Qt widget does not open its own menu on top.
      return true;
    case QEvent::Enter:
      // Events of inner widgets are passed over, and MouseInClient keeps a repeated enter or leave
      // from being reported twice.
      if (o == c->Widget() && !c->MouseInClient()) terrova::CallGuarded(c, [&] { c->CMMouseEnter(); });
      return false;
    case QEvent::Leave:
      if (o == c->Widget() && c->MouseInClient()) terrova::CallGuarded(c, [&] { c->CMMouseLeave(); });
      return false;
    case QEvent::FocusIn:
      // Tells the form which windowed control Qt has focused, also when the focus went to an inner
      // widget. The form's own focus is not recorded as that of a control.
      if (auto* w = WindowedOf(c))
        if (TCustomForm* f = w->ParentForm(); f && f != w) terrova::CallGuarded(c, [&] { f->SetFocusedControl(w); });
      return false;
    default:
      break;
  }
  // The window: the window system moves, sizes, activates and closes it.
  if (auto* f = Cast<TCustomForm>(c); f && o == f->Widget()) {
    switch (t) {
      case QEvent::Close:
        // Qt must not close the window by itself: the event is refused, and the form's Close
        // decides what happens.
        e->ignore();
        terrova::CallGuarded(f, [&] { f->Close(); });
        return true;
      case QEvent::Resize: {
        QSize s = static_cast<QResizeEvent*>(e)->size();
        // Changes of size made by the code run under TInternalGuard and do not get here, so this
        // is the window system's doing.
        terrova::CallGuarded(f, [&] { TBridge::WindowResized(f, s.width(), s.height()); });
        return false;
      }
      case QEvent::Move: {
        QPoint p = f->Widget()->pos();
        terrova::CallGuarded(f, [&] { TBridge::WindowMoved(f, p.x(), p.y()); });
        return false;
      }
      case QEvent::WindowActivate:
        terrova::CallGuarded(f, [&] { TBridge::WindowActivated(f, true); });
        return false;
      case QEvent::WindowDeactivate:
        terrova::CallGuarded(f, [&] { TBridge::WindowActivated(f, false); });
        return false;
      default:
        break;
    }
  }
  return false;
}

// Frees the pixels but keeps the surface's size, so a later drawing makes a picture of the same
// size again. With fValid cleared, the next Paint runs PaintControl.
void TControlCanvas::ReleasePicture() {
  fPicture.reset();
  fValid = false;
}

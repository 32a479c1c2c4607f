/*
 * Runs a form as a screen saver: once loaded, the component reads the program's arguments and
 * chooses between settings, password change, preview in another window and the full-screen run.
 * The run takes a lock, prepares the form and hooks its keys, mouse events or a polling timer as
 * the options say. Those all lead to TryClose, which asks the close handler and, if the user's
 * setting wants it, for a password before it closes the form. Desktop services go through the
 * replaceable ScreenSaverDesktop object, and the destructor gives back the lock and the cursor.
 */
#include "QJScreenSaver.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "DialogService.h"
#include "DynamicLibrary.h"
#include "ExtCtrls.h"
#include "PlayerShared.h"
#include "Registry.h"

// By the declared default the mouse is noticed by polling its position; hooking its events has to
// be asked for with ssoAutoHookMouseEvents.
TR_CLASS_IMPL(TQJScreenSaver) {
  c.prop("Options", &T::Options, &T::SetOptions)
      .Default(
          TQJScreenSaverOptions{ssoAutoAdjustFormProperties, ssoAutoHookKeyboardEvents, ssoEnhancedMouseMoveDetection});
  c.prop("AboutString", &T::AboutString, &T::SetAboutString);
  c.prop("OnPropertiesRequested", &T::OnPropertiesRequested);
  c.prop("OnExecute", &T::OnExecute);
  c.prop("OnCloseQuery", &T::OnCloseQuery);
}

namespace terrova::player {
namespace {
TScreenSaverDesktop gDefaultDesktop;
TScreenSaverDesktop* gDesktop = &gDefaultDesktop;

// The X11 client library Qt's desktop plugin runs on, for what Qt does not
// tell of a window of another program.
#define TR_XCB_FUNCTIONS(X) X(xcb_get_geometry) X(xcb_get_geometry_reply)
namespace xcb {
TR_XCB_FUNCTIONS(TR_DYNAMIC_POINTER)
bool Load() {
  // Created at the first call and kept for the life of the process, as the bound function pointers
  // point into it.
  static auto* library =
      new terrova::TDynamicLibrary("The X11 client library (xcb)", {"libxcb.so.1", "libxcb.so"},
                                   [](terrova::TDynamicLibrary& lib) { TR_XCB_FUNCTIONS(TR_DYNAMIC_BIND) });
  return library->Load();
}
}  // namespace xcb

// The size of an X11 window; false when there is no window of that id.
bool X11WindowSize(HWND window, QSize& size) {
  // Qt answers nil here on a platform other than X11, and the function then reports no window.
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  // X11 window ids have 32 bits, so a larger value is refused before the cast could cut it down to
  // some other window's id.
  if (!c || window == 0 || window > UINT32_MAX || !xcb::Load()) return false;
  xcb_get_geometry_reply_t* reply =
      xcb::xcb_get_geometry_reply(c, xcb::xcb_get_geometry(c, xcb_drawable_t(window)), nullptr);
  // No reply means the server reported an error, such as an unknown id.
  if (!reply) return false;
  size = QSize(reply->width, reply->height);
  // xcb leaves the reply to the caller, allocated with malloc.
  std::free(reply);
  return !size.isEmpty();
}

void Report(const AnsiString& text) { std::fprintf(stderr, "Terrova ScreenSaver: %s\n", text.c_str()); }

// A folder only this user may enter, made when missing; empty when the
// name is taken by anything else.
AnsiString OwnFolder(const AnsiString& dir) {
  ::mkdir(dir.c_str(), 0700);
  // The result of mkdir is not needed, as this looks at whatever now has the name. With lstat a
  // symbolic link counts as a link and fails the directory test; the mask 077 rejects a folder
  // with any right for group or others, so 0700 passes and 0755 does not.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077))
    return AnsiString();
  return dir;
}
}  // namespace

TScreenSaverDesktop& ScreenSaverDesktop() { return *gDesktop; }
// Answers nil for the default, so a caller can pass the result back to undo its change. The caller
// keeps ownership of the object.
TScreenSaverDesktop* SetScreenSaverDesktop(TScreenSaverDesktop* desktop) {
  TScreenSaverDesktop* before = gDesktop == &gDefaultDesktop ? nullptr : gDesktop;
  gDesktop = desktop ? desktop : &gDefaultDesktop;
  return before;
}

// Uses the session's runtime folder when that is an absolute path, else a folder of the user's
// own: user 1000 without TMPDIR gets /tmp/terrova-1000. An empty result means no place for the
// lock, and LockRunning then answers -1.
AnsiString ScreenSaverLockFile() {
  AnsiString dir;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') dir = runtime;
  else {
    const char* tmp = std::getenv("TMPDIR");
    dir = OwnFolder(AnsiString(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/terrova-" + IntToStr(Integer(::getuid())));
    if (dir.empty()) return AnsiString();
  }
  AnsiString name = ScreenSaverMutexName;
  // Each "::" becomes one dot, so a name like A::B would give A.B.
  for (size_t at = name.find("::"); at != AnsiString::npos; at = name.find("::", at)) name.replace(at, 2, ".");
  return dir + "/" + name + ".lock";
}

bool ScreenSaveUsesPassword() {
  try {
    TRegistry reg(KEY_READ);
    reg.SetRootKey(HKEY_CURRENT_USER);
    if (!reg.OpenKeyReadOnly("Control Panel\\Desktop")) return false;
    const AnsiString name = "ScreenSaveUsePassword";
    if (!reg.ValueExists(name)) return false;
    // The setting may be stored as a number or as text. The text " 1 " is trimmed and counts as
    // on, while text that is no number reads as 0, so off.
    switch (reg.GetDataType(name)) {
      case rdInteger: return reg.ReadInteger(name) != 0;
      case rdString:
      case rdExpandString: return StrToIntDef(Trim(reg.ReadString(name)), 0) != 0;
      default: return false;
    }
  } catch (...) {
    // A setting that cannot be read asks for nothing: the saver must be able to close.
    return false;
  }
}

TPoint TScreenSaverDesktop::CursorPos() { return Mouse ? Mouse->CursorPos() : TPoint{}; }

void TScreenSaverDesktop::ShowCursor(bool show) {
  if (Screen) Screen->SetCursor(show ? crDefault : crNone);
}

void TScreenSaverDesktop::Terminate() {
  if (!Application) return;
  // At once: a program that has not started its loop does not show its window first.
  Application->SetShowMainForm(false);
  Application->Terminate();
}

// Returns a handle the caller must pass to UnlockRunning, or -1 when the file can't be opened. A
// valid handle does not mean the lock was won; that is what first tells.
int TScreenSaverDesktop::LockRunning(bool& first) {
  first = false;
  AnsiString file = ScreenSaverLockFile();
  if (file.empty()) return -1;
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  // Without waiting: if another instance holds the lock, the call fails at once and first stays
  // false.
  first = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  return fd;
}

void TScreenSaverDesktop::UnlockRunning(int handle) {
  // Closing the descriptor also drops the lock, while the file itself remains for the next run.
  // Negative handles, from a failed LockRunning, are passed over.
  if (handle >= 0) ::close(handle);
}

bool TScreenSaverDesktop::EmbedInto(TCustomForm* form, HWND window, AnsiString& error) {
  const QString platform = QGuiApplication::platformName();
  // Checked first, since the steps below work on X11 windows.
  if (platform != "xcb") {
    error = "A preview inside another window needs the X11 desktop; this one is \"" + platform.toStdString() + "\"";
    return false;
  }
  QSize size;
  // Kept for the program's life: the form's window is its child.
  QWindow* foreign = X11WindowSize(window, size) ? QWindow::fromWinId(WId(window)) : nullptr;
  if (!foreign) {
    error = "No window with id " + IntToStr(Cardinal(window)) + " to preview in";
    return false;
  }
  // Fills the other window from its top left corner; size and border are set before the native
  // window is asked for.
  form->SetBounds(0, 0, size.width(), size.height());
  form->SetBorderStyle(bsNone);
  form->HandleNeeded();
  QWidget* w = form->Widget();
  if (!w) {
    // Nothing was attached yet, so the wrapper is freed here and not kept.
    delete foreign;
    error = "The form has no window to put into another";
    return false;
  }
  // Asking for the id makes Qt create the native window; without it windowHandle could be nil on
  // the next line.
  w->winId();
  w->windowHandle()->setParent(foreign);
  w->move(0, 0);
  return true;
}

bool TScreenSaverDesktop::ChangePassword(const AnsiString&, HWND, AnsiString& error) {
  error = "no password service";
  return false;
}

// An empty answer means that nobody could be asked, which TryClose treats differently from false,
// a refusal.
std::optional<bool> TScreenSaverDesktop::VerifyPassword(HWND, AnsiString& error) {
  error = "no password service";
  return std::nullopt;
}

}  // namespace terrova::player

using terrova::player::ScreenSaverDesktop;

namespace {
// The mouse over any control of the saver's window: a press or move passed
// on to the parents is counted once.
class TSaverMouseFilter : public QObject {
 public:
  explicit TSaverMouseFilter(TQJScreenSaver* saver) : fSaver(saver) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    const QEvent::Type type = e->type();
    // Returning false here and below lets the event travel on to its control, so the filter only
    // watches.
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress) return false;
    auto* w = qobject_cast<QWidget*>(o);
    auto* form = dynamic_cast<TCustomForm*>(fSaver->Owner());
    // The filter sits on the whole application, so events of other windows, such as dialogs, are
    // left out.
    if (!w || !form || !form->Widget() || w->window() != form->Widget()->window()) return false;
    auto* m = static_cast<QMouseEvent*>(e);
    const QPoint at = m->globalPosition().toPoint();
    // Qt offers an event to the filter again for each parent it is passed to. Same type, time and
    // place means the same event; counting it twice would use up fCountdown too fast.
    if (type == fLastType && m->timestamp() == fLastTime && at == fLastAt) return false;
    fLastType = type;
    fLastTime = m->timestamp();
    fLastAt = at;
    // The position arrives relative to the control under the mouse, so it is converted to the
    // form's coordinates by way of the screen.
    const QPoint local = form->Widget()->mapFromGlobal(at);
    terrova::CallGuarded(fSaver, [&] {
      if (type == QEvent::MouseMove) fSaver->FormMouseMove(form, {}, local.x(), local.y());
      else fSaver->FormMouseDown(form, mbLeft, {}, local.x(), local.y());
    });
    return false;
  }

 private:
  TQJScreenSaver* fSaver;
  QEvent::Type fLastType = QEvent::None;
  quint64 fLastTime = 0;
  QPoint fLastAt;
};
}  // namespace

TQJScreenSaver::TQJScreenSaver(TComponent* AOwner) : TComponent(AOwner) {}

TQJScreenSaver::~TQJScreenSaver() {
  // The application may already be gone when the component is destroyed, hence the test.
  if (fMouseFilter && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(fMouseFilter.get());
  if (fCursorHidden) ScreenSaverDesktop().ShowCursor(true);
  ScreenSaverDesktop().UnlockRunning(fMutex);
}

TCustomForm* TQJScreenSaver::Form() const { return dynamic_cast<TCustomForm*>(Owner()); }

// The window id is the second argument: "/p 12345" gives 12345. A missing argument, text that is
// no number, zero, a negative value or one beyond 32 bits gives 0, meaning no window.
HWND TQJScreenSaver::WindowArgument() {
  const auto& args = terrova::player::ProgramArguments();
  if (args.size() < 2) return 0;
  Int64 v = StrToInt64Def(Trim(args[1]), -1);
  return v > 0 && v <= Int64(UINT32_MAX) ? HWND(v) : 0;
}

// Waits for loading to finish, because the options and event handlers used here are set by then.
void TQJScreenSaver::Loaded() {
  TComponent::Loaded();
  if (ComponentState().Contains(csDesigning)) return;
  const auto& args = terrova::player::ProgramArguments();
  // Started without arguments, the program shows its settings.
  if (args.empty()) return Configure();
  // The letter is the second character in either case, so "/c", "-C" and "/c:123" all give C. An
  // argument of one character gives no letter and leads to Run.
  const char letter = args[0].size() > 1 ? char(std::toupper(static_cast<unsigned char>(args[0][1]))) : '\0';
  if (letter == 'C') return Configure();
  // Password change and preview need a window argument, so from here on a lone argument such as
  // "/s" or "/p" runs the saver.
  if (args.size() < 2) return Run();
  if (letter == 'A') {
    ChangePassword();
    ScreenSaverDesktop().Terminate();
    return;
  }
  if (letter != 'P') return Run();
  Preview();
}

// A handler takes precedence over the about text, and the program ends once it returns.
void TQJScreenSaver::Configure() {
  if (OnPropertiesRequested) {
    OnPropertiesRequested(this);
    ScreenSaverDesktop().Terminate();
  } else if (!fAboutString.empty()) {
    MessageDlg(ApplicationTitle(), fAboutString, mtInformation, {mbOK}, mbOK);
  }
}

void TQJScreenSaver::ChangePassword() {
  AnsiString error;
  if (!ScreenSaverDesktop().ChangePassword(terrova::player::ScreenSaverPasswordProvider, WindowArgument(), error))
    terrova::player::Report("the password was not changed: " + error);
}

// OnPreview is reached when embedding succeeded or when the options leave the form alone; a
// failure ends with the message instead.
void TQJScreenSaver::Preview() {
  fPreview = true;
  const HWND window = WindowArgument();
  if (fOptions.Contains(ssoAutoAdjustFormProperties)) {
    TCustomForm* form = Form();
    AnsiString error;
    if (!form) error = "The screen saver has no window to preview";
    else if (ScreenSaverDesktop().EmbedInto(form, window, error)) {
      form->SetCursor(crNone);
      form->Hide();
    }
    if (!error.empty()) {
      // The window stays an ordinary one.
      MessageDlg(ApplicationTitle(), error, mtError, {mbOK}, mbOK);
      return;
    }
  }
  if (OnPreview) OnPreview(this, window);
}

void TQJScreenSaver::Run() {
  bool first = false;
  // Held in fMutex until the destructor, so the lock covers the whole run.
  fMutex = ScreenSaverDesktop().LockRunning(first);
  // Only the instance that won the lock prepares its form and installs the hooks.
  if (fMutex >= 0 && first) SetUp();
  if (OnExecute) OnExecute(this);
  ScreenSaverDesktop().ShowCursor(false);
  fCursorHidden = true;
}

// Applies the options one by one, so each hook can be left out without affecting the others.
void TQJScreenSaver::SetUp() {
  TCustomForm* form = Form();
  if (!form) {
    ScreenSaverDesktop().Terminate();
    return;
  }
  fSetUp = true;
  if (fOptions.Contains(ssoAutoAdjustFormProperties)) {
    form->SetPosition(poDefault);
    form->SetFormStyle(fsStayOnTop);
    form->SetBorderStyle(bsNone);
    form->SetWindowState(wsMaximized);
  }
  if (fOptions.Contains(ssoAutoHookKeyboardEvents)) {
    // Lets the form see keys before the focused control does; otherwise a control could take the
    // press and the saver would not notice.
    form->SetKeyPreview(true);
    form->OnKeyPress = MakeMethod<&TQJScreenSaver::FormKeyPress>(this);
  }
  if (fOptions.Contains(ssoAutoHookMouseEvents)) HookMouse(form);
  if (fOptions.Contains(ssoEnhancedMouseMoveDetection)) {
    fTimer = new TTimer(this);
    fTimer->SetInterval(terrova::player::ScreenSaverPollInterval);
    fTimer->SetOnTimer(MakeMethod<&TQJScreenSaver::PollTimer>(this));
    fFirstPoll = true;
    // The first poll just records where the cursor is, so its starting position doesn't count as
    // movement.
    PollTimer(fTimer);
  }
}

void TQJScreenSaver::HookMouse(TCustomForm* form) {
  form->OnMouseMove = MakeMethod<&TQJScreenSaver::FormMouseMove>(this);
  // These handlers cover the form's own surface; the filter below adds the controls lying on it.
  form->OnMouseDown = MakeMethod<&TQJScreenSaver::FormMouseDown>(this);
  // The view and the other controls fill the form: their mouse is the form's.
  if (!QCoreApplication::instance()) return;
  fMouseFilter = std::make_unique<TSaverMouseFilter>(this);
  QCoreApplication::instance()->installEventFilter(fMouseFilter.get());
}

void TQJScreenSaver::FormKeyPress(TObject*, char&) { TryClose(); }

void TQJScreenSaver::FormMouseMove(TObject*, TShiftState, Integer, Integer) {
  // Lets a number of moves pass before one closes the saver: with fCountdown at 2, two moves are
  // used up and the third calls TryClose.
  if (fCountdown > 0) --fCountdown;
  else TryClose();
}

void TQJScreenSaver::FormMouseDown(TObject*, TMouseButton, TShiftState, Integer, Integer) { TryClose(); }

// Compares the cursor with its place at the last tick, which catches movement without any mouse
// event. The position is stored even when closing was refused, so the next attempt needs a new
// movement. Once TryClose agrees the timer stops, and the question isn't repeated while the form
// closes.
void TQJScreenSaver::PollTimer(TObject*) {
  const TPoint at = ScreenSaverDesktop().CursorPos();
  if (fFirstPoll) fFirstPoll = false;
  else if ((at.X != fLastPos.X || at.Y != fLastPos.Y) && TryClose() && fTimer) fTimer->SetEnabled(false);
  fLastPos = at;
}

// Returns whether closing was agreed to, which PollTimer uses to stop its timer.
bool TQJScreenSaver::TryClose() {
  // Starts as true, so a handler that leaves it alone agrees and one that sets it to false ends
  // the attempt before any password is asked for.
  bool result = true;
  if (OnCloseQuery) {
    OnCloseQuery(this, result);
    if (!result) return false;
  }
  TCustomForm* form = Form();
  if (terrova::player::ScreenSaveUsesPassword()) {
    AnsiString error;
    std::optional<bool> answer = ScreenSaverDesktop().VerifyPassword(form ? form->Handle() : 0, error);
    if (answer) result = *answer;
    else terrova::player::Report("closing without a password check: " + error);
  }
  if (result) {
    // The cursor comes back before the form goes, and clearing the flag spares the destructor from
    // showing it again.
    ScreenSaverDesktop().ShowCursor(true);
    fCursorHidden = false;
    if (form) form->Close();
  }
  return result;
}

// Registers the class by name, so that a form's stored description can create the component.
void InitQJScreenSaver() { RegisterClass(TQJScreenSaver::StaticClass()); }

// The screen-saver component: on its form it reads the command line's
// switch (run, configure, preview in a window, change the password), makes
// the form a full-screen saver and closes it on the first input, after the
// desktop's screen-saver password check.
#pragma once

#include <memory>
#include <optional>

#include "ClassesComponents.h"
#include "Forms.h"
#include "Messages.h"

class TTimer;
class QObject;

TR_ENUM(TQJScreenSaverOption, ssoAutoAdjustFormProperties, ssoAutoHookKeyboardEvents, ssoAutoHookMouseEvents,
        ssoEnhancedMouseMoveDetection)
TR_SET(TQJScreenSaverOptions, TQJScreenSaverOption)

using TQJScreenSaverPreviewEvent = terrova::Delegate<void(TObject* Sender, HWND previewHwnd)>;

namespace terrova::player {
// The name of the lock that tells a second saver that one runs already.
inline constexpr const char* ScreenSaverMutexName = "Brightfold::ScreenSaver";
// The provider the password change names.
inline constexpr const char* ScreenSaverPasswordProvider = "SCRSAVE";
// The mouse moves a saver lets pass before a move closes it, and the period
// of its cursor poll.
inline constexpr Integer ScreenSaverMouseMoves = 5;
inline constexpr Cardinal ScreenSaverPollInterval = 500;

// What the saver asks of the desktop and the program. Tests put their own in
// its place.
class TScreenSaverDesktop {
 public:
  virtual ~TScreenSaverDesktop() = default;
  virtual TPoint CursorPos();
  virtual void ShowCursor(bool show);
  // Ends the program: the message loop does not start, or stops.
  virtual void Terminate();
  // The running lock, a lock file of the user's runtime folder: a handle
  // (-1 when it cannot be had) and whether no other saver holds it.
  virtual int LockRunning(bool& first);
  virtual void UnlockRunning(int handle);
  // Makes the form a child of the foreign window of that id, filling it; an
  // error text when that cannot be done.
  virtual bool EmbedInto(TCustomForm* form, HWND window, AnsiString& error);
  // The screen-saver password services. Without them (these defaults) the
  // change does nothing and the check is skipped; error tells why.
  virtual bool ChangePassword(const AnsiString& provider, HWND window, AnsiString& error);
  virtual std::optional<bool> VerifyPassword(HWND window, AnsiString& error);
};
// The desktop in use; SetScreenSaverDesktop puts another in its place (nil:
// the default) and answers the one before.
TScreenSaverDesktop& ScreenSaverDesktop();
TScreenSaverDesktop* SetScreenSaverDesktop(TScreenSaverDesktop* desktop);

// The running lock's file: $XDG_RUNTIME_DIR, else a folder of the user's own
// under the temporary folder.
AnsiString ScreenSaverLockFile();
// Whether the user's "Control Panel\Desktop" key asks for the password
// ("ScreenSaveUsePassword" present and not 0).
bool ScreenSaveUsesPassword();
}  // namespace terrova::player

class TQJScreenSaver : public TComponent {
  TR_CLASS(TQJScreenSaver, TComponent)
  explicit TQJScreenSaver(TComponent* AOwner);
  ~TQJScreenSaver() override;

  TR_FIELD_PROPERTY(TQJScreenSaverOptions, Options)
  TR_FIELD_PROPERTY(const AnsiString&, AboutString)
  TNotifyEvent OnPropertiesRequested;
  TNotifyEvent OnExecute;
  TQJScreenSaverPreviewEvent OnPreview;
  TCloseQueryEvent OnCloseQuery;

  // Once the form is made: what the command line's switch asks.
  void Loaded() override;
  void Configure();
  void ChangePassword();
  void Preview();
  void Run();
  // Asks OnCloseQuery and the password check; when both let it, shows the
  // cursor again and closes the form.
  bool TryClose();

  // The form's input while the saver runs.
  void FormKeyPress(TObject* Sender, char& Key);
  void FormMouseMove(TObject* Sender, TShiftState Shift, Integer X, Integer Y);
  void FormMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  void PollTimer(TObject* Sender);

  Integer MouseMoveCountdown() const { return fCountdown; }
  bool IsPreview() const { return fPreview; }
  bool HoldsRunningLock() const { return fMutex >= 0; }
  bool SetUpDone() const { return fSetUp; }
  TTimer* Poll() const { return fTimer; }
  // The command line's window handle: the second argument, 0 when not a number.
  static HWND WindowArgument();

 private:
  TCustomForm* Form() const;
  void SetUp();
  void HookMouse(TCustomForm* form);
  TQJScreenSaverOptions fOptions{ssoAutoAdjustFormProperties, ssoAutoHookKeyboardEvents, ssoEnhancedMouseMoveDetection};
  AnsiString fAboutString;
  Integer fCountdown = terrova::player::ScreenSaverMouseMoves;
  bool fPreview = false;
  bool fSetUp = false;
  bool fCursorHidden = false;
  bool fFirstPoll = true;
  TTimer* fTimer = nullptr;
  TPoint fLastPos{};
  int fMutex = -1;
  std::unique_ptr<QObject> fMouseFilter;
};

void InitQJScreenSaver();

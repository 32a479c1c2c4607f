// Forms: scrolling controls, the scroll box, forms, the application object,
// the screen and its monitors. A form is a top-level Qt window; Qt's event
// loop is the message loop.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Controls.h"
#include "VclClass.h"

class TMainMenu;
class TMenuItem;
class TButton;
class QEventLoop;

TR_ENUM(TWindowState, wsNormal, wsMinimized, wsMaximized)
TR_ENUM(TFormStyle, fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop)
TR_ENUM(TBorderIcon, biSystemMenu, biMinimize, biMaximize, biHelp)
TR_SET(TBorderIcons, TBorderIcon)
TR_ENUM(TPosition, poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter,
        poMainFormCenter, poOwnerFormCenter)
TR_ENUM(TCloseAction, caNone, caHide, caFree, caMinimize)
TR_ENUM(TFormStateItem, fsCreating, fsVisible, fsShowing, fsModal, fsCreatedMDIChild, fsActivated)
TR_SET(TFormState, TFormStateItem)
TR_ENUM(TScrollBarStyle, ssRegular, ssFlat, ssHotTrack)
TR_ENUM(TPopupMode, pmNone, pmAuto, pmExplicit)
TR_ENUM(TDefaultMonitor, dmDesktop, dmPrimary, dmMainForm, dmActiveForm)
TR_ENUM(TPrintScale, poNone, poProportional, poPrintToFit)
TR_ENUM(TTileMode, tbHorizontal, tbVertical)
TR_ENUM(TMonitorDefaultTo, mdNearest, mdNull, mdPrimary)

using TCloseEvent = terrova::Delegate<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = terrova::Delegate<void(TObject* Sender, bool& CanClose)>;
using TIdleEvent = TCloseQueryEvent;  // (Sender, var Done): the same signature
using TExceptionEvent = terrova::Delegate<void(TObject* Sender, Exception* E)>;
using TShortCutEvent = terrova::Delegate<void(Word& Key, TShiftState Shift, bool& Handled)>;
TR_METHOD_TYPE(TCloseEvent, "Sender", "Action")
TR_METHOD_TYPE(TCloseQueryEvent, "Sender", "CanClose")
TR_METHOD_TYPE(TExceptionEvent, "Sender", "E")
TR_METHOD_TYPE(TShortCutEvent, "Key", "Shift", "Handled")

// ---- scrolling ---------------------------------------------------------------------------
class TScrollingWinControl;

class TControlScrollBar : public TPersistent {
  TR_CLASS(TControlScrollBar, TPersistent)
  TControlScrollBar(TScrollingWinControl* Control, TScrollBarKind Kind) : fControl(Control), fKind(Kind) {}
  TScrollBarKind Kind() const { return fKind; }
  Integer Increment() const { return fIncrement; }
  void SetIncrement(Integer v) { fIncrement = v < 1 ? 1 : v; }
  TR_FIELD_PROPERTY(Integer, Margin)
  TR_SETTER_PROPERTY(Integer, Position);
  TR_SETTER_PROPERTY(Integer, Range);
  TR_SETTER_PROPERTY(bool, Visible);
  TR_FIELD_PROPERTY(bool, Tracking)
  TR_FIELD_PROPERTY(bool, Smooth)
  TR_FIELD_PROPERTY(Integer, Size)
  TR_FIELD_PROPERTY(Integer, ButtonSize)
  TR_FIELD_PROPERTY(TColor, Color)
  TR_FIELD_PROPERTY(bool, ParentColor)
  TR_FIELD_PROPERTY(TScrollBarStyle, Style)
  Integer ScrollPos() const { return fVisible ? fPosition : 0; }
  bool IsScrollBarVisible();
  void ChangeBiDiPosition() {}
  void Assign(TPersistent* Source) override;
  // The visible extent along the bar (the control's client size).
  Integer PageSize();

 private:
  friend class TScrollingWinControl;
  TScrollingWinControl* fControl;
  TScrollBarKind fKind;
  Integer fIncrement = 8, fMargin = 0, fPosition = 0, fRange = 0, fSize = 0, fButtonSize = 0;
  bool fVisible = true, fTracking = false, fSmooth = false, fParentColor = true;
  TColor fColor = clBtnHighlight;
  TScrollBarStyle fStyle = ssRegular;
};

// A windowed control that scrolls its children: scrolling moves them, so their
// Left and Top stay in the visible client area's coordinates.
class TScrollingWinControl : public TWinControl {
  TR_CLASS(TScrollingWinControl, TWinControl)
  explicit TScrollingWinControl(TComponent* AOwner);
  ~TScrollingWinControl() override;
  TControlScrollBar* HorzScrollBar() { return &fHorz; }
  TControlScrollBar* VertScrollBar() { return &fVert; }
  void SetHorzScrollBar(TControlScrollBar* v) { fHorz.Assign(v); }
  void SetVertScrollBar(TControlScrollBar* v) { fVert.Assign(v); }
  TR_SETTER_PROPERTY(bool, AutoScroll);
  void DisableAutoRange() { ++fAutoRangeCount; }
  void EnableAutoRange();
  void ScrollInView(TControl* AControl);
  virtual bool AutoScrollEnabled() { return fAutoScroll; }
  virtual void AutoScrollInView(TControl* AControl);
  virtual void Resizing(TWindowState State) {}
  void AlignControls(TControl* AControl, TRect& Rect) override;
  TRect GetClientRect() override;
  // Applies the scroll bars' ranges and positions (after a change of either).
  void UpdateScrollBars();

 protected:
  friend class TControlScrollBar;
  friend struct terrova::vcl::TBridge;
  // Whether the control shows its scroll bars (a form keeps them off).
  virtual bool HasScrollBars() { return true; }
  void CalcAutoRange();
  void ScrollTo(TScrollBarKind kind, Integer pos);
  TControlScrollBar fHorz{this, sbHorizontal};
  TControlScrollBar fVert{this, sbVertical};
  bool fAutoScroll = true;
  Integer fAutoRangeCount = 0;
  bool fUpdatingBars = false;
};

class TScrollBox : public TScrollingWinControl {
  TR_CLASS(TScrollBox, TScrollingWinControl)
  explicit TScrollBox(TComponent* AOwner);
  TR_SETTER_PROPERTY(TBorderStyle, BorderStyle);
  TPoint ClientOffset() override;
  QWidget* ClientWidget() override;
  TRect GetClientRect() override;

 protected:
  QWidget* CreateWidget(QWidget* parentWidget) override;
  void WidgetCreated() override;
  void UpdateWidgetColors() override;

 private:
  TBorderStyle fBorderStyle = bsSingle;
};

// ---- forms -------------------------------------------------------------------------------
class TCustomForm : public TScrollingWinControl {
  TR_CLASS(TCustomForm, TScrollingWinControl)
  explicit TCustomForm(TComponent* AOwner);
  ~TCustomForm() override;
  void BeforeDestruction() override;
  void AfterConstruction() override;

  bool Active() const { return fActive; }
  TR_SETTER_PROPERTY(TWinControl*, ActiveControl);
  TR_FIELD_PROPERTY_THEN(TBorderIcons, BorderIcons, ApplyWindowFlags())
  TR_SETTER_PROPERTY(TFormBorderStyle, BorderStyle);
  TCanvas* Canvas() { return PaintCanvas(); }
  TR_FIELD_PROPERTY_THEN(TFormStyle, FormStyle, ApplyWindowFlags())
  TFormState FormState() const { return fFormState; }
  TR_FIELD_PROPERTY(bool, KeyPreview)
  TR_SETTER_PROPERTY(TMainMenu*, Menu);
  TR_SETTER_PROPERTY(TModalResult, ModalResult);
  TR_FIELD_PROPERTY(TPosition, Position)
  TR_SETTER_PROPERTY(TWindowState, WindowState);
  TR_FIELD_PROPERTY(Integer, PixelsPerInch)
  TR_FIELD_PROPERTY(bool, Scaled)
  TR_FIELD_PROPERTY(bool, OldCreateOrder)
  TIcon* Icon();
  void SetIcon(TIcon* v);
  TR_FIELD_PROPERTY(const AnsiString&, HelpFile)
  TR_FIELD_PROPERTY(TDefaultMonitor, DefaultMonitor)
  TR_FIELD_PROPERTY_THEN(bool, AlphaBlend, ApplyWindowFlags())
  TR_FIELD_PROPERTY_THEN(Byte, AlphaBlendValue, ApplyWindowFlags())
  TR_FIELD_PROPERTY(bool, ScreenSnap)
  TR_FIELD_PROPERTY(Integer, SnapBuffer)
  TR_FIELD_PROPERTY(TPopupMode, PopupMode)
  TR_FIELD_PROPERTY(TCustomForm*, PopupParent)

  void Show();
  void Hide() { SetVisible(false); }
  // Shows the form modally: a local event loop runs until ModalResult is set
  // (by a button, Close, or the application terminating); answers it.
  virtual TModalResult ShowModal();
  void Close();
  virtual bool CloseQuery();
  // Frees the form once the events being handled are done.
  void Release();
  void SetFocus() override;
  void FocusControl(TWinControl* Control);
  void DefocusControl(TControl* Control, bool Removing);
  virtual bool SetFocusedControl(TWinControl* Control);
  TWinControl* FocusedControl() const { return fFocusedControl; }
  // The client area's picture.
  TBitmap* GetFormImage();
  void Print() {}
  void MakeFullyVisible(class TMonitor* AMonitor = nullptr);
  void SendCancelMode(TControl* Sender) {}
  // Menu short cuts: OnShortCut, then the main menu.
  virtual bool IsShortCut(Word Key, TShiftState Shift);
  virtual bool WantChildKey(TControl* Child, Word Key) { return false; }

  TNotifyEvent OnActivate;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;
  TNotifyEvent OnCreate;
  TNotifyEvent OnDeactivate;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnHide;
  TNotifyEvent OnPaint;
  TNotifyEvent OnShow;
  TShortCutEvent OnShortCut;

  virtual void Activate();
  virtual void Deactivate();
  virtual void DoClose(TCloseAction& Action);
  virtual void DoCreate();
  virtual void DoDestroy();
  virtual void DoShow();
  virtual void DoHide();
  virtual void Paint();

  // The non-client frame the platform puts around the client area (border,
  // caption, menu bar), which Width and Height include.
  TRect FrameExtents();
  TRect GetClientRect() override;
  TPoint GetClientOrigin() override;
  TPoint ClientOffset() override;
  QWidget* ClientWidget() override;
  void SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) override;
  // Read from a stream, the client size holds against the frame the form has
  // once read (a menu read later takes room from the outer size, not the client).
  void SetClientWidth(Integer v) override;
  void SetClientHeight(Integer v) override;
  void GetChildren(const TGetChildProc& Proc, TComponent* Root) override;
  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void DefineProperties(TFiler* Filer) override;
  // The default and cancel buttons take Return and Escape.
  bool DialogKey(Word Key, TShiftState Shift);
  // After a form read from a stream: OnCreate, then shown when the stream said Visible.
  void FinishLoading();
  // Called when the menu's items changed.
  void MenuChanged();

 protected:
  friend struct terrova::vcl::TBridge;
  QWidget* CreateWidget(QWidget* parentWidget) override;
  void WidgetCreated() override;
  void WidgetDestroying() override;
  void UpdateWidgetVisible() override;
  void UpdateWidgetText() override;
  void UpdateWidgetColors() override {}
  void VisibleChanging() override;
  void VisibleChanged() override;
  bool HasScrollBars() override { return false; }
  TControlCanvas* PaintCanvas(bool create = true) override;
  void PaintControl() override { Paint(); }
  void PlaceWindow();
  void ApplyWindowFlags();
  void CloseModal();
  // Geometry the window system gave the window (the user moved or resized it).
  void WindowMoved(Integer x, Integer y);
  void WindowResized(Integer clientW, Integer clientH);
  void WindowActivated(bool active);

 private:
  void ReadTextHeight(TReader* Reader);
  void ReadIgnoredValue(TReader* Reader);
  std::unique_ptr<TControlCanvas> fCanvas;
  std::unique_ptr<TIcon> fIcon;
  QWidget* fClient = nullptr;
  QWidget* fMenuBar = nullptr;
  TWinControl* fActiveControl = nullptr;
  TWinControl* fFocusedControl = nullptr;
  TBorderIcons fBorderIcons{biSystemMenu, biMinimize, biMaximize};
  TFormBorderStyle fBorderStyle = bsSizeable;
  TFormStyle fFormStyle = fsNormal;
  TFormState fFormState;
  TPosition fPosition = poDesigned;
  TWindowState fWindowState = wsNormal;
  TDefaultMonitor fDefaultMonitor = dmActiveForm;
  TPopupMode fPopupMode = pmNone;
  TCustomForm* fPopupParent = nullptr;
  TMainMenu* fMenu = nullptr;
  TModalResult fModalResult = mrNone;
  Integer fPixelsPerInch = 96;
  Integer fReadClientWidth = -1, fReadClientHeight = -1;
  Integer fSnapBuffer = 10;
  Byte fAlphaBlendValue = 255;
  bool fActive = false;
  bool fKeyPreview = false;
  bool fScaled = true;
  bool fOldCreateOrder = false;
  bool fAlphaBlend = false;
  bool fScreenSnap = false;
  bool fCreated = false;
  bool fPlaced = false;
  AnsiString fHelpFile;
  QEventLoop* fModalLoop = nullptr;
};

class TForm : public TCustomForm {
  TR_CLASS(TForm, TCustomForm)
  explicit TForm(TComponent* AOwner) : TCustomForm(AOwner) {}
  void ArrangeIcons() {}
  void Cascade() {}
  void Next() {}
  void Previous() {}
  void Tile() {}
};

// ---- monitors, the screen, the application -----------------------------------------------------
class TMonitor : public TObject {
  TR_CLASS(TMonitor, TObject)
  TMonitor() = default;
  uintptr_t Handle() const { return fHandle; }
  Integer MonitorNum() const { return fNum; }
  Integer Left() const { return fBounds.Left; }
  Integer Top() const { return fBounds.Top; }
  Integer Width() const { return fBounds.Width(); }
  Integer Height() const { return fBounds.Height(); }
  TRect BoundsRect() const { return fBounds; }
  TRect WorkareaRect() const { return fWorkArea; }
  bool Primary() const { return fPrimary; }

 private:
  friend class TScreen;
  uintptr_t fHandle = 0;
  Integer fNum = 0;
  TRect fBounds, fWorkArea;
  bool fPrimary = false;
};

class TScreen : public TComponent {
  TR_CLASS(TScreen, TComponent)
  explicit TScreen(TComponent* AOwner);
  ~TScreen() override;

  TWinControl* ActiveControl() const { return fActiveControl; }
  TCustomForm* ActiveCustomForm() const { return fActiveCustomForm; }
  TForm* ActiveForm() const { return fActiveForm; }
  Integer CustomFormCount() const { return Integer(fCustomForms.size()); }
  TCustomForm* CustomForms(Integer Index) const;
  Integer FormCount() const;  // the forms of class TForm and below
  TForm* Forms(Integer Index) const;
  Integer DataModuleCount() const { return 0; }
  TR_SETTER_PROPERTY(TCursor, Cursor);
  HCURSOR Cursors(Integer Index) const;
  void SetCursors(Integer Index, HCURSOR Handle);
  Integer CursorCount() const;
  TStrings* Fonts();
  Integer Width() const;
  Integer Height() const;
  Integer PixelsPerInch() const;
  TRect DesktopRect() const;
  Integer DesktopLeft() const { return DesktopRect().Left; }
  Integer DesktopTop() const { return DesktopRect().Top; }
  Integer DesktopWidth() const { return DesktopRect().Width(); }
  Integer DesktopHeight() const { return DesktopRect().Height(); }
  TRect WorkAreaRect() const;
  Integer WorkAreaLeft() const { return WorkAreaRect().Left; }
  Integer WorkAreaTop() const { return WorkAreaRect().Top; }
  Integer WorkAreaWidth() const { return WorkAreaRect().Width(); }
  Integer WorkAreaHeight() const { return WorkAreaRect().Height(); }
  Integer MonitorCount() const;
  TMonitor* Monitors(Integer Index) const;
  TMonitor* PrimaryMonitor() const;
  TMonitor* MonitorFromPoint(const TPoint& P, TMonitorDefaultTo Default = mdNearest) const;
  TMonitor* MonitorFromRect(const TRect& R, TMonitorDefaultTo Default = mdNearest) const;
  TFont* HintFont() { return &fHintFont; }
  TFont* IconFont() { return &fIconFont; }
  TFont* MenuFont() { return &fMenuFont; }
  TCustomForm* FocusedForm() const { return fFocusedForm; }
  void DisableAlign() {}
  void EnableAlign() {}
  void Realign() {}
  void ResetFonts() { fFonts.reset(); }

  TNotifyEvent OnActiveControlChange;
  TNotifyEvent OnActiveFormChange;

  // The forms' list, kept by the forms themselves.
  Integer IndexOfCustomForm(TCustomForm* form) const;
  void AddForm(TCustomForm* form);
  void RemoveForm(TCustomForm* form);
  void SetActiveForm(TCustomForm* form);
  void SetActiveControlOf(TWinControl* control);

 private:
  void UpdateMonitors() const;
  std::vector<TCustomForm*> fCustomForms;
  TCustomForm* fActiveCustomForm = nullptr;
  TForm* fActiveForm = nullptr;
  TCustomForm* fFocusedForm = nullptr;
  TWinControl* fActiveControl = nullptr;
  TCursor fCursor = crDefault;
  std::unique_ptr<TStringList> fFonts;
  mutable std::vector<std::unique_ptr<TMonitor>> fMonitors;
  TControlFont fHintFont, fIconFont, fMenuFont;
};

class TApplication : public TComponent {
  TR_CLASS(TApplication, TComponent)
  explicit TApplication(TComponent* AOwner);
  ~TApplication() override;

  bool Active() const;
  AnsiString ExeName() const;
  TR_FIELD_PROPERTY(const AnsiString&, HelpFile)
  AnsiString CurrentHelpFile() const { return fHelpFile; }
  TR_SETTER_PROPERTY(const AnsiString&, Hint);
  TR_FIELD_PROPERTY(TColor, HintColor)
  TR_FIELD_PROPERTY(Integer, HintPause)
  TR_FIELD_PROPERTY(Integer, HintHidePause)
  TR_FIELD_PROPERTY(Integer, HintShortPause)
  TR_FIELD_PROPERTY(bool, HintShortCuts)
  TR_SETTER_PROPERTY(bool, ShowHint);
  TR_FIELD_PROPERTY(bool, ShowMainForm)
  TForm* MainForm() const { return fMainForm; }
  bool Terminated() const { return fTerminated; }
  AnsiString Title() const;
  void SetTitle(const AnsiString& v);
  Integer ModalLevel() const { return fModalLevel; }
  HWND Handle() const { return 0; }

  // Makes the Qt application (when none exists) and installs the dialogs that
  // ask a person, unless Qt runs without a screen.
  void Initialize();
  // Creates a form (or any component) of the class, owned by the application;
  // the first form becomes the main form.
  TComponent* CreateForm(TClass InstanceClass);
  template <class T> void CreateForm(T*& Reference) { Reference = static_cast<T*>(CreateForm(T::StaticClass())); }
  // Shows the main form and runs the message loop until Terminate.
  void Run();
  void ProcessMessages();
  void HandleMessage();  // handles what is waiting, or waits for the next message and then idles
  void Terminate();
  // The exception being handled goes to OnException, else to ShowException.
  void HandleException(TObject* Sender);
  void ShowException(Exception* E);
  // A message box through the dialog service (flags as the platform's MB_ constants).
  Integer MessageBox(const AnsiString& Text, const AnsiString& Caption, Cardinal Flags = 0);
  void Minimize();
  void Restore();
  void BringToFront();
  void ModalStarted() { ++fModalLevel; }
  void ModalFinished() { if (fModalLevel > 0) --fModalLevel; }
  void CancelHint() {}
  void HideHint() {}
  void ActivateHint(const TPoint&) {}
  void NormalizeTopMosts() {}
  void RestoreTopMosts() {}
  void NormalizeAllTopMosts() {}
  bool HelpContext(Integer) { return false; }
  bool HelpJump(const AnsiString&) { return false; }
  bool HelpKeyword(const AnsiString&) { return false; }
  bool HelpCommand(Integer, Integer) { return false; }
  void DoApplicationIdle();
  void ControlDestroyed(TControl* Control);

  TIdleEvent OnIdle;
  TExceptionEvent OnException;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TNotifyEvent OnHint;
  TNotifyEvent OnMinimize;
  TNotifyEvent OnRestore;
  TShortCutEvent OnShortCut;

 private:
  void Idle();
  TForm* fMainForm = nullptr;
  AnsiString fHelpFile, fHint;
  TColor fHintColor = clInfoBk;
  Integer fHintPause = 500, fHintHidePause = 2500, fHintShortPause = 50;
  bool fHintShortCuts = true;
  bool fShowHint = true;
  bool fShowMainForm = true;
  bool fTerminated = false;
  bool fHandlingException = false;
  bool fIdling = false;
  Integer fModalLevel = 0;
};

extern TApplication* Application;
extern TScreen* Screen;

// The form a control sits on, nil when none; ValidParentForm raises instead.
TCustomForm* GetParentForm(TControl* Control, bool TopForm = true);
TCustomForm* ValidParentForm(TControl* Control, bool TopForm = true);

namespace terrova {
// Reads a root component (a form, data module ...) written in the text or the
// binary component form into an instance. A form's events are found by name
// among the published methods of its class; missing ones raise EReadError
// unless ignored. A form is then created and shown as its stream says.
void ReadComponentText(TComponent* instance, const AnsiString& text, bool ignoreMissingMethods = false);
void ReadComponentData(TComponent* instance, TStream* stream, bool ignoreMissingMethods = false);
// Creates the root of a form stream: of its own class when registered, else
// of the fallback class (TForm), owned by owner.
TComponent* CreateComponentFromText(const AnsiString& text, TComponent* owner, TClass fallback,
                                    bool ignoreMissingMethods = false);
// The class name a component stream (text or binary) starts with.
AnsiString StreamRootClassName(const AnsiString& data);
}  // namespace terrova

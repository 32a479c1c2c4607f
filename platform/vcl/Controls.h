// Controls: the base of every visual control. A control holds its Qt widget
// (made when its parent's widget exists and freed with the control); windowed
// controls hold their child controls and lay them out by Align and Anchors
// themselves, so positions are those of the platform.
#pragma once

#include <memory>
#include <vector>

#include "ClassesComponents.h"
#include "ClassesLists.h"
#include "DialogService.h"
#include "Graphics.h"
#include "InputEvents.h"
#include "VclClass.h"
#include "VirtualKeys.h"

class QWidget;
class QImage;
class QPainter;
class QPoint;
class TWinControl;
class TPopupMenu;
class TCustomForm;
class TControlCanvas;
class TBasicAction;

using HWND = uintptr_t;
using HCURSOR = uintptr_t;
using TCaption = AnsiString;
using TTabOrder = SmallInt;
using TCursor = SmallInt;

TR_ENUM(TAlign, alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom)
TR_ENUM(TAnchorKind, akLeft, akTop, akRight, akBottom)
TR_SET(TAnchors, TAnchorKind)
// What an owner-drawn item is (selected, focused, the edit part of a combo box ...).
TR_ENUM(TOwnerDrawStateItem, odSelected, odGrayed, odDisabled, odChecked, odFocused, odDefault, odHotLight,
        odInactive, odNoAccel, odNoFocusRect, odReserved1, odReserved2, odComboBoxEdit)
TR_SET(TOwnerDrawState, TOwnerDrawStateItem)
TR_ENUM(TBevelCut, bvNone, bvLowered, bvRaised, bvSpace)
TR_ENUM(TBiDiMode, bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly)
TR_ENUM(TDragMode, dmManual, dmAutomatic)
TR_ENUM(TDragKind, dkDrag, dkDock)
TR_ENUM(TDragState, dsDragEnter, dsDragLeave, dsDragMove)
TR_ENUM(TFormBorderStyle, bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin)
using TBorderStyle = TFormBorderStyle;  // bsNone and bsSingle
TR_ENUM(TScrollBarKind, sbHorizontal, sbVertical)
TR_ENUM_INFO(TAlignment, taLeftJustify, taRightJustify, taCenter)
TR_ENUM(TControlStateItem, csLButtonDown, csClicked, csPalette, csReadingState, csAlignmentNeeded, csFocusing,
        csCreating, csPaintCopy, csCustomPaint, csDestroyingHandle, csDocking, csDesignerHide, csPanning,
        csRecreating, csAligning)
TR_SET(TControlState, TControlStateItem)
TR_ENUM(TControlStyleItem, csAcceptsControls, csCaptureMouse, csDesignInteractive, csClickEvents, csFramed,
        csSetCaption, csOpaque, csDoubleClicks, csFixedWidth, csFixedHeight, csNoDesignVisible, csReplicatable,
        csNoStdEvents, csDisplayDragImage, csReflector, csActionClient, csMenuEvents, csNeedsBorderPaint,
        csParentBackground, csPannable, csAlignWithMargins)
TR_SET(TControlStyle, TControlStyleItem)

// The anchors each alignment gives a control.
TAnchors AnchorAlign(TAlign align);

// ---- cursors ------------------------------------------------------------------------
inline constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4, crSize = -22,
                         crSizeNESW = -6, crSizeNS = -7, crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10,
                         crHourGlass = -11, crDrag = -12, crNoDrop = -13, crHSplit = -14, crVSplit = -15,
                         crMultiDrag = -16, crSQLWait = -17, crNo = -18, crAppStart = -19, crHelp = -20,
                         crHandPoint = -21, crSizeAll = -22;
AnsiString CursorToString(TCursor cursor);   // the name, else the number
TCursor StringToCursor(const AnsiString& s);  // a name or a number; EConvertError otherwise
bool CursorToIdent(Integer cursor, AnsiString& ident);
bool IdentToCursor(const AnsiString& ident, Integer& cursor);

// ---- modal results ------------------------------------------------------------------
bool IsPositiveResult(TModalResult r);  // mrOk, mrYes, mrAll, mrYesToAll
bool IsNegativeResult(TModalResult r);  // mrNo, mrNoToAll
bool IsAbortResult(TModalResult r);     // mrCancel, mrAbort
bool IsAnAllResult(TModalResult r);     // mrAll, mrNoToAll, mrYesToAll
TModalResult StripAllFromResult(TModalResult r);

// ---- event types ----------------------------------------------------------------------
using TKeyEvent = terrova::Delegate<void(TObject* Sender, Word& Key, TShiftState Shift)>;
using TKeyPressEvent = terrova::Delegate<void(TObject* Sender, char& Key)>;
using TMouseWheelEvent =
    terrova::Delegate<void(TObject* Sender, TShiftState Shift, Integer WheelDelta, TPoint MousePos, bool& Handled)>;
using TMouseWheelUpDownEvent = terrova::Delegate<void(TObject* Sender, TShiftState Shift, TPoint MousePos, bool& Handled)>;
using TCanResizeEvent = terrova::Delegate<void(TObject* Sender, Integer& NewWidth, Integer& NewHeight, bool& Resize)>;
using TConstrainedResizeEvent = terrova::Delegate<void(TObject* Sender, Integer& MinWidth, Integer& MinHeight,
                                                       Integer& MaxWidth, Integer& MaxHeight)>;
using TContextPopupEvent = terrova::Delegate<void(TObject* Sender, TPoint MousePos, bool& Handled)>;

TR_METHOD_TYPE(TKeyEvent, "Sender", "Key", "Shift")
TR_METHOD_TYPE(TKeyPressEvent, "Sender", "Key")
TR_METHOD_TYPE(TMouseWheelEvent, "Sender", "Shift", "WheelDelta", "MousePos", "Handled")
TR_METHOD_TYPE(TMouseWheelUpDownEvent, "Sender", "Shift", "MousePos", "Handled")
TR_METHOD_TYPE(TCanResizeEvent, "Sender", "NewWidth", "NewHeight", "Resize")
TR_METHOD_TYPE(TConstrainedResizeEvent, "Sender", "MinWidth", "MinHeight", "MaxWidth", "MaxHeight")
TR_METHOD_TYPE(TContextPopupEvent, "Sender", "MousePos", "Handled")

namespace terrova::vcl {
// Named integer types of published properties (colours and cursors are
// written by their names).
TR_TYPE_ALIAS(TColor, Integer)
TR_TYPE_ALIAS(TCursor, SmallInt)
TR_TYPE_ALIAS(TFontCharset, Byte)
TR_TYPE_ALIAS(TModalResult, Integer)
TR_TYPE_ALIAS(TShortCut, Word)
TR_TYPE_ALIAS(TCaption, AnsiString)
struct TBridge;  // the Qt side reaches the controls' protected parts through it
}  // namespace terrova::vcl

// ---- helper persistents -----------------------------------------------------------------
class TControl;

TR_ENUM_INFO(TFontStyle, fsBold, fsItalic, fsUnderline, fsStrikeOut)
TR_ENUM_INFO(TFontPitch, fpDefault, fpVariable, fpFixed)

// A control's font: a TFont whose properties stream (Font.Name, Font.Style ...).
class TControlFont : public TFont {
  TR_CLASS(TControlFont, TFont)
  TControlFont();
  TSet<TFontStyle> StyleSet() const { return TSet<TFontStyle>::FromMask(Style()); }
  void SetStyleSet(TSet<TFontStyle> s) { SetStyle(TFontStyles(s.Mask())); }
};

class TSizeConstraints : public TPersistent {
  TR_CLASS(TSizeConstraints, TPersistent)
  explicit TSizeConstraints(TControl* Control) : fControl(Control) {}
  Integer MaxHeight() const { return fMaxHeight; }
  Integer MaxWidth() const { return fMaxWidth; }
  Integer MinHeight() const { return fMinHeight; }
  Integer MinWidth() const { return fMinWidth; }
  void SetMaxHeight(Integer v);
  void SetMaxWidth(Integer v);
  void SetMinHeight(Integer v);
  void SetMinWidth(Integer v);
  void Assign(TPersistent* Source) override;
  TControl* Control() const { return fControl; }
  TNotifyEvent OnChange;

 protected:
  virtual void Change();

 private:
  void SetLimit(Integer& limit, Integer& other, bool isMax, Integer v);
  TControl* fControl;
  Integer fMaxHeight = 0, fMaxWidth = 0, fMinHeight = 0, fMinWidth = 0;
};

// Space kept free inside a windowed control's client area for its aligned children.
class TPadding : public TPersistent {
  TR_CLASS(TPadding, TPersistent)
  explicit TPadding(TWinControl* Control) : fControl(Control) {}
  Integer Left() const { return fLeft; }
  Integer Top() const { return fTop; }
  Integer Right() const { return fRight; }
  Integer Bottom() const { return fBottom; }
  void SetLeft(Integer v) { Set(fLeft, v); }
  void SetTop(Integer v) { Set(fTop, v); }
  void SetRight(Integer v) { Set(fRight, v); }
  void SetBottom(Integer v) { Set(fBottom, v); }
  void Assign(TPersistent* Source) override;

 private:
  void Set(Integer& field, Integer v);
  TWinControl* fControl;
  Integer fLeft = 0, fTop = 0, fRight = 0, fBottom = 0;
};

// ---- TControl ------------------------------------------------------------------------
class TControl : public TComponent {
  TR_CLASS(TControl, TComponent)
  explicit TControl(TComponent* AOwner);
  ~TControl() override;
  void BeforeDestruction() override;

  TWinControl* Parent() const { return fParent; }
  virtual void SetParent(TWinControl* AParent);

  // Bounds, in the parent's client coordinates (a form's on the screen). A
  // size left to be measured (see SizeMayWait) is measured when read.
  Integer Left() const { return fLeft; }
  Integer Top() const { return fTop; }
  Integer Width() const { SettleSize(); return fWidth; }
  Integer Height() const { SettleSize(); return fHeight; }
  void SetLeft(Integer v) { SetBounds(v, fTop, Width(), Height()); }
  void SetTop(Integer v) { SetBounds(fLeft, v, Width(), Height()); }
  void SetWidth(Integer v) { SetBounds(fLeft, fTop, v, Height()); }
  void SetHeight(Integer v) { SetBounds(fLeft, fTop, Width(), v); }
  virtual void SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight);
  TRect BoundsRect() const { return Bounds(fLeft, fTop, Width(), Height()); }
  void SetBoundsRect(const TRect& r) { SetBounds(r.Left, r.Top, r.Width(), r.Height()); }
  // The client area: (0, 0, ClientWidth, ClientHeight).
  virtual TRect GetClientRect();
  TRect ClientRect() { return GetClientRect(); }
  Integer ClientWidth() { return GetClientRect().Width(); }
  Integer ClientHeight() { return GetClientRect().Height(); }
  virtual void SetClientWidth(Integer v);
  virtual void SetClientHeight(Integer v);
  virtual TPoint GetClientOrigin();  // screen position of the client area's top left
  TPoint ClientOrigin() { return GetClientOrigin(); }
  TPoint ClientToScreen(const TPoint& p);
  TPoint ScreenToClient(const TPoint& p);
  TPoint ClientToParent(const TPoint& p, TWinControl* AParent = nullptr);
  TPoint ParentToClient(const TPoint& p, TWinControl* AParent = nullptr);

  TR_SETTER_PROPERTY(TAlign, Align);
  TR_SETTER_PROPERTY(TAnchors, Anchors);
  TSizeConstraints* Constraints();
  void SetConstraints(TSizeConstraints* v) { Constraints()->Assign(v); }
  bool AutoSize() const { return fAutoSize; }
  virtual void SetAutoSize(bool v);
  void AdjustSize();  // applies AutoSize now

  TR_SETTER_PROPERTY(bool, Visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  virtual bool GetEnabled() { return fEnabled; }
  virtual void SetEnabled(bool v);
  bool Enabled() { return GetEnabled(); }
  TColor Color() const { return fColor; }
  void SetColor(TColor v);  // clears ParentColor
  TR_SETTER_PROPERTY(bool, ParentColor);
  TFont* Font() { return fFont.get(); }
  void SetFont(TFont* v) { fFont->Assign(v); }
  TR_SETTER_PROPERTY(bool, ParentFont);
  TR_SETTER_PROPERTY(TCursor, Cursor);
  TR_SETTER_PROPERTY(const AnsiString&, Hint);
  TR_SETTER_PROPERTY(bool, ShowHint);
  TR_SETTER_PROPERTY(bool, ParentShowHint);
  TR_SETTER_PROPERTY(TPopupMenu*, PopupMenu);
  // An action linked to the control gives it its caption and state; the
  // control's click executes it (unless OnClick is a handler of its own).
  TR_SETTER_PROPERTY(TBasicAction*, Action);
  virtual void ActionChange(TBasicAction* Sender, bool CheckDefaults);
  void InitiateAction();
  TR_FIELD_PROPERTY(Integer, HelpContext)
  TR_FIELD_PROPERTY(TDragMode, DragMode)
  TR_FIELD_PROPERTY(TBiDiMode, BiDiMode)
  bool IsRightToLeft() const { return false; }
  // Which properties a written form holds.
  bool IsAnchorsStored() const { return fAnchors != AnchorAlign(fAlign); }
  bool IsColorStored() const { return !fParentColor; }
  bool IsFontStored() const { return !fParentFont; }
  bool IsShowHintStored() const { return !fParentShowHint; }

  // Caption and Text are the same text.
  virtual AnsiString GetText() { return fText; }
  virtual void SetText(const AnsiString& v);
  AnsiString Text() { return GetText(); }
  AnsiString Caption() { return GetText(); }
  void SetCaption(const AnsiString& v) { SetText(v); }
  Integer GetTextLen() { return Integer(GetText().size()); }

  TR_FIELD_PROPERTY(TControlStyle, ControlStyle)
  TR_FIELD_PROPERTY(TControlState, ControlState)

  // Painting: Invalidate asks for a repaint, Update carries out the pending
  // one now, Repaint and Refresh do both.
  virtual void Invalidate();
  virtual void Update();
  virtual void Repaint();
  void Refresh() { Repaint(); }
  void BringToFront() { SetZOrder(true); }
  void SendToBack() { SetZOrder(false); }
  virtual void SetZOrder(bool TopMost);

  bool MouseCapture() const;
  void SetMouseCapture(bool v);
  bool MouseInClient() const { return fMouseInClient; }

  // What the event handlers receive; the Qt side calls these.
  virtual void Click();
  virtual void DblClick();
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  virtual void MouseMove(TShiftState Shift, Integer X, Integer Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  virtual bool DoMouseWheel(TShiftState Shift, Integer WheelDelta, TPoint MousePos);
  virtual bool DoMouseWheelDown(TShiftState Shift, TPoint MousePos);
  virtual bool DoMouseWheelUp(TShiftState Shift, TPoint MousePos);
  virtual void DoContextPopup(TPoint MousePos, bool& Handled);
  virtual TPopupMenu* GetPopupMenu() { return fPopupMenu; }
  virtual void CMMouseEnter();
  virtual void CMMouseLeave();
  virtual void Resize();
  virtual bool CanResize(Integer& NewWidth, Integer& NewHeight);
  virtual bool CanAutoSize(Integer& NewWidth, Integer& NewHeight);
  virtual void ConstrainedResize(Integer& MinWidth, Integer& MinHeight, Integer& MaxWidth, Integer& MaxHeight);
  // Asks the parent to lay out its children again.
  virtual void RequestAlign();

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TNotifyEvent OnResize;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TMouseWheelEvent OnMouseWheel;
  TMouseWheelUpDownEvent OnMouseWheelDown;
  TMouseWheelUpDownEvent OnMouseWheelUp;
  TCanResizeEvent OnCanResize;
  TConstrainedResizeEvent OnConstrainedResize;
  TContextPopupEvent OnContextPopup;

  // Component streaming and links.
  TComponent* GetParentComponent() override;
  bool HasParent() override { return true; }
  void SetParentComponent(TComponent* Value) override;
  void DefineProperties(TFiler* Filer) override;
  void Loaded() override;

  // The Qt widget, nullptr until the parent's widget exists.
  QWidget* Widget() const { return fWidget; }
  bool HandleAllocated() const { return fWidget != nullptr; }
  // The form this control sits on (nullptr when none).
  TCustomForm* ParentForm();

 protected:
  friend class TWinControl;
  friend struct terrova::vcl::TBridge;

  // Makes the control's widget under the given parent widget (nullptr for a window).
  virtual QWidget* CreateWidget(QWidget* parentWidget);
  // After the widget was made: hand it the control's state. Before it goes:
  // take back what the widget holds.
  virtual void WidgetCreated() {}
  virtual void WidgetDestroying() {}
  // Makes the widget (and the parent's) now, when the parent has one or this is a window.
  void CreateWidgetNow();
  virtual void DestroyWidget();
  // The canvas the control paints itself on, nullptr for controls that do not
  // (made on first use when create is set: most controls never paint).
  virtual TControlCanvas* PaintCanvas(bool create = true) { return nullptr; }
  bool PaintsItself() { return PaintCanvas(false) || fPaintsItself; }
  // Runs the control's painting into its canvas (the Qt paint event calls it).
  virtual void PaintControl() {}
  void UpdateWidgetBounds();
  virtual void UpdateWidgetColors();
  virtual void UpdateWidgetFont();
  void UpdateWidgetCursor();
  void UpdateWidgetHint();
  virtual void UpdateWidgetVisible();
  virtual void UpdateWidgetEnabled();
  virtual void UpdateWidgetText() {}

  virtual void FontChanged();
  virtual void ColorChanged();
  virtual void TextChanged();
  virtual void VisibleChanging() {}
  virtual void VisibleChanged();
  virtual void EnabledChanged();
  void ParentFontChanged();
  void ParentColorChanged();
  void ParentShowHintChanged();
  // Records where the control lies against its parent's client size, so that
  // the anchors keep the distances when the parent changes size.
  void UpdateAnchorRules();
  void Changed();
  // An auto-size may wait to be measured until the size is read while nothing
  // else sees it change: no widget, no constraints, no handler of resizing, and
  // a place the parent does not derive from the size (not aligned, anchored at
  // the left and top). The parent still aligns its controls as it would have.
  bool SizeMayWait() const;
  // Whether the auto-size was left to wait (the control's own measurement
  // then runs in ApplyWaitingSize); else a waiting one is applied first.
  virtual bool AutoSizeWaits() { return false; }
  // Marks the control's auto-size as waiting.
  void SizeWaits();
  void SettleSize() const {
    if (fSizeWaits) const_cast<TControl*>(this)->ApplyWaitingSize();
  }
  virtual void ApplyWaitingSize() { fSizeWaits = false; }
  // Gives the control the size a waiting auto-size measured. No handler
  // attached since hears of it, as none would have then.
  void SetWaitedSize(Integer AWidth, Integer AHeight);

  TColor fColor = clWindow;
  AnsiString fText;
  QWidget* fWidget = nullptr;
  TControlStyle fControlStyle{csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
  bool fPaintsItself = false;  // the classes with a canvas set it
  TControlState fControlState;

 private:
  void FontObjectChanged(TObject*);
  void ReadIgnoredInteger(TReader* Reader);
  void ReadIgnoredBoolean(TReader* Reader);
  void DoSetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight);
  bool CheckNewSize(Integer& NewWidth, Integer& NewHeight);

  TWinControl* fParent = nullptr;
  Integer fLeft = 0, fTop = 0, fWidth = 0, fHeight = 0;
  TAlign fAlign = alNone;
  TAnchors fAnchors{akLeft, akTop};
  // The anchor rules: the bounds and the parent's client size they were taken at.
  TRect fAnchorBounds;
  TPoint fOriginalParentSize;
  bool fAnchorMove = false;  // set while the parent places the control
  std::unique_ptr<TSizeConstraints> fConstraints;
  std::unique_ptr<TControlFont> fFont;
  bool fAutoSize = false;
  bool fSizeWaits = false;
  bool fVisible = true;
  bool fEnabled = true;
  bool fParentColor = true;
  bool fParentFont = true;
  bool fShowHint = false;
  bool fParentShowHint = true;
  bool fMouseInClient = false;
  bool fUpdatingFont = false;
  TCursor fCursor = crDefault;
  AnsiString fHint;
  TPopupMenu* fPopupMenu = nullptr;
  TBasicAction* fAction = nullptr;
  Integer fHelpContext = 0;
  TDragMode fDragMode = dmManual;
  TBiDiMode fBiDiMode = bdLeftToRight;
};

// A canvas over a control's picture: what is drawn on it is shown in the
// control (during its painting, or at once outside of it).
class TControlCanvas : public TCanvas {
  TR_CLASS(TControlCanvas, TCanvas)
  explicit TControlCanvas(TControl* Control);
  ~TControlCanvas() override;
  TControl* Control() const { return fControl; }
  // The picture (32-bit ARGB) the canvas draws on; sized to the control's
  // client area when it is painted.
  QImage& Picture();
  // True when the picture was resized (its contents are then lost).
  bool SetPictureSize(Integer w, Integer h);
  bool Painting() const { return fPainting; }
  bool PictureValid() const { return fValid; }
  void InvalidatePicture() { fValid = false; }
  void ReleasePicture();

 private:
  friend struct terrova::vcl::TBridge;
  struct Surface;
  TControlCanvas(TControl* Control, std::shared_ptr<Surface> surface);
  TControl* fControl;
  Surface* fSurface;
  std::unique_ptr<QImage> fPicture;
  bool fPainting = false;
  bool fValid = false;
};

// ---- TWinControl -----------------------------------------------------------------------
class TWinControl : public TControl {
  TR_CLASS(TWinControl, TControl)
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;
  void BeforeDestruction() override;

  // Children: the non-windowed controls first, then the windowed ones, each in
  // insertion order (as the platform lists them).
  Integer ControlCount() const { return Integer(fGraphics.size() + fWinControls.size()); }
  TControl* Controls(Integer Index) const;
  void InsertControl(TControl* AControl);
  void RemoveControl(TControl* AControl);
  bool ContainsControl(TControl* Control);
  TControl* FindChildControl(const AnsiString& ControlName);
  TControl* ControlAtPos(const TPoint& Pos, bool AllowDisabled, bool AllowWinControls = false,
                         bool AllLevels = false);

  // Layout of the children.
  void DisableAlign() { ++fAlignLevel; }
  void EnableAlign();
  bool AlignDisabled() const { return fAlignLevel != 0; }
  void Realign() { AlignControl(nullptr); }
  void AlignControl(TControl* AControl);
  virtual void AlignControls(TControl* AControl, TRect& Rect);
  virtual void AdjustClientRect(TRect& Rect);
  virtual void ControlsAligned() {}
  TPadding* Padding() { return &fPadding; }
  void SetPadding(TPadding* v) { fPadding.Assign(v); }
  void ScrollBy(Integer DeltaX, Integer DeltaY);

  TR_SETTER_PROPERTY(bool, TabStop);
  TTabOrder TabOrder() const;
  void SetTabOrder(TTabOrder v);
  void GetTabOrderList(std::vector<TWinControl*>& List);
  virtual bool CanFocus();
  virtual bool Focused();
  virtual void SetFocus();
  TR_FIELD_PROPERTY(bool, DoubleBuffered)
  // The 3-D look of the older designers: kept and streamed, drawn alike.
  bool Ctl3D() const { return fCtl3D; }
  void SetCtl3D(bool v) {
    fCtl3D = v;
    fParentCtl3D = false;
  }
  TR_FIELD_PROPERTY(bool, ParentCtl3D)

  // The control's window handle (an identifier of its widget, made on demand).
  HWND Handle();
  void HandleNeeded() { CreateWidgetNow(); }
  bool Showing() const;

  virtual void KeyDown(Word& Key, TShiftState Shift);
  virtual void KeyUp(Word& Key, TShiftState Shift);
  virtual void KeyPress(char& Key);
  virtual void DoEnter();
  virtual void DoExit();
  // Whether the control takes Return, Escape or Tab itself (else the form
  // uses them for its default and cancel buttons and focus moves).
  virtual bool WantsKey(Word Key) { return false; }

  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;
  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;

  void GetChildren(const TGetChildProc& Proc, TComponent* Root) override;
  void SetChildOrder(TComponent* Child, Integer Order) override;
  void Loaded() override;
  void DefineProperties(TFiler* Filer) override;
  void SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) override;
  void SetParent(TWinControl* AParent) override;

  // Where the client area lies in the control's widget (borders, a menu bar).
  virtual TPoint ClientOffset() { return TPoint{}; }
  // The widget the children's widgets go into (the client part of the widget).
  virtual QWidget* ClientWidget() { return fWidget; }
  // The parent's client size the children were designed against, while reading.
  TPoint DesignSize() const { return fDesignSize; }

 protected:
  friend class TControl;
  friend struct terrova::vcl::TBridge;
  void DestroyWidget() override;
  void UpdateWidgetEnabled() override;
  void FontChanged() override;
  void ColorChanged() override;
  void WidgetCreated() override;
  void NotifyChildren(void (TControl::*change)());

 private:
  void ReadDesignSize(TReader* Reader);
  void WriteDesignSize(TWriter* Writer);
  void DoAlign(TAlign AAlign, TControl* AControl, TRect& Rect);
  void AnchorChildren();
  // Runs body with aligning held; what it asks to align meanwhile is dropped.
  template <class F> void WithAlignHeld(F body);
  // Sets a child's bounds as its parent placing it, keeping its anchor rules.
  void PlaceChild(TControl* c, Integer l, Integer t, Integer w, Integer h);
  void MoveChild(TControl* AControl, bool TopMost);

  std::vector<TControl*> fGraphics;
  std::vector<TWinControl*> fWinControls;
  std::vector<TWinControl*> fTabList;
  TPadding fPadding{this};
  Integer fAlignLevel = 0;
  bool fTabStop = false;
  bool fDoubleBuffered = false;
  bool fCtl3D = true;
  bool fParentCtl3D = true;
  TTabOrder fTabOrder = -1;  // while the control has no parent
  TPoint fDesignSize{-1, -1};
  HWND fHandle = 0;
};

namespace terrova::vcl {
// What a control that paints itself on its canvas (Paint) adds to its base.
template <class Base> class TSelfPainting : public Base {
 public:
  explicit TSelfPainting(TComponent* AOwner);
  ~TSelfPainting() override;
  TCanvas* Canvas();
  virtual void Paint() {}

 protected:
  TControlCanvas* PaintCanvas(bool create = true) override;
  void PaintControl() override;
  std::unique_ptr<TControlCanvas> fCanvas;
};
extern template class TSelfPainting<TWinControl>;
extern template class TSelfPainting<TControl>;
}  // namespace terrova::vcl

// A windowed control that paints itself on its canvas.
class TCustomControl : public terrova::vcl::TSelfPainting<TWinControl> {
  TR_CLASS(TCustomControl, TWinControl)
  explicit TCustomControl(TComponent* AOwner) : TSelfPainting(AOwner) {}
};

// A control without a window of its own that paints itself on its canvas.
class TGraphicControl : public terrova::vcl::TSelfPainting<TControl> {
  TR_CLASS(TGraphicControl, TControl)
  explicit TGraphicControl(TComponent* AOwner) : TSelfPainting(AOwner) {}
};

// ---- the mouse -----------------------------------------------------------------------
class TMouse : public TObject {
  TR_CLASS(TMouse, TObject)
  TMouse() = default;
  TPoint CursorPos() const;
  void SetCursorPos(const TPoint& p);
  HWND Capture() const;
  void SetCapture(HWND h);
  TControl* CaptureControl() const;
  TR_FIELD_PROPERTY(bool, DragImmediate)
  TR_FIELD_PROPERTY(Integer, DragThreshold)
  bool MousePresent() const { return true; }
  bool WheelPresent() const { return true; }
  Integer WheelScrollLines() const;
  bool IsDragging() const { return false; }
  bool IsPanning() const { return false; }

 private:
  bool fDragImmediate = true;
  Integer fDragThreshold = 5;
};
extern TMouse* Mouse;

TControl* GetCaptureControl();
void SetCaptureControl(TControl* Control);
// The control whose window has this handle (nullptr when none).
TWinControl* FindControl(HWND Handle);
// The windowed control under a screen point.
TWinControl* FindVCLWindow(const TPoint& Pos);
AnsiString GetShortHint(const AnsiString& Hint);  // before the first "|"
AnsiString GetLongHint(const AnsiString& Hint);   // after it, else the whole hint

namespace terrova::vcl {
// A link to a control that clears itself when the control goes (cheaper than
// free notifications, which would make every control hear of every removal
// from its owner).
using TLinkCleared = void (*)(void* holder);
void LinkControl(TControl* target, void* holder, TLinkCleared cleared);
void UnlinkControl(TControl* target, void* holder);
}  // namespace terrova::vcl

namespace terrova {
// The picture of a control as it is shown (its children included), made by
// painting it now; also for controls whose form is not on the screen.
QImage GrabControl(TControl* control);
// Writes that picture as a PNG file; raises EFCreateError when it cannot.
void SaveControlPicture(TControl* control, const AnsiString& fileName);
// A cursor made of a picture (its transparent pixels, or the colour of its
// bottom left pixel for a picture without alpha, show through), for the
// screen's cursor list (Screen->SetCursors).
HCURSOR CreateCursorHandle(TBitmap* image, Integer hotX, Integer hotY);
// Makes the Qt application when none exists yet (with the program's name).
void EnsureQtApplication();
// Runs f; an exception it raises goes to the application's exception handling
// (nothing from a handler crosses the Qt event loop).
void CallGuarded(TObject* sender, const std::function<void()>& f);
}  // namespace terrova

/*
 * Implements forms, scroll boxes, the screen and the application object on top of Qt widgets.
 * Forms enter the global Screen's list when constructed and leave it when destroyed; Application
 * creates them, runs the event loop and reports exceptions. Control state is kept apart from the
 * widgets: setters store a value and push it to the widget if there is one, and creating the
 * widget pushes the stored state again. Qt's own resize, move and activation events come back
 * through TBridge, while TInternalGuard marks changes made from this side so that they are not
 * taken for the user's. The last part reads a form from binary or text data and then finishes its
 * loading.
 */
#include "Forms.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include "ActnList.h"
#include "ClassesFiler.h"
#include "ClassesStreams.h"
#include "Dialogs.h"
#include "Menus.h"
#include "Messages.h"
#include "ScopeGuard.h"
#include "StdCtrls.h"
#include "VclBridge.h"
#include "VclPublish.h"
#include "VclQt.h"

using namespace terrova::vcl;

TApplication* Application = nullptr;
TScreen* Screen = nullptr;

namespace {
constexpr Integer kScrollBarSize = 16;
}

// ---- scroll bars ------------------------------------------------------------------------------

TR_CLASS_IMPL(TControlScrollBar) {
  c.prop("ButtonSize", &T::ButtonSize, &T::SetButtonSize).Default(0);
  c.prop("Color", &T::Color, &T::SetColor).Type(TypeInfo_TColor()).Default(clBtnHighlight);
  c.prop("Increment", &T::Increment, &T::SetIncrement).Default(8);
  c.prop("Margin", &T::Margin, &T::SetMargin).Default(0);
  c.prop("ParentColor", &T::ParentColor, &T::SetParentColor).Default(true);
  c.prop("Position", &T::Position, &T::SetPosition).Default(0);
  c.prop("Range", &T::Range, &T::SetRange).Default(0);
  c.prop("Smooth", &T::Smooth, &T::SetSmooth).Default(false);
  c.prop("Size", &T::Size, &T::SetSize).Default(0);
  c.prop("Style", &T::Style, &T::SetStyle).Default(ssRegular);
  c.prop("Tracking", &T::Tracking, &T::SetTracking).Default(false);
  c.prop("Visible", &T::Visible, &T::SetVisible).Default(true);
}

// While loading, the range and the control's size may not be known yet, so the value is stored
// unclamped. UpdateScrollBars later pulls it back if it lies beyond the end.
void TControlScrollBar::SetPosition(Integer v) {
  if (fControl->ComponentState().Contains(csLoading)) {
    fPosition = v;
    return;
  }
  fControl->ScrollTo(fKind, v);
}

// With AutoScroll on, the next UpdateScrollBars replaces this value by the range CalcAutoRange
// finds, so a redraw is asked for just when the range is set by hand.
void TControlScrollBar::SetRange(Integer v) {
  fRange = std::max(0, v);
  if (!fControl->fAutoScroll) fControl->UpdateScrollBars();
}

void TControlScrollBar::SetVisible(bool v) {
  fVisible = v;
  fControl->UpdateScrollBars();
}

// The page is the client extent along the bar's axis, so it shrinks when the other bar appears.
Integer TControlScrollBar::PageSize() {
  TRect r = fControl->GetClientRect();
  return fKind == sbHorizontal ? r.Width() : r.Height();
}

bool TControlScrollBar::IsScrollBarVisible() { return fVisible && fRange > PageSize(); }

void TControlScrollBar::Assign(TPersistent* Source) {
  if (auto* s = Cast<TControlScrollBar>(Source)) {
    // Position comes last and through SetPosition, so that it is clamped against the range copied
    // here. The owning control and the bar's kind are not copied.
    terrova::CopyFields(*this, *s, &TControlScrollBar::fIncrement, &TControlScrollBar::fMargin,
                        &TControlScrollBar::fRange, &TControlScrollBar::fVisible, &TControlScrollBar::fTracking);
    SetPosition(s->fPosition);
    return;
  }
  TPersistent::Assign(Source);
}

// ---- scrolling controls ---------------------------------------------------------------------------

namespace {
// The widget of a scrolling control: a frame, the client part and two bars.
class TScrollWidget : public QWidget {
 public:
  // Children live in Client, not in this widget, so they are clipped before they reach the border
  // or the bars. Both bars start hidden until UpdateScrollBars finds a range larger than the page.
  explicit TScrollWidget(QWidget* parent) : QWidget(parent) {
    Client = new QWidget(this);
    Client->setAutoFillBackground(true);
    Horz = new QScrollBar(Qt::Horizontal, this);
    Vert = new QScrollBar(Qt::Vertical, this);
    Horz->hide();
    Vert->hide();
  }
  bool Border = true;
  QColor Color;
  QWidget* Client;
  QScrollBar* Horz;
  QScrollBar* Vert;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Color);
    if (Border) PaintSunkenEdge(p, rect());
  }
};
}  // namespace

TR_CLASS_IMPL(TScrollingWinControl) {}

TScrollingWinControl::TScrollingWinControl(TComponent* AOwner) : TWinControl(AOwner) {}
TScrollingWinControl::~TScrollingWinControl() = default;

// Switching off clears both ranges, so the bars disappear until a Range is set by hand. Switching
// on measures the children again.
void TScrollingWinControl::SetAutoScroll(bool v) {
  if (!terrova::StoreIfChanged(fAutoScroll, v)) return;
  if (!v) {
    fHorz.fRange = 0;
    fVert.fRange = 0;
  }
  UpdateScrollBars();
}

// While the count is above zero UpdateScrollBars does nothing; the call that brings it to zero
// catches up. Surplus calls are ignored, so the count cannot go negative.
void TScrollingWinControl::EnableAutoRange() {
  if (fAutoRangeCount > 0 && --fAutoRangeCount == 0) UpdateScrollBars();
}

// Finds how far the visible children reach. Their Left and Top are already shifted by the scroll
// position, so it is added back: Left -50, Width 200 and position 50 give a range of 200.
void TScrollingWinControl::CalcAutoRange() {
  Integer h = 0, v = 0;
  for (Integer i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    if (!c->Visible()) continue;
    // Controls whose place or width follows the client's width are left out. Counting them would
    // make the range depend on the very size it is compared with. The vertical test below does the
    // same for height.
    if (c->Align() != alRight && c->Align() != alClient && c->Align() != alTop && c->Align() != alBottom)
      h = std::max(h, c->Left() + c->Width() + fHorz.fPosition);
    if (c->Align() != alBottom && c->Align() != alClient && c->Align() != alLeft && c->Align() != alRight)
      v = std::max(v, c->Top() + c->Height() + fVert.fPosition);
  }
  fHorz.fRange = h;
  fVert.fRange = v;
}

// One bar can force the other, as it takes 16 pixels from the other axis. With a 100 by 100 area
// and ranges of 90 across and 150 down, the vertical bar leaves 84, which is less than 90, so both
// bars show and the result is 84 by 84.
TRect TScrollingWinControl::GetClientRect() {
  TRect r = TWinControl::GetClientRect();
  if (!HasScrollBars()) return r;
  bool hv = fHorz.fVisible && fHorz.fRange > r.Width();
  bool vv = fVert.fVisible && fVert.fRange > r.Height();
  if (hv) r.Bottom -= kScrollBarSize;
  if (vv && !hv && fHorz.fVisible && fHorz.fRange > r.Width() - kScrollBarSize) r.Bottom -= kScrollBarSize;
  if (vv || (hv && fVert.fVisible && fVert.fRange > r.Height())) r.Right -= kScrollBarSize;
  r.Right = std::max(r.Left, r.Right);
  r.Bottom = std::max(r.Top, r.Bottom);
  return r;
}

void TScrollingWinControl::AlignControls(TControl* AControl, TRect& Rect) {
  // The children must be in place first, as the automatic ranges are measured from their bounds.
  TWinControl::AlignControls(AControl, Rect);
  UpdateScrollBars();
}

// Clamps the target and moves the children the opposite way. With range 500 and page 100, a
// request for 450 becomes 400; from position 0 the delta is -400. An unchanged position returns
// early, without moving or updating.
void TScrollingWinControl::ScrollTo(TScrollBarKind kind, Integer pos) {
  TControlScrollBar& bar = kind == sbHorizontal ? fHorz : fVert;
  Integer maxPos = std::max(0, bar.fRange - bar.PageSize());
  pos = std::clamp(pos, 0, maxPos);
  Integer delta = bar.fPosition - pos;
  if (delta == 0) return;
  bar.fPosition = pos;
  if (kind == sbHorizontal) ScrollBy(delta, 0);
  else ScrollBy(0, delta);
  UpdateScrollBars();
}

void TScrollingWinControl::UpdateScrollBars() {
  // Moving children can realign them and lead back here, so a nested call returns at once. During
  // loading or with auto range disabled the bars wait for a later call.
  if (fUpdatingBars || !HasScrollBars() || fAutoRangeCount > 0 || ComponentState().Contains(csLoading)) return;
  fUpdatingBars = true;
  // The flag is reset by a scope guard, so an exception from a resize handler cannot leave the
  // bars frozen.
  terrova::TScopeGuard done([this] { fUpdatingBars = false; });
  if (fAutoScroll) CalcAutoRange();
  for (TControlScrollBar* bar : {&fHorz, &fVert}) {
    Integer maxPos = std::max(0, bar->fRange - bar->PageSize());
    // A shrunken range can leave the position past the end: at 400 with page 100, a range cut from
    // 500 to 300 moves it back to 200.
    if (bar->fPosition > maxPos) ScrollTo(bar->fKind, maxPos);
  }
  if (auto* w = dynamic_cast<TScrollWidget*>(fWidget)) {
    // setRange and setValue below can emit valueChanged; the guard makes the handlers set in
    // CreateWidget ignore it.
    TInternalGuard guard;
    TRect cr = GetClientRect();
    TPoint off = ClientOffset();
    w->Client->setGeometry(off.X, off.Y, cr.Width(), cr.Height());
    auto place = [&](QScrollBar* q, TControlScrollBar& bar, bool horz) {
      bool shown = bar.IsScrollBarVisible();
      q->setVisible(shown);
      if (!shown) return;
      Integer page = bar.PageSize();
      // The top value is range less page, because the position names the first visible pixel, not
      // the last.
      q->setRange(0, std::max(0, bar.fRange - page));
      q->setPageStep(page);
      q->setSingleStep(bar.fIncrement);
      q->setValue(bar.fPosition);
      // Bars sit in the strips that GetClientRect took off the client area, just past its bottom
      // and right edges.
      if (horz) q->setGeometry(off.X, off.Y + cr.Height(), cr.Width(), kScrollBarSize);
      else q->setGeometry(off.X + cr.Width(), off.Y, kScrollBarSize, cr.Height());
    };
    place(w->Horz, fHorz, true);
    place(w->Vert, fVert, false);
  }
}

void TScrollingWinControl::ScrollInView(TControl* AControl) {
  if (!AControl || !ContainsControl(AControl)) return;
  AutoScrollInView(AControl);
}

// Scrolls by the least amount that shows the control. At X 150, width 100 and client width 200 it
// overshoots by 50, so the position grows by 50. A control wider than the client is brought to its
// near edge instead: at X 20 and width 300, min(20, 120) scrolls by 20.
void TScrollingWinControl::AutoScrollInView(TControl* AControl) {
  TPoint p = AControl->ClientToParent(TPoint{}, this);
  TRect cr = GetClientRect();
  if (p.X < 0) ScrollTo(sbHorizontal, fHorz.fPosition + p.X);
  else if (p.X + AControl->Width() > cr.Width())
    ScrollTo(sbHorizontal, fHorz.fPosition + std::min(p.X, p.X + AControl->Width() - cr.Width()));
  if (p.Y < 0) ScrollTo(sbVertical, fVert.fPosition + p.Y);
  else if (p.Y + AControl->Height() > cr.Height())
    ScrollTo(sbVertical, fVert.fPosition + std::min(p.Y, p.Y + AControl->Height() - cr.Height()));
}

TR_CLASS_IMPL(TScrollBox) {
  PublishAlign(c);
  c.prop("AutoScroll", &T::AutoScroll, &T::SetAutoScroll).Default(true);
  PublishBiDi(c);
  c.prop("BorderStyle", &T::BorderStyle, &T::SetBorderStyle).Default(bsSingle);
  PublishConstraints(c);
  PublishColor(c, clBtnFace);
  PublishCtl3D(c);
  PublishDrag(c);
  PublishVisibility(c);
  PublishFont(c);
  c.prop("HorzScrollBar", &T::HorzScrollBar, &T::SetHorzScrollBar);
  PublishPadding(c);
  PublishParentsToPopup(c, false);
  PublishTab(c, false);
  c.prop("VertScrollBar", &T::VertScrollBar, &T::SetVertScrollBar);
  PublishClicks(c);
  PublishContextPopup(c);
  PublishFocus(c);
  PublishMouse(c);
  PublishWheel(c);
  PublishResize(c);
}

// The size, colour and style set here are starting values; Color and BorderStyle must agree with
// the defaults published above.
TScrollBox::TScrollBox(TComponent* AOwner) : TScrollingWinControl(AOwner) {
  fControlStyle = TControlStyle{csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
  SetColor(clBtnFace);
  SetBounds(0, 0, 185, 41);
}

// The border takes 2 pixels on each side, so a change alters the client area. The children are
// realigned, the frame flag is passed to the widget and the bars are placed anew.
void TScrollBox::SetBorderStyle(TBorderStyle v) {
  if (!terrova::StoreIfChanged(fBorderStyle, v)) return;
  Realign();
  UpdateWidgetColors();
  UpdateScrollBars();
}

TPoint TScrollBox::ClientOffset() {
  Integer b = fBorderStyle == bsSingle ? 2 : 0;
  return {b, b};
}

// Works from the outer size: 185 by 41 with a border gives 181 by 37. With ranges of 170 across
// and 60 down, the vertical bar shows first and leaves 165, so the horizontal one shows too and
// 165 by 21 remains.
TRect TScrollBox::GetClientRect() {
  Integer b = fBorderStyle == bsSingle ? 2 : 0;
  TRect full = Rect(0, 0, std::max(0, Width() - 2 * b), std::max(0, Height() - 2 * b));
  bool hv = fHorz.Visible() && fHorz.Range() > full.Width();
  bool vv = fVert.Visible() && fVert.Range() > full.Height();
  if (hv && !vv) vv = fVert.Visible() && fVert.Range() > full.Height() - kScrollBarSize;
  if (vv && !hv) hv = fHorz.Visible() && fHorz.Range() > full.Width() - kScrollBarSize;
  if (hv) full.Bottom = std::max(0, full.Bottom - kScrollBarSize);
  if (vv) full.Right = std::max(0, full.Right - kScrollBarSize);
  return full;
}

QWidget* TScrollBox::CreateWidget(QWidget* parentWidget) {
  auto* w = new TScrollWidget(parentWidget);
  // Client is the widget tied to this control, since it is the part that holds the children; the
  // outer widget just draws the frame.
  Attach(w->Client, this);
  // A move of the bar by the user becomes a ScrollTo. Values that UpdateScrollBars sets itself
  // arrive under the guard and are dropped.
  QObject::connect(w->Horz, &QScrollBar::valueChanged, [this](int v) {
    if (!TInternalGuard::Active()) terrova::CallGuarded(this, [&] { ScrollTo(sbHorizontal, v); });
  });
  QObject::connect(w->Vert, &QScrollBar::valueChanged, [this](int v) {
    if (!TInternalGuard::Active()) terrova::CallGuarded(this, [&] { ScrollTo(sbVertical, v); });
  });
  return w;
}

void TScrollBox::WidgetCreated() {
  TScrollingWinControl::WidgetCreated();
  // Earlier calls had no widget to lay out, so the client part and the bars get their geometry
  // here.
  UpdateScrollBars();
}

void TScrollBox::UpdateWidgetColors() {
  if (auto* w = dynamic_cast<TScrollWidget*>(fWidget)) {
    w->Color = QColorOf(Color());
    w->Border = fBorderStyle == bsSingle;
    // Client fills its own background from its palette, so the colour has to be set there as well
    // as on the frame.
    QPalette p = w->Client->palette();
    p.setColor(QPalette::Window, w->Color);
    w->Client->setPalette(p);
    w->update();
  }
}

QWidget* TScrollBox::ClientWidget() {
  auto* w = dynamic_cast<TScrollWidget*>(fWidget);
  return w ? w->Client : fWidget;
}

// ---- the form's icon -----------------------------------------------------------------------------

namespace {
// A form's icon, which streams its file image as "Icon.Data".
class TFormIcon : public TIcon {
  TR_CLASS(TFormIcon, TIcon)
  TFormIcon() = default;
  void DefineProperties(TFiler* Filer) override {
    // No writer is given and the last argument is false, so the icon's data is read but not
    // written back.
    Filer->DefineBinaryProperty("Data", MakeMethod<&TFormIcon::ReadData>(this), nullptr, false);
  }
  void ReadData(TStream* Stream) {
    try {
      // Just EInvalidGraphic is swallowed below; a failing stream still raises to the reader.
      LoadFromStream(Stream);
    } catch (const EInvalidGraphic&) {
      // An icon this reader cannot decode leaves the form without one.
    }
  }
};
}  // namespace

TR_CLASS_IMPL(TFormIcon) {}

// ---- forms -----------------------------------------------------------------------------------------

TR_CLASS_IMPL(TCustomForm) {}

// The defaults of Visible, Position and Color repeat what the constructor sets. ClientWidth and
// ClientHeight have no default, and Loaded applies them a second time once the other properties
// are known.
TR_CLASS_IMPL(TForm) {
  c.prop("ActiveControl", &T::ActiveControl, &T::SetActiveControl);
  PublishAlign(c);
  c.prop("AlphaBlend", &T::AlphaBlend, &T::SetAlphaBlend).Default(false);
  c.prop("AlphaBlendValue", &T::AlphaBlendValue, &T::SetAlphaBlendValue).Default(Byte(255));
  c.prop("AutoScroll", &T::AutoScroll, &T::SetAutoScroll).Default(true);
  c.prop("AutoSize", &T::AutoSize, &T::SetAutoSize).Default(false);
  PublishBiDi(c);
  c.prop("BorderIcons", &T::BorderIcons, &T::SetBorderIcons).Default(TBorderIcons{biSystemMenu, biMinimize, biMaximize});
  c.prop("BorderStyle", &T::BorderStyle, &T::SetBorderStyle).Default(bsSizeable);
  PublishCaption(c);
  c.prop("ClientHeight", &T::ClientHeight, &T::SetClientHeight);
  c.prop("ClientWidth", &T::ClientWidth, &T::SetClientWidth);
  PublishColor(c, clBtnFace);
  PublishConstraints(c);
  PublishCtl3D(c);
  c.prop("DefaultMonitor", &T::DefaultMonitor, &T::SetDefaultMonitor).Default(dmActiveForm);
  PublishDrag(c);
  c.prop("Enabled", &T::Enabled, &T::SetEnabled).Default(true);
  PublishParentFont(c);
  PublishFont(c);
  c.prop("FormStyle", &T::FormStyle, &T::SetFormStyle).Default(fsNormal);
  c.prop("HelpFile", &T::HelpFile, &T::SetHelpFile);
  c.prop("HorzScrollBar", &T::HorzScrollBar, &T::SetHorzScrollBar);
  c.prop("Icon", &T::Icon, &T::SetIcon);
  c.prop("KeyPreview", &T::KeyPreview, &T::SetKeyPreview).Default(false);
  PublishPadding(c);
  c.prop("Menu", &T::Menu, &T::SetMenu);
  c.prop("OldCreateOrder", &T::OldCreateOrder, &T::SetOldCreateOrder).Default(false);
  c.prop("PixelsPerInch", &T::PixelsPerInch, &T::SetPixelsPerInch);
  PublishPopup(c);
  c.prop("PopupMode", &T::PopupMode, &T::SetPopupMode).Default(pmNone);
  c.prop("PopupParent", &T::PopupParent, &T::SetPopupParent);
  c.prop("Position", &T::Position, &T::SetPosition).Default(poDefaultPosOnly);
  c.prop("Scaled", &T::Scaled, &T::SetScaled).Default(true);
  c.prop("ScreenSnap", &T::ScreenSnap, &T::SetScreenSnap).Default(false);
  PublishHints(c);
  c.prop("SnapBuffer", &T::SnapBuffer, &T::SetSnapBuffer).Default(10);
  c.prop("VertScrollBar", &T::VertScrollBar, &T::SetVertScrollBar);
  c.prop("Visible", &T::Visible, &T::SetVisible).Default(false);
  c.prop("WindowState", &T::WindowState, &T::SetWindowState).Default(wsNormal);
  c.prop("OnActivate", &T::OnActivate);
  PublishResize(c);
  PublishClicks(c);
  c.prop("OnClose", &T::OnClose);
  c.prop("OnCloseQuery", &T::OnCloseQuery);
  PublishContextPopup(c);
  c.prop("OnCreate", &T::OnCreate);
  c.prop("OnDeactivate", &T::OnDeactivate);
  c.prop("OnDestroy", &T::OnDestroy);
  c.prop("OnHide", &T::OnHide);
  PublishKeys(c);
  PublishMouse(c);
  PublishWheel(c);
  c.prop("OnPaint", &T::OnPaint);
  c.prop("OnShortCut", &T::OnShortCut);
  c.prop("OnShow", &T::OnShow);
}

TControlCanvas* TCustomForm::PaintCanvas(bool create) { return TBridge::LazyCanvas(fCanvas, this, create); }

TCustomForm::TCustomForm(TComponent* AOwner) : TScrollingWinControl(AOwner) {
  fPaintsItself = true;
  fControlStyle = TControlStyle{csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
  SetVisible(false);
  SetColor(clBtnFace);
  fPosition = poDefaultPosOnly;
  TScrollingWinControl::SetBounds(0, 0, 320, 240);
  // Membership of the Screen's list is what Release later uses to tell whether the form still
  // exists.
  if (Screen) Screen->AddForm(this);
}

// Removes the pointers others hold to this form: the Screen's list and active form, the
// application's main form and the menu's notification.
TCustomForm::~TCustomForm() {
  if (Screen) Screen->RemoveForm(this);
  if (Application) Application->ControlDestroyed(this);
  if (fMenu) fMenu->RemoveFreeNotification(this);
}

void TCustomForm::AfterConstruction() {
  TScrollingWinControl::AfterConstruction();
  DoCreate();
}

void TCustomForm::BeforeDestruction() {
  // Marks the form as being destroyed before any handler runs, which lets a waiting ShowModal loop
  // leave and a pending Release do nothing.
  Destroying();
  if (Visible() && fWidget) {
    // The guard keeps Qt's events from this hide from being taken for the user's.
    TInternalGuard guard;
    fWidget->hide();
  }
  DoDestroy();
  TScrollingWinControl::BeforeDestruction();
}

// Runs OnCreate at most once. With no handler assigned fCreated stays false, so the call from
// AfterConstruction has no effect and the later one from FinishLoading, after the stream has set
// the handlers, runs it.
void TCustomForm::DoCreate() {
  if (fCreated || !OnCreate) return;
  // Set before the call, so a handler that leads back here does not run twice.
  fCreated = true;
  OnCreate(this);
}

void TCustomForm::DoDestroy() { CallHandler(OnDestroy, this); }

void TCustomForm::DoShow() { CallHandler(OnShow, this); }

void TCustomForm::DoHide() { CallHandler(OnHide, this); }

void TCustomForm::DoClose(TCloseAction& Action) { CallHandler(OnClose, this, Action); }

void TCustomForm::Activate() { CallHandler(OnActivate, this); }

void TCustomForm::Deactivate() { CallHandler(OnDeactivate, this); }

void TCustomForm::Paint() { CallHandler(OnPaint, this); }

// VisibleChanged ignores changes during loading, so a form streamed as visible is shown here,
// after OnCreate.
void TCustomForm::FinishLoading() {
  DoCreate();
  if (Visible()) VisibleChanged();
}

// The outer width is derived from the client width and the frame, and the frame may still change
// while properties are read. The value is kept so that Loaded can apply it again.
void TCustomForm::SetClientWidth(Integer v) {
  if (ComponentState().Contains(csReading)) fReadClientWidth = v;
  TScrollingWinControl::SetClientWidth(v);
}

void TCustomForm::SetClientHeight(Integer v) {
  if (ComponentState().Contains(csReading)) fReadClientHeight = v;
  TScrollingWinControl::SetClientHeight(v);
}

void TCustomForm::Loaded() {
  // With a sizeable frame, a client height of 300 gives an outer height of 327. If a menu is
  // attached afterwards it takes 19 and leaves 281; setting 300 again here makes the outer height
  // 346.
  if (fReadClientWidth >= 0) TScrollingWinControl::SetClientWidth(fReadClientWidth);
  if (fReadClientHeight >= 0) TScrollingWinControl::SetClientHeight(fReadClientHeight);
  // Minus one means that no value was read, so a client size of 0 still counts as one.
  fReadClientWidth = fReadClientHeight = -1;
  TScrollingWinControl::Loaded();
  // Drops a streamed active control that did not end up inside this form.
  if (fActiveControl && !ContainsControl(fActiveControl)) fActiveControl = nullptr;
}

void TCustomForm::Notification(TComponent* AComponent, TOperation Operation) {
  TScrollingWinControl::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == fMenu) {
    // The pointer is cleared before MenuChanged, which then removes the menu bar instead of
    // reading a menu that is going away.
    fMenu = nullptr;
    MenuChanged();
  }
  if (AComponent == fPopupParent) fPopupParent = nullptr;
}

// The number is read and dropped, as the reader must move past the value to reach the next
// property.
void TCustomForm::ReadTextHeight(TReader* Reader) { Reader->ReadInteger(); }

void TCustomForm::DefineProperties(TFiler* Filer) {
  TScrollingWinControl::DefineProperties(Filer);
  Filer->DefineProperty("TextHeight", MakeMethod<&TCustomForm::ReadTextHeight>(this), nullptr, false);
}

void TCustomForm::GetChildren(const TGetChildProc& Proc, TComponent* Root) {
  TScrollingWinControl::GetChildren(Proc, Root);
  // Components without a parent, such as timers, are not reached through the control tree. They
  // are added just when the form is the root, under its own name scope.
  if (Root != this) return;
  for (Integer i = 0; i < ComponentCount(); ++i)
    if (!Components(i)->HasParent()) Proc(Components(i));
}

TIcon* TCustomForm::Icon() {
  if (!fIcon) fIcon = std::make_unique<TFormIcon>();
  return fIcon.get();
}

void TCustomForm::SetIcon(TIcon* v) { Icon()->Assign(v); }

// These are fixed sizes, not those of the real window frame, so that layout does not depend on the
// desktop. A sizeable form of 320 by 240 has a client area of 312 by 213, or 312 by 194 with a
// menu.
TRect TCustomForm::FrameExtents() {
  Integer border = 0, caption = 0;
  switch (fBorderStyle) {
    case bsNone: break;
    case bsSingle:
    case bsDialog:
      border = 3;
      caption = 19;
      break;
    case bsSizeable:
      border = 4;
      caption = 19;
      break;
    case bsToolWindow:
      border = 3;
      caption = 16;
      break;
    case bsSizeToolWin:
      border = 4;
      caption = 16;
      break;
  }
  Integer menu = fMenu && fMenu->HasVisibleItems() ? 19 : 0;
  return Rect(border, border + caption + menu, border, border);
}

// Unlike the inherited version, this takes no strip off for scroll bars.
TRect TCustomForm::GetClientRect() {
  TRect f = FrameExtents();
  return Rect(0, 0, std::max(0, Width() - f.Left - f.Right), std::max(0, Height() - f.Top - f.Bottom));
}

TPoint TCustomForm::GetClientOrigin() {
  // A window on screen reports its true position; otherwise the origin is worked out from the
  // stored bounds and the fixed frame sizes.
  if (fClient && fWidget && fWidget->isVisible()) {
    QPoint g = fClient->mapToGlobal(QPoint(0, 0));
    return {g.x(), g.y()};
  }
  TRect f = FrameExtents();
  return {Left() + f.Left, Top() + f.Top};
}

// This is Qt's height for the menu bar, used to place widgets. It need not equal the 19 pixels
// that FrameExtents counts in the outer size.
TPoint TCustomForm::ClientOffset() {
  return {0, fMenuBar ? fMenuBar->sizeHint().height() : 0};
}

QWidget* TCustomForm::ClientWidget() { return fClient ? fClient : fWidget; }

void TCustomForm::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  TScrollingWinControl::SetBounds(ALeft, ATop, AWidth, AHeight);
}

// The parent passed in is ignored, as a form becomes a window of its own. The frame widget holds
// the menu bar and fClient, and fClient is the one that stands for the form's client area.
QWidget* TCustomForm::CreateWidget(QWidget*) {
  auto* frame = new QWidget(nullptr);
  fClient = new TCanvasWidget(frame);
  Attach(fClient, this);
  return frame;
}

// The menu bar comes first because it decides how far down the client part starts.
void TCustomForm::WidgetCreated() {
  MenuChanged();
  ApplyWindowFlags();
  UpdateWidgetText();
  TScrollingWinControl::WidgetCreated();
}

void TCustomForm::WidgetDestroying() {
  if (fClient) Detach(fClient);
  // Both widgets are children of the frame and Qt deletes them with it, so the pointers are
  // cleared and not deleted.
  fClient = nullptr;
  fMenuBar = nullptr;
}

// Without a widget there is nothing to build, and WidgetCreated calls this again.
void TCustomForm::MenuChanged() {
  if (!fWidget) return;
  TInternalGuard guard;
  if (fMenu && fMenu->HasVisibleItems()) {
    if (!fMenuBar) fMenuBar = new QMenuBar(fWidget);
    BuildMenuBar(static_cast<QMenuBar*>(fMenuBar), fMenu);
    fMenuBar->show();
  } else if (fMenuBar) {
    // Deletion is put off, since the change may come from a handler of this very menu bar.
    // Clearing the pointer at once makes ClientOffset return 0 for the placement below.
    fMenuBar->deleteLater();
    fMenuBar = nullptr;
  }
  PlaceWindow();
  Realign();
}

// Copies the stored bounds to the widgets. The window's size is the client area plus the menu bar,
// since the window system adds the frame itself.
void TCustomForm::PlaceWindow() {
  if (!fWidget) return;
  TInternalGuard guard;
  TRect cr = GetClientRect();
  Integer menuH = ClientOffset().Y;
  // Until the form is placed, other Position values do not move the window, which leaves the spot
  // to UpdateWidgetVisible or the window system.
  if (fPlaced || fPosition == poDesigned || fPosition == poDefaultSizeOnly) fWidget->move(Left(), Top());
  // A visible maximized or minimized window keeps its size; the stored one is applied when it
  // returns to normal.
  if (fWindowState == wsNormal || !fWidget->isVisible()) fWidget->resize(cr.Width(), cr.Height() + menuH);
  if (fMenuBar) fMenuBar->setGeometry(0, 0, cr.Width(), menuH);
  if (fClient) fClient->setGeometry(0, menuH, cr.Width(), cr.Height());
  // A window the user cannot size has its size fixed (where a window system is there to tell).
  if (QGuiApplication::platformName() != "offscreen") {
    if (fBorderStyle != bsSizeable && fBorderStyle != bsSizeToolWin && fBorderStyle != bsNone) {
      fWidget->setFixedSize(cr.Width(), cr.Height() + menuH);
    } else {
      // Lifts the limits that setFixedSize left behind when the border was of a fixed kind before.
      fWidget->setMinimumSize(0, 0);
      fWidget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
  }
}

// Translates border style, icons, modality and opacity to Qt. ShowModal relies on this being
// called after fsModal changes, as modality is set here.
void TCustomForm::ApplyWindowFlags() {
  if (!fWidget) return;
  TInternalGuard guard;
  Qt::WindowFlags f = Qt::Window;
  switch (fBorderStyle) {
    case bsNone: f |= Qt::FramelessWindowHint; break;
    case bsDialog: f = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint; break;
    case bsToolWindow:
    case bsSizeToolWin: f = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint; break;
    default:
      // CustomizeWindowHint switches off Qt's default decorations, so the wanted ones must be
      // named. The minimize, maximize and help buttons depend on the system menu being there.
      f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
      if (fBorderIcons.Contains(biSystemMenu)) {
        f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (fBorderIcons.Contains(biMinimize)) f |= Qt::WindowMinimizeButtonHint;
        if (fBorderIcons.Contains(biMaximize)) f |= Qt::WindowMaximizeButtonHint;
        if (fBorderIcons.Contains(biHelp)) f |= Qt::WindowContextHelpButtonHint;
      }
      break;
  }
  if (fFormStyle == fsStayOnTop) f |= Qt::WindowStaysOnTopHint;
  // setWindowFlags hides a visible window, so its state is noted first and the window is shown
  // again at the end.
  bool shown = fWidget->isVisible();
  fWidget->setWindowFlags(f);
  fWidget->setWindowModality(fFormState.Contains(fsModal) ? Qt::ApplicationModal : Qt::NonModal);
  // The blend value is scaled from 0..255 to 0..1, so 128 gives about 0.5.
  fWidget->setWindowOpacity(fAlphaBlend ? fAlphaBlendValue / 255.0 : 1.0);
  if (shown) fWidget->show();
}

void TCustomForm::UpdateWidgetText() {
  if (fWidget) fWidget->setWindowTitle(QStr(GetText()));
}

void TCustomForm::VisibleChanging() {}

void TCustomForm::VisibleChanged() {
  // A form that is still loading is shown by FinishLoading instead.
  if (ComponentState().Contains(csLoading)) return;
  if (Visible()) {
    // OnShow may set Visible again; the fsShowing state stops it from being called recursively,
    // and the guard clears the state even after an exception.
    if (fFormState.Contains(fsShowing)) return;
    {
      fFormState.Include(fsShowing);
      terrova::TScopeGuard shown([this] { fFormState.Exclude(fsShowing); });
      DoShow();
    }
    if (!Visible()) return;  // OnShow hid it again
    // The widget is made after OnShow, so what the handler changed is in place before the window
    // appears.
    CreateWidgetNow();
    UpdateWidgetVisible();
  } else {
    // OnHide is fired just when the window was really on screen, so hiding a form that was not yet
    // shown stays silent.
    bool was = fWidget && fWidget->isVisible();
    UpdateWidgetVisible();
    if (was) DoHide();
  }
}

void TCustomForm::UpdateWidgetVisible() {
  if (!fWidget || ComponentState().Contains(csLoading)) return;
  TInternalGuard guard;
  if (!Visible()) {
    fWidget->hide();
    return;
  }
  if (!fPlaced) {
    // The first showing places the window as Position says.
    Integer l = Left(), t = Top();
    TCustomForm* around = nullptr;
    if (fPosition == poMainFormCenter || fPosition == poOwnerFormCenter) {
      around = fPosition == poOwnerFormCenter ? Cast<TCustomForm>(Owner()) : nullptr;
      if (!around && Application) around = Application->MainForm();
      // The form itself or a hidden form is no use as an anchor; the screen is used instead.
      if (around == this || (around && !around->Visible())) around = nullptr;
    }
    if (around) {
      l = around->Left() + (around->Width() - Width()) / 2;
      t = around->Top() + (around->Height() - Height()) / 2;
    } else if (fPosition == poScreenCenter || fPosition == poDesktopCenter || fPosition == poMainFormCenter ||
               fPosition == poOwnerFormCenter) {
      // On a 1920 by 1080 screen, a form of 320 by 240 lands at 800, 420.
      l = (Screen->Width() - Width()) / 2;
      t = (Screen->Height() - Height()) / 2;
    }
    // For poDefault and poDefaultPosOnly the flag stays false during PlaceWindow, so the window is
    // not moved and the window system chooses its place. Later calls do move it.
    fPlaced = fPosition != poDefault && fPosition != poDefaultPosOnly;
    SetBounds(l, t, Width(), Height());
    PlaceWindow();
    fPlaced = true;
  }
  // Flags are set before showing because changing them on a visible window hides it.
  ApplyWindowFlags();
  switch (fWindowState) {
    case wsMaximized: fWidget->showMaximized(); break;
    case wsMinimized: fWidget->showMinimized(); break;
    default: fWidget->show(); break;
  }
  if (QGuiApplication::platformName() != "offscreen") fWidget->raise();
  fWidget->activateWindow();
  if (fActiveControl && fActiveControl->Widget()) fActiveControl->Widget()->setFocus();
}

void TCustomForm::SetBorderStyle(TFormBorderStyle v) {
  if (fBorderStyle == v) return;
  // The outer size stays; the client area takes what the frame leaves.
  fBorderStyle = v;
  // This may show the window again under the new frame; PlaceWindow then sets the size for the new
  // client area.
  ApplyWindowFlags();
  PlaceWindow();
  Realign();
}

void TCustomForm::SetMenu(TMainMenu* v) {
  if (fMenu == v) return;
  // Notification goes from the old menu to the new one, so that freeing the menu clears fMenu
  // through Notification.
  if (fMenu) fMenu->RemoveFreeNotification(this);
  fMenu = v;
  if (v) v->FreeNotification(this);
  MenuChanged();
}

void TCustomForm::SetWindowState(TWindowState v) {
  if (!terrova::StoreIfChanged(fWindowState, v)) return;
  // Before the window is shown the state is just stored, and UpdateWidgetVisible applies it.
  if (!fWidget || !fWidget->isVisible()) return;
  TInternalGuard guard;
  switch (v) {
    case wsMaximized: fWidget->showMaximized(); break;
    case wsMinimized: fWidget->showMinimized(); break;
    default:
      fWidget->showNormal();
      // Size changes made while the window was maximized were held back, so they are applied now.
      PlaceWindow();
      break;
  }
}

void TCustomForm::SetModalResult(TModalResult v) { fModalResult = v; }

void TCustomForm::Show() {
  SetVisible(true);
  BringToFront();
}

// Shows the form and handles events until it has a result that CloseModal accepts. The form must
// be hidden, enabled and not already modal, and must not be an MDI child, or EInvalidOperation is
// raised.
TModalResult TCustomForm::ShowModal() {
  if (Visible() || !Enabled() || fFormState.Contains(fsModal) || fFormStyle == fsMDIChild)
    throw EInvalidOperation("Cannot make a visible window modal");
  // A control that still holds the mouse capture would keep the mouse from the dialog.
  if (GetCaptureControl()) SetCaptureControl(nullptr);
  fFormState.Include(fsModal);
  Application->ModalStarted();
  // Clears the result of an earlier run, which would otherwise end the loop at once.
  fModalResult = mrNone;
  QEventLoop loop;
  // Runs however the method is left, also by an exception, so that ModalStarted is matched by
  // ModalFinished. A form being destroyed is not hidden or given new flags.
  terrova::TScopeGuard finish([&] {
    fModalLoop = nullptr;
    if (!ComponentState().Contains(csDestroying)) {
      SetVisible(false);
      fFormState.Exclude(fsModal);
      ApplyWindowFlags();
    }
    Application->ModalFinished();
  });
  Show();
  fModalLoop = &loop;
  for (;;) {
    // Events are handled until a handler sets the result (the loop does not
    // use exec: a Qt quit elsewhere must not end it early or make it spin).
    while (fModalResult == mrNone && !Application->Terminated() && !ComponentState().Contains(csDestroying))
      loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (ComponentState().Contains(csDestroying)) break;
    // Ending the application counts as a cancel, which still passes through CloseModal.
    if (Application->Terminated()) fModalResult = mrCancel;
    if (fModalResult != mrNone) {
      CloseModal();
      // CloseModal sets the result back to mrNone when closing is refused, and the loop then goes
      // on waiting.
      if (fModalResult != mrNone) break;
    }
  }
  return fModalResult;  // read before the guard hides the form
}

// Asks OnCloseQuery, then OnClose, with caHide as the starting action. A refusal by either leaves
// caNone and resets the result, which keeps ShowModal running. Hiding is left to the guard in
// ShowModal; caFree queues the release.
void TCustomForm::CloseModal() {
  TCloseAction action = caNone;
  if (CloseQuery()) {
    action = caHide;
    DoClose(action);
  }
  if (action == caNone) fModalResult = mrNone;
  else if (action == caFree) Release();
}

void TCustomForm::Close() {
  if (fFormState.Contains(fsModal)) {
    // The close questions are not asked here, as ShowModal asks them through CloseModal once it
    // sees the result.
    SetModalResult(mrCancel);
    return;
  }
  if (!CloseQuery()) return;
  // An MDI child cannot be hidden by default: it is minimized if it has that icon, otherwise it
  // stays open. OnClose may choose another action.
  TCloseAction action = fFormStyle == fsMDIChild ? (fBorderIcons.Contains(biMinimize) ? caMinimize : caNone) : caHide;
  DoClose(action);
  if (action == caNone) return;
  // Closing the main form ends the application for every action but caNone.
  if (Application && Application->MainForm() == this) Application->Terminate();
  else if (action == caHide) Hide();
  else if (action == caMinimize) SetWindowState(wsMinimized);
  else Release();
}

bool TCustomForm::CloseQuery() {
  bool can = true;
  if (OnCloseQuery) OnCloseQuery(this, can);
  return can;
}

void TCustomForm::Release() {
  terrova::EnsureQtApplication();
  // The form is freed from the event loop, once the handlers now running are done.
  TCustomForm* self = this;
  QTimer::singleShot(0, QCoreApplication::instance(), [self] {
    // The pointer is first looked up in the Screen's list, which compares addresses without
    // touching the form. After two Release calls the second finds the form gone and does nothing.
    if (Screen && Screen->IndexOfCustomForm(self) >= 0 && !self->ComponentState().Contains(csDestroying))
      self->Free();
  });
}

void TCustomForm::SetActiveControl(TWinControl* v) {
  if (fActiveControl == v) return;
  // While loading, CanFocus is not asked, as the control or its parents may not be visible yet.
  // Belonging to this form is checked in either case.
  if (v && (v == this || v->ParentForm() != this || (!ComponentState().Contains(csLoading) && !v->CanFocus())))
    throw EInvalidOperation("Cannot focus a disabled or invisible window");
  fActiveControl = v;
  if (ComponentState().Contains(csLoading)) return;
  if (v && v->Widget() && fWidget && fWidget->isVisible()) v->Widget()->setFocus();
  // On a visible but inactive window just the choice is stored; WindowActivated gives the control
  // its focus events later.
  if (fActive || !fWidget || !fWidget->isVisible()) SetFocusedControl(v);
}

void TCustomForm::SetFocus() {
  if (!Visible() || !Enabled()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
  if (fWidget) fWidget->activateWindow();
  // Passing the form itself means that no control has the focus, as SetFocusedControl turns it
  // into nullptr.
  SetFocusedControl(fActiveControl ? fActiveControl : this);
}

// SetActiveControl raises if the control cannot take the focus. It may also leave an inactive
// form's focus alone, so the focus is set here explicitly.
void TCustomForm::FocusControl(TWinControl* Control) {
  SetActiveControl(Control);
  if (Control) SetFocusedControl(Control);
}

void TCustomForm::DefocusControl(TControl* Control, bool Removing) {
  // By the parents' chain only: the control may be half destroyed.
  auto within = [Control](TControl* x) {
    for (; x; x = x->Parent())
      if (x == Control) return true;
    return false;
  };
  // The remembered active control is forgotten just when the control is being removed; one that is
  // merely hidden or disabled can be active again later.
  if (Removing && within(fActiveControl)) fActiveControl = nullptr;
  if (within(fFocusedControl)) {
    // OnExit is not fired here, because the control may no longer be able to run handlers.
    fFocusedControl = nullptr;
    if (Screen && within(Screen->ActiveControl())) Screen->SetActiveControlOf(nullptr);
  }
}

// Moves the focus inside the form. The new state is stored and Screen is told before the events
// run, so handlers see the new control.
bool TCustomForm::SetFocusedControl(TWinControl* Control) {
  if (Control == this) Control = nullptr;
  if (fFocusedControl == Control) return true;
  TWinControl* old = fFocusedControl;
  fFocusedControl = Control;
  if (Control) fActiveControl = Control;
  if (Screen) Screen->SetActiveControlOf(Control);
  if (old) old->DoExit();
  // The exit handler may have moved the focus elsewhere, in which case entering this control would
  // be out of date.
  if (Control && fFocusedControl == Control) Control->DoEnter();
  return true;
}

// The caller owns the bitmap. Without a client widget it comes back empty.
TBitmap* TCustomForm::GetFormImage() {
  auto* bmp = new TBitmap();
  CreateWidgetNow();
  QWidget* w = ClientWidget();
  if (!w) return bmp;
  QImage img = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
  bmp->SetPixelFormat(pf32bit);
  bmp->SetSize(img.width(), img.height());
  // RGB32 and pf32bit both use 4 bytes a pixel, so rows are copied whole. Going row by row lets
  // the two images differ in row order and spacing.
  for (Integer y = 0; y < img.height(); ++y)
    std::memcpy(bmp->ScanLine(y), img.constScanLine(y), size_t(img.width()) * 4);
  return bmp;
}

void TCustomForm::MakeFullyVisible(TMonitor*) {
  // On a 1920 wide screen a 320 wide form at 1800 moves to 1600. A form larger than the screen
  // goes to 0, which keeps its top left corner in view.
  Integer l = std::clamp(Left(), 0, std::max(0, Screen->Width() - Width()));
  Integer t = std::clamp(Top(), 0, std::max(0, Screen->Height() - Height()));
  SetBounds(l, t, Width(), Height());
}

// Asks the form's handler, its menu, its action lists and the application's handler in that order,
// and stops at the first that takes the key.
bool TCustomForm::IsShortCut(Word Key, TShiftState Shift) {
  bool handled = false;
  if (OnShortCut) OnShortCut(Key, Shift, handled);
  if (!handled && fMenu) handled = fMenu->IsShortCut(Key, Shift);
  // The form's action lists.
  for (Integer i = 0; i < ComponentCount() && !handled; ++i)
    if (auto* l = Cast<TActionList>(Components(i))) handled = l->IsShortCut(::ShortCut(Key, Shift));
  if (!handled && Application && Application->OnShortCut) Application->OnShortCut(Key, Shift, handled);
  return handled;
}

namespace {
// Walks the control tree depth first. The first default and the first cancel button in that order
// win; focused is set when the focus control is itself a button.
void FindButtons(TWinControl* w, TButton*& def, TButton*& cancel, TButton*& focused, TWinControl* focus) {
  for (Integer i = 0; i < w->ControlCount(); ++i) {
    auto* c = Cast<TWinControl>(w->Controls(i));
    if (!c) continue;
    if (auto* b = Cast<TButton>(c)) {
      if (b->Default() && !def) def = b;
      if (b->Cancel() && !cancel) cancel = b;
      if (b == focus) focused = b;
    }
    FindButtons(c, def, cancel, focused, focus);
  }
}
}  // namespace

bool TCustomForm::DialogKey(Word Key, TShiftState Shift) {
  if (!Shift.Empty()) return false;
  TButton *def = nullptr, *cancel = nullptr, *focused = nullptr;
  FindButtons(this, def, cancel, focused, fFocusedControl);
  TButton* target = nullptr;
  // Enter presses the focused button even if another one is the default, which matters when the
  // user has tabbed to Cancel.
  if (Key == VK_RETURN) target = focused ? focused : def;
  else if (Key == VK_ESCAPE) target = cancel;
  // False tells the caller that the key was not used; a disabled or hidden button does not take
  // it.
  if (!target || !target->CanFocus()) return false;
  target->Click();
  return true;
}

// Takes over a size the user gave the window. Qt reports the area inside the frame, so the menu is
// taken off and the fixed frame sizes are added: 400 by 300 without a menu becomes 408 by 327 for
// a sizeable form.
void TCustomForm::WindowResized(Integer clientW, Integer clientH) {
  if (TInternalGuard::Active()) return;
  Integer h = clientH - ClientOffset().Y;
  TRect cr = GetClientRect();
  // An unchanged size ends here, so the echo of a size set by PlaceWindow does not alter the
  // bounds.
  if (clientW == cr.Width() && h == cr.Height()) return;
  TRect f = FrameExtents();
  if (fClient) fClient->setGeometry(0, ClientOffset().Y, clientW, std::max(0, h));
  if (fMenuBar) fMenuBar->setGeometry(0, 0, clientW, ClientOffset().Y);
  TScrollingWinControl::SetBounds(Left(), Top(), clientW + f.Left + f.Right, std::max(0, h) + f.Top + f.Bottom);
}

void TCustomForm::WindowMoved(Integer x, Integer y) {
  if (TInternalGuard::Active() || (x == Left() && y == Top())) return;
  TScrollingWinControl::SetBounds(x, y, Width(), Height());
}

void TCustomForm::WindowActivated(bool active) {
  // Repeated reports of the same state are dropped, so OnActivate and OnDeactivate alternate.
  if (!terrova::StoreIfChanged(fActive, active)) return;
  if (active) {
    if (Screen) Screen->SetActiveForm(this);
    fFormState.Include(fsActivated);
    Activate();
    // Gives the focus to the control that was chosen while the window was inactive.
    if (fActiveControl) SetFocusedControl(fActiveControl);
  } else {
    Deactivate();
  }
}

void TBridge::WindowResized(TCustomForm* f, Integer w, Integer h) { f->WindowResized(w, h); }
void TBridge::PlaceWindow(TCustomForm* f) { f->PlaceWindow(); }
void TBridge::WindowMoved(TCustomForm* f, Integer x, Integer y) { f->WindowMoved(x, y); }
void TBridge::WindowActivated(TCustomForm* f, bool active) { f->WindowActivated(active); }

// The search starts at Control itself, so a form is its own parent form. With TopForm it goes on
// to the outermost form; without a form the result is nullptr.
TCustomForm* GetParentForm(TControl* Control, bool TopForm) {
  TCustomForm* found = nullptr;
  for (TControl* c = Control; c; c = c->Parent())
    if (auto* f = Cast<TCustomForm>(c)) {
      found = f;
      if (!TopForm) break;
    }
  return found;
}

TCustomForm* ValidParentForm(TControl* Control, bool TopForm) {
  TCustomForm* f = GetParentForm(Control, TopForm);
  if (!f) throw EInvalidOperation(Format("Control '%s' has no parent window", Control ? Control->Name() : ""));
  return f;
}

// ---- monitors and the screen ------------------------------------------------------------------------

TR_CLASS_IMPL(TMonitor) {}
TR_CLASS_IMPL(TScreen) {}

TScreen::TScreen(TComponent* AOwner) : TComponent(AOwner) {}
TScreen::~TScreen() = default;

TCustomForm* TScreen::CustomForms(Integer Index) const {
  if (Index < 0 || size_t(Index) >= fCustomForms.size()) throw EListError(Format("List index out of bounds (%d)", Index));
  return fCustomForms[size_t(Index)];
}

// Counts TForm descendants alone, so the result can be smaller than the number of custom forms,
// and the indexes of Forms and CustomForms can differ.
Integer TScreen::FormCount() const {
  Integer n = 0;
  for (TCustomForm* f : fCustomForms)
    if (f->InheritsFrom(TForm::StaticClass())) ++n;
  return n;
}

TForm* TScreen::Forms(Integer Index) const {
  // n advances just on TForm descendants. In a list of a plain custom form, A and B, index 0 is A
  // and index 1 is B.
  Integer n = 0;
  for (TCustomForm* f : fCustomForms)
    if (f->InheritsFrom(TForm::StaticClass()) && n++ == Index) return static_cast<TForm*>(f);
  throw EListError(Format("List index out of bounds (%d)", Index));
}

Integer TScreen::IndexOfCustomForm(TCustomForm* form) const {
  auto it = std::find(fCustomForms.begin(), fCustomForms.end(), form);
  return it == fCustomForms.end() ? -1 : Integer(it - fCustomForms.begin());
}

void TScreen::AddForm(TCustomForm* form) {
  fCustomForms.push_back(form);
}

void TScreen::RemoveForm(TCustomForm* form) {
  fCustomForms.erase(std::remove(fCustomForms.begin(), fCustomForms.end(), form), fCustomForms.end());
  // Clears the active pointers without firing OnActiveFormChange, as the form is in the middle of
  // its destruction.
  if (fActiveCustomForm == form) {
    fActiveCustomForm = nullptr;
    fActiveForm = nullptr;
  }
  if (fFocusedForm == form) fFocusedForm = nullptr;
  if (fActiveControl && fActiveControl->ParentForm() == form) fActiveControl = nullptr;
}

void TScreen::SetActiveForm(TCustomForm* form) {
  if (!terrova::StoreIfChanged(fActiveCustomForm, form)) return;
  fFocusedForm = form;
  // A custom form that is not a TForm is recorded as the active custom form and leaves the active
  // form empty.
  fActiveForm = form && form->ClassType()->InheritsFrom(TForm::StaticClass()) ? static_cast<TForm*>(form) : nullptr;
  if (OnActiveFormChange) OnActiveFormChange(this);
}

void TScreen::SetActiveControlOf(TWinControl* control) {
  if (terrova::StoreIfChanged(fActiveControl, control) && OnActiveControlChange) OnActiveControlChange(this);
}

void TScreen::SetCursor(TCursor v) {
  if (fCursor == v) return;
  terrova::EnsureQtApplication();
  // Qt keeps override cursors on a stack. Taking the old one off first keeps a single entry there,
  // so going back to crDefault really restores the normal cursor.
  if (fCursor != crDefault) QApplication::restoreOverrideCursor();
  fCursor = v;
  if (v != crDefault) QApplication::setOverrideCursor(QCursorOf(v));
}

namespace {
std::map<Integer, HCURSOR>& CursorHandles() {
  static std::map<Integer, HCURSOR> m;
  return m;
}
}  // namespace

HCURSOR TScreen::Cursors(Integer Index) const {
  auto it = CursorHandles().find(Index);
  if (it != CursorHandles().end()) return it->second;
  // Built-in cursors are numbered from zero downwards and get a made-up handle: -11 gives 0x100B.
  // A positive index that was not registered gives 0.
  return Index <= 0 ? HCURSOR(0x1000 - Index) : 0;
}

void TScreen::SetCursors(Integer Index, HCURSOR Handle) {
  CursorHandles()[Index] = Handle;
  QCursor c;
  // The handle is stored in any case, but the cursor shown changes just when the handle leads to a
  // known Qt cursor.
  if (terrova::vcl::FindCursorHandle(Handle, c)) terrova::vcl::SetCustomCursor(TCursor(Index), c);
}

Integer TScreen::CursorCount() const { return Integer(CursorHandles().size()) + 23; }

TStrings* TScreen::Fonts() {
  // The list is built on first use and kept, so fonts installed later do not appear.
  if (!fFonts) {
    terrova::EnsureQtApplication();
    fFonts = std::make_unique<TStringList>();
    for (const QString& f : QFontDatabase::families()) fFonts->Add(AStr(f));
    fFonts->SetSorted(true);
  }
  return fFonts.get();
}

namespace {
// The result can be nullptr when Qt has no screen; the size queries then answer 800 by 600.
QScreen* Primary() {
  terrova::EnsureQtApplication();
  return QGuiApplication::primaryScreen();
}
// Built from width and height because QRect's right and bottom are one less than the exclusive
// edges TRect uses.
TRect RectOf(const QRect& r) { return Bounds(r.x(), r.y(), r.width(), r.height()); }
}  // namespace

Integer TScreen::Width() const {
  QScreen* s = Primary();
  return s ? s->geometry().width() : 800;
}

Integer TScreen::Height() const {
  QScreen* s = Primary();
  return s ? s->geometry().height() : 600;
}

Integer TScreen::PixelsPerInch() const { return 96; }

TRect TScreen::DesktopRect() const {
  QScreen* s = Primary();
  return s ? RectOf(s->virtualGeometry()) : Rect(0, 0, 800, 600);
}

TRect TScreen::WorkAreaRect() const {
  QScreen* s = Primary();
  return s ? RectOf(s->availableGeometry()) : Rect(0, 0, 800, 600);
}

// Run by the monitor queries to follow screens being plugged in or removed. Existing TMonitor
// objects are reused by index, so a pointer handed out stays valid while the number of screens
// does not drop below it, though it may then describe another screen.
void TScreen::UpdateMonitors() const {
  terrova::EnsureQtApplication();
  QList<QScreen*> screens = QGuiApplication::screens();
  fMonitors.resize(size_t(screens.size()));
  for (qsizetype i = 0; i < screens.size(); ++i) {
    auto& m = fMonitors[size_t(i)];
    if (!m) m = std::make_unique<TMonitor>();
    // Handles start at 1, so that 0 can stand for no monitor.
    m->fHandle = uintptr_t(i + 1);
    m->fNum = Integer(i);
    m->fBounds = RectOf(screens[i]->geometry());
    m->fWorkArea = RectOf(screens[i]->availableGeometry());
    m->fPrimary = screens[i] == QGuiApplication::primaryScreen();
  }
}

Integer TScreen::MonitorCount() const {
  UpdateMonitors();
  return Integer(fMonitors.size());
}

TMonitor* TScreen::Monitors(Integer Index) const {
  UpdateMonitors();
  if (Index < 0 || size_t(Index) >= fMonitors.size()) throw EListError(Format("List index out of bounds (%d)", Index));
  return fMonitors[size_t(Index)].get();
}

TMonitor* TScreen::PrimaryMonitor() const {
  UpdateMonitors();
  for (auto& m : fMonitors)
    if (m->Primary()) return m.get();
  // If no screen is marked as primary, the first one stands in; without screens the result is
  // nullptr.
  return fMonitors.empty() ? nullptr : fMonitors.front().get();
}

// Looks for the monitor that holds the point. Failing that, Default decides between nullptr, the
// primary monitor and the nearest one.
TMonitor* TScreen::MonitorFromPoint(const TPoint& P, TMonitorDefaultTo Default) const {
  UpdateMonitors();
  for (auto& m : fMonitors)
    if (PtInRect(m->BoundsRect(), P)) return m.get();
  if (Default == mdNull) return nullptr;
  if (Default == mdPrimary || fMonitors.empty()) return PrimaryMonitor();
  TMonitor* best = nullptr;
  Int64 bestD = 0;
  for (auto& m : fMonitors) {
    TRect r = m->BoundsRect();
    // Right is exclusive, so for a monitor from 0 to 1920 a point at 1920 is 1 pixel away and one
    // at 2000 is 81. Inside the span the distance is 0.
    Int64 dx = P.X < r.Left ? r.Left - P.X : (P.X >= r.Right ? P.X - r.Right + 1 : 0);
    Int64 dy = P.Y < r.Top ? r.Top - P.Y : (P.Y >= r.Bottom ? P.Y - r.Bottom + 1 : 0);
    // The square is enough for comparing, and 64 bits keep it from overflowing. On a tie the
    // earlier monitor is kept.
    Int64 d = dx * dx + dy * dy;
    if (!best || d < bestD) {
      best = m.get();
      bestD = d;
    }
  }
  return best;
}

TMonitor* TScreen::MonitorFromRect(const TRect& R, TMonitorDefaultTo Default) const {
  // The centre of the rectangle decides, not the largest overlap.
  return MonitorFromPoint(TPoint{(R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2}, Default);
}

// ---- the application ----------------------------------------------------------------------------------

TR_CLASS_IMPL(TApplication) {}

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {}
TApplication::~TApplication() = default;

bool TApplication::Active() const {
  for (Integer i = 0; Screen && i < Screen->CustomFormCount(); ++i)
    if (Screen->CustomForms(i)->Active()) return true;
  return false;
}

AnsiString TApplication::ExeName() const {
  char buf[4096];
  // readlink adds no end mark, so the string is built from the returned length. On failure the
  // name is empty.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return AnsiString();
  return AnsiString(buf, size_t(n));
}

AnsiString TApplication::Title() const { return ApplicationTitle(); }
void TApplication::SetTitle(const AnsiString& v) { SetApplicationTitle(v); }

void TApplication::SetHint(const AnsiString& v) {
  fHint = v;
  if (OnHint) OnHint(this);
}

void TApplication::SetShowHint(bool v) { fShowHint = v; }

void TApplication::Initialize() {
  terrova::EnsureQtApplication();
  QString platform = QGuiApplication::platformName();
  // These platforms have no desktop on which a person could answer a dialog, so the widget dialogs
  // are not installed there.
  if (platform != "offscreen" && platform != "minimal") terrova::InstallWidgetDialogs();
}

TComponent* TApplication::CreateForm(TClass InstanceClass) {
  if (!InstanceClass || !InstanceClass->InheritsFrom(TComponent::StaticClass()))
    throw EInvalidOperation("CreateForm needs a component class");
  // The application owns the new component. fMainForm is set after construction, so code run by
  // the first form's constructor still finds no main form.
  auto* instance = static_cast<TComponent*>(InstanceClass->CreateInstance(this));
  if (!fMainForm && InstanceClass->InheritsFrom(TForm::StaticClass())) {
    fMainForm = static_cast<TForm*>(instance);
    fMainForm->HandleNeeded();
  }
  return instance;
}

void TApplication::Run() {
  // Without a main form there is no window whose closing could end the loop.
  if (!fMainForm) return;
  if (fShowMainForm) {
    if (fMainForm->WindowState() == wsMinimized) Minimize();
    fMainForm->SetVisible(true);
  }
  // The application idles each time the event loop is about to wait.
  QMetaObject::Connection idle;
  if (auto* d = QAbstractEventDispatcher::instance())
    idle = QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, [this] { Idle(); });
  while (!fTerminated) {
    // The handler is inside the loop, so an exception ends one message and not the application.
    try {
      HandleMessage();
    } catch (...) {
      HandleException(this);
    }
  }
  // The connection captures this, and the dispatcher may live longer than Run.
  QObject::disconnect(idle);
}

void TApplication::ProcessMessages() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::HandleMessage() {
  terrova::EnsureQtApplication();
  // Waits until at least one event has come, unlike ProcessMessages, which returns at once when
  // the queue is empty.
  QEventLoop loop;
  loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void TApplication::Idle() {
  // An idle handler may process messages itself and reach the waiting point again; the flag stops
  // that from nesting.
  if (fIdling || fTerminated) return;
  fIdling = true;
  bool done = true;
  terrova::CallGuarded(this, [&] {
    if (OnIdle) OnIdle(this, done);
    DoApplicationIdle();
  });
  fIdling = false;
  // Not done: called again at once instead of waiting for the next event.
  if (!done)
    if (auto* d = QAbstractEventDispatcher::instance()) d->wakeUp();
}

void TApplication::DoApplicationIdle() {
  // The actions of the visible forms' controls and menu items are brought up to date.
  for (Integer i = 0; Screen && i < Screen->CustomFormCount(); ++i)
    if (TCustomForm* f = Screen->CustomForms(i); f->Visible()) terrova::vcl::UpdateActionsOf(f);
}

void TApplication::Terminate() {
  // Set before the wake-up, as the loops check it right after they wake.
  fTerminated = true;
  // Bounded waits of the other layers (devices, message waits) end too.
  terrova::SetApplicationTerminated(true);
  // The loops that wait (Run, ShowModal) look at Terminated when they wake.
  if (QCoreApplication::instance())
    if (auto* d = QAbstractEventDispatcher::instance()) d->wakeUp();
}

// Must be called from within a catch block, since it rethrows the current exception to find its
// type. Called elsewhere it returns at once.
void TApplication::HandleException(TObject* Sender) {
  if (!std::current_exception()) return;
  // Reporting can open a dialog, which handles events that may raise again. Such a second
  // exception goes to stderr instead of opening another dialog.
  if (fHandlingException) {
    std::fprintf(stderr, "An exception was raised while another was being reported\n");
    return;
  }
  fHandlingException = true;
  auto report = [&](Exception* e) {
    if (OnException) OnException(Sender, e);
    else ShowException(e);
  };
  try {
    try {
      // EAbort is caught first and dropped without a report, as it stands for a silent cancel.
      // Standard and unknown exceptions are wrapped so that OnException receives the same type in
      // these cases too.
      throw;
    } catch (const EAbort&) {
    } catch (Exception& e) {
      report(&e);
    } catch (const std::exception& e) {
      Exception ex(e.what());
      report(&ex);
    } catch (...) {
      Exception ex("Unknown exception");
      report(&ex);
    }
  } catch (...) {
    // A handler of the report raised again: it goes no further.
    std::fprintf(stderr, "The exception handler raised an exception\n");
  }
  fHandlingException = false;
}

void TApplication::ShowException(Exception* E) {
  AnsiString msg = E->Message;
  // Adds a full stop after letters and digits: "File not found" becomes "File not found.", while
  // text ending in a full stop or an exclamation mark stays. The cast makes bytes above 127 count
  // as large, not negative.
  if (!msg.empty() && static_cast<unsigned char>(msg.back()) > '.') msg += '.';
  MessageDlg(Title(), msg, mtError, {mbOK}, mbOK);
}

// Splits Flags by hex digit: the lowest picks the buttons, the next the icon, the third the
// default button. 0x124 gives Yes and No, a confirmation and No as the default.
Integer TApplication::MessageBox(const AnsiString& Text, const AnsiString& Caption, Cardinal Flags) {
  TMsgDlgButtons buttons;
  // The vector keeps the buttons' order, which the set does not, so that the default can be found
  // by index.
  std::vector<TMsgDlgBtn> order;
  switch (Flags & 0x0F) {
    case 1: order = {mbOK, mbCancel}; break;
    case 2: order = {mbAbort, mbRetry, mbIgnore}; break;
    case 3: order = {mbYes, mbNo, mbCancel}; break;
    case 4: order = {mbYes, mbNo}; break;
    case 5: order = {mbRetry, mbCancel}; break;
    default: order = {mbOK}; break;
  }
  for (TMsgDlgBtn b : order) buttons.Include(b);
  TMsgDlgType type = mtCustom;
  switch (Flags & 0xF0) {
    case 0x10: type = mtError; break;
    case 0x20: type = mtConfirmation; break;
    case 0x30: type = mtWarning; break;
    case 0x40: type = mtInformation; break;
    default: break;
  }
  size_t def = (Flags >> 8) & 0x0F;
  // A default beyond the last button falls back to the first.
  if (def >= order.size()) def = 0;
  return ::MessageDlg(Caption, Text, type, buttons, order[def]);
}

void TApplication::Minimize() {
  if (fMainForm && fMainForm->Widget()) fMainForm->Widget()->showMinimized();
  if (OnMinimize) OnMinimize(this);
}

void TApplication::Restore() {
  if (fMainForm && fMainForm->Widget()) fMainForm->Widget()->showNormal();
  if (OnRestore) OnRestore(this);
}

void TApplication::BringToFront() {
  if (fMainForm) fMainForm->BringToFront();
}

void TApplication::ControlDestroyed(TControl* Control) {
  // Compares addresses only, as the control is already being destroyed.
  if (fMainForm == Control) fMainForm = nullptr;
}

// ---- reading forms from streams ---------------------------------------------------------------------------

AnsiString terrova::StreamRootClassName(const AnsiString& data) {
  // In the binary form the signature is followed by an optional prefix, then a length byte and the
  // class name: a 5 and "TForm" give "TForm". Data that ends too early gives an empty string.
  if (data.compare(0, 4, "TPF0") == 0) {
    size_t i = 4;
    // A high half of 0xF marks a prefix byte; otherwise the byte is already the length of the
    // name.
    if (i < data.size() && (static_cast<unsigned char>(data[i]) & 0xF0) == 0xF0) {
      unsigned char flags = static_cast<unsigned char>(data[i++]) & 0x0F;
      if (flags & 2) {  // a child position follows, as an integer value
        if (i >= data.size()) return {};
        unsigned char tag = static_cast<unsigned char>(data[i++]);
        // Skips the position's value, whose size depends on its tag: 1, 2 or 4 bytes.
        i += tag == vaInt8 ? 1 : tag == vaInt16 ? 2 : 4;
      }
    }
    if (i >= data.size()) return {};
    size_t n = static_cast<unsigned char>(data[i++]);
    return i + n <= data.size() ? data.substr(i, n) : AnsiString();
  }
  // The text form: "object Name: TClass", "inherited ..." or "inline ...".
  size_t p = data.find_first_not_of(" \t\r\n");
  if (p == AnsiString::npos) return {};
  size_t e = data.find_first_of("\r\n", p);
  AnsiString line = data.substr(p, e == AnsiString::npos ? AnsiString::npos : e - p);
  // "object Form1: TForm1" is cut at the colon. Without a name, as in "object TForm1", the class
  // starts after the first space.
  size_t colon = line.find(':');
  size_t start = colon == AnsiString::npos ? line.find(' ') : colon;
  if (start == AnsiString::npos) return {};
  size_t b = line.find_first_not_of(" \t", start + 1);
  if (b == AnsiString::npos) return {};
  // The class ends at a blank or a bracket, so "inline Frame1: TFrame1 [0]" gives "TFrame1".
  size_t end = line.find_first_of(" \t[", b);
  return line.substr(b, end == AnsiString::npos ? AnsiString::npos : end - b);
}

namespace {
struct TReadHooks {
  bool IgnoreMissing = false;
  TComponent* Root = nullptr;
  void FindMethod(TReader*, const AnsiString&, TMethod&, bool& Error) {
    // Clearing Error lets the reader go on without the handler; otherwise Error keeps the value
    // the reader passed in.
    if (IgnoreMissing) Error = false;
  }
  // A second form read from one stream takes "Name_1", "Name_2" ..., as the
  // names its owner's components already have must stay unique.
  void SetName(TReader*, TComponent* Component, AnsiString& Name) {
    TComponent* owner = Component->Owner();
    // Just the root can be renamed; the names of components inside it are left as read.
    if (Component != Root || !owner) return;
    TComponent* other = owner->FindComponent(Name);
    if (!other || other == Component) return;
    AnsiString base = Name;
    for (Integer i = 1;; ++i) {
      AnsiString n = base + "_" + IntToStr(i);
      if (!owner->FindComponent(n)) {
        Name = n;
        return;
      }
    }
  }
};
}  // namespace

void terrova::ReadComponentData(TComponent* instance, TStream* stream, bool ignoreMissingMethods) {
  char sig[4] = {};
  Int64 start = stream->Position();
  // Peeks at the signature and goes back, so the reader or the converter starts at the same place.
  // Fewer than 4 bytes are treated as text.
  Integer got = stream->Read(sig, 4);
  stream->SetPosition(start);
  TMemoryStream binary;
  TStream* source = stream;
  if (got < 4 || std::memcmp(sig, "TPF0", 4) != 0) {
    ObjectTextToBinary(stream, &binary);
    binary.SetPosition(0);
    source = &binary;
  }
  // Declared outside the block, because the reader calls these hooks and must be gone before they
  // are.
  TReadHooks hooks{ignoreMissingMethods, instance};
  {
    TReader reader(source);
    reader.OnFindMethod = MakeMethod<&TReadHooks::FindMethod>(&hooks);
    reader.OnSetName = MakeMethod<&TReadHooks::SetName>(&hooks);
    reader.ReadRootComponent(instance);
  }
  // OnCreate and the first showing run after the reader has been closed, with the components and
  // handlers in place.
  if (auto* f = Cast<TCustomForm>(instance)) f->FinishLoading();
}

void terrova::ReadComponentText(TComponent* instance, const AnsiString& text, bool ignoreMissingMethods) {
  TMemoryStream ms;
  ms.WriteBuffer(text.data(), LongInt(text.size()));
  // Writing left the position at the end, so reading must be sent back to the start.
  ms.SetPosition(0);
  ReadComponentData(instance, &ms, ignoreMissingMethods);
}

TComponent* terrova::CreateComponentFromText(const AnsiString& text, TComponent* owner, TClass fallback,
                                             bool ignoreMissingMethods) {
  TClass cls = GetClass(StreamRootClassName(text));
  // An unknown class, or one that is not a component, is replaced by the fallback; without a
  // fallback EClassNotFound is raised.
  if (!cls || !cls->InheritsFrom(TComponent::StaticClass())) cls = fallback;
  if (!cls) throw EClassNotFound(Format("Class %s not found", StreamRootClassName(text)));
  auto* instance = static_cast<TComponent*>(cls->CreateInstance(owner));
  // Frees the half-read instance if reading raises. Dismiss cancels this on success, and the
  // caller receives the component.
  terrova::TScopeGuard drop([instance] { instance->Free(); });
  ReadComponentText(instance, text, ignoreMissingMethods);
  drop.Dismiss();
  return instance;
}

/*
 * Implements a tool bar and its buttons, which paint themselves but leave their placing to the
 * bar. A button enters or leaves the bar's fButtons list through SetParent, and the order of that
 * list, not the position on screen, decides the layout. Changes that affect the layout lead to
 * ArrangeButtons, which does nothing while the bar is loading, being destroyed or already
 * arranging. After loading, Loaded sorts the buttons by their stored places and then runs the
 * first layout. When painting, buttons ask the bar for its images, font, colour and flat look.
 */
#include <algorithm>

#include "ComCtrls.h"
#include "ExtCtrls.h"
#include "ImgList.h"
#include "Menus.h"
#include "VclBridge.h"
#include "VclDraw.h"
#include "VclPublish.h"

using namespace terrova::vcl;

// ---- tool buttons ---------------------------------------------------------------------------------

TR_CLASS_IMPL(TToolButton) {
  PublishAction(c);
  c.prop("AllowAllUp", &T::AllowAllUp, &T::SetAllowAllUp).Default(false);
  PublishCaption(c);
  c.prop("Down", &T::Down, &T::SetDown).Default(false);
  c.prop("DropdownMenu", &T::DropdownMenu, &T::SetDropdownMenu);
  c.prop("Enabled", &T::Enabled, &T::SetEnabled).Default(true);
  c.prop("Grouped", &T::Grouped, &T::SetGrouped).Default(false);
  c.prop("ImageIndex", &T::ImageIndex, &T::SetImageIndex).Default(-1);
  c.prop("Indeterminate", &T::Indeterminate, &T::SetIndeterminate).Default(false);
  c.prop("Marked", &T::Marked, &T::SetMarked).Default(false);
  c.prop("MenuItem", &T::MenuItem, &T::SetMenuItem);
  PublishHints(c);
  PublishPopup(c);
  c.prop("Style", &T::Style, &T::SetStyle).Default(tbsButton);
  c.prop("Visible", &T::Visible, &T::SetVisible).Default(true);
  c.prop("Wrap", &T::Wrap, &T::SetWrap).Default(false);
  PublishClicks(c);
  PublishContextPopup(c);
  PublishMouse(c);
}

TToolButton::TToolButton(TComponent* AOwner) : TGraphicControl(AOwner) {
  fControlStyle = TControlStyle{csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
  SetBounds(0, 0, 23, 22);
}

TToolButton::~TToolButton() {
  // The bar must forget the button here, or fButtons would keep a pointer to freed memory.
  if (TToolBar* bar = Bar()) bar->ButtonRemoved(this);
}

// The result is null when the button stands on something other than a tool bar, so callers test
// it.
TToolBar* TToolButton::Bar() const { return Cast<TToolBar>(Parent()); }

Integer TToolButton::Index() {
  TToolBar* bar = Bar();
  if (!bar) return -1;
  for (Integer i = 0; i < bar->ButtonCount(); ++i)
    if (bar->Buttons(i) == this) return i;
  return -1;
}

void TToolButton::SetParent(TWinControl* AParent) {
  // The old bar is read before the base call changes the parent. Setting the same parent again
  // calls neither ButtonRemoved nor ButtonAdded, so the button keeps its place in the order.
  TToolBar* old = Bar();
  TGraphicControl::SetParent(AParent);
  if (old && old != Bar()) old->ButtonRemoved(this);
  if (TToolBar* bar = Bar(); bar && bar != old) bar->ButtonAdded(this);
}

void TToolButton::Notification(TComponent* AComponent, TOperation Operation) {
  TGraphicControl::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  // The menu or menu item is being destroyed, so the pointer to it is dropped before it can
  // dangle.
  if (AComponent == fDropdownMenu) fDropdownMenu = nullptr;
  if (AComponent == fMenuItem) fMenuItem = nullptr;
}

void TToolButton::VisibleChanged() {
  TGraphicControl::VisibleChanged();
  if (TToolBar* bar = Bar()) bar->ArrangeButtons();
}

// Only going down touches the group. UpdateGroup calls SetDown(false) on the neighbours, which
// does not enter UpdateGroup again, so the calls cannot go round in a circle.
void TToolButton::SetDown(bool v) {
  if (!terrova::StoreIfChanged(fDown, v)) return;
  if (v) UpdateGroup();
  Invalidate();
}

void TToolButton::UpdateGroup() {
  // A checked button of a group lets the others of its run of grouped check buttons up.
  TToolBar* bar = Bar();
  if (!bar || !fGrouped || fStyle != tbsCheck) return;
  Integer me = Index(), n = bar->ButtonCount();
  auto inGroup = [&](Integer i) {
    TToolButton* b = bar->Buttons(i);
    return b->fGrouped && b->fStyle == tbsCheck;
  };
  // Walks outwards from this button until the first one that is not a grouped check button. If 0,
  // 2, 3 and 4 are such buttons and 1 is not, pressing 3 releases 2 and 4 but leaves 0 alone.
  for (Integer i = me - 1; i >= 0 && inGroup(i); --i) bar->Buttons(i)->SetDown(false);
  for (Integer i = me + 1; i < n && inGroup(i); ++i) bar->Buttons(i)->SetDown(false);
}

void TToolButton::SetDropdownMenu(TPopupMenu* v) { LinkComponent(this, fDropdownMenu, v); }

void TToolButton::SetMenuItem(TMenuItem* v) {
  LinkComponent(this, fMenuItem, v);
  // The values are copied at the moment of linking. Passing null only unlinks, and the button
  // keeps the caption, hint, image and enabled state it has.
  if (v) {
    SetCaption(v->Caption());
    SetHint(v->Hint());
    SetImageIndex(v->ImageIndex());
    SetEnabled(v->Enabled());
  }
}

void TToolButton::SetImageIndex(Integer v) {
  if (terrova::StoreIfChanged(fImageIndex, v)) Invalidate();
}

void TToolButton::SetStyle(TToolButtonStyle v) {
  if (fStyle == v) return;
  // Taken before fStyle changes, so that only a real turn into a separator narrows the button. A
  // width of 23, the one set in the constructor, counts as not chosen: 23 becomes 8, while 40
  // stays. During loading the width is left as it is.
  bool wasSeparator = IsSeparator();
  fStyle = v;
  // Separators are narrow unless given a width of their own.
  if (IsSeparator() && !wasSeparator && !ComponentState().Contains(csLoading) && Width() == 23) SetWidth(8);
  if (TToolBar* bar = Bar()) bar->ArrangeButtons();
  Invalidate();
}

void TToolButton::SetWrap(bool v) {
  if (!terrova::StoreIfChanged(fWrap, v)) return;
  if (TToolBar* bar = Bar()) bar->ArrangeButtons();
}

void TToolButton::ActionChange(TBasicAction* Sender, bool CheckDefaults) {
  TGraphicControl::ActionChange(Sender, CheckDefaults);
  auto* a = Cast<TCustomAction>(Sender);
  if (!a) return;
  // With CheckDefaults set, the action fills in only what the button has not set itself: a button
  // with ImageIndex 3 keeps it, one with -1 takes the action's. Without it the action's values
  // win.
  if (!CheckDefaults || fImageIndex < 0) SetImageIndex(a->ImageIndex());
  if (!CheckDefaults || !fDown) SetDown(a->Checked());
}

// The check state changes before any handler runs, so OnClick already sees the new value of Down.
void TToolButton::Click() {
  if (fStyle == tbsCheck) {
    // A check button goes down, or up again unless it is the one down of its group.
    if (!fDown) SetDown(true);
    else if (!fGrouped || fAllowAllUp) SetDown(false);
  }
  // The linked menu item is clicked only when the button has neither an action nor an OnClick of
  // its own; otherwise the normal click handling goes ahead.
  if (fMenuItem && !Action() && !OnClick) {
    fMenuItem->Click();
    return;
  }
  TGraphicControl::Click();
}

void TToolButton::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (Button == mbLeft && Enabled() && !IsSeparator()) {
    fPressed = true;
    Invalidate();
  }
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  if (Button == mbLeft && fDropdownMenu && Enabled() && fStyle != tbsDropDown) {
    // A button with a drop-down menu shows it under itself.
    fPressed = false;
    // The lower left corner of the button in screen coordinates, which Popup expects.
    TPoint p = ClientToScreen(TPoint{0, Height()});
    fDropdownMenu->Popup(p.X, p.Y);
  }
}

void TToolButton::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  TGraphicControl::MouseMove(Shift, X, Y);
  if (Shift.Contains(ssLeft) && !IsSeparator() && Enabled()) {
    // While the left button is held, the look follows the pointer: leaving raises the button,
    // coming back sinks it. On a button 23 wide, X = 22 is inside and X = 23 is not. The repaint
    // happens only when this changes.
    bool inside = X >= 0 && Y >= 0 && X < Width() && Y < Height();
    if (inside != fPressed) {
      fPressed = inside;
      Invalidate();
    }
  }
}

void TToolButton::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (Button == mbLeft && fPressed) {
    fPressed = false;
    Invalidate();
  }
  TGraphicControl::MouseUp(Button, Shift, X, Y);
}

void TToolButton::CMMouseEnter() {
  TGraphicControl::CMMouseEnter();
  fHot = true;
  if (TToolBar* bar = Bar(); bar && bar->Flat()) Invalidate();
}

void TToolButton::CMMouseLeave() {
  TGraphicControl::CMMouseLeave();
  fHot = false;
  if (TToolBar* bar = Bar(); bar && bar->Flat()) Invalidate();
}

void TToolButton::Paint() {
  TCanvas* c = Canvas();
  TToolBar* bar = Bar();
  bool flat = bar && bar->Flat();
  TRect r = ClientRect();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(bar ? bar->Color() : clBtnFace);
  c->FillRect(r);
  if (IsSeparator()) {
    // On a bar that is not flat, a plain separator stays an empty gap; only a divider gets the
    // line.
    if (flat || fStyle == tbsDivider) {
      // An etched line down the middle.
      Integer x = Width() / 2 - 1;
      // A dark line and a light one side by side make the groove. At a width of 8 they lie at x =
      // 3 and x = 4.
      c->Pen()->SetColor(clBtnShadow);
      c->MoveTo(x, 0);
      c->LineTo(x, Height());
      c->Pen()->SetColor(clBtnHighlight);
      c->MoveTo(x + 1, 0);
      c->LineTo(x + 1, Height());
    }
    return;
  }
  bool sunken = fPressed || fDown;
  // Odd rows start at x = 2 and even rows at x = 1, in steps of 2, which makes a checkerboard. The
  // outermost pixels are left for the frame, and a pressed button goes without the pattern.
  if (fDown && !fPressed) {
    // The checked look: a light dither of face and highlight.
    for (Integer y = 1; y < r.Bottom - 1; ++y)
      for (Integer x = 1 + (y & 1); x < r.Right - 1; x += 2) c->SetPixel(x, y, clBtnHighlight);
  }
  if (sunken) {
    TRect f = r;
    Frame3D(c, f, clBtnShadow, clBtnHighlight, 1);
  } else if (!flat || (fHot && Enabled())) {
    // A flat button gets this thin frame only while it is hot and enabled. Otherwise the frame is
    // drawn anew from the full rectangle as a double one.
    TRect f = r;
    Frame3D(c, f, clBtnHighlight, clBtnShadow, 1);
    if (!flat) {
      f = r;
      Frame3D(c, f, clBtnHighlight, cl3DDkShadow, 1);
      Frame3D(c, f, clBtnFace, clBtnShadow, 1);
    }
  }
  // Picture and text move by one pixel right and down when the button is sunken.
  Integer shift = sunken ? 1 : 0;
  bool captions = bar && bar->ShowCaptions() && !Caption().empty();
  TCustomImageList* images = bar ? bar->Images() : nullptr;
  // Disabled and hot images exclude each other through Enabled(). Where the special list is not
  // set, the normal one stays in use.
  if (bar && !Enabled() && bar->DisabledImages()) images = bar->DisabledImages();
  if (bar && fHot && Enabled() && bar->HotImages()) images = bar->HotImages();
  Integer textTop = 0;
  // An index outside the list draws no picture, and textTop stays 0, which later centres the
  // caption vertically.
  if (images && fImageIndex >= 0 && fImageIndex < images->Count()) {
    Integer x = (Width() - images->Width()) / 2 + shift;
    // Without a caption, a picture 16 high in a button 22 high starts at 3, or at 4 when sunken.
    // With a caption it starts at 3 from the top, to leave room for the text below.
    Integer y = captions ? 3 + shift : (Height() - images->Height()) / 2 + shift;
    // Pictures from DisabledImages already look disabled, so they are drawn as enabled to avoid
    // greying them a second time.
    bool ownDisabled = bar && bar->DisabledImages() == images;
    images->Draw(c, x, y, fImageIndex, Enabled() || ownDisabled);
    textTop = y + images->Height();
  }
  if (captions) {
    SetCanvasFont(c, bar->Font());
    c->Font()->SetColor(Enabled() ? bar->Font()->Color() : clGrayText);
    c->Brush()->SetStyle(bsClear);
    TRect t = Rect(1 + shift, textTop + shift, Width() - 1 + shift, Height() - 2 + shift);
    AnsiString s = Caption();
    // A text too long for the button is cut and ends in an ellipsis.
    DrawTextOn(c, s, t, DT_CENTER | DT_SINGLELINE | (textTop ? DT_TOP : DT_VCENTER) | DT_END_ELLIPSIS);
  }
}

// ---- tool bars ------------------------------------------------------------------------------------

TR_CLASS_IMPL(TToolBar) {
  c.prop("Align", &T::Align, &T::SetAlign).Default(alTop);
  c.prop("Anchors", &T::Anchors, &T::SetAnchors).Stored(&T::IsAnchorsStored).Default(TAnchors{akLeft, akTop});
  c.prop("ButtonHeight", &T::ButtonHeight, &T::SetButtonHeight).Default(22);
  c.prop("ButtonWidth", &T::ButtonWidth, &T::SetButtonWidth).Default(23);
  PublishCaption(c);
  PublishColor(c, clBtnFace);
  PublishConstraints(c);
  c.prop("DisabledImages", &T::DisabledImages, &T::SetDisabledImages);
  PublishDrag(c);
  c.prop("EdgeBorders", &T::EdgeBorders, &T::SetEdgeBorders).Default(TEdgeBorders{ebTop});
  c.prop("EdgeInner", &T::EdgeInner, &T::SetEdgeInner).Default(esRaised);
  c.prop("EdgeOuter", &T::EdgeOuter, &T::SetEdgeOuter).Default(esLowered);
  c.prop("Enabled", &T::Enabled, &T::SetEnabled).Default(true);
  c.prop("Flat", &T::Flat, &T::SetFlat).Default(false);
  PublishFont(c);
  c.prop("HotImages", &T::HotImages, &T::SetHotImages);
  c.prop("Images", &T::Images, &T::SetImages);
  c.prop("Indent", &T::Indent, &T::SetIndent).Default(0);
  c.prop("List", &T::List, &T::SetList).Default(false);
  PublishParentsToPopup(c, false);
  c.prop("ShowCaptions", &T::ShowCaptions, &T::SetShowCaptions).Default(false);
  PublishTab(c, false);
  c.prop("Transparent", &T::Transparent, &T::SetTransparent).Default(false);
  c.prop("Visible", &T::Visible, &T::SetVisible).Default(true);
  c.prop("Wrapable", &T::Wrapable, &T::SetWrapable).Default(true);
  PublishClicks(c);
  PublishContextPopup(c);
  PublishMouse(c);
  PublishResize(c);
}

TToolBar::TToolBar(TComponent* AOwner) : TWinControl(AOwner) {
  fPaintsItself = true;
  fControlStyle = TControlStyle{csAcceptsControls, csCaptureMouse, csClickEvents, csDoubleClicks, csMenuEvents, csSetCaption};
  SetColor(clBtnFace);
  SetBounds(0, 0, 150, 29);
  SetAlign(alTop);
}

// Freeing a child takes it off the control list, so the loop goes from the last one until none is
// left. It has to run in this body, because a button's destructor calls ButtonRemoved, which needs
// fButtons.
TToolBar::~TToolBar() {
  // The buttons go while the bar is whole (they tell it).
  while (ControlCount() > 0) Controls(ControlCount() - 1)->Free();
}

TControlCanvas* TToolBar::PaintCanvas(bool create) { return TBridge::LazyCanvas(fCanvas, this, create); }

TToolButton* TToolBar::Buttons(Integer Index) const {
  // Valid indexes run from 0 to ButtonCount() - 1; any other throws instead of reading past the
  // list.
  if (Index < 0 || size_t(Index) >= fButtons.size()) throw EListError(Format("List index out of bounds (%d)", Index));
  return fButtons[size_t(Index)];
}

void TToolBar::ButtonAdded(TToolButton* b) {
  // Read from a stream, buttons keep the order of their places (set in Loaded);
  // a new one goes after the last.
  fButtons.push_back(b);
  if (!ComponentState().Contains(csLoading)) ArrangeButtons();
}

void TToolBar::ButtonRemoved(TToolButton* b) {
  // Erasing a button that is not in the list does nothing, so a repeated call does no harm.
  std::erase(fButtons, b);
  if (!ComponentState().Contains(csDestroying)) ArrangeButtons();
}

void TToolBar::Loaded() {
  // The places read give the order; the layout that follows keeps it.
  std::stable_sort(fButtons.begin(), fButtons.end(), [](TToolButton* a, TToolButton* b) {
    return a->Top() != b->Top() ? a->Top() < b->Top() : a->Left() < b->Left();
  });
  // The base call ends the loading state; before it, ArrangeButtons would return at once.
  TWinControl::Loaded();
  ArrangeButtons();
}

// Only children owned by Root are passed on. The second loop skips the tool buttons, as the first
// has dealt with them.
void TToolBar::GetChildren(const TGetChildProc& Proc, TComponent* Root) {
  // Buttons in their order, then the other controls.
  for (TToolButton* b : fButtons)
    if (b->Owner() == Root) Proc(b);
  for (Integer i = 0; i < ControlCount(); ++i)
    if (TControl* c = Controls(i); !Cast<TToolButton>(c) && c->Owner() == Root) Proc(c);
}

// Takes the field by reference so that the three image lists share one setter. If the link does
// not change, nothing is repainted.
void TToolBar::SetImageList(TCustomImageList*& field, TCustomImageList* v) {
  if (!LinkComponent(this, field, v)) return;
  Invalidate();
  for (TToolButton* b : fButtons) b->Invalidate();
}

void TToolBar::SetImages(TCustomImageList* v) { SetImageList(fImages, v); }
void TToolBar::SetDisabledImages(TCustomImageList* v) { SetImageList(fDisabledImages, v); }
void TToolBar::SetHotImages(TCustomImageList* v) { SetImageList(fHotImages, v); }

void TToolBar::Notification(TComponent* AComponent, TOperation Operation) {
  TWinControl::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  // The tests are separate because one list may serve in several of the three roles, and each
  // pointer to it has to go.
  if (AComponent == fImages) fImages = nullptr;
  if (AComponent == fDisabledImages) fDisabledImages = nullptr;
  if (AComponent == fHotImages) fHotImages = nullptr;
}

void TToolBar::SetButtonHeight(Integer v) {
  // At least 1, so that each button takes some width and each new row lies below the last.
  v = std::max(1, v);
  if (terrova::StoreIfChanged(fButtonHeight, v)) ArrangeButtons();
}

void TToolBar::SetButtonWidth(Integer v) {
  v = std::max(1, v);
  if (terrova::StoreIfChanged(fButtonWidth, v)) ArrangeButtons();
}

void TToolBar::SetFlat(bool v) {
  fFlat = v;
  Invalidate();
  for (TToolButton* b : fButtons) b->Invalidate();
}

void TToolBar::SetIndent(Integer v) {
  fIndent = std::max(0, v);
  ArrangeButtons();
}

void TToolBar::SetShowCaptions(bool v) {
  fShowCaptions = v;
  for (TToolButton* b : fButtons) b->Invalidate();
}

void TToolBar::AdjustClientRect(TRect& Rect) {
  TWinControl::AdjustClientRect(Rect);
  // One pixel for each of the two edge lines in use, matching what PaintControl draws. With both
  // styles set and only ebTop among the borders, the top moves down by 2 and the other sides stay.
  Integer edge = (fEdgeInner != esNone ? 1 : 0) + (fEdgeOuter != esNone ? 1 : 0);
  if (fEdgeBorders.Contains(ebLeft)) Rect.Left += edge;
  if (fEdgeBorders.Contains(ebTop)) Rect.Top += edge;
  if (fEdgeBorders.Contains(ebRight)) Rect.Right -= edge;
  if (fEdgeBorders.Contains(ebBottom)) Rect.Bottom -= edge;
}

Integer TToolBar::ButtonExtent(TControl* c) {
  auto* b = Cast<TToolButton>(c);
  if (!b) return c->Width();
  // Separators keep their own width, while all other buttons take the common one of the bar.
  return b->IsSeparator() ? b->Width() : fButtonWidth;
}

void TToolBar::AlignControls(TControl* AControl, TRect& Rect) {
  TWinControl::AlignControls(AControl, Rect);
  // SetBounds in ArrangeButtons can bring control back here, and the flag keeps that from starting
  // another layout.
  if (!fArranging) ArrangeButtons();
}

void TToolBar::ArrangeButtons() {
  if (fArranging || ComponentState().Contains(csLoading) || ComponentState().Contains(csDestroying)) return;
  fArranging = true;
  TRect r = ClientRect();
  AdjustClientRect(r);
  // The buttons in their order; other controls follow them by place.
  std::vector<TControl*> order(fButtons.begin(), fButtons.end());
  std::vector<TControl*> others;
  // Controls with an alignment are left out, since the base AlignControls places them. The others
  // are sorted by Left, so moving one sideways changes its turn.
  for (Integer i = 0; i < ControlCount(); ++i)
    if (TControl* c = Controls(i); !Cast<TToolButton>(c) && c->Align() == alNone) others.push_back(c);
  std::stable_sort(others.begin(), others.end(), [](TControl* a, TControl* b) { return a->Left() < b->Left(); });
  order.insert(order.end(), others.begin(), others.end());
  Integer x0 = r.Left + fIndent, x = x0, y = r.Top;
  for (TControl* c : order) {
    // A hidden control takes no room, and the Wrap of a hidden button has no effect.
    if (!c->Visible()) continue;
    auto* b = Cast<TToolButton>(c);
    Integer w = ButtonExtent(c);
    Integer h = b ? fButtonHeight : c->Height();
    // With a right edge of 60 and buttons 23 wide from 0, the third would end at 69 and so starts
    // a new row. The test x > x0 keeps a control wider than the bar at the start of its row
    // instead of leaving an empty row above it.
    if (fWrapable && x > x0 && x + w > r.Right) {
      x = x0;
      y += fButtonHeight;
    }
    TBridge::SetAnchorMove(c, true);
    c->SetBounds(x, y, w, h);
    TBridge::SetAnchorMove(c, false);
    x += w;
    // Wrap ends the row after this button even when Wrapable is off.
    if (b && b->Wrap()) {
      x = x0;
      y += fButtonHeight;
    }
  }
  // Each way out of the layout after the flag is set must clear it, or no later layout would run.
  fArranging = false;
}

void TToolBar::PaintControl() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  FillSolid(c, r, Color());
  // The edges: the outer line, then the inner one, on each side that has one.
  auto line = [&](TColor col, Integer x1, Integer y1, Integer x2, Integer y2) {
    c->Pen()->SetColor(col);
    c->MoveTo(x1, y1);
    c->LineTo(x2, y2);
  };
  Integer w = r.Right, h = r.Bottom;
  // k is the distance from the border and grows only for a line really drawn, so a lone inner edge
  // lies at 0, not 1.
  Integer k = 0;
  for (TEdgeStyle e : {fEdgeOuter, fEdgeInner}) {
    if (e == esNone) continue;
    // A raised edge is light at the top and left and dark at the bottom and right; a lowered one
    // is the reverse. A lowered outer and raised inner edge at the top give a dark row 0 and a
    // light row 1, which looks like a groove.
    TColor lt = e == esRaised ? clBtnHighlight : clBtnShadow, rb = e == esRaised ? clBtnShadow : clBtnHighlight;
    if (fEdgeBorders.Contains(ebTop)) line(lt, 0, k, w, k);
    if (fEdgeBorders.Contains(ebLeft)) line(lt, k, 0, k, h);
    if (fEdgeBorders.Contains(ebBottom)) line(rb, 0, h - 1 - k, w, h - 1 - k);
    if (fEdgeBorders.Contains(ebRight)) line(rb, w - 1 - k, 0, w - 1 - k, h);
    ++k;
  }
}

// Page controls and their pages.
#include <algorithm>

#include "ComCtrls.h"
#include "VclDraw.h"

using terrova::vcl::FillSolid;

TR_CLASS_IMPL(TTabSheet) {
  c.prop("Caption", &T::Caption, &T::SetCaption);
  c.prop("TabVisible", &T::TabVisible, &T::SetTabVisible).Default(true);
}

TR_CLASS_IMPL(TPageControl) { c.prop("OnChange", &T::OnChange); }

TTabSheet::TTabSheet(TComponent* AOwner) : TWinControl(AOwner) {
  // The page fills what AdjustClientRect leaves free, and stays hidden until ShowActive picks it.
  SetAlign(alClient);
  SetVisible(false);
}

// Detaching removes the page from the control's list before its memory goes.
TTabSheet::~TTabSheet() { SetPageControl(nullptr); }

void TTabSheet::SetPageControl(TPageControl* APageControl) {
  if (fPageControl == APageControl) return;
  if (fPageControl) fPageControl->RemovePage(this);
  // The new owner is stored before InsertPage, because that may call SetActivePage, which ignores
  // a page belonging to another control.
  fPageControl = APageControl;
  SetParent(APageControl);
  if (fPageControl) fPageControl->InsertPage(this);
}

Integer TTabSheet::PageIndex() const {
  if (!fPageControl) return -1;
  auto& pages = fPageControl->fPages;
  return Integer(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

void TTabSheet::SetTabVisible(bool v) {
  fTabVisible = v;
  if (fPageControl) fPageControl->Invalidate();
}

void TTabSheet::TextChanged() {
  TWinControl::TextChanged();
  // The caption sets the tab's width and so the place of the tabs after it. TabRect measures anew
  // on each call, so a repaint is enough.
  if (fPageControl) fPageControl->Invalidate();
}

TPageControl::TPageControl(TComponent* AOwner) : TCustomControl(AOwner) {
  SetColor(clBtnFace);
  SetBounds(0, 0, 289, 193);
}

TPageControl::~TPageControl() {
  // Cuts the link back, so that a page destroyed later does not reach into a control that is gone.
  for (TTabSheet* p : fPages) p->fPageControl = nullptr;
}

void TPageControl::InsertPage(TTabSheet* Page) {
  fPages.push_back(Page);
  if (!fActivePage) SetActivePage(Page);
  Invalidate();
}

void TPageControl::RemovePage(TTabSheet* Page) {
  auto it = std::find(fPages.begin(), fPages.end(), Page);
  // A page that is not in the list leaves both the list and the active page as they are.
  if (it == fPages.end()) return;
  fPages.erase(it);
  if (fActivePage == Page) {
    // Reset before choosing a successor, so the removed page is not kept when the list is now
    // empty. Otherwise the first page left takes over.
    fActivePage = nullptr;
    if (!fPages.empty()) SetActivePage(fPages.front());
  }
  Invalidate();
}

void TPageControl::SetActivePage(TTabSheet* Page) {
  if (Page && Page->fPageControl != this) return;
  if (Page == fActivePage) return;
  fActivePage = Page;
  ShowActive();
  // A control under destruction may still switch pages, but no longer calls the handler.
  if (OnChange.Assigned() && !ComponentState().Contains(csDestroying)) OnChange(this);
}

void TPageControl::ShowActive() {
  for (TTabSheet* p : fPages) p->SetVisible(p == fActivePage);
  // Lays the children out again, so that the page just shown gets its place in the client area.
  Realign();
  Invalidate();
}

Integer TPageControl::ActivePageIndex() const { return fActivePage ? fActivePage->PageIndex() : -1; }

void TPageControl::SetActivePageIndex(Integer Index) {
  // Any index outside the list, such as -1, means no active page.
  SetActivePage(Index >= 0 && Index < PageCount() ? fPages[size_t(Index)] : nullptr);
}

// Walks the pages from x = 2, each tab being its text width plus 16. A text of 34 gives a first
// tab from 2 to 52, and the next starts at 52. The font must be the one Paint uses, or the tabs
// would not fit their text.
TRect TPageControl::TabRect(Integer Index) {
  Integer x = 2;
  terrova::vcl::SetCanvasFont(terrova::vcl::MeasureCanvas(), Font());
  for (Integer i = 0; i < PageCount(); ++i) {
    TTabSheet* p = fPages[size_t(i)];
    if (!p->TabVisible()) {
      if (i == Index) return TRect{};
      continue;
    }
    Integer w = terrova::vcl::MeasureCanvas()->TextWidth(p->Caption()) + 16;
    if (i == Index) return TRect{x, 2, x + w, fTabHeight};
    x += w;
  }
  return TRect{};
}

Integer TPageControl::IndexOfTabAt(Integer X, Integer Y) {
  for (Integer i = 0; i < PageCount(); ++i) {
    TRect r = TabRect(i);
    // The empty rectangle of a page without a tab contains no point, since its Left equals its
    // Right.
    if (X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom) return i;
  }
  return -1;
}

void TPageControl::AdjustClientRect(TRect& Rect) {
  TCustomControl::AdjustClientRect(Rect);
  // The page area starts 2 below the tab row and keeps 2 free at the left, right and bottom for
  // the frame.
  Rect.Top += fTabHeight + 2;
  InflateRect(Rect, -2, 0);
  Rect.Bottom -= 2;
}

void TPageControl::Paint() {
  TCanvas* c = Canvas();
  TRect all = ClientRect();
  FillSolid(c, all, Color());
  // The page's frame.
  c->Brush()->SetStyle(bsClear);
  c->Pen()->SetColor(clBtnShadow);
  c->Rectangle(TRect{0, fTabHeight, all.Right, all.Bottom});
  terrova::vcl::SetCanvasFont(c, Font());
  for (Integer i = 0; i < PageCount(); ++i) {
    TRect r = TabRect(i);
    if (r.Right <= r.Left) continue;
    bool active = fPages[size_t(i)] == fActivePage;
    // The active tab rises from 2 to 0 at the top and is filled one row past its bottom, covering
    // the frame line there.
    if (active) r.Top -= 2;
    FillSolid(c, TRect{r.Left, r.Top, r.Right, active ? r.Bottom + 1 : r.Bottom}, active ? Color() : clBtnFace);
    c->Pen()->SetColor(clBtnHighlight);
    c->MoveTo(r.Left, r.Bottom);
    c->LineTo(r.Left, r.Top);
    c->LineTo(r.Right - 1, r.Top);
    c->Pen()->SetColor(clBtnShadow);
    c->LineTo(r.Right - 1, r.Bottom);
    c->Brush()->SetStyle(bsClear);
    c->Font()->SetColor(Font()->Color());
    TRect t = r;
    // DT_NOPREFIX draws an ampersand in a caption as it is, instead of underlining the next
    // letter.
    terrova::vcl::DrawTextOn(c, fPages[size_t(i)]->Caption(), t, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX);
  }
}

void TPageControl::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  Integer i = IndexOfTabAt(X, Y);
  // A click outside the tabs yields -1 and must not reach SetActivePageIndex, which would clear
  // the active page.
  if (i >= 0) SetActivePageIndex(i);
}

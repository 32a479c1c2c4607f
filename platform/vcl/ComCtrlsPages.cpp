/*
 * Keeps a set of pages in a tabbed container, shows one at a time and paints the tabs by hand. A
 * page joins or leaves through SetParent, which keeps the page's fPageControl and the container's
 * fPages in step. SetActivePage and PageTabChanged both end in ShowActive, which shows the active
 * page and hides the rest. TabRect is the single source of tab geometry: Paint draws from it and
 * IndexOfTabAt searches it for the tab under a click.
 */
#include <algorithm>

#include "ComCtrlsPages.h"
#include "VclDraw.h"
#include "VclPublish.h"

using terrova::vcl::DrawTextOn;
using terrova::vcl::FillSolid;
using terrova::vcl::SetCanvasFont;
using namespace terrova::vcl;

TR_CLASS_IMPL(TTabSheet) {
  PublishCaption(c);
  c.prop("TabVisible", &T::TabVisible, &T::SetTabVisible).Default(true);
}

TR_CLASS_IMPL(TPageControl) {
  PublishAlign(c);
  PublishFont(c);
  c.prop("Visible", &T::Visible, &T::SetVisible).Default(true);
}

// ---- pages ----------------------------------------------------------------------------------
TTabSheet::TTabSheet(TComponent* AOwner) : TCustomControl(AOwner) {
  fControlStyle = TControlStyle{csAcceptsControls, csClickEvents, csSetCaption, csOpaque, csDoubleClicks};
  SetColor(clBtnFace);
  SetParentColor(true);
  SetVisible(false);
  SetAlign(alClient);
}

// Leaving the parent takes the page out of fPages, so the control keeps no pointer to a destroyed
// page.
TTabSheet::~TTabSheet() { SetParent(nullptr); }

void TTabSheet::SetPageControl(TPageControl* v) { SetParent(v); }

void TTabSheet::SetParent(TWinControl* AParent) {
  auto* pc = dynamic_cast<TPageControl*>(AParent);
  // The old control drops the page before the parent changes; the new one takes it afterwards.
  // fPageControl must be set before InsertPage, since SetActivePage refuses a page whose
  // PageControl() is not the control itself.
  if (fPageControl && fPageControl != pc) {
    fPageControl->RemovePage(this);
    fPageControl = nullptr;
  }
  TCustomControl::SetParent(AParent);
  if (pc && fPageControl != pc) {
    fPageControl = pc;
    pc->InsertPage(this);
  }
}

void TTabSheet::SetTabVisible(bool v) {
  if (fTabVisible == v) return;
  fTabVisible = v;
  if (fPageControl) fPageControl->PageTabChanged(this);
}

Integer TTabSheet::PageIndex() const {
  if (!fPageControl) return -1;
  auto& pages = fPageControl->fPages;
  return Integer(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

void TTabSheet::Paint() { FillSolid(Canvas(), ClientRect(), Color()); }

// ---- the page control -----------------------------------------------------------------------
TPageControl::TPageControl(TComponent* AOwner) : TCustomControl(AOwner) {
  fControlStyle = TControlStyle{csAcceptsControls, csCaptureMouse, csClickEvents, csOpaque, csDoubleClicks};
  SetBounds(0, 0, 289, 193);
  SetColor(clBtnFace);
  SetParentColor(true);
}

TPageControl::~TPageControl() {
  // With fPageControl null, a page that outlives this control no longer calls RemovePage on it.
  for (TTabSheet* p : fPages) p->fPageControl = nullptr;
}

void TPageControl::InsertPage(TTabSheet* page) {
  fPages.push_back(page);
  if (!fActivePage && page->TabVisible()) SetActivePage(page);
  Invalidate();
}

void TPageControl::RemovePage(TTabSheet* page) {
  fPages.erase(std::remove(fPages.begin(), fPages.end(), page), fPages.end());
  if (fActivePage == page) {
    // Cleared first, so that nothing stays active when no remaining page has a tab.
    fActivePage = nullptr;
    for (TTabSheet* p : fPages)
      if (p->TabVisible()) {
        SetActivePage(p);
        break;
      }
  }
  Invalidate();
}

// Runs after fTabVisible has changed. With pages 0 to 3, page 1 active and page 2 without a tab,
// hiding 1 activates 3, or 0 if 3 has no tab either. fActivePage is set directly here, so OnChange
// is not called.
void TPageControl::PageTabChanged(TTabSheet* page) {
  if (!page->TabVisible() && page == fActivePage) {
    // The next page with a tab, else the one before.
    TTabSheet* next = nullptr;
    Integer at = page->PageIndex();
    for (Integer i = at + 1; i < PageCount() && !next; ++i)
      if (fPages[size_t(i)]->TabVisible()) next = fPages[size_t(i)];
    for (Integer i = at - 1; i >= 0 && !next; --i)
      if (fPages[size_t(i)]->TabVisible()) next = fPages[size_t(i)];
    fActivePage = next;
  } else if (page->TabVisible() && !fActivePage) {
    fActivePage = page;
  }
  ShowActive();
}

void TPageControl::SetActivePage(TTabSheet* v) {
  if (v && (v->PageControl() != this || !v->TabVisible())) return;
  if (v == fActivePage) return;
  fActivePage = v;
  ShowActive();
  if (OnChange) OnChange(this);
}

Integer TPageControl::ActivePageIndex() const { return fActivePage ? fActivePage->PageIndex() : -1; }

void TPageControl::SetActivePageIndex(Integer v) {
  // An index out of range clears the active page; the index of a page without a tab changes
  // nothing, because SetActivePage refuses it.
  SetActivePage(v >= 0 && v < PageCount() ? fPages[size_t(v)] : nullptr);
}

void TPageControl::ShowActive() {
  for (TTabSheet* p : fPages) p->SetVisible(p == fActivePage);
  Invalidate();
}

void TPageControl::AdjustClientRect(TRect& Rect) {
  TCustomControl::AdjustClientRect(Rect);
  Rect.Top += TabHeight;
  // A rectangle of 0, 0, 289, 193 becomes 2, 24, 287, 191 after both steps.
  InflateRect(Rect, -2, -2);
}

// Adds up the widths of the tabs before the wanted one. Text widths of 30 and 40 give tabs from 2
// to 48 and from 48 to 104. Pages without a tab take no room and yield an empty rectangle, as does
// a bad index.
TRect TPageControl::TabRect(Integer PageIndex) {
  Integer x = 2;
  TCanvas* measure = terrova::vcl::MeasureCanvas();
  SetCanvasFont(measure, Font());
  for (Integer i = 0; i < PageCount(); ++i) {
    TTabSheet* p = fPages[size_t(i)];
    if (!p->TabVisible()) {
      if (i == PageIndex) return Rect(0, 0, 0, 0);
      continue;
    }
    Integer w = measure->TextWidth(p->Caption()) + 16;
    if (i == PageIndex) return Rect(x, 2, x + w, TabHeight);
    x += w;
  }
  return Rect(0, 0, 0, 0);
}

Integer TPageControl::IndexOfTabAt(Integer X, Integer Y) {
  for (Integer i = 0; i < PageCount(); ++i) {
    TRect r = TabRect(i);
    // The right edge is exclusive, so a point on the border of two tabs belongs to the second.
    if (r.Right > r.Left && X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom) return i;
  }
  return -1;
}

void TPageControl::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  // The test matters: passing -1 on would clear the active page on a click beside the tabs.
  if (Integer i = IndexOfTabAt(X, Y); i >= 0) SetActivePageIndex(i);
}

void TPageControl::Paint() {
  TCanvas* c = Canvas();
  TRect all = ClientRect();
  FillSolid(c, all, Color());
  // The frame of the pages, then the tabs on it; the active tab joins the frame.
  c->Pen()->SetColor(clBtnShadow);
  c->Brush()->SetStyle(bsClear);
  c->Rectangle(all.Left, TabHeight, all.Right, all.Bottom);
  SetCanvasFont(c, Font());
  for (Integer i = 0; i < PageCount(); ++i) {
    TRect r = TabRect(i);
    if (r.Right <= r.Left) continue;
    bool active = fPages[size_t(i)] == fActivePage;
    if (!active) r.Top += 2;
    // The active tab is filled one row further down, over the frame line at TabHeight, so it opens
    // into the page.
    FillSolid(c, Rect(r.Left, r.Top, r.Right, r.Bottom + (active ? 1 : 0)), active ? clBtnFace : clBtnShadow);
    c->Pen()->SetColor(clBtnHighlight);
    c->MoveTo(r.Left, r.Bottom);
    c->LineTo(r.Left, r.Top);
    c->LineTo(r.Right - 1, r.Top);
    c->Pen()->SetColor(cl3DDkShadow);
    c->LineTo(r.Right - 1, r.Bottom);
    c->Brush()->SetStyle(bsClear);
    AnsiString text = fPages[size_t(i)]->Caption();
    DrawTextOn(c, text, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
}

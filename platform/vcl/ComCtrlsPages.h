// Page controls: a row of tabs over pages, one page shown at a time.
#pragma once

#include <vector>

#include "Controls.h"
#include "VclClass.h"

class TPageControl;

// One page of a page control: its Caption is the tab's text; a page whose
// TabVisible is off has no tab and is never shown.
class TTabSheet : public TCustomControl {
  TR_CLASS(TTabSheet, TCustomControl)
  explicit TTabSheet(TComponent* AOwner);
  ~TTabSheet() override;
  TPageControl* PageControl() const { return fPageControl; }
  void SetPageControl(TPageControl* v);
  // A page control as the parent makes this one of its pages.
  void SetParent(TWinControl* AParent) override;
  TR_SETTER_PROPERTY(bool, TabVisible);
  Integer PageIndex() const;
  void Paint() override;

 private:
  friend class TPageControl;
  TPageControl* fPageControl = nullptr;
  bool fTabVisible = true;
};

class TPageControl : public TCustomControl {
  TR_CLASS(TPageControl, TCustomControl)
  explicit TPageControl(TComponent* AOwner);
  ~TPageControl() override;
  Integer PageCount() const { return Integer(fPages.size()); }
  TTabSheet* Pages(Integer Index) const { return fPages[size_t(Index)]; }
  // A page without a tab cannot be the active one (nil: none).
  TR_SETTER_PROPERTY(TTabSheet*, ActivePage);
  Integer ActivePageIndex() const;
  void SetActivePageIndex(Integer v);
  // The tab under a point of the client area (-1: none), and where a page's tab lies.
  Integer IndexOfTabAt(Integer X, Integer Y);
  TRect TabRect(Integer PageIndex);
  TNotifyEvent OnChange;

  void AdjustClientRect(TRect& Rect) override;
  void Paint() override;
  static constexpr Integer TabHeight = 22;

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;

 private:
  friend class TTabSheet;
  void InsertPage(TTabSheet* page);
  void RemovePage(TTabSheet* page);
  void PageTabChanged(TTabSheet* page);
  void ShowActive();
  std::vector<TTabSheet*> fPages;
  TTabSheet* fActivePage = nullptr;
};

/*
 * Paints the status bar and its panels, publishes the properties of the bar and the rich edit, and
 * ties the rich edit's text attributes to its font. A changed panel notifies its collection, whose
 * Update invalidates the bar; the next PaintControl then asks PanelRect for each place, worked out
 * afresh from the current widths. The text attributes hold no values themselves: they read and
 * write the Font of the control that owns them.
 */
#include "ComCtrls.h"

#include <algorithm>

#include "ExtCtrls.h"
#include "VclBridge.h"
#include "VclDraw.h"
#include "VclPublish.h"

using namespace terrova::vcl;

// ---- panels --------------------------------------------------------------------------------------

TR_CLASS_IMPL(TStatusPanel) {
  // A property equal to its Default is left out when the form is saved, so each Default must match
  // the field's initial value in the class; otherwise a loaded panel would differ from the saved
  // one.
  c.prop("Alignment", &T::Alignment, &T::SetAlignment).Default(taLeftJustify);
  c.prop("Bevel", &T::Bevel, &T::SetBevel).Default(pbLowered);
  c.prop("Style", &T::Style, &T::SetStyle).Default(psText);
  c.prop("Text", &T::Text, &T::SetText);
  c.prop("Width", &T::Width, &T::SetWidth);
}

void TStatusPanel::SetText(const AnsiString& v) {
  if (terrova::StoreIfChanged(fText, v)) Changed(false);
}
// A negative width is stored as 0. A new width moves the panels to its right, so the change is
// reported for all items, not for this one alone.
void TStatusPanel::SetWidth(Integer v) {
  fWidth = std::max(0, v);
  Changed(true);
}

void TStatusPanel::Assign(TPersistent* Source) {
  if (auto* s = Cast<TStatusPanel>(Source)) {
    // Copying the fields directly, not through the setters, gives one notification for the five
    // values.
    terrova::CopyFields(*this, *s, &TStatusPanel::fAlignment, &TStatusPanel::fBevel, &TStatusPanel::fStyle,
                        &TStatusPanel::fText, &TStatusPanel::fWidth);
    Changed(true);
    return;
  }
  TCollectionItem::Assign(Source);
}

TR_CLASS_IMPL(TStatusPanels) {}

TStatusPanels::TStatusPanels(TCustomStatusBar* StatusBar)
    : TCollection(TStatusPanel::StaticClass()), fStatusBar(StatusBar) {}

TPersistent* TStatusPanels::GetOwner() { return fStatusBar; }

// The item is ignored: whichever panel changed, the whole bar is repainted.
void TStatusPanels::Update(TCollectionItem*) { fStatusBar->Invalidate(); }

// ---- the status bar -------------------------------------------------------------------------------

TR_CLASS_IMPL(TCustomStatusBar) {}

TR_CLASS_IMPL(TStatusBar) {
  c.prop("AutoHint", &T::AutoHint, &T::SetAutoHint).Default(false);
  // Align, SizeGrip and UseSystemFont start at these defaults through the constructor and the
  // field initialisers; change both places together.
  c.prop("Align", &T::Align, &T::SetAlign).Default(alBottom);
  c.prop("Anchors", &T::Anchors, &T::SetAnchors).Stored(&T::IsAnchorsStored).Default(TAnchors{akLeft, akTop});
  PublishBiDi(c);
  PublishColor(c, clBtnFace);
  PublishConstraints(c);
  PublishDrag(c);
  c.prop("Enabled", &T::Enabled, &T::SetEnabled).Default(true);
  PublishFont(c);
  c.prop("Panels", &T::Panels, &T::SetPanels);
  PublishParentsToPopup(c, false);
  c.prop("SimplePanel", &T::SimplePanel, &T::SetSimplePanel).Default(false);
  c.prop("SimpleText", &T::SimpleText, &T::SetSimpleText);
  c.prop("SizeGrip", &T::SizeGrip, &T::SetSizeGrip).Default(true);
  c.prop("UseSystemFont", &T::UseSystemFont, &T::SetUseSystemFont).Default(true);
  c.prop("Visible", &T::Visible, &T::SetVisible).Default(true);
  PublishClicks(c);
  PublishContextPopup(c);
  c.prop("OnDrawPanel", &T::OnDrawPanel);
  c.prop("OnHint", &T::OnHint);
  PublishMouse(c);
  PublishResize(c);
}

TCustomStatusBar::TCustomStatusBar(TComponent* AOwner)
    : TWinControl(AOwner), fPanels(std::make_unique<TStatusPanels>(this)) {
  fPaintsItself = true;
  // csOpaque promises that the bar covers its whole area, which PaintControl keeps by filling the
  // client rectangle first.
  fControlStyle = TControlStyle{csCaptureMouse, csClickEvents, csDoubleClicks, csOpaque};
  SetColor(clBtnFace);
  // The width can start at 0 because alBottom stretches the bar across its parent; only the height
  // of 19 matters.
  SetBounds(0, 0, 0, 19);
  SetAlign(alBottom);
}

TCustomStatusBar::~TCustomStatusBar() = default;

TControlCanvas* TCustomStatusBar::PaintCanvas(bool create) { return TBridge::LazyCanvas(fCanvas, this, create); }

void TCustomStatusBar::SetSimpleText(const AnsiString& v) {
  fSimpleText = v;
  Invalidate();
}

// The size grip takes a square as wide as the bar is high. In a bar 300 by 19 with a grip and
// panels of 50, 80 and 50, right is 281 and the panels span 0 to 48, 50 to 128 and 130 to 279,
// each ending 2 pixels early as a gap. In simple mode Index does not matter.
TRect TCustomStatusBar::PanelRect(Integer Index) {
  Integer right = Width() - (fSizeGrip ? Height() : 0);
  if (fSimplePanel) return Rect(0, 2, std::max(0, right), Height());
  Integer x = 0;
  for (Integer i = 0; i < Index && i < fPanels->Count(); ++i) x += fPanels->Items(i)->Width();
  Integer w = Index < fPanels->Count() ? fPanels->Items(Index)->Width() : 0;
  // The last panel grows to the free right end but does not shrink below its own width, so panels
  // too wide for the bar run past it.
  Integer r = Index == fPanels->Count() - 1 ? std::max(x + w, right) : x + w;
  return Rect(x, 2, std::max(x, r - 2), Height());
}

void TCustomStatusBar::PaintControl() {
  TCanvas* c = Canvas();
  TRect all = ClientRect();
  FillSolid(c, all, Color());
  SetCanvasFont(c, Font());
  auto panel = [&](TRect r, TStatusPanelBevel bevel, TAlignment align, const AnsiString& text, TStatusPanel* p) {
    if (bevel != pbNone) {
      // Frame3D shrinks the rectangle it is given, so it works on a copy and the text area is
      // still measured from r.
      TRect f = r;
      Frame3D(c, f, bevel == pbLowered ? clBtnShadow : clBtnHighlight, bevel == pbLowered ? clBtnHighlight : clBtnShadow,
              1);
    }
    TRect t = r;
    InflateRect(t, -2, -1);
    // The bevel is already drawn, so the handler fills just the inside. Without a handler the
    // panel stays blank and its Text is not shown.
    if (p && p->Style() == psOwnerDraw) {
      if (OnDrawPanel) OnDrawPanel(this, p, t);
      return;
    }
    // A clear brush keeps the text from painting its own background; it is set back to solid below
    // so that later drawing fills again.
    c->Brush()->SetStyle(bsClear);
    // DT_VCENTER works only together with DT_SINGLELINE, and DT_NOPREFIX shows an ampersand as it
    // is instead of underlining the next letter.
    Cardinal flags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
    flags |= align == taRightJustify ? Cardinal(DT_RIGHT) : align == taCenter ? Cardinal(DT_CENTER) : Cardinal(DT_LEFT);
    AnsiString s = text;
    DrawTextOn(c, s, t, flags);
    c->Brush()->SetStyle(bsSolid);
  };
  if (fSimplePanel) {
    // No panel object is passed, so the simple text has no bevel and cannot be owner drawn.
    panel(PanelRect(0), pbNone, taLeftJustify, fSimpleText, nullptr);
  } else {
    for (Integer i = 0; i < fPanels->Count(); ++i) {
      TStatusPanel* p = fPanels->Items(i);
      panel(PanelRect(i), p->Bevel(), p->Alignment(), p->Text(), p);
    }
  }
  if (fSizeGrip) {
    // The grip: three diagonal ridges in the corner.
    Integer w = Width(), h = Height();
    // Each ridge is one highlight line with two shadow lines beside it, 4 pixels further in each
    // time. At 100 by 19 the first ridge (d = 4) runs from (96, 18) to (100, 14), with shadows
    // starting at x = 97 and 98; the third starts at x = 88, still inside the square PanelRect
    // keeps free.
    for (Integer k = 0; k < 3; ++k) {
      Integer d = 4 + 4 * k;
      c->Pen()->SetColor(clBtnHighlight);
      c->MoveTo(w - d, h - 1);
      c->LineTo(w, h - 1 - d);
      c->Pen()->SetColor(clBtnShadow);
      c->MoveTo(w - d + 1, h - 1);
      c->LineTo(w, h - d);
      c->MoveTo(w - d + 2, h - 1);
      c->LineTo(w, h - d + 1);
    }
  }
}

// ---- the rich edit --------------------------------------------------------------------------------

TR_CLASS_IMPL(TTextAttributes) {
  c.prop("Color", &T::Color, &T::SetColor).Type(TypeInfo_TColor());
  c.prop("Height", &T::Height, &T::SetHeight);
  c.prop("Name", &T::Name, &T::SetName);
  // Size and Height describe the same font height, so just Height is saved; storing both would set
  // it twice on loading.
  c.prop("Size", &T::Size, &T::SetSize).Stored(false);
}

// Each accessor goes to the control's one font, so a change affects the whole text. DefAttributes
// and SelAttributes answer the same object, so setting a colour through either recolours
// everything.
TColor TTextAttributes::Color() const { return fOwner->Font()->Color(); }
void TTextAttributes::SetColor(TColor v) { fOwner->Font()->SetColor(v); }
AnsiString TTextAttributes::Name() const { return fOwner->Font()->Name(); }
void TTextAttributes::SetName(const AnsiString& v) { fOwner->Font()->SetName(v); }
Integer TTextAttributes::Size() const { return fOwner->Font()->Size(); }
void TTextAttributes::SetSize(Integer v) { fOwner->Font()->SetSize(v); }
Integer TTextAttributes::Height() const { return fOwner->Font()->Height(); }
void TTextAttributes::SetHeight(Integer v) { fOwner->Font()->SetHeight(v); }
TFontStyles TTextAttributes::Style() const { return fOwner->Font()->Style(); }
void TTextAttributes::SetStyle(TFontStyles v) { fOwner->Font()->SetStyle(v); }

// The values live in the owners' fonts, so the fonts are what is copied, with all that a font's
// Assign carries, not just the properties published above. A plain TFont is accepted too.
void TTextAttributes::Assign(TPersistent* Source) {
  if (auto* s = Cast<TTextAttributes>(Source)) {
    fOwner->Font()->Assign(s->fOwner->Font());
    return;
  }
  if (auto* f = Cast<TFont>(Source)) {
    fOwner->Font()->Assign(f);
    return;
  }
  TPersistent::Assign(Source);
}

TR_CLASS_IMPL(TCustomRichEdit) {}

TR_CLASS_IMPL(TRichEdit) {
  PublishMemo(c);
  c.prop("HideScrollBars", &T::HideScrollBars, &T::SetHideScrollBars).Default(true);
  c.prop("PlainText", &T::PlainText, &T::SetPlainText).Default(false);
}

// The attributes member is built after the memo base and keeps just a pointer to this control, so
// its accessors need the control to be alive.
TCustomRichEdit::TCustomRichEdit(TComponent* AOwner) : TCustomMemo(AOwner) {}
TCustomRichEdit::~TCustomRichEdit() = default;

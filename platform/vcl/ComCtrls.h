// ComCtrls: the status bar with its panels and the rich edit.
#pragma once

#include <memory>

#include "StdCtrls.h"

TR_ENUM(TStatusPanelBevel, pbNone, pbLowered, pbRaised)
TR_ENUM(TStatusPanelStyle, psText, psOwnerDraw)

class TCustomStatusBar;
class TStatusPanel;

using TDrawPanelEvent = terrova::Delegate<void(TCustomStatusBar* StatusBar, TStatusPanel* Panel, const TRect& Rect)>;
TR_METHOD_TYPE(TDrawPanelEvent, "StatusBar", "Panel", "Rect")

class TStatusPanel : public TCollectionItem {
  TR_CLASS(TStatusPanel, TCollectionItem)
  explicit TStatusPanel(TCollection* Collection) : TCollectionItem(Collection) {}
  TAlignment Alignment() const { return fAlignment; }
  void SetAlignment(TAlignment v);
  TStatusPanelBevel Bevel() const { return fBevel; }
  void SetBevel(TStatusPanelBevel v);
  TStatusPanelStyle Style() const { return fStyle; }
  void SetStyle(TStatusPanelStyle v);
  const AnsiString& Text() const { return fText; }
  void SetText(const AnsiString& v);
  Integer Width() const { return fWidth; }
  void SetWidth(Integer v);
  void Assign(TPersistent* Source) override;
  AnsiString GetDisplayName() override { return fText.empty() ? TCollectionItem::GetDisplayName() : fText; }

 private:
  TAlignment fAlignment = taLeftJustify;
  TStatusPanelBevel fBevel = pbLowered;
  TStatusPanelStyle fStyle = psText;
  AnsiString fText;
  Integer fWidth = 50;
};

class TStatusPanels : public TCollection {
  TR_CLASS(TStatusPanels, TCollection)
  explicit TStatusPanels(TCustomStatusBar* StatusBar);
  TStatusPanel* Add() { return static_cast<TStatusPanel*>(TCollection::Add()); }
  TStatusPanel* Items(Integer Index) const { return static_cast<TStatusPanel*>(TCollection::Items(Index)); }
  TPersistent* GetOwner() override;

 protected:
  void Update(TCollectionItem* Item) override;

 private:
  TCustomStatusBar* fStatusBar;
};

// A bar along the form's bottom with panels of text, drawn as the platform's.
class TCustomStatusBar : public TWinControl {
  TR_CLASS(TCustomStatusBar, TWinControl)
  explicit TCustomStatusBar(TComponent* AOwner);
  ~TCustomStatusBar() override;
  TStatusPanels* Panels() { return fPanels.get(); }
  void SetPanels(TStatusPanels* v) { fPanels->Assign(v); }
  bool SimplePanel() const { return fSimplePanel; }
  void SetSimplePanel(bool v);
  const AnsiString& SimpleText() const { return fSimpleText; }
  void SetSimpleText(const AnsiString& v);
  bool SizeGrip() const { return fSizeGrip; }
  void SetSizeGrip(bool v);
  bool AutoHint() const { return fAutoHint; }
  void SetAutoHint(bool v) { fAutoHint = v; }
  bool UseSystemFont() const { return fUseSystemFont; }
  void SetUseSystemFont(bool v) { fUseSystemFont = v; }
  TCanvas* Canvas() { return PaintCanvas(); }
  // Where a panel lies in the bar (the last one reaches the bar's right end).
  TRect PanelRect(Integer Index);
  TDrawPanelEvent OnDrawPanel;
  TNotifyEvent OnHint;

 protected:
  TControlCanvas* PaintCanvas(bool create = true) override;
  void PaintControl() override;

 private:
  std::unique_ptr<TStatusPanels> fPanels;
  std::unique_ptr<TControlCanvas> fCanvas;
  AnsiString fSimpleText;
  bool fSimplePanel = false, fSizeGrip = true, fAutoHint = false, fUseSystemFont = true;
};

class TStatusBar : public TCustomStatusBar {
  TR_CLASS(TStatusBar, TCustomStatusBar)
  explicit TStatusBar(TComponent* AOwner) : TCustomStatusBar(AOwner) {}
};

class TCustomRichEdit;

// The text attributes of a rich edit (shown for the whole text here).
class TTextAttributes : public TPersistent {
  TR_CLASS(TTextAttributes, TPersistent)
  explicit TTextAttributes(TCustomRichEdit* Owner) : fOwner(Owner) {}
  TColor Color() const;
  void SetColor(TColor v);
  AnsiString Name() const;
  void SetName(const AnsiString& v);
  Integer Size() const;
  void SetSize(Integer v);
  Integer Height() const;
  void SetHeight(Integer v);
  TFontStyles Style() const;
  void SetStyle(TFontStyles v);
  void Assign(TPersistent* Source) override;

 private:
  TCustomRichEdit* fOwner;
};

// A memo for formatted text; its text is kept and shown as plain text.
class TCustomRichEdit : public TCustomMemo {
  TR_CLASS(TCustomRichEdit, TCustomMemo)
  explicit TCustomRichEdit(TComponent* AOwner);
  ~TCustomRichEdit() override;
  bool PlainText() const { return fPlainText; }
  void SetPlainText(bool v) { fPlainText = v; }
  bool HideScrollBars() const { return fHideScrollBars; }
  void SetHideScrollBars(bool v) { fHideScrollBars = v; }
  TTextAttributes* DefAttributes() { return &fDefAttributes; }
  void SetDefAttributes(TTextAttributes* v) { fDefAttributes.Assign(v); }
  TTextAttributes* SelAttributes() { return &fDefAttributes; }
  void SetSelAttributes(TTextAttributes* v) { fDefAttributes.Assign(v); }

 private:
  bool fPlainText = false, fHideScrollBars = true;
  TTextAttributes fDefAttributes{this};
};

class TRichEdit : public TCustomRichEdit {
  TR_CLASS(TRichEdit, TCustomRichEdit)
  explicit TRichEdit(TComponent* AOwner) : TCustomRichEdit(AOwner) {}
};

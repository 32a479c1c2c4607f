// StdCtrls: labels, edits, memos, buttons, check boxes, radio buttons, list
// boxes, combo boxes, scroll bars and group boxes over Qt's widgets.
#pragma once

#include <memory>
#include <vector>

#include "Controls.h"
#include "VclClass.h"

// Declares controls whose state lives in C++ fields on top of Qt widgets. A windowed control
// builds its widget in CreateWidget, and the WidgetCreated, WidgetDestroying and Update overrides
// carry state between fields and widget, so a property can be set before a widget exists. Property
// macros pair a setter with a field: some name a follow-up call such as ApplyEditState or
// FillWidget, others leave the setter's body to be written separately. Labels and group boxes draw
// themselves in Paint instead. List and combo boxes share TControlItems, which holds the items and
// points back to the control that owns it.
TR_ENUM(TTextLayout, tlTop, tlCenter, tlBottom)
TR_ENUM(TEllipsisPosition, epNone, epPathEllipsis, epEndEllipsis, epWordEllipsis)
TR_ENUM(TEditCharCase, ecNormal, ecUpperCase, ecLowerCase)
TR_ENUM(TScrollStyle, ssNone, ssHorizontal, ssVertical, ssBoth)
TR_ENUM(TComboBoxStyle, csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable)
TR_ENUM(TCheckBoxState, cbUnchecked, cbChecked, cbGrayed)
TR_ENUM(TListBoxStyle, lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable, lbVirtual, lbVirtualOwnerDraw)
TR_ENUM(TScrollCode, scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom, scEndScroll)
TR_ENUM(TStaticBorderStyle, sbsNone, sbsSingle, sbsSunken)

using TScrollEvent = terrova::Delegate<void(TObject* Sender, TScrollCode ScrollCode, Integer& ScrollPos)>;
// The strings name the parameters in the order of the delegate's signature, so change both
// together. ScrollPos is a reference: what a handler writes there goes back to the code that
// raised the event.
TR_METHOD_TYPE(TScrollEvent, "Sender", "ScrollCode", "ScrollPos")
using TDrawItemEvent =
    terrova::Delegate<void(TWinControl* Control, Integer Index, const TRect& Rect, TOwnerDrawState State)>;
TR_METHOD_TYPE(TDrawItemEvent, "Control", "Index", "Rect", "State")
using TMeasureItemEvent = terrova::Delegate<void(TWinControl* Control, Integer Index, Integer& Height)>;
// The handler has no return value; it answers by writing to Height, which otherwise keeps the
// value it came in with.
TR_METHOD_TYPE(TMeasureItemEvent, "Control", "Index", "Height")

// ---- labels -----------------------------------------------------------------------------------------
class TCustomLabel : public TGraphicControl {
  TR_CLASS(TCustomLabel, TGraphicControl)
  explicit TCustomLabel(TComponent* AOwner);
  TR_SETTER_PROPERTY(TAlignment, Alignment);
  TR_SETTER_PROPERTY(TTextLayout, Layout);
  TR_SETTER_PROPERTY(bool, WordWrap);
  TR_SETTER_PROPERTY(bool, ShowAccelChar);
  // Transparency has no field of its own. It is read as the absence of csOpaque from ControlStyle,
  // so code that adds or removes that flag changes this property too.
  bool Transparent() const { return !ControlStyle().Contains(csOpaque); }
  void SetTransparent(bool v);
  TR_SETTER_PROPERTY(TWinControl*, FocusControl);
  TR_FIELD_PROPERTY_THEN(TEllipsisPosition, EllipsisPosition, Invalidate())
  virtual AnsiString GetLabelText() { return Caption(); }
  // Draws the caption into r (or, with DT_CALCRECT in flags, measures it there).
  virtual void DoDrawText(TRect& r, Cardinal flags);
  void Paint() override;
  void Loaded() override;
  ~TCustomLabel() override;
  // Both parameters are references, so the size comes back through them and the bool result is
  // separate from it.
  bool CanAutoSize(Integer& NewWidth, Integer& NewHeight) override;

 protected:
  void AdjustBounds();
  void TextChanged() override;
  void FontChanged() override;
  bool AutoSizeWaits() override;
  void ApplyWaitingSize() override;

 private:
  // What a waiting auto-size measures: the label as it was when it waited.
  struct TWaitingSize {
    // These are copies, not references to the label, so a later change of its caption or font
    // leaves a waiting measurement as it was. MeasureText is static and takes the same three
    // values as arguments, so it can't pick up the label's current ones by accident.
    AnsiString Text;
    TFont Font;
    bool ShowAccelChar = true;
  };
  // Measures text drawn with font (DT_CALCRECT in flags) into r.
  static void MeasureText(AnsiString text, TFont* font, bool showAccelChar, TRect& r, Cardinal flags);
  // Owned by the label and null at first; test it before use, since null means that no snapshot is
  // held.
  std::unique_ptr<TWaitingSize> fWaiting;
  TAlignment fAlignment = taLeftJustify;
  TTextLayout fLayout = tlTop;
  bool fWordWrap = false;
  bool fShowAccelChar = true;
  // A plain pointer that starts as null, so the label doesn't own the control and code using it
  // must allow for null.
  TWinControl* fFocusControl = nullptr;
  TEllipsisPosition fEllipsisPosition = epNone;
};

// TLabel gets its behaviour from TCustomLabel. A change made there reaches both this class and
// other classes derived from the custom one.
TR_PUBLISHED_CLASS(TLabel, TCustomLabel);

// ---- edits ------------------------------------------------------------------------------------------
class TCustomEdit : public TWinControl {
  TR_CLASS(TCustomEdit, TWinControl)
  explicit TCustomEdit(TComponent* AOwner);
  TR_FIELD_PROPERTY(bool, AutoSelect)
  TR_FIELD_PROPERTY_THEN(TBorderStyle, BorderStyle, ApplyEditState())
  TR_SETTER_PROPERTY(TEditCharCase, CharCase);
  TR_FIELD_PROPERTY(bool, HideSelection)
  TR_SETTER_PROPERTY(Integer, MaxLength);
  TR_FIELD_PROPERTY_THEN(bool, ReadOnly, ApplyEditState())
  TR_FIELD_PROPERTY_THEN(char, PasswordChar, ApplyEditState())
  TR_FIELD_PROPERTY(bool, Modified)
  virtual Integer GetSelStart();
  // The selection accessors are virtual because TCustomMemo replaces them; code here should call
  // them rather than use fSelStart and fSelLength directly.
  virtual void SetSelStart(Integer v);
  virtual Integer GetSelLength();
  virtual void SetSelLength(Integer v);
  virtual AnsiString GetSelText();
  // Not virtual, unlike GetSelText: a memo runs this same function, so a change here affects
  // single-line edits and memos alike.
  void SetSelText(const AnsiString& v);
  // The short names are not virtual but forward to the Get methods, so SelStart() on a TCustomEdit
  // pointer to a memo still gives the memo's answer.
  Integer SelStart() { return GetSelStart(); }
  Integer SelLength() { return GetSelLength(); }
  AnsiString SelText() { return GetSelText(); }
  bool CanUndo();
  virtual void Clear();
  // Replaces the selected text with an empty string, so it deletes text. It does not merely drop
  // the highlight.
  void ClearSelection() { SetSelText(""); }
  void CopyToClipboard();
  void CutToClipboard();
  void PasteFromClipboard();
  void Undo();
  void ClearUndo();
  void SelectAll();
  virtual void Change();

  TNotifyEvent OnChange;

  TRect GetClientRect() override;

 protected:
  QWidget* CreateWidget(QWidget* parentWidget) override;
  void WidgetCreated() override;
  void WidgetDestroying() override;
  void UpdateWidgetText() override;
  void UpdateWidgetColors() override;
  void TextChanged() override;
  // The shared follow-up of the BorderStyle, ReadOnly and PasswordChar setters, and in the memo of
  // ScrollBars and WordWrap. As it isn't told which one changed, an override has to bring the
  // widget in line with the whole set.
  virtual void ApplyEditState();
  // The text as the char case shows it.
  AnsiString CasedText(const AnsiString& s) const;
  void TextEdited(const AnsiString& s);

  Integer fSelStart = 0, fSelLength = 0;
  bool fAutoSelect = true;
  TBorderStyle fBorderStyle = bsSingle;
  TEditCharCase fCharCase = ecNormal;
  bool fHideSelection = true;
  Integer fMaxLength = 0;
  bool fReadOnly = false;
  // Zero means that the text is shown as it is; another character is shown in place of the typed
  // ones.
  char fPasswordChar = 0;
  bool fModified = false;
  bool fChanging = false;
};

TR_PUBLISHED_CLASS(TEdit, TCustomEdit);

class TCustomMemo : public TCustomEdit {
  TR_CLASS(TCustomMemo, TCustomEdit)
  explicit TCustomMemo(TComponent* AOwner);
  ~TCustomMemo() override;
  TStrings* Lines() { return fLines.get(); }
  // Copies the contents of v into the memo's own list. The fLines object stays the same, so a
  // pointer got from Lines() remains valid, and v still belongs to the caller.
  void SetLines(TStrings* v) { fLines->Assign(v); }
  TR_FIELD_PROPERTY(TAlignment, Alignment)
  TR_FIELD_PROPERTY_THEN(TScrollStyle, ScrollBars, ApplyEditState())
  TR_FIELD_PROPERTY(bool, WantReturns)
  TR_FIELD_PROPERTY(bool, WantTabs)
  TR_FIELD_PROPERTY_THEN(bool, WordWrap, ApplyEditState())
  // The caret as (column, line), both from 0.
  virtual TPoint GetCaretPos();
  // Takes the same zero-based (column, line) pair as GetCaretPos: the point (0, 2) is the start of
  // the third line.
  virtual void SetCaretPos(const TPoint& p);
  TPoint CaretPos() { return GetCaretPos(); }
  bool WantsKey(Word Key) override;
  Integer GetSelStart() override;
  void SetSelStart(Integer v) override;
  Integer GetSelLength() override;
  void SetSelLength(Integer v) override;
  AnsiString GetSelText() override;

 protected:
  QWidget* CreateWidget(QWidget* parentWidget) override;
  void WidgetCreated() override;
  void UpdateWidgetText() override;
  void ApplyEditState() override;

 private:
  // Declared but not defined here, so users of this header reach the lines only as a TStrings,
  // through Lines().
  class TMemoStrings;
  std::unique_ptr<TStrings> fLines;
  TAlignment fAlignment = taLeftJustify;
  TScrollStyle fScrollBars = ssNone;
  bool fWantReturns = true;
  bool fWantTabs = false;
  bool fWordWrap = true;
};

TR_PUBLISHED_CLASS(TMemo, TCustomMemo);

// ---- buttons ------------------------------------------------------------------------------------------
class TButtonControl : public TWinControl {
  TR_CLASS(TButtonControl, TWinControl)
  explicit TButtonControl(TComponent* AOwner);
  // The defaults for a button with no checked state: it reads as false and setting it does
  // nothing. Check boxes and radio buttons override both methods, and a new checkable button must
  // do the same.
  virtual bool GetChecked() { return false; }
  virtual void SetChecked(bool) {}
  TR_FIELD_PROPERTY_THEN(bool, WordWrap, UpdateWidgetText())

 protected:
  bool fWordWrap = false;
};

class TButton : public TButtonControl {
  TR_CLASS(TButton, TButtonControl)
  explicit TButton(TComponent* AOwner);
  // The setter hands the new value v to SetButtonStyle. That method is virtual, so a derived
  // button can react to the change by overriding it.
  TR_FIELD_PROPERTY_THEN(bool, Default, SetButtonStyle(v))
  TR_FIELD_PROPERTY(bool, Cancel)
  TR_FIELD_PROPERTY(TModalResult, ModalResult)
  // Sets the form's ModalResult to the button's, then OnClick.
  void Click() override;
  virtual void SetButtonStyle(bool ADefault);

 protected:
  QWidget* CreateWidget(QWidget* parentWidget) override;
  void UpdateWidgetText() override;

 private:
  bool fDefault = false;
  bool fCancel = false;
  TModalResult fModalResult = mrNone;
};

class TCustomCheckBox : public TButtonControl {
  TR_CLASS(TCustomCheckBox, TButtonControl)
  explicit TCustomCheckBox(TComponent* AOwner);
  TR_FIELD_PROPERTY(TAlignment, Alignment)
  TR_SETTER_PROPERTY(bool, AllowGrayed);
  TR_SETTER_PROPERTY(TCheckBoxState, State);
  // State is what is stored and Checked is derived from it, so cbGrayed reads as unchecked.
  bool GetChecked() override { return fState == cbChecked; }
  // Can only produce two of the three states. With State at cbGrayed, Checked() gives false, and
  // passing that false back in leaves cbUnchecked, so saving and restoring through Checked loses
  // the grayed state; use State for that.
  void SetChecked(bool v) override { SetState(v ? cbChecked : cbUnchecked); }
  bool Checked() { return GetChecked(); }
  virtual void Toggle();

 protected:
  QWidget* CreateWidget(QWidget* parentWidget) override;
  void UpdateWidgetText() override;
  void UpdateWidgetState();

 private:
  // The side of the box on which the caption stands, not the alignment of text within the caption:
  // taRightJustify puts it to the right of the box.
  TAlignment fAlignment = taRightJustify;
  bool fAllowGrayed = false;
  TCheckBoxState fState = cbUnchecked;
};

TR_PUBLISHED_CLASS(TCheckBox, TCustomCheckBox);

class TRadioButton : public TButtonControl {
  TR_CLASS(TRadioButton, TButtonControl)
  explicit TRadioButton(TComponent* AOwner);
  TR_FIELD_PROPERTY(TAlignment, Alignment)
  bool GetChecked() override { return fChecked; }
  // Checking one unchecks the other radio buttons of its parent.
  void SetChecked(bool v) override;
  // Reads the field directly, whereas the check box goes through GetChecked. A class that
  // overrides GetChecked here does not change what Checked() returns.
  bool Checked() { return fChecked; }

 protected:
  QWidget* CreateWidget(QWidget* parentWidget) override;
  void UpdateWidgetText() override;

 private:
  TAlignment fAlignment = taRightJustify;
  bool fChecked = false;
};

// ---- lists ---------------------------------------------------------------------------------------------
// The items of a list box or combo box, held by the control and shown by its widget.
class TControlItems : public TStrings {
  TR_CLASS(TControlItems, TStrings)
  explicit TControlItems(TWinControl* Control) : fControl(Control) {}
  void Clear() override;
  void Delete(Integer Index) override;
  void Insert(Integer Index, const AnsiString& S) override;
  void InsertObject(Integer Index, const AnsiString& S, TObject* O) override;
  Integer Add(const AnsiString& S) override;
  Integer AddObject(const AnsiString& S, TObject* O) override;
  AnsiString Get(Integer Index) override;
  void Put(Integer Index, const AnsiString& S) override;
  TObject* GetObject(Integer Index) override;
  void PutObject(Integer Index, TObject* O) override;
  Integer GetCount() override { return Integer(fItems.size()); }
  Integer IndexOf(const AnsiString& S) override;
  TR_SETTER_PROPERTY(bool, Sorted);
  // TStrings calls this when a BeginUpdate and EndUpdate block opens (true) and closes (false),
  // which lets many changes be shown in one go.
  void SetUpdateState(bool Updating) override;

 private:
  // The friendship runs both ways: the two controls can read fItems directly, and they let this
  // class call their protected parts, such as FillWidget, when the items change.
  friend class TCustomListBox;
  friend class TCustomComboBox;
  void Check(Integer Index) const;
  void Refill();
  struct Item {
    AnsiString S;
    // A plain pointer kept beside its text so that the two move together. Destroying an Item does
    // not delete the object.
    TObject* O = nullptr;
  };
  // Typed as TWinControl because either a list box or a combo box may be behind it. That control
  // owns this object through a unique_ptr, so the pointer is not to be deleted here.
  TWinControl* fControl;
  std::vector<Item> fItems;
  bool fSorted = false;
};

class TCustomListBox : public TWinControl {
  TR_CLASS(TCustomListBox, TWinControl)
  explicit TCustomListBox(TComponent* AOwner);
  ~TCustomListBox() override;
  TStrings* Items() { return fItems.get(); }
  // Copies from v; the box keeps its own TControlItems, so the back pointer and the Sorted setting
  // stay with it.
  void SetItems(TStrings* v) { fItems->Assign(v); }
  Integer Count() { return fItems->Count(); }
  virtual Integer GetItemIndex();
  virtual void SetItemIndex(Integer v);
  Integer ItemIndex() { return GetItemIndex(); }
  TR_FIELD_PROPERTY_THEN(bool, MultiSelect, FillWidget())
  TR_FIELD_PROPERTY(bool, ExtendedSelect)
  bool Selected(Integer Index);
  void SetSelected(Integer Index, bool v);
  Integer SelCount();
  // The box has no sorted flag of its own. The one in fItems is the only copy, so the two cannot
  // disagree.
  bool Sorted() const { return fItems->Sorted(); }
  void SetSorted(bool v) { fItems->SetSorted(v); }
  Integer TopIndex();
  void SetTopIndex(Integer v);
  TR_SETTER_PROPERTY(Integer, ItemHeight);
  TR_FIELD_PROPERTY(TListBoxStyle, Style)
  TR_FIELD_PROPERTY(Integer, Columns)
  TR_FIELD_PROPERTY(bool, IntegralHeight)
  TR_FIELD_PROPERTY(TBorderStyle, BorderStyle)
  TR_FIELD_PROPERTY(Integer, ScrollWidth)
  // The item at a client point: -1 (or Count when Existing is false) below the last.
  Integer ItemAtPos(const TPoint& Pos, bool Existing);
  TRect ItemRect(Integer Index);
  void Clear() { fItems->Clear(); }
  // Drops the index that AddObject returns. With Sorted on, the new item need not be last, so call
  // Items()->AddObject when the position matters.
  void AddItem(const AnsiString& Item, TObject* AObject) { fItems->AddObject(Item, AObject); }
  void ClearSelection();
  void DeleteSelected();
  void SelectAll();
  TRect GetClientRect() override;

 protected:
  friend class TControlItems;
  QWidget* CreateWidget(QWidget* parentWidget) override;
  void WidgetCreated() override;
  void WidgetDestroying() override;
  void FillWidget();
  void SelectionFromWidget();

 private:
  std::unique_ptr<TControlItems> fItems;
  // Held apart from fItems and matched to it by position. If item 1 of three is selected and one
  // is inserted at 0, the flag belongs at 2 afterwards, so code that moves items has to think of
  // this vector too.
  std::vector<bool> fSelected;
  // Here -1 stands for no current item, so test for it before using the value as an index.
  Integer fItemIndex = -1;
  Integer fTopIndex = 0;
  Integer fItemHeight = 13;
  Integer fColumns = 0;
  Integer fScrollWidth = 0;
  bool fMultiSelect = false;
  bool fExtendedSelect = true;
  bool fIntegralHeight = false;
  TListBoxStyle fStyle = lbStandard;
  TBorderStyle fBorderStyle = bsSingle;
};

TR_PUBLISHED_CLASS(TListBox, TCustomListBox);

class TCustomComboBox : public TWinControl {
  TR_CLASS(TCustomComboBox, TWinControl)
  explicit TCustomComboBox(TComponent* AOwner);
  ~TCustomComboBox() override;
  TStrings* Items() { return fItems.get(); }
  void SetItems(TStrings* v) { fItems->Assign(v); }
  virtual Integer GetItemIndex() { return fItemIndex; }
  virtual void SetItemIndex(Integer v);
  Integer ItemIndex() { return GetItemIndex(); }
  TR_SETTER_PROPERTY(TComboBoxStyle, Style);
  TR_SETTER_PROPERTY(Integer, DropDownCount);
  bool Sorted() const { return fItems->Sorted(); }
  void SetSorted(bool v) { fItems->SetSorted(v); }
  TR_FIELD_PROPERTY(Integer, MaxLength)
  TR_FIELD_PROPERTY(TEditCharCase, CharCase)
  bool DroppedDown();
  void SetDroppedDown(bool v);
  // The height of the owner-drawn items (the fixed one, or what MeasureItem starts from).
  Integer ItemHeight() const { return fItemHeight; }
  virtual void SetItemHeight(Integer v);
  // The height an item has in the list.
  virtual Integer GetItemHt();
  // The owner-drawn styles: the list and the edit part are drawn by DrawItem on Canvas.
  bool IsOwnerDrawn() const { return fStyle == csOwnerDrawFixed || fStyle == csOwnerDrawVariable; }
  // Uses the default create = true, so asking for Canvas may make one. Code that only wants an
  // existing canvas passes false to PaintCanvas and must handle null.
  TCanvas* Canvas() { return PaintCanvas(); }
  // Draws an item in Rect of Canvas: OnDrawItem, else the item's text on the brush.
  virtual void DrawItem(Integer Index, const TRect& Rect, TOwnerDrawState State);
  // The height of an item of csOwnerDrawVariable (Height comes in as ItemHeight).
  virtual void MeasureItem(Integer Index, Integer& Height);
  void Invalidate() override;
  void Clear();
  void AddItem(const AnsiString& Item, TObject* AObject) { fItems->AddObject(Item, AObject); }
  void SelectAll();
  virtual void Change();
  virtual void Select();
  virtual void DropDown();
  virtual void CloseUp();

  TNotifyEvent OnChange;
  TNotifyEvent OnSelect;
  TNotifyEvent OnDropDown;
  TNotifyEvent OnCloseUp;
  TDrawItemEvent OnDrawItem;
  TMeasureItemEvent OnMeasureItem;

 protected:
  friend class TControlItems;
  QWidget* CreateWidget(QWidget* parentWidget) override;
  void WidgetCreated() override;
  void UpdateWidgetText() override;
  void TextChanged() override;
  TControlCanvas* PaintCanvas(bool create = true) override;
  void FillWidget();
  void Selected(Integer index);
  // The styles whose text is always one of the items.
  bool IsListStyle() const { return fStyle == csDropDownList || IsOwnerDrawn(); }

 private:
  // Qt's item views draw and measure their rows through a delegate; this nested class is private
  // to the combo box and defined elsewhere.
  class TItemDelegate;
  // Gives the widget the painting of the style (the owner's or Qt's own).
  void ApplyOwnerDraw();
  // Draws an item through DrawItem on the canvas drawing on pic (the size of
  // the widget painted) and shows the item's part of it with p.
  void PaintOwnerItem(QPainter& p, QImage& pic, Integer index, const TRect& r, TOwnerDrawState state);
  std::unique_ptr<TControlCanvas> fCanvas;
  std::unique_ptr<TControlItems> fItems;
  // Here -1 stands for no item. That is a normal state for csDropDown and csSimple, where the text
  // can be typed and need not match an item.
  Integer fItemIndex = -1;
  TComboBoxStyle fStyle = csDropDown;
  Integer fDropDownCount = 8;
  Integer fMaxLength = 0;
  // Also the starting Height for MeasureItem: with the default of 16, an override that adds 4
  // yields 20 for that item, and one that leaves Height alone yields 16.
  Integer fItemHeight = 16;
  TEditCharCase fCharCase = ecNormal;
};

TR_PUBLISHED_CLASS(TComboBox, TCustomComboBox);

// ---- scroll bars and group boxes ---------------------------------------------------------------------
class TScrollBar : public TWinControl {
  TR_CLASS(TScrollBar, TWinControl)
  explicit TScrollBar(TComponent* AOwner);
  TR_SETTER_PROPERTY(TScrollBarKind, Kind);
  Integer Min() const { return fMin; }
  // Min, Max and Position are set through SetParams with the other two taken from the fields, so
  // each single step must give a valid range. From the default 0 to 100, SetMin(200) asks for 200
  // to 100 and raises. To reach 200 to 300, call SetMax(300) first or pass all three to SetParams
  // at once.
  void SetMin(Integer v) { SetParams(fPosition, v, fMax); }
  Integer Max() const { return fMax; }
  void SetMax(Integer v) { SetParams(fPosition, fMin, v); }
  Integer Position() const { return fPosition; }
  void SetPosition(Integer v) { SetParams(v, fMin, fMax); }
  // SetParams refuses a range smaller than the page, so lower PageSize before narrowing Min and
  // Max below it.
  TR_SETTER_PROPERTY(Integer, PageSize);
  TR_SETTER_PROPERTY(Integer, SmallChange);
  TR_SETTER_PROPERTY(Integer, LargeChange);
  // Raises EInvalidOperation when the range is empty or smaller than the page.
  void SetParams(Integer APosition, Integer AMin, Integer AMax);
  virtual void Change();
  // ScrollPos is passed by reference, so an override or handler can replace the position before
  // the caller goes on with it.
  virtual void Scroll(TScrollCode ScrollCode, Integer& ScrollPos);

  TNotifyEvent OnChange;
  TScrollEvent OnScroll;

 protected:
  QWidget* CreateWidget(QWidget* parentWidget) override;
  void WidgetCreated() override;
  void UpdateBar();

 private:
  TScrollBarKind fKind = sbHorizontal;
  Integer fMin = 0, fMax = 100, fPosition = 0, fPageSize = 0, fSmallChange = 1, fLargeChange = 1;
};

class TCustomGroupBox : public TCustomControl {
  TR_CLASS(TCustomGroupBox, TCustomControl)
  explicit TCustomGroupBox(TComponent* AOwner);
  // Changes Rect in place to the area left for child controls. The frame and caption are drawn by
  // Paint, so the two methods must agree on the space these take, or children would cover them.
  void AdjustClientRect(TRect& Rect) override;
  void Paint() override;
};

TR_PUBLISHED_CLASS(TGroupBox, TCustomGroupBox);

// ComCtrls: the status bar with its panels, the rich edit, tool bars and tree views.
#pragma once

#include <memory>
#include <vector>

#include "StdCtrls.h"
#include "VclClass.h"

class TCustomImageList;
class TMenuItem;
class QTreeWidget;
class QTreeWidgetItem;

TR_ENUM(TStatusPanelBevel, pbNone, pbLowered, pbRaised)
TR_ENUM(TStatusPanelStyle, psText, psOwnerDraw)

class TCustomStatusBar;
class TStatusPanel;

using TDrawPanelEvent = terrova::Delegate<void(TCustomStatusBar* StatusBar, TStatusPanel* Panel, const TRect& Rect)>;
TR_METHOD_TYPE(TDrawPanelEvent, "StatusBar", "Panel", "Rect")

class TStatusPanel : public TCollectionItem {
  TR_CLASS(TStatusPanel, TCollectionItem)
  explicit TStatusPanel(TCollection* Collection) : TCollectionItem(Collection) {}
  TR_FIELD_PROPERTY_THEN(TAlignment, Alignment, Changed(false))
  TR_FIELD_PROPERTY_THEN(TStatusPanelBevel, Bevel, Changed(false))
  TR_FIELD_PROPERTY_THEN(TStatusPanelStyle, Style, Changed(false))
  TR_SETTER_PROPERTY(const AnsiString&, Text);
  TR_SETTER_PROPERTY(Integer, Width);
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
  TR_FIELD_PROPERTY_THEN(bool, SimplePanel, Invalidate())
  TR_SETTER_PROPERTY(const AnsiString&, SimpleText);
  TR_FIELD_PROPERTY_THEN(bool, SizeGrip, Invalidate())
  TR_FIELD_PROPERTY(bool, AutoHint)
  TR_FIELD_PROPERTY(bool, UseSystemFont)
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

TR_PUBLISHED_CLASS(TStatusBar, TCustomStatusBar);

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
  TR_FIELD_PROPERTY(bool, PlainText)
  TR_FIELD_PROPERTY(bool, HideScrollBars)
  TTextAttributes* DefAttributes() { return &fDefAttributes; }
  void SetDefAttributes(TTextAttributes* v) { fDefAttributes.Assign(v); }
  TTextAttributes* SelAttributes() { return &fDefAttributes; }
  void SetSelAttributes(TTextAttributes* v) { fDefAttributes.Assign(v); }

 private:
  bool fPlainText = false, fHideScrollBars = true;
  TTextAttributes fDefAttributes{this};
};

TR_PUBLISHED_CLASS(TRichEdit, TCustomRichEdit);

// ---- tool bars ------------------------------------------------------------------------------------

TR_ENUM(TToolButtonStyle, tbsButton, tbsCheck, tbsDropDown, tbsSeparator, tbsDivider, tbsTextButton)
TR_ENUM(TEdgeBorder, ebLeft, ebTop, ebRight, ebBottom)
TR_SET(TEdgeBorders, TEdgeBorder)
TR_ENUM(TEdgeStyle, esNone, esRaised, esLowered)

class TToolBar;

// A button of a tool bar: pushed, checked (Down) or a separator; it shows the
// image of its ImageIndex from the bar's image lists.
class TToolButton : public TGraphicControl {
  TR_CLASS(TToolButton, TGraphicControl)
  explicit TToolButton(TComponent* AOwner);
  ~TToolButton() override;
  TR_FIELD_PROPERTY(bool, AllowAllUp)
  TR_SETTER_PROPERTY(bool, Down);
  TR_SETTER_PROPERTY(TPopupMenu*, DropdownMenu);
  TR_FIELD_PROPERTY(bool, Grouped)
  TR_SETTER_PROPERTY(Integer, ImageIndex);
  TR_FIELD_PROPERTY_THEN(bool, Indeterminate, Invalidate())
  TR_FIELD_PROPERTY_THEN(bool, Marked, Invalidate())
  TR_SETTER_PROPERTY(TMenuItem*, MenuItem);
  TR_SETTER_PROPERTY(TToolButtonStyle, Style);
  TR_SETTER_PROPERTY(bool, Wrap);
  // The button's place among the bar's buttons (-1 outside a bar).
  Integer Index();
  bool IsSeparator() const { return fStyle == tbsSeparator || fStyle == tbsDivider; }
  // Pressed now (the mouse is held down on it).
  bool Pressed() const { return fPressed; }

  void Click() override;
  void ActionChange(TBasicAction* Sender, bool CheckDefaults) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void CMMouseEnter() override;
  void CMMouseLeave() override;
  void SetParent(TWinControl* AParent) override;
  void Paint() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 protected:
  void VisibleChanged() override;

 private:
  TToolBar* Bar() const;
  void UpdateGroup();
  TPopupMenu* fDropdownMenu = nullptr;
  TMenuItem* fMenuItem = nullptr;
  Integer fImageIndex = -1;
  TToolButtonStyle fStyle = tbsButton;
  bool fAllowAllUp = false, fDown = false, fGrouped = false, fIndeterminate = false, fMarked = false, fWrap = false;
  bool fPressed = false, fHot = false;
};

// A bar of tool buttons (and other controls) laid out in rows from the left,
// in the order of the buttons.
class TToolBar : public TWinControl {
  TR_CLASS(TToolBar, TWinControl)
  explicit TToolBar(TComponent* AOwner);
  ~TToolBar() override;
  Integer ButtonCount() const { return Integer(fButtons.size()); }
  TToolButton* Buttons(Integer Index) const;
  TR_SETTER_PROPERTY(Integer, ButtonHeight);
  TR_SETTER_PROPERTY(Integer, ButtonWidth);
  TR_SETTER_PROPERTY(TCustomImageList*, Images);
  TR_SETTER_PROPERTY(TCustomImageList*, DisabledImages);
  TR_SETTER_PROPERTY(TCustomImageList*, HotImages);
  TR_FIELD_PROPERTY_THEN(TEdgeBorders, EdgeBorders, ArrangeButtons(); Invalidate())
  TR_FIELD_PROPERTY_THEN(TEdgeStyle, EdgeInner, ArrangeButtons(); Invalidate())
  TR_FIELD_PROPERTY_THEN(TEdgeStyle, EdgeOuter, ArrangeButtons(); Invalidate())
  TR_SETTER_PROPERTY(bool, Flat);
  TR_SETTER_PROPERTY(Integer, Indent);
  TR_FIELD_PROPERTY_THEN(bool, List, Invalidate())
  TR_SETTER_PROPERTY(bool, ShowCaptions);
  TR_FIELD_PROPERTY(bool, Transparent)
  TR_FIELD_PROPERTY_THEN(bool, Wrapable, ArrangeButtons())
  // Lays the buttons out now.
  void ArrangeButtons();

  TCanvas* Canvas() { return PaintCanvas(); }
  void AlignControls(TControl* AControl, TRect& Rect) override;
  void AdjustClientRect(TRect& Rect) override;
  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void GetChildren(const TGetChildProc& Proc, TComponent* Root) override;

 protected:
  friend class TToolButton;
  TControlCanvas* PaintCanvas(bool create = true) override;
  void PaintControl() override;
  void ButtonAdded(TToolButton* b);
  void ButtonRemoved(TToolButton* b);
  // The width a button takes in the row (separators their own).
  Integer ButtonExtent(TControl* c);

 private:
  void SetImageList(TCustomImageList*& field, TCustomImageList* v);
  std::unique_ptr<TControlCanvas> fCanvas;
  std::vector<TToolButton*> fButtons;
  TCustomImageList *fImages = nullptr, *fDisabledImages = nullptr, *fHotImages = nullptr;
  Integer fButtonHeight = 22, fButtonWidth = 23, fIndent = 0;
  TEdgeBorders fEdgeBorders{ebTop};
  TEdgeStyle fEdgeInner = esRaised, fEdgeOuter = esLowered;
  bool fFlat = false, fList = false, fShowCaptions = false, fTransparent = false, fWrapable = true;
  bool fArranging = false;
};

// ---- tree views -----------------------------------------------------------------------------------

class TTreeNodes;
class TCustomTreeView;

TR_EXCEPTION(ETreeViewError, Exception)

TR_ENUM(TNodeAttachMode, naAdd, naAddFirst, naAddChild, naAddChildFirst, naInsert)
TR_ENUM(TSortType, stNone, stData, stText, stBoth)

// A node of a tree view: text, data and images, and its child nodes.
class TTreeNode : public TPersistent {
  TR_CLASS(TTreeNode, TPersistent)
  explicit TTreeNode(TTreeNodes* AOwner);
  ~TTreeNode() override;
  TR_SETTER_PROPERTY(const AnsiString&, Text);
  TR_FIELD_PROPERTY(void*, Data)
  TR_SETTER_PROPERTY(Integer, ImageIndex);
  TR_SETTER_PROPERTY(Integer, SelectedIndex);
  TR_FIELD_PROPERTY(Integer, StateIndex)
  TR_FIELD_PROPERTY(Integer, OverlayIndex)
  TR_SETTER_PROPERTY(bool, Expanded);
  bool Selected() const;
  void SetSelected(bool v);
  bool Focused() const { return Selected(); }
  bool HasChildren() const { return fHasChildren || !fChildren.empty(); }
  void SetHasChildren(bool v);
  TTreeNode* Parent() const { return fParent; }
  Integer Count() const { return Integer(fChildren.size()); }
  TTreeNode* Item(Integer Index) const;
  Integer Index() const;
  Integer Level() const;
  // The node's place when every node is counted from the first, depth first.
  Integer AbsoluteIndex() const;
  TTreeNodes* Owner() const { return fOwner; }
  TCustomTreeView* TreeView() const;
  bool IsVisible() const;  // every parent expanded

  TTreeNode* getFirstChild() const { return fChildren.empty() ? nullptr : fChildren.front(); }
  TTreeNode* GetLastChild() const { return fChildren.empty() ? nullptr : fChildren.back(); }
  TTreeNode* getNextSibling() const;
  TTreeNode* getPrevSibling() const;
  TTreeNode* GetNextChild(TTreeNode* Value) const { return Value ? Value->getNextSibling() : nullptr; }
  TTreeNode* GetPrevChild(TTreeNode* Value) const { return Value ? Value->getPrevSibling() : nullptr; }
  // The next and previous node depth first (and among the shown nodes only).
  TTreeNode* GetNext() const;
  TTreeNode* GetPrev() const;
  TTreeNode* GetNextVisible() const;
  TTreeNode* GetPrevVisible() const;
  bool HasAsParent(TTreeNode* Value) const;
  Integer IndexOf(TTreeNode* Value) const;
  bool IsFirstNode() const { return !fParent && !getPrevSibling(); }

  void Expand(bool Recurse);
  void Collapse(bool Recurse);
  void MakeVisible();
  void Delete();
  void DeleteChildren();
  virtual void MoveTo(TTreeNode* Destination, TNodeAttachMode Mode);
  TRect DisplayRect(bool TextOnly);
  bool AlphaSort(bool ARecurse = false);
  void Assign(TPersistent* Source) override;

 private:
  friend class TTreeNodes;
  friend class TCustomTreeView;
  TTreeNodes* fOwner;
  TTreeNode* fParent = nullptr;
  std::vector<TTreeNode*> fChildren;
  AnsiString fText;
  void* fData = nullptr;
  Integer fImageIndex = 0, fSelectedIndex = 0, fStateIndex = -1, fOverlayIndex = -1;
  bool fExpanded = false, fHasChildren = false, fDeleting = false;
  size_t fIndex = 0;                 // among its siblings
  QTreeWidgetItem* fItem = nullptr;  // while the view has a widget
};

// The nodes of a tree view. Item and Count go over every node, depth first.
class TTreeNodes : public TPersistent {
  TR_CLASS(TTreeNodes, TPersistent)
  explicit TTreeNodes(TCustomTreeView* AOwner);
  ~TTreeNodes() override;
  Integer Count() const;
  TTreeNode* Item(Integer Index) const;
  TCustomTreeView* Owner() const { return fOwner; }
  TTreeNode* GetFirstNode() const { return fRoots.empty() ? nullptr : fRoots.front(); }

  // Siblings of Sibling (roots when it is nil), first or last; children of Parent.
  TTreeNode* Add(TTreeNode* Sibling, const AnsiString& S) { return AddObject(Sibling, S, nullptr); }
  TTreeNode* AddFirst(TTreeNode* Sibling, const AnsiString& S) { return AddObjectFirst(Sibling, S, nullptr); }
  TTreeNode* AddChild(TTreeNode* Parent, const AnsiString& S) { return AddChildObject(Parent, S, nullptr); }
  TTreeNode* AddChildFirst(TTreeNode* Parent, const AnsiString& S) { return AddChildObjectFirst(Parent, S, nullptr); }
  TTreeNode* AddObject(TTreeNode* Sibling, const AnsiString& S, void* Ptr);
  TTreeNode* AddObjectFirst(TTreeNode* Sibling, const AnsiString& S, void* Ptr);
  TTreeNode* AddChildObject(TTreeNode* Parent, const AnsiString& S, void* Ptr);
  TTreeNode* AddChildObjectFirst(TTreeNode* Parent, const AnsiString& S, void* Ptr);
  // Before Sibling (at the end of the roots when it is nil).
  TTreeNode* Insert(TTreeNode* Sibling, const AnsiString& S) { return InsertObject(Sibling, S, nullptr); }
  TTreeNode* InsertObject(TTreeNode* Sibling, const AnsiString& S, void* Ptr);
  TTreeNode* AddNode(TTreeNode* Node, TTreeNode* Relative, const AnsiString& S, void* Ptr, TNodeAttachMode Method);
  TTreeNode* InsertNode(TTreeNode* Node, TTreeNode* Sibling, const AnsiString& S, void* Ptr);
  void Delete(TTreeNode* Node) { if (Node) Node->Delete(); }
  void Clear();
  void BeginUpdate();
  void EndUpdate();
  bool Updating() const { return fUpdateCount > 0; }
  bool AlphaSort(bool ARecurse = false);
  void Assign(TPersistent* Source) override;
  void DefineProperties(TFiler* Filer) override;

 private:
  friend class TTreeNode;
  friend class TCustomTreeView;
  // Puts a node into the tree: under parent (the roots for nil) before index.
  TTreeNode* Attach(TTreeNode* node, TTreeNode* parent, size_t index);
  // Puts a node into the tree where mode says, against relative.
  TTreeNode* AttachAt(TTreeNode* node, TTreeNode* relative, TNodeAttachMode mode);
  void Detach(TTreeNode* node);
  std::vector<TTreeNode*>& SiblingsOf(TTreeNode* parent) { return parent ? parent->fChildren : fRoots; }
  void Changed();
  void SkipData(TStream* Stream);
  // Tells siblings from one on their places.
  static void Renumber(std::vector<TTreeNode*>& siblings, size_t from);
  TCustomTreeView* fOwner;
  std::vector<TTreeNode*> fRoots;
  Integer fUpdateCount = 0;
  mutable Integer fCount = -1;  // counted on demand
};

using TTVChangedEvent = terrova::Delegate<void(TObject* Sender, TTreeNode* Node)>;
using TTVChangingEvent = terrova::Delegate<void(TObject* Sender, TTreeNode* Node, bool& AllowChange)>;
// (Sender, Node, var AllowExpansion) and (Sender, Node, var AllowCollapse): the same signature.
using TTVExpandingEvent = TTVChangingEvent;
using TTVCollapsingEvent = TTVChangingEvent;
using TTVExpandedEvent = TTVChangedEvent;
TR_METHOD_TYPE(TTVChangedEvent, "Sender", "Node")
TR_METHOD_TYPE(TTVChangingEvent, "Sender", "Node", "AllowChange")

// A tree of nodes with buttons, lines and images, one row per shown node.
class TCustomTreeView : public TWinControl {
  TR_CLASS(TCustomTreeView, TWinControl)
  explicit TCustomTreeView(TComponent* AOwner);
  ~TCustomTreeView() override;
  TTreeNodes* Items() { return fNodes.get(); }
  void SetItems(TTreeNodes* v) { fNodes->Assign(v); }
  TR_SETTER_PROPERTY(TTreeNode*, Selected);
  TTreeNode* TopItem();
  void SetTopItem(TTreeNode* v);
  TR_SETTER_PROPERTY(TCustomImageList*, Images);
  TR_SETTER_PROPERTY(TCustomImageList*, StateImages);
  TR_FIELD_PROPERTY(bool, AutoExpand)
  TR_SETTER_PROPERTY(TBorderStyle, BorderStyle);
  TR_FIELD_PROPERTY(bool, HideSelection)
  TR_SETTER_PROPERTY(Integer, Indent);
  TR_FIELD_PROPERTY(bool, ReadOnly)
  TR_FIELD_PROPERTY(bool, RowSelect)
  TR_SETTER_PROPERTY(bool, ShowButtons);
  TR_FIELD_PROPERTY(bool, ShowLines)
  TR_SETTER_PROPERTY(bool, ShowRoot);
  TR_SETTER_PROPERTY(TSortType, SortType);
  // The height of a row in pixels.
  TR_SETTER_PROPERTY(Integer, ItemHeight);

  TTreeNode* GetNodeAt(Integer X, Integer Y);
  void FullExpand();
  void FullCollapse();
  bool AlphaSort(bool ARecurse = true);
  bool IsEditing() const { return false; }
  void Select(TTreeNode* Node) { SetSelected(Node); }
  // Text with one line per node, indented by a tab per level.
  void SaveToStream(TStream* Stream);
  void LoadFromStream(TStream* Stream);
  void SaveToFile(const AnsiString& FileName);
  void LoadFromFile(const AnsiString& FileName);

  TTVChangedEvent OnChange;
  TTVChangingEvent OnChanging;
  TTVCollapsingEvent OnCollapsing;
  TTVExpandedEvent OnCollapsed;
  TTVExpandingEvent OnExpanding;
  TTVExpandedEvent OnExpanded;
  TTVExpandedEvent OnDeletion;
  TTVExpandedEvent OnAddition;

  TRect GetClientRect() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 protected:
  friend class TTreeNode;
  friend class TTreeNodes;
  virtual bool CanChange(TTreeNode* Node);
  virtual void Change(TTreeNode* Node);
  virtual bool CanExpand(TTreeNode* Node);
  virtual void Expand(TTreeNode* Node);
  virtual bool CanCollapse(TTreeNode* Node);
  virtual void Collapse(TTreeNode* Node);
  virtual void Delete(TTreeNode* Node);
  virtual void Added(TTreeNode* Node);
  QWidget* CreateWidget(QWidget* parentWidget) override;
  void WidgetCreated() override;
  void WidgetDestroying() override;
  // The widget follows the nodes.
  void FillWidget();
  void ItemAdded(TTreeNode* node);
  void ItemChanged(TTreeNode* node);
  void ItemRemoving(TTreeNode* node);
  void SelectionToWidget();
  // The shown nodes in row order.
  void VisibleNodes(std::vector<TTreeNode*>& out);
  // A node goes (with its children): the view lets go of it.
  void NodeGone(TTreeNode* node);

 private:
  QTreeWidget* Tree() const;
  QTreeWidgetItem* MakeItem(TTreeNode* node);
  void SetImageList(TCustomImageList*& field, TCustomImageList* v);
  std::unique_ptr<TTreeNodes> fNodes;
  TTreeNode* fSelected = nullptr;
  TTreeNode* fTopItem = nullptr;
  TCustomImageList *fImages = nullptr, *fStateImages = nullptr;
  Integer fIndent = 19, fItemHeight = 16;
  TBorderStyle fBorderStyle = bsSingle;
  TSortType fSortType = stNone;
  bool fAutoExpand = false, fHideSelection = true, fReadOnly = false, fRowSelect = false;
  bool fShowButtons = true, fShowLines = true, fShowRoot = true;
};

TR_PUBLISHED_CLASS(TTreeView, TCustomTreeView);

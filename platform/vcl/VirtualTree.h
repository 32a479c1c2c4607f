// A tree (or a flat list of root rows) whose rows the program produces on
// demand: a node record is made only when a row is reached (shown, walked or
// asked for), its kind, object and flags are set by OnInitNode, its children
// counted by OnInitChildren and its texts read once by OnGetText. A node keeps
// its identity while the rest of the tree changes; re-initialising a node
// keeps those of its children that still show the same kind and object.
#pragma once

#include <memory>
#include <vector>

#include "Controls.h"

class TCustomImageList;
class QTreeView;

class TVirtualTree;

// One row: the program's typed record (kind and object) and its flags.
struct TVirtualNode {
  Integer Kind = 0;
  TObject* Object = nullptr;
  bool HasChildren = false;
  bool Expanded = false;  // set by OnInitNode: starts expanded
  bool CheckBox = false;
  bool Checked = false;
  bool Disabled = false;  // shown greyed; still selectable
  // What the children not made yet would say of their own children, so
  // that a long list is shown without a record for every row.
  enum class TChildHint : uint8_t { Ask, All, None };
  TChildHint ChildrenHaveChildren = TChildHint::Ask;

  TVirtualNode* Parent() const { return fParent; }  // nil for the roots
  Integer Index() const { return fIndex; }
  Integer Level() const;  // 0 for the roots
  bool Selected() const { return fSelected; }

 private:
  friend class TVirtualTree;
  friend class TVirtualTreeModel;
  TVirtualNode* fParent = nullptr;
  Integer fIndex = 0;
  bool fSelected = false;
  bool fChildrenRead = false;
  bool fTextsRead = false;
  Integer fImage = -1;
  std::vector<AnsiString> fTexts;
  std::vector<std::unique_ptr<TVirtualNode>> fChildren;  // nil: not made yet
};

using TVTInitNodeEvent = terrova::Delegate<void(TObject* Sender, TVirtualNode* Parent, TVirtualNode* Node)>;
using TVTInitChildrenEvent = terrova::Delegate<void(TObject* Sender, TVirtualNode* Node, Integer& ChildCount)>;
using TVTGetTextEvent = terrova::Delegate<void(TObject* Sender, TVirtualNode* Node, Integer Column, AnsiString& Text)>;
using TVTGetImageEvent = terrova::Delegate<void(TObject* Sender, TVirtualNode* Node, Integer& ImageIndex)>;
using TVTNodeEvent = terrova::Delegate<void(TObject* Sender, TVirtualNode* Node)>;
using TVTEditingEvent = terrova::Delegate<void(TObject* Sender, TVirtualNode* Node, Integer Column, bool& Allowed)>;
using TVTNewTextEvent =
    terrova::Delegate<void(TObject* Sender, TVirtualNode* Node, Integer Column, const AnsiString& Text)>;

class TVirtualTree : public TWinControl {
  TR_CLASS(TVirtualTree, TWinControl)
  explicit TVirtualTree(TComponent* AOwner);
  ~TVirtualTree() override;

  // ---- the rows
  void Clear();
  Integer RootNodeCount() { return ChildCount(nullptr); }
  void SetRootNodeCount(Integer Count);
  // The child at Index of Node (nil: a root), made and initialised when first asked for.
  TVirtualNode* Child(TVirtualNode* Node, Integer Index);
  Integer ChildCount(TVirtualNode* Node);  // reads the children when not read yet
  TVirtualNode* GetFirst() { return RootNodeCount() > 0 ? Child(nullptr, 0) : nullptr; }
  // Tree order over every node (children read on the way, unless told to
  // pass over the node's children); nil after the last.
  TVirtualNode* GetNext(TVirtualNode* Node, bool IntoChildren = true);
  // Whether the program still gives the node and each of its parents at
  // their places (asked again level by level from the root, so that a node
  // whose object is gone is found without touching it).
  bool NodeCurrent(TVirtualNode* Node);
  // Reads the node's texts, picture and children again from the program.
  void ReinitNode(TVirtualNode* Node);
  // Reads the texts and picture again (the children stay).
  void RepaintNode(TVirtualNode* Node);
  // How many node records exist (the rows made so far).
  Integer NodesMade() const { return fNodesMade; }

  AnsiString Text(TVirtualNode* Node, Integer Column = 0);
  Integer ImageIndex(TVirtualNode* Node);
  void SetExpanded(TVirtualNode* Node, bool Value);
  void SetChecked(TVirtualNode* Node, bool Value);  // as a click on the box: OnChecked
  // Writes a cell's text as an edit does (when OnEditing allows it).
  bool EditText(TVirtualNode* Node, Integer Column, const AnsiString& Text);

  // ---- selection
  TVirtualNode* FocusedNode() const { return fFocused; }
  // Makes the node the focused one; alone selected unless added to a multi-selection.
  void SetFocusedNode(TVirtualNode* Node, bool AddToSelection = false);
  void SetSelected(TVirtualNode* Node, bool Value);
  void ClearSelection();
  Integer SelectedCount() const { return fSelectedCount; }
  std::vector<TVirtualNode*> SelectedNodes();  // in tree order
  TVirtualNode* NodeAt(Integer X, Integer Y);  // on the widget, nil without one

  // ---- look
  bool MultiSelect = false;
  bool ShowHeader = false;
  void AddColumn(const AnsiString& Text, Integer Width);
  Integer ColumnCount() const { return Integer(fColumns.size()); }
  const AnsiString& ColumnText(Integer i) const { return fColumns[size_t(i)].Text; }
  bool ColumnVisible(Integer i) const { return fColumns[size_t(i)].Visible; }
  void SetColumnVisible(Integer i, bool Value);
  TCustomImageList* Images() const { return fImages; }
  void SetImages(TCustomImageList* Value);
  void BeginUpdate() { ++fUpdateCount; }
  void EndUpdate();
  // Asks for a row to be shown (scrolls the widget to it).
  void ScrollIntoView(TVirtualNode* Node);
  QTreeView* View() const;

  TVTInitNodeEvent OnInitNode;
  TVTInitChildrenEvent OnInitChildren;
  TVTGetTextEvent OnGetText;
  TVTGetImageEvent OnGetImageIndex;
  TVTNodeEvent OnFocusChanged;  // the focused node changed (nil: none)
  TNotifyEvent OnSelectionChanged;
  TVTNodeEvent OnChecked;
  TVTEditingEvent OnEditing;
  TVTNewTextEvent OnNewText;

 protected:
  QWidget* CreateWidget(QWidget* parentWidget) override;
  void WidgetCreated() override;
  void WidgetDestroying() override;

 private:
  friend class TVirtualTreeModel;
  struct TColumn {
    AnsiString Text;
    Integer Width = 100;
    bool Visible = true;
  };
  TVirtualNode* Owner(TVirtualNode* Node) { return Node ? Node : &fRoot; }
  void ReadChildren(TVirtualNode* Node);
  void ReadTexts(TVirtualNode* Node);
  void Drop(TVirtualNode* Node);  // forgets a node leaving the tree (selection, focus)
  void StructureChanged();
  void ToWidget();
  void SelectionFromWidget();
  void FocusFromWidget();
  void ExpandPending();
  std::vector<TVirtualNode*> fPendingExpand;
  std::shared_ptr<TVirtualTree*> fSelf = std::make_shared<TVirtualTree*>(this);
  TVirtualNode fRoot;
  TVirtualNode* fFocused = nullptr;
  Integer fSelectedCount = 0;
  Integer fNodesMade = 0;
  Integer fUpdateCount = 0;
  bool fPendingReset = false;
  std::vector<TColumn> fColumns;
  TCustomImageList* fImages = nullptr;
  class TVirtualTreeModel* fModel = nullptr;
};

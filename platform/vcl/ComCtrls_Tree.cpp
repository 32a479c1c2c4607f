/*
 * Keeps a tree of text nodes and mirrors it in a Qt tree widget while one exists. The nodes are
 * the master copy: a node holds its children, the node list holds the roots, and fItem merely
 * links a node to its present widget item. Edits made in code change the nodes and then the
 * widget; what the user does arrives through Qt signals and runs the same setters. TInternalGuard
 * keeps the two directions apart, so the widget's echo of a change made here is ignored. Without a
 * widget, rows and positions are worked out from the nodes alone.
 */
#include <QHeaderView>
#include <QImage>
#include <QPixmap>
#include <QScrollBar>
#include <QTreeWidget>
#include <algorithm>

#include "ClassesFiler.h"
#include "ClassesLists.h"
#include "ClassesStreams.h"
#include "ComCtrls.h"
#include "ImgList.h"
#include "VclDraw.h"
#include "VclBridge.h"
#include "VclPublish.h"
#include "VclQt.h"

using namespace terrova::vcl;

namespace {
// The item carries its node's address as an integer under Qt::UserRole, put there by MakeItem. A
// null item gives a null node, so results of itemAt can be passed straight in.
TTreeNode* NodeOfItem(QTreeWidgetItem* item) {
  return item ? reinterpret_cast<TTreeNode*>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

// Every node under (and with) node, depth first, without recursion.
template <class F> void ForEachNode(TTreeNode* node, F f) {
  // f runs before the node's children are read, so it may sort or add children and the walk
  // follows the new list. It must not delete the node it is given.
  if (!node) return;
  std::vector<TTreeNode*> stack{node};
  while (!stack.empty()) {
    TTreeNode* n = stack.back();
    stack.pop_back();
    f(n);
    // Children are pushed last to first because the stack pops the newest: for children B, C the
    // pushes are C, B, and B with all its descendants is visited before C.
    for (Integer i = n->Count() - 1; i >= 0; --i) stack.push_back(n->Item(i));
  }
}

// The comparison ignores case, so "abc" and "ABC" count as equal; stable_sort and upper_bound then
// keep such nodes in the order they came.
bool TextLess(TTreeNode* a, TTreeNode* b) { return AnsiCompareText(a->Text(), b->Text()) < 0; }
}  // namespace

// Keeps the rule that siblings[i]->fIndex equals i, on which Index, the sibling lookups and Detach
// rely. It has to run after each insert, erase or sort; entries before from are taken to be right
// already.
void TTreeNodes::Renumber(std::vector<TTreeNode*>& siblings, size_t from) {
  for (size_t i = from; i < siblings.size(); ++i) siblings[i]->fIndex = i;
}

TR_CLASS_IMPL(ETreeViewError) {}

// ---- nodes ----------------------------------------------------------------------------------------

TR_CLASS_IMPL(TTreeNode) {}

TTreeNode::TTreeNode(TTreeNodes* AOwner) : fOwner(AOwner) {}

TTreeNode::~TTreeNode() {
  // The children go with the node (their widget items went with its item).
  for (TTreeNode* c : fChildren) {
    // The links are cut before the delete because Qt frees child items together with their parent
    // item, which leaves the child's fItem pointing at freed memory.
    c->fParent = nullptr;
    c->fItem = nullptr;
    delete c;
  }
}

// Null once the list has lost its view, as happens while the view is destroyed; the setters test
// for this and then change just the node.
TCustomTreeView* TTreeNode::TreeView() const { return fOwner ? fOwner->Owner() : nullptr; }

void TTreeNode::SetText(const AnsiString& v) {
  if (!terrova::StoreIfChanged(fText, v)) return;
  if (auto* tv = TreeView()) tv->ItemChanged(this);
}

void TTreeNode::SetImageIndex(Integer v) {
  if (!terrova::StoreIfChanged(fImageIndex, v)) return;
  if (auto* tv = TreeView()) tv->ItemChanged(this);
}

void TTreeNode::SetSelectedIndex(Integer v) {
  if (!terrova::StoreIfChanged(fSelectedIndex, v)) return;
  if (auto* tv = TreeView()) tv->ItemChanged(this);
}

void TTreeNode::SetHasChildren(bool v) {
  fHasChildren = v;
  if (auto* tv = TreeView()) tv->ItemChanged(this);
}

bool TTreeNode::Selected() const {
  auto* tv = TreeView();
  return tv && tv->Selected() == this;
}

// Passing false clears the view's selection only if this node holds it, so deselecting one node
// can't disturb another's selection.
void TTreeNode::SetSelected(bool v) {
  auto* tv = TreeView();
  if (!tv) return;
  if (v) tv->SetSelected(this);
  else if (Selected()) tv->SetSelected(nullptr);
}

// Asks the view first, stores the state, brings the widget into line, and reports the change last.
// Both code and the widget's signals come through here; a call that changes nothing ends at once
// and raises no event.
void TTreeNode::SetExpanded(bool v) {
  if (fExpanded == v) return;
  auto* tv = TreeView();
  if (tv && !(v ? tv->CanExpand(this) : tv->CanCollapse(this))) {
    // When the user clicked, Qt has already opened or closed the item by now, so a refusal must
    // put the widget back to the stored state.
    if (fItem) {
      TInternalGuard guard;
      fItem->setExpanded(fExpanded);
    }
    return;
  }
  fExpanded = v;
  // After a user's click the item already has the new state and is left alone; after a call from
  // code it is changed under the guard, so the signal doesn't come back in.
  if (fItem && fItem->isExpanded() != v) {
    TInternalGuard guard;
    fItem->setExpanded(v);
  }
  if (!tv) return;
  // A node that folds up takes the selection from a node it hides.
  if (!v && tv->Selected() && tv->Selected() != this && tv->Selected()->HasAsParent(this)) tv->SetSelected(this);
  v ? tv->Expand(this) : tv->Collapse(this);
}

void TTreeNode::Expand(bool Recurse) {
  if (!Recurse) {
    SetExpanded(true);
    return;
  }
  // A parent is expanded before its children are looked up, so nodes that an OnExpanding handler
  // adds are expanded too. A refusal by one node doesn't stop the walk below it.
  ForEachNode(this, [](TTreeNode* n) { n->SetExpanded(true); });
}

void TTreeNode::Collapse(bool Recurse) {
  if (!Recurse) {
    SetExpanded(false);
    return;
  }
  ForEachNode(this, [](TTreeNode* n) { n->SetExpanded(false); });
}

TTreeNode* TTreeNode::Item(Integer Index) const {
  if (Index < 0 || size_t(Index) >= fChildren.size()) throw EListError(Format("List index out of bounds (%d)", Index));
  return fChildren[size_t(Index)];
}

Integer TTreeNode::Index() const { return Integer(fIndex); }

Integer TTreeNode::Level() const {
  Integer n = 0;
  for (TTreeNode* p = fParent; p; p = p->fParent) ++n;
  return n;
}

// Counts the steps back to the first root, so the cost grows with the position. With roots A and C
// and B under A, C gives 2.
Integer TTreeNode::AbsoluteIndex() const {
  Integer n = 0;
  for (const TTreeNode* p = GetPrev(); p; p = p->GetPrev()) ++n;
  return n;
}

bool TTreeNode::IsVisible() const {
  for (TTreeNode* p = fParent; p; p = p->fParent)
    if (!p->fExpanded) return false;
  return true;
}

// Uses the stored fIndex instead of searching, which is why the numbering must be current. Roots
// have a null fParent, for which SiblingsOf supplies the root list.
TTreeNode* TTreeNode::getNextSibling() const {
  const auto& s = fOwner->SiblingsOf(fParent);
  Integer i = Index();
  return i >= 0 && size_t(i) + 1 < s.size() ? s[size_t(i) + 1] : nullptr;
}

TTreeNode* TTreeNode::getPrevSibling() const {
  const auto& s = fOwner->SiblingsOf(fParent);
  Integer i = Index();
  return i > 0 ? s[size_t(i) - 1] : nullptr;
}

namespace {
// The node after n depth-first, going into a node's children only when all
// is set or the node is expanded.
TTreeNode* NextNode(const TTreeNode* n, bool all) {
  // Goes down first; failing that, the loop takes the next sibling of n or of its nearest ancestor
  // that has one. With A holding B and followed by C, the node after B is C, found by way of A.
  if ((all || n->Expanded()) && n->getFirstChild()) return n->getFirstChild();
  for (; n; n = n->Parent())
    if (TTreeNode* s = n->getNextSibling()) return s;
  return nullptr;
}

// The node before n depth-first, likewise.
TTreeNode* PrevNode(const TTreeNode* n, bool all) {
  // The mirror of NextNode: without a previous sibling the parent comes before n, otherwise it is
  // the deepest last descendant of that sibling, entering only expanded nodes unless all is set.
  TTreeNode* s = n->getPrevSibling();
  if (!s) return n->Parent();
  while ((all || s->Expanded()) && s->GetLastChild()) s = s->GetLastChild();
  return s;
}
}  // namespace

TTreeNode* TTreeNode::GetNext() const { return NextNode(this, true); }

TTreeNode* TTreeNode::GetPrev() const { return PrevNode(this, true); }

TTreeNode* TTreeNode::GetNextVisible() const { return NextNode(this, false); }

TTreeNode* TTreeNode::GetPrevVisible() const { return PrevNode(this, false); }

// Looks at strict ancestors only, so a node is not its own parent here; callers that mean "this
// node or below" compare for equality as well.
bool TTreeNode::HasAsParent(TTreeNode* Value) const {
  if (!Value) return false;
  for (TTreeNode* p = fParent; p; p = p->fParent)
    if (p == Value) return true;
  return false;
}

Integer TTreeNode::IndexOf(TTreeNode* Value) const {
  auto it = std::find(fChildren.begin(), fChildren.end(), Value);
  return it == fChildren.end() ? -1 : Integer(it - fChildren.begin());
}

// Opens each ancestor through SetExpanded, so handlers are asked and may refuse. Scrolling comes
// afterwards, since a row under a closed parent has no place to scroll to.
void TTreeNode::MakeVisible() {
  for (TTreeNode* p = fParent; p; p = p->fParent) p->SetExpanded(true);
  if (fItem)
    if (auto* t = fItem->treeWidget()) t->scrollToItem(fItem);
}

void TTreeNode::Delete() {
  // An OnDeletion handler may call Delete on the same node again; the flag turns that second call
  // into nothing.
  if (fDeleting) return;
  fDeleting = true;
  TTreeNodes* owner = fOwner;
  // The whole subtree is reported while it is still linked and alive, so handlers can read text,
  // data and parents. Only then is the node detached and freed, and the destructor takes the
  // children without further events.
  if (auto* tv = TreeView()) ForEachNode(this, [tv](TTreeNode* n) { tv->Delete(n); });
  owner->Detach(this);
  delete this;
}

// Ends because Delete takes the node out of fChildren through Detach. Working from the back leaves
// no later siblings to renumber.
void TTreeNode::DeleteChildren() {
  while (!fChildren.empty()) fChildren.back()->Delete();
}

void TTreeNode::MoveTo(TTreeNode* Destination, TNodeAttachMode Mode) {
  if (Destination == this || (Destination && Destination->HasAsParent(this))) return;  // into itself
  // Detaching first renumbers the old siblings, so AttachAt reads a correct index from
  // Destination. Moving A before C in A, B, C leaves B, C with C at 1, and inserting there gives
  // B, A, C. Detach also drops a selection inside the moved branch, and the view's Added is called
  // again for the node.
  fOwner->Detach(this);
  fOwner->AttachAt(this, Destination, Mode);
}

TRect TTreeNode::DisplayRect(bool TextOnly) {
  auto* tv = TreeView();
  if (!tv || !IsVisible()) return TRect{};
  if (fItem)
    if (auto* t = fItem->treeWidget()) {
      QRect r = t->visualItemRect(fItem);
      // QRect's right edge is inclusive, hence the viewport width minus one.
      if (!TextOnly) r.setLeft(0), r.setRight(t->viewport()->width() - 1);
      return RectOfQ(r);
    }
  // With no widget item the row is computed: its distance from the top row times the item height.
  // A node in row 5 with row 2 on top and a height of 16 spans 48 to 64.
  std::vector<TTreeNode*> rows;
  tv->VisibleNodes(rows);
  Integer top = 0;
  if (TTreeNode* t = tv->TopItem()) top = Integer(std::find(rows.begin(), rows.end(), t) - rows.begin());
  Integer row = Integer(std::find(rows.begin(), rows.end(), this) - rows.begin()) - top;
  Integer h = tv->ItemHeight();
  TRect r = Rect(0, row * h, tv->ClientWidth(), row * h + h);
  if (TextOnly) {
    // The text starts after one indent per level, plus one for the root buttons if shown: level 1
    // with an indent of 19 gives 2 * 19 = 38, and 16-pixel images move it to 56.
    r.Left = (Level() + (tv->ShowRoot() ? 1 : 0)) * tv->Indent();
    if (tv->Images()) r.Left += tv->Images()->Width() + 2;
    TCanvas* m = MeasureCanvas();
    SetCanvasFont(m, tv->Font());
    r.Right = r.Left + m->TextWidth(fText) + 4;
  }
  return r;
}

bool TTreeNode::AlphaSort(bool ARecurse) {
  // The walk covers the whole subtree, but without ARecurse only this node's own children are
  // sorted. Items aren't moved one by one; FillWidget rebuilds them in the new order.
  ForEachNode(this, [&](TTreeNode* n) {
    if (n == this || ARecurse) {
      std::stable_sort(n->fChildren.begin(), n->fChildren.end(), TextLess);
      TTreeNodes::Renumber(n->fChildren, 0);
    }
  });
  if (auto* tv = TreeView()) tv->FillWidget();
  return true;
}

void TTreeNode::Assign(TPersistent* Source) {
  if (auto* s = Cast<TTreeNode>(Source)) {
    SetText(s->fText);
    // These fields are written directly, without their setters, so the view needs the ItemChanged
    // call below even if the text was the same. Children and the expanded state are not copied.
    terrova::CopyFields(*this, *s, &TTreeNode::fData, &TTreeNode::fImageIndex, &TTreeNode::fSelectedIndex,
                        &TTreeNode::fStateIndex, &TTreeNode::fOverlayIndex, &TTreeNode::fHasChildren);
    if (auto* tv = TreeView()) tv->ItemChanged(this);
    return;
  }
  TPersistent::Assign(Source);
}

// ---- the node list --------------------------------------------------------------------------------

TR_CLASS_IMPL(TTreeNodes) {}

TTreeNodes::TTreeNodes(TCustomTreeView* AOwner) : fOwner(AOwner) {}

TTreeNodes::~TTreeNodes() {
  for (TTreeNode* n : fRoots) {
    n->fItem = nullptr;
    delete n;
  }
}

Integer TTreeNodes::Count() const {
  // A negative fCount means the number is out of date; it is counted again on the next request and
  // kept until Changed resets it.
  if (fCount < 0) {
    fCount = 0;
    for (TTreeNode* r : fRoots) ForEachNode(r, [this](TTreeNode*) { ++fCount; });
  }
  return fCount;
}

// Walks from the first node in depth-first order, so a loop over all indexes takes quadratic time;
// following GetNext is cheaper.
TTreeNode* TTreeNodes::Item(Integer Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", Index));
  TTreeNode* n = GetFirstNode();
  while (Index-- > 0) n = n->GetNext();
  return n;
}

void TTreeNodes::Changed() { fCount = -1; }

// Links the node fully before telling the view, because ItemAdded reads fParent and Index to place
// the item. The addition event comes last, when node and item both exist.
TTreeNode* TTreeNodes::Attach(TTreeNode* node, TTreeNode* parent, size_t index) {
  auto& s = SiblingsOf(parent);
  // In a text-sorted view the wanted index is replaced by the sorted place, after any equal texts:
  // "c" added to a, c, c goes to 3. The search needs the siblings to be in order already.
  if (fOwner && (fOwner->SortType() == stText || fOwner->SortType() == stBoth))
    index = size_t(std::upper_bound(s.begin(), s.end(), node, TextLess) - s.begin());
  // An index past the end means append.
  index = std::min(index, s.size());
  s.insert(s.begin() + std::ptrdiff_t(index), node);
  Renumber(s, index);
  node->fParent = parent;
  Changed();
  if (fOwner) {
    fOwner->ItemAdded(node);
    fOwner->Added(node);
  }
  return node;
}

// Unlinks the node with its subtree but doesn't free it: Delete destroys it next, while MoveTo
// attaches it elsewhere.
void TTreeNodes::Detach(TTreeNode* node) {
  if (fOwner) {
    fOwner->ItemRemoving(node);
    fOwner->NodeGone(node);
  }
  auto& s = SiblingsOf(node->fParent);
  size_t at = node->fIndex;
  // The erase happens only if the recorded position really holds this node, so a node that isn't
  // in the list removes nobody else.
  if (at < s.size() && s[at] == node) {
    s.erase(s.begin() + std::ptrdiff_t(at));
    Renumber(s, at);
  }
  node->fParent = nullptr;
  Changed();
}

// The Add and Insert methods differ only in the mode they pass on. In the sibling modes the given
// node fixes the level, in the child modes it is the parent, and null means the root level.
TTreeNode* TTreeNodes::AddObject(TTreeNode* Sibling, const AnsiString& S, void* Ptr) {
  return AddNode(nullptr, Sibling, S, Ptr, naAdd);
}
TTreeNode* TTreeNodes::AddObjectFirst(TTreeNode* Sibling, const AnsiString& S, void* Ptr) {
  return AddNode(nullptr, Sibling, S, Ptr, naAddFirst);
}
TTreeNode* TTreeNodes::AddChildObject(TTreeNode* Parent, const AnsiString& S, void* Ptr) {
  return AddNode(nullptr, Parent, S, Ptr, naAddChild);
}
TTreeNode* TTreeNodes::AddChildObjectFirst(TTreeNode* Parent, const AnsiString& S, void* Ptr) {
  return AddNode(nullptr, Parent, S, Ptr, naAddChildFirst);
}
TTreeNode* TTreeNodes::InsertObject(TTreeNode* Sibling, const AnsiString& S, void* Ptr) {
  return AddNode(nullptr, Sibling, S, Ptr, naInsert);
}
TTreeNode* TTreeNodes::InsertNode(TTreeNode* Node, TTreeNode* Sibling, const AnsiString& S, void* Ptr) {
  return AddNode(Node, Sibling, S, Ptr, naInsert);
}

TTreeNode* TTreeNodes::AddNode(TTreeNode* Node, TTreeNode* Relative, const AnsiString& S, void* Ptr,
                               TNodeAttachMode Method) {
  // Checked before a node is created, so a throw leaves nothing allocated behind.
  if (Relative && Relative->fOwner != this) throw ETreeViewError("Invalid node");
  if (!Node) Node = new TTreeNode(this);
  // Text and data are set before attaching, because the sorted position, the new item and the
  // addition event depend on them.
  Node->fText = S;
  Node->fData = Ptr;
  return AttachAt(Node, Relative, Method);
}

// Turns the mode into a parent and an index. The two "first" modes keep the initial index 0;
// naInsert takes the relative's own index, which pushes it one place down, or appends a root if
// there is no relative.
TTreeNode* TTreeNodes::AttachAt(TTreeNode* node, TTreeNode* relative, TNodeAttachMode mode) {
  TTreeNode* parent = nullptr;
  size_t index = 0;
  switch (mode) {
    case naAdd:
      parent = relative ? relative->fParent : nullptr;
      index = SiblingsOf(parent).size();
      break;
    case naAddFirst: parent = relative ? relative->fParent : nullptr; break;
    case naAddChild:
      parent = relative;
      index = SiblingsOf(parent).size();
      break;
    case naAddChildFirst: parent = relative; break;
    case naInsert:
      parent = relative ? relative->fParent : nullptr;
      index = relative ? size_t(relative->Index()) : fRoots.size();
      break;
  }
  return Attach(node, parent, index);
}

// Every node is reported through OnDeletion on its way out. The update bracket leaves one
// FillWidget at the end, or none yet if an outer update is still open.
void TTreeNodes::Clear() {
  BeginUpdate();
  while (!fRoots.empty()) fRoots.back()->Delete();
  EndUpdate();
}

void TTreeNodes::BeginUpdate() { ++fUpdateCount; }

void TTreeNodes::EndUpdate() {
  // Updates nest: after two BeginUpdate calls only the second EndUpdate refills the widget. A
  // surplus EndUpdate is ignored, so the count can't go below zero.
  if (fUpdateCount > 0 && --fUpdateCount == 0 && fOwner) fOwner->FillWidget();
}

bool TTreeNodes::AlphaSort(bool ARecurse) {
  std::stable_sort(fRoots.begin(), fRoots.end(), TextLess);
  Renumber(fRoots, 0);
  if (ARecurse)
    for (TTreeNode* r : fRoots) r->AlphaSort(true);
  if (fOwner) fOwner->FillWidget();
  return true;
}

void TTreeNodes::Assign(TPersistent* Source) {
  auto* s = Cast<TTreeNodes>(Source);
  if (!s) {
    TPersistent::Assign(Source);
    return;
  }
  // Assigning the list to itself would clear the very nodes it is about to copy.
  if (s == this) return;
  BeginUpdate();
  Clear();
  // Copies level by level: each source node with the copy of its parent.
  std::vector<std::pair<TTreeNode*, TTreeNode*>> todo;
  for (TTreeNode* r : s->fRoots) todo.emplace_back(r, nullptr);
  for (size_t i = 0; i < todo.size(); ++i) {
    // The pair is taken by value because emplace_back below may move the vector's storage, and the
    // loop goes by index for the same reason.
    auto [src, parent] = todo[i];
    TTreeNode* n = AddChildObject(parent, src->fText, src->fData);
    n->Assign(src);
    // Set directly, so copying asks no handler and raises no expand events; the widget shows the
    // state when EndUpdate refills it.
    n->fExpanded = src->fExpanded;
    for (TTreeNode* c : src->fChildren) todo.emplace_back(c, n);
  }
  EndUpdate();
}

void TTreeNodes::SkipData(TStream*) {}

// Both names are registered with a reader but no writer and with false as the last argument, so
// they can be met in a stream but are not written.
void TTreeNodes::DefineProperties(TFiler* Filer) {
  TPersistent::DefineProperties(Filer);
  // Nodes a designer stored: a format of the platform's own, not read here.
  Filer->DefineBinaryProperty("Data", MakeMethod<&TTreeNodes::SkipData>(this), nullptr, false);
  Filer->DefineBinaryProperty("NodeData", MakeMethod<&TTreeNodes::SkipData>(this), nullptr, false);
}

// ---- the view -------------------------------------------------------------------------------------

TR_CLASS_IMPL(TCustomTreeView) {}

TR_CLASS_IMPL(TTreeView) {
  PublishAlign(c);
  c.prop("AutoExpand", &T::AutoExpand, &T::SetAutoExpand).Default(false);
  PublishBiDi(c);
  c.prop("BorderStyle", &T::BorderStyle, &T::SetBorderStyle).Default(bsSingle);
  PublishColor(c, clWindow);
  PublishConstraintsToFont(c);
  c.prop("HideSelection", &T::HideSelection, &T::SetHideSelection).Default(true);
  c.prop("Images", &T::Images, &T::SetImages);
  c.prop("Indent", &T::Indent, &T::SetIndent).Default(19);
  c.prop("Items", &T::Items, &T::SetItems);
  PublishParentsToPopup(c, false);
  c.prop("ReadOnly", &T::ReadOnly, &T::SetReadOnly).Default(false);
  c.prop("RowSelect", &T::RowSelect, &T::SetRowSelect).Default(false);
  c.prop("ShowButtons", &T::ShowButtons, &T::SetShowButtons).Default(true);
  c.prop("ShowLines", &T::ShowLines, &T::SetShowLines).Default(true);
  c.prop("ShowRoot", &T::ShowRoot, &T::SetShowRoot).Default(true);
  c.prop("SortType", &T::SortType, &T::SetSortType).Default(stNone);
  c.prop("StateImages", &T::StateImages, &T::SetStateImages);
  PublishTab(c, true);
  c.prop("Visible", &T::Visible, &T::SetVisible).Default(true);
  c.prop("OnAddition", &T::OnAddition);
  c.prop("OnChange", &T::OnChange);
  c.prop("OnChanging", &T::OnChanging);
  PublishClicks(c);
  c.prop("OnCollapsed", &T::OnCollapsed);
  c.prop("OnCollapsing", &T::OnCollapsing);
  PublishContextPopup(c);
  c.prop("OnDeletion", &T::OnDeletion);
  PublishFocus(c);
  c.prop("OnExpanded", &T::OnExpanded);
  c.prop("OnExpanding", &T::OnExpanding);
  PublishKeys(c);
  PublishMouse(c);
}

TCustomTreeView::TCustomTreeView(TComponent* AOwner)
    : TWinControl(AOwner), fNodes(std::make_unique<TTreeNodes>(this)) {
  fControlStyle = TControlStyle{csCaptureMouse, csClickEvents, csDoubleClicks};
  SetBounds(0, 0, 121, 97);
  SetTabStop(true);
  SetColor(clWindow);
}

TCustomTreeView::~TCustomTreeView() {
  // The nodes go without telling the view (it is going too).
  auto nodes = std::move(fNodes);
  // Without an owner every node's TreeView() is null, so nothing calls back into a half-destroyed
  // view. The nodes are freed when this local pointer goes out of scope.
  nodes->fOwner = nullptr;
  fSelected = fTopItem = nullptr;
}

// Null means there is no widget at the moment; the setters then just store their value, and
// WidgetCreated applies it later.
QTreeWidget* TCustomTreeView::Tree() const { return dynamic_cast<QTreeWidget*>(fWidget); }

// A single border takes 2 pixels on each side: the initial 121 by 97 leaves 117 by 93. Very small
// sizes stop at zero.
TRect TCustomTreeView::GetClientRect() {
  Integer b = fBorderStyle == bsSingle ? 2 : 0;
  return Rect(0, 0, std::max(0, Width() - 2 * b), std::max(0, Height() - 2 * b));
}

void TCustomTreeView::SetImageList(TCustomImageList*& field, TCustomImageList* v) {
  if (LinkComponent(this, field, v)) FillWidget();
}

void TCustomTreeView::SetImages(TCustomImageList* v) { SetImageList(fImages, v); }
void TCustomTreeView::SetStateImages(TCustomImageList* v) { SetImageList(fStateImages, v); }

void TCustomTreeView::Notification(TComponent* AComponent, TOperation Operation) {
  TWinControl::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent != fImages && AComponent != fStateImages) return;
  // One list may serve as both images and state images, so both fields are tested. They are
  // cleared before the refill, which would otherwise read the departing list.
  if (AComponent == fImages) fImages = nullptr;
  if (AComponent == fStateImages) fStateImages = nullptr;
  FillWidget();
}

void TCustomTreeView::SetBorderStyle(TBorderStyle v) {
  fBorderStyle = v;
  if (auto* t = Tree()) t->setFrameShape(v == bsSingle ? QFrame::StyledPanel : QFrame::NoFrame);
}

void TCustomTreeView::SetIndent(Integer v) {
  fIndent = std::max(0, v);
  if (auto* t = Tree()) t->setIndentation(fIndent);
}

void TCustomTreeView::SetShowButtons(bool v) {
  fShowButtons = v;
  if (auto* t = Tree()) t->setItemsExpandable(v);
}

void TCustomTreeView::SetShowRoot(bool v) {
  fShowRoot = v;
  if (auto* t = Tree()) t->setRootIsDecorated(v);
}

// Sorts the present nodes at once; later ones find their place in Attach. Other sort types leave
// the order as it stands.
void TCustomTreeView::SetSortType(TSortType v) {
  fSortType = v;
  if (v == stText || v == stBoth) AlphaSort(true);
}

void TCustomTreeView::SetItemHeight(Integer v) {
  // Heights of zero or less are refused because GetNodeAt divides by this value. A new height
  // needs a refill, as each item got its size hint when it was made.
  if (v <= 0 || v == fItemHeight) return;
  fItemHeight = v;
  FillWidget();
}

namespace {
// Whether the handler lets the change to node happen (yes without a handler).
bool Allows(const TTVChangingEvent& handler, TObject* sender, TTreeNode* node) {
  bool allow = true;
  if (handler) handler(sender, node, allow);
  return allow;
}
}  // namespace

bool TCustomTreeView::CanChange(TTreeNode* Node) { return Allows(OnChanging, this, Node); }

void TCustomTreeView::Change(TTreeNode* Node) { CallHandler(OnChange, this, Node); }

bool TCustomTreeView::CanExpand(TTreeNode* Node) { return Allows(OnExpanding, this, Node); }

void TCustomTreeView::Expand(TTreeNode* Node) { CallHandler(OnExpanded, this, Node); }

bool TCustomTreeView::CanCollapse(TTreeNode* Node) { return Allows(OnCollapsing, this, Node); }

void TCustomTreeView::Collapse(TTreeNode* Node) { CallHandler(OnCollapsed, this, Node); }

void TCustomTreeView::Delete(TTreeNode* Node) { CallHandler(OnDeletion, this, Node); }

void TCustomTreeView::Added(TTreeNode* Node) { CallHandler(OnAddition, this, Node); }

// Also covers a selected or top node somewhere below the one leaving, since the whole branch goes.
// OnChange is not raised for a selection lost this way.
void TCustomTreeView::NodeGone(TTreeNode* node) {
  if (fSelected && (fSelected == node || fSelected->HasAsParent(node))) fSelected = nullptr;
  if (fTopItem && (fTopItem == node || fTopItem->HasAsParent(node))) fTopItem = nullptr;
}

void TCustomTreeView::SetSelected(TTreeNode* v) {
  if (v == fSelected) return;
  if (v && v->fOwner != fNodes.get()) return;
  // The handler is asked before anything changes, also for null. After a user's click the widget
  // has already moved its current item, so a refusal has to move it back to fSelected.
  if (!CanChange(v)) {
    SelectionToWidget();
    return;
  }
  fSelected = v;
  if (v && fAutoExpand) v->SetExpanded(true);
  SelectionToWidget();
  Change(v);
}

// The widget knows best, as the user may have scrolled; the remembered node, then the first one,
// serve when there is no widget or it shows no item there.
TTreeNode* TCustomTreeView::TopItem() {
  if (auto* t = Tree())
    if (TTreeNode* n = NodeOfItem(t->itemAt(0, 0))) return n;
  return fTopItem ? fTopItem : fNodes->GetFirstNode();
}

// The node is remembered even without a widget, and FillWidget scrolls to it once items exist.
void TCustomTreeView::SetTopItem(TTreeNode* v) {
  if (v && v->fOwner != fNodes.get()) return;
  fTopItem = v;
  if (auto* t = Tree(); t && v && v->fItem) t->scrollToItem(v->fItem, QAbstractItemView::PositionAtTop);
}

// Lists the nodes whose ancestors are all expanded, from top to bottom; a node's position in out
// is its row number, whether or not it is scrolled into sight.
void TCustomTreeView::VisibleNodes(std::vector<TTreeNode*>& out) {
  out.clear();
  for (TTreeNode* n = fNodes->GetFirstNode(); n; n = n->GetNextVisible()) out.push_back(n);
}

TTreeNode* TCustomTreeView::GetNodeAt(Integer X, Integer Y) {
  if (auto* t = Tree()) return NodeOfItem(t->itemAt(X, Y));
  if (Y < 0 || X < 0) return nullptr;
  std::vector<TTreeNode*> rows;
  VisibleNodes(rows);
  size_t top = 0;
  if (fTopItem) top = size_t(std::find(rows.begin(), rows.end(), fTopItem) - rows.begin());
  // With a height of 16, Y = 40 is two rows below the top row; if that is row 3 the answer is row
  // 5. Past the last row the result is null.
  size_t row = top + size_t(Y / fItemHeight);
  return row < rows.size() ? rows[row] : nullptr;
}

void TCustomTreeView::FullExpand() {
  // Runs over a copy of the roots, because a handler that adds a root would invalidate iteration
  // over the live vector.
  for (TTreeNode* r : std::vector<TTreeNode*>(fNodes->fRoots)) r->Expand(true);
}

void TCustomTreeView::FullCollapse() {
  for (TTreeNode* r : std::vector<TTreeNode*>(fNodes->fRoots)) r->Collapse(true);
}

bool TCustomTreeView::AlphaSort(bool ARecurse) { return fNodes->AlphaSort(ARecurse); }

// Writes one line per node, depth first, with a tab for each level. Only the text is kept; data,
// images and expanded states are not.
void TCustomTreeView::SaveToStream(TStream* Stream) {
  auto lines = std::make_unique<TStringList>();
  for (TTreeNode* n = fNodes->GetFirstNode(); n; n = n->GetNext())
    lines->Add(AnsiString(size_t(n->Level()), '\t') + n->Text());
  lines->SaveToStream(Stream);
}

void TCustomTreeView::LoadFromStream(TStream* Stream) {
  auto lines = std::make_unique<TStringList>();
  lines->LoadFromStream(Stream);
  terrova::InUpdate(fNodes.get(), [&] {
    fNodes->Clear();
    // The last node of each level so far; a line deeper by more than one level
    // goes one level under the line before it.
    std::vector<TTreeNode*> last;
    for (Integer i = 0; i < lines->Count(); ++i) {
      AnsiString s = lines->Get(i);
      size_t indent = 0;
      while (indent < s.size() && (s[indent] == '\t' || s[indent] == ' ')) ++indent;
      if (indent == s.size()) continue;
      // After "A" and a "B" indented by one, last holds two nodes. A "C" indented by three gets
      // level min(3, 2) = 2 and goes under B. Each leading tab or space counts as one level.
      size_t level = std::min(indent, last.size());
      TTreeNode* parent = level > 0 ? last[level - 1] : nullptr;
      // Forgets the deeper nodes of the previous branch, so a later line can't be hung under them.
      last.resize(level);
      last.push_back(fNodes->AddChild(parent, s.substr(indent)));
    }
  });
}

void TCustomTreeView::SaveToFile(const AnsiString& FileName) {
  terrova::WriteReplacing(FileName, [this](TStream* s) { SaveToStream(s); });
}

void TCustomTreeView::LoadFromFile(const AnsiString& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&f);
}

// ---- the widget -----------------------------------------------------------------------------------

QWidget* TCustomTreeView::CreateWidget(QWidget* parentWidget) {
  auto* t = new QTreeWidget(parentWidget);
  // Qt delivers a scroll area's mouse events to its viewport, so that is the widget tied to this
  // control.
  Attach(t->viewport(), this);
  t->setHeaderHidden(true);
  t->setColumnCount(1);
  // Qt may then measure one row for all, which holds because MakeItem gives every item the same
  // height.
  t->setUniformRowHeights(true);
  t->setSelectionMode(QAbstractItemView::SingleSelection);
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  t->setExpandsOnDoubleClick(true);
  // Qt raises these signals for changes made by code as well, hence the guard test in each
  // handler; what gets past it goes through the setter with its handlers and possible refusal.
  QObject::connect(t, &QTreeWidget::currentItemChanged, [this](QTreeWidgetItem* cur, QTreeWidgetItem*) {
    if (TInternalGuard::Active()) return;
    terrova::CallGuarded(this, [&] { SetSelected(NodeOfItem(cur)); });
  });
  QObject::connect(t, &QTreeWidget::itemExpanded, [this](QTreeWidgetItem* item) {
    if (TInternalGuard::Active()) return;
    terrova::CallGuarded(this, [&] {
      if (TTreeNode* n = NodeOfItem(item)) n->SetExpanded(true);
    });
  });
  QObject::connect(t, &QTreeWidget::itemCollapsed, [this](QTreeWidgetItem* item) {
    if (TInternalGuard::Active()) return;
    terrova::CallGuarded(this, [&] {
      if (TTreeNode* n = NodeOfItem(item)) n->SetExpanded(false);
    });
  });
  return t;
}

void TCustomTreeView::WidgetCreated() {
  TWinControl::WidgetCreated();
  auto* t = Tree();
  t->setFrameShape(fBorderStyle == bsSingle ? QFrame::StyledPanel : QFrame::NoFrame);
  t->setIndentation(fIndent);
  t->setItemsExpandable(fShowButtons);
  t->setRootIsDecorated(fShowRoot);
  FillWidget();
}

// The nodes outlive the widget. The scroll position is saved as a node for the next FillWidget,
// and every fItem is cleared because the items die with the widget.
void TCustomTreeView::WidgetDestroying() {
  if (auto* t = Tree())
    if (TTreeNode* n = NodeOfItem(t->itemAt(0, 0))) fTopItem = n;
  for (TTreeNode* r : fNodes->fRoots) ForEachNode(r, [](TTreeNode* n) { n->fItem = nullptr; });
}

// Links node and item both ways, and must set fItem before ItemChanged, which does nothing without
// it. The caller has to insert the returned item into the tree.
QTreeWidgetItem* TCustomTreeView::MakeItem(TTreeNode* node) {
  auto* item = new QTreeWidgetItem();
  node->fItem = item;
  item->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(node)));
  item->setSizeHint(0, QSize(-1, fItemHeight));
  ItemChanged(node);
  return item;
}

// Rebuilds every item from the nodes. It does nothing during an update, because EndUpdate calls it
// again at the end.
void TCustomTreeView::FillWidget() {
  auto* t = Tree();
  if (!t || fNodes->Updating()) return;
  // Clearing the tree changes Qt's current item; without the guard that signal would reach
  // SetSelected and lose the selection.
  TInternalGuard guard;
  t->clear();
  if (fImages) t->setIconSize(QSize(fImages->Width(), fImages->Height()));
  // Items level by level, without recursion.
  std::vector<TTreeNode*> todo(fNodes->fRoots.begin(), fNodes->fRoots.end());
  for (size_t i = 0; i < todo.size(); ++i) {
    TTreeNode* n = todo[i];
    QTreeWidgetItem* item = MakeItem(n);
    if (n->fParent && n->fParent->fItem) n->fParent->fItem->addChild(item);
    else t->addTopLevelItem(item);
    for (TTreeNode* c : n->fChildren) todo.push_back(c);
  }
  // Done in a second pass because Qt ignores setExpanded on an item that isn't yet in a tree
  // widget.
  for (TTreeNode* n : todo) n->fItem->setExpanded(n->fExpanded);
  SelectionToWidget();
  if (fTopItem && fTopItem->fItem) t->scrollToItem(fTopItem->fItem, QAbstractItemView::PositionAtTop);
}

void TCustomTreeView::ItemAdded(TTreeNode* node) {
  auto* t = Tree();
  if (!t || fNodes->Updating()) return;
  TInternalGuard guard;
  // A node moved by MoveTo can bring a whole branch, so items are made for all of it. Siblings are
  // handled in order, which makes each Index a valid place to insert at.
  std::vector<TTreeNode*> todo{node};
  for (size_t i = 0; i < todo.size(); ++i) {
    TTreeNode* n = todo[i];
    QTreeWidgetItem* item = MakeItem(n);
    int at = n->Index();
    if (!n->fParent) t->insertTopLevelItem(at, item);
    else if (n->fParent->fItem) n->fParent->fItem->insertChild(at, item);
    for (TTreeNode* c : n->fChildren) todo.push_back(c);
  }
  for (TTreeNode* n : todo) n->fItem->setExpanded(n->fExpanded);
  // Applies the parent's stored state again now that it has a child to show or hide.
  if (node->fParent && node->fParent->fItem) node->fParent->fItem->setExpanded(node->fParent->fExpanded);
}

void TCustomTreeView::ItemChanged(TTreeNode* node) {
  QTreeWidgetItem* item = node->fItem;
  if (!item) return;
  TInternalGuard guard;
  item->setText(0, QStr(node->fText));
  // fHasChildren shows the expand button on a node that has no children yet, so an OnExpanding
  // handler can add them when the user opens it.
  item->setChildIndicatorPolicy(node->fHasChildren ? QTreeWidgetItem::ShowIndicator
                                                   : QTreeWidgetItem::DontShowIndicatorWhenChildless);
  QIcon icon;
  if (fImages)
    if (TBitmap* b = fImages->ImageBitmap(node->fImageIndex)) {
      // Pixels are copied row by row as 32-bit values, so the bitmap must have four bytes per
      // pixel. ScanLine supplies each row's address, so the two row layouts need not match.
      QImage img(b->Width(), b->Height(), QImage::Format_ARGB32);
      for (Integer y = 0; y < b->Height(); ++y)
        std::copy_n(reinterpret_cast<const uint32_t*>(b->ScanLine(y)), b->Width(),
                    reinterpret_cast<uint32_t*>(img.scanLine(y)));
      icon = QIcon(QPixmap::fromImage(img));
    }
  // Set even when empty, so an icon from an earlier index or image list disappears.
  item->setIcon(0, icon);
}

void TCustomTreeView::ItemRemoving(TTreeNode* node) {
  if (!node->fItem) return;
  TInternalGuard guard;
  delete node->fItem;  // its children's items with it
  // The nodes may live on after a move, so none below may keep a pointer to an item that was just
  // deleted.
  ForEachNode(node, [](TTreeNode* n) { n->fItem = nullptr; });
}

// Makes the widget follow fSelected, both after an accepted change and to undo a refused one. A
// selected node without an item counts as no selection in the widget, while fSelected itself
// stays.
void TCustomTreeView::SelectionToWidget() {
  auto* t = Tree();
  if (!t) return;
  TInternalGuard guard;
  if (fSelected && fSelected->fItem) t->setCurrentItem(fSelected->fItem);
  else {
    t->setCurrentItem(nullptr);
    t->clearSelection();
  }
}

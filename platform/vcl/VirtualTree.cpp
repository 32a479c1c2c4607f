/*
 * Shows a tree whose rows are made only when something asks for them, so that a very long list
 * costs an empty slot a row. The program gives the counts and contents through handlers; Child
 * makes a record on first need, and a Qt model hands the records to the view. Folding, selection
 * and focus live in the records and are copied to the widget by ToWidget, while the widget's
 * signals bring the user's changes back. TInternalGuard keeps these two directions from answering
 * each other. A change of structure goes through StructureChanged, which waits while an update is
 * open.
 */
#include "VirtualTree.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPixmap>
#include <QTreeView>
#include <algorithm>
#include <unordered_map>

#include "Graphics.h"
#include "ImgList.h"
#include "VclBridge.h"
#include "VclQt.h"

using namespace terrova::vcl;

TR_CLASS_IMPL(TVirtualTree) {}

Integer TVirtualNode::Level() const {
  Integer n = 0;
  for (TVirtualNode* p = fParent; p; p = p->fParent) ++n;
  return n;
}

// ---- the Qt model over the nodes --------------------------------------------------------------------
// An index's internal pointer is the parent's record (the hidden root for
// the roots), so that rows the view only counts make no record.
class TVirtualTreeModel : public QAbstractItemModel {
 public:
  explicit TVirtualTreeModel(TVirtualTree* tree) : fTree(tree) {}

  TVirtualNode* ParentRec(const QModelIndex& i) const {
    return i.isValid() ? static_cast<TVirtualNode*>(i.internalPointer()) : &fTree->fRoot;
  }
  // May make the record: turning an index into a node goes through Child and can call OnInitNode.
  // A null result means the row is no longer there.
  TVirtualNode* NodeOf(const QModelIndex& i) const {
    if (!i.isValid()) return &fTree->fRoot;
    TVirtualNode* p = ParentRec(i);
    return fTree->Child(p == &fTree->fRoot ? nullptr : p, i.row());
  }
  // The way back makes nothing: the record knows its row and parent. The stored fIndex must
  // therefore equal its place in the parent's list.
  QModelIndex IndexOf(TVirtualNode* n, int column = 0) const {
    if (!n || n == &fTree->fRoot) return {};
    return createIndex(n->fIndex, column, n->fParent ? n->fParent : &fTree->fRoot);
  }

  QModelIndex index(int row, int column, const QModelIndex& parent) const override {
    TVirtualNode* p = NodeOf(parent);
    if (!p || row < 0 || column < 0 || row >= fTree->ChildCount(p == &fTree->fRoot ? nullptr : p)) return {};
    return createIndex(row, column, p);
  }
  QModelIndex parent(const QModelIndex& child) const override {
    if (!child.isValid()) return {};
    return IndexOf(ParentRec(child));
  }
  int rowCount(const QModelIndex& parent) const override {
    if (parent.column() > 0) return 0;
    TVirtualNode* n = NodeOf(parent);
    if (n != &fTree->fRoot && !n->HasChildren) return 0;
    return fTree->ChildCount(n == &fTree->fRoot ? nullptr : n);
  }
  int columnCount(const QModelIndex&) const override { return std::max(1, fTree->ColumnCount()); }
  bool hasChildren(const QModelIndex& parent) const override {
    if (!parent.isValid()) return true;
    if (parent.column() > 0) return false;
    TVirtualNode* p = ParentRec(parent);
    const size_t row = size_t(parent.row());
    // A hint on the parent answers for rows not made yet; only with Ask, or once the row has a
    // record, is the record itself consulted.
    if (row < p->fChildren.size() && !p->fChildren[row] && p->ChildrenHaveChildren != TVirtualNode::TChildHint::Ask)
      return p->ChildrenHaveChildren == TVirtualNode::TChildHint::All;
    TVirtualNode* n = NodeOf(parent);
    return n && n->HasChildren;
  }
  QVariant data(const QModelIndex& i, int role) const override {
    TVirtualNode* n = NodeOf(i);
    if (!n) return {};
    switch (role) {
      case Qt::DisplayRole:
      case Qt::EditRole: return QStr(fTree->Text(n, i.column()));
      case Qt::DecorationRole:
        if (i.column() == 0) return Icon(fTree->ImageIndex(n));
        return {};
      case Qt::CheckStateRole:
        if (i.column() == 0 && n->CheckBox) return n->Checked ? Qt::Checked : Qt::Unchecked;
        return {};
      case Qt::ForegroundRole:
        if (n->Disabled) return QColor(128, 128, 128);
        return {};
      default: return {};
    }
  }
  Qt::ItemFlags flags(const QModelIndex& i) const override {
    if (!i.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // The view asks every row of an open branch: a row not made yet is not made for it
    // (its box and its editing are asked again once it is shown).
    TVirtualNode* p = ParentRec(i);
    const size_t row = size_t(i.row());
    TVirtualNode* n = row < p->fChildren.size() ? p->fChildren[row].get() : nullptr;
    if (n && n->CheckBox && i.column() == 0) f |= Qt::ItemIsUserCheckable;
    bool allowed = false;
    // Qt asks for flags often, so the handler should only answer. With no handler, allowed stays
    // false and the cell is read-only.
    if (n && fTree->OnEditing) fTree->OnEditing(fTree, n, i.column(), allowed);
    if (allowed) f |= Qt::ItemIsEditable;
    return f;
  }
  bool setData(const QModelIndex& i, const QVariant& value, int role) override {
    TVirtualNode* n = NodeOf(i);
    if (!n) return false;
    // Turns true only after the handlers have returned. No dataChanged is sent here because
    // SetChecked and EditText repaint the node themselves when they change it.
    bool done = false;
    terrova::CallGuarded(fTree, [&] {
      if (role == Qt::CheckStateRole) {
        fTree->SetChecked(n, value.toInt() == Qt::Checked);
        done = true;
      } else if (role == Qt::EditRole) {
        done = fTree->EditText(n, i.column(), AStr(value.toString()));
      }
    });
    return done;
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o != Qt::Horizontal || role != Qt::DisplayRole || section >= fTree->ColumnCount()) return {};
    return QStr(fTree->ColumnText(section));
  }
  void Reset() {
    beginResetModel();
    endResetModel();
  }
  void RowChanged(TVirtualNode* n) {
    QModelIndex a = IndexOf(n, 0), b = IndexOf(n, std::max(0, fTree->ColumnCount() - 1));
    if (a.isValid()) emit dataChanged(a, b);
  }

 private:
  QVariant Icon(Integer image) const {
    TCustomImageList* list = fTree->Images();
    if (!list || image < 0) return {};
    TBitmap* b = list->ImageBitmap(image);
    if (!b) return {};
    QImage img(b->Width(), b->Height(), QImage::Format_ARGB32);
    // Copied row by row because the two pictures may pad their lines differently; the list's
    // bitmap must hold 32 bits a pixel.
    for (Integer y = 0; y < b->Height(); ++y)
      std::copy_n(reinterpret_cast<const uint32_t*>(b->ScanLine(y)), b->Width(),
                  reinterpret_cast<uint32_t*>(img.scanLine(y)));
    return QPixmap::fromImage(img);
  }
  TVirtualTree* fTree;
};

// ---- the tree ---------------------------------------------------------------------------------------

TVirtualTree::TVirtualTree(TComponent* AOwner) : TWinControl(AOwner) {
  SetWidth(200);
  SetHeight(200);
  SetTabStop(true);
  // Marked as read so that ChildCount does not ask the handler for the roots: SetRootNodeCount
  // gives their number.
  fRoot.fChildrenRead = true;
}

TVirtualTree::~TVirtualTree() {
  // The view goes before the model it shows; the model has no Qt parent, so nothing else deletes
  // it.
  DestroyWidget();
  delete fModel;
}

void TVirtualTree::Clear() {
  // These point at records and are emptied before the records are freed below. Node pointers held
  // by the program end here too.
  fFocused = nullptr;
  fPendingExpand.clear();
  fSelectedCount = 0;
  fRoot.fChildren.clear();
  fRoot.fChildrenRead = true;
  fNodesMade = 0;
  StructureChanged();
}

void TVirtualTree::SetRootNodeCount(Integer Count) {
  Clear();
  // Only empty slots: 100000 rows make 100000 null pointers and no record until one is asked for.
  // A negative count gives none.
  fRoot.fChildren.resize(size_t(std::max(0, Count)));
  StructureChanged();
}

void TVirtualTree::ReadChildren(TVirtualNode* Node) {
  // Set before the handler runs, so that a handler asking for this node's ChildCount gets the
  // present list instead of being called again.
  Node->fChildrenRead = true;
  Integer count = 0;
  if (OnInitChildren) OnInitChildren(this, Node, count);
  Node->fChildren.resize(size_t(std::max(0, count)));
}

Integer TVirtualTree::ChildCount(TVirtualNode* Node) {
  TVirtualNode* n = Owner(Node);
  if (!n->fChildrenRead) ReadChildren(n);
  return Integer(n->fChildren.size());
}

TVirtualNode* TVirtualTree::Child(TVirtualNode* Node, Integer Index) {
  TVirtualNode* p = Owner(Node);
  if (Index < 0 || Index >= ChildCount(Node)) return nullptr;
  // Taken after ChildCount, which may resize the list. The reference is used again after
  // OnInitNode, so that handler must not clear or reinitialize this branch.
  auto& slot = p->fChildren[size_t(Index)];
  if (!slot) {
    slot = std::make_unique<TVirtualNode>();
    slot->fParent = Node;
    slot->fIndex = Index;
    ++fNodesMade;
    if (OnInitNode) OnInitNode(this, Node, slot.get());
    // A row that starts expanded is unfolded on the widget once Qt is done with the call that made it.
    if (slot->Expanded && View()) {
      bool first = fPendingExpand.empty();
      fPendingExpand.push_back(slot.get());
      // The tree may be gone by then while its widget waits to be deleted.
      std::weak_ptr<TVirtualTree*> self = fSelf;
      if (first)
        QMetaObject::invokeMethod(
            View(),
            [self] {
              if (auto t = self.lock()) terrova::CallGuarded(*t, [&] { (*t)->ExpandPending(); });
            },
            Qt::QueuedConnection);
    }
  }
  return slot.get();
}

// Next node in reading order. Without children to enter it climbs until a level has a following
// sibling: from the last child of root 0 it reaches root 1. It can make records and read counts on
// the way, also for folded nodes.
TVirtualNode* TVirtualTree::GetNext(TVirtualNode* Node, bool IntoChildren) {
  if (!Node) return nullptr;
  if (IntoChildren && ChildCount(Node) > 0) return Child(Node, 0);
  for (TVirtualNode* n = Node; n; n = n->fParent) {
    if (n->fIndex + 1 < ChildCount(n->fParent)) return Child(n->fParent, n->fIndex + 1);
  }
  return nullptr;
}

// Tells whether the record still matches the program's data. It walks from the root down, asks the
// handlers afresh with throwaway records and compares Kind and Object, so the tree's own records
// stay as they are.
bool TVirtualTree::NodeCurrent(TVirtualNode* Node) {
  if (!Node) return false;
  std::vector<TVirtualNode*> path;
  for (TVirtualNode* p = Node; p; p = p->fParent) path.push_back(p);
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    TVirtualNode* n = *it;
    TVirtualNode* parent = n->fParent;
    Integer count = Integer(fRoot.fChildren.size());  // the roots are counted by the program
    if (parent) {
      TVirtualNode owner;  // counted on a copy: the record keeps what it read
      owner.Kind = parent->Kind;
      owner.Object = parent->Object;
      owner.fParent = parent->fParent;
      owner.fIndex = parent->fIndex;
      count = 0;
      if (OnInitChildren) OnInitChildren(this, &owner, count);
    }
    if (n->fIndex >= count) return false;
    TVirtualNode probe;
    probe.fParent = parent;
    probe.fIndex = n->fIndex;
    if (OnInitNode) OnInitNode(this, parent, &probe);
    if (probe.Kind != n->Kind || probe.Object != n->Object) return false;
  }
  return true;
}

void TVirtualTree::ExpandPending() {
  // The list is moved out first: unfolding can make further nodes that start expanded, and the
  // first of them must find the list empty to post a new call.
  std::vector<TVirtualNode*> nodes = std::move(fPendingExpand);
  fPendingExpand.clear();
  QTreeView* v = View();
  if (!v || fUpdateCount > 0) return;
  TInternalGuard guard;
  for (TVirtualNode* n : nodes)
    if (n->Expanded) v->setExpanded(fModel->IndexOf(n), true);
}

// Takes a subtree out of the counts, the focus and the pending list without freeing it. Call it
// while the records still live, then free them.
void TVirtualTree::Drop(TVirtualNode* Node) {
  // Walks the dropped subtree without recursion.
  std::vector<TVirtualNode*> todo{Node};
  while (!todo.empty()) {
    TVirtualNode* n = todo.back();
    todo.pop_back();
    if (n == fFocused) fFocused = nullptr;
    if (n->fSelected) --fSelectedCount;
    std::erase(fPendingExpand, n);
    --fNodesMade;
    for (auto& c : n->fChildren)
      if (c) todo.push_back(c.get());
  }
}

// Reads a branch again but keeps records whose Kind and Object return, and with them their
// selection and folding. With children A, B, C replaced by A, C, the record of C moves from index
// 2 to 1 and B's is dropped. Children not made before stay empty slots.
void TVirtualTree::ReinitNode(TVirtualNode* Node) {
  TVirtualNode* n = Owner(Node);
  n->fTextsRead = false;
  if (!n->fChildrenRead) {
    StructureChanged();
    return;
  }
  // Children made before keep their records when a child of the same kind
  // and object comes back; theirs are read again when next reached.
  std::vector<std::unique_ptr<TVirtualNode>> old = std::move(n->fChildren);
  n->fChildren.clear();
  ReadChildren(n);
  bool anyMade = std::any_of(old.begin(), old.end(), [](auto& c) { return c != nullptr; });
  if (anyMade) {
    // A multimap, since several children may share one object or have none; Kind then tells them
    // apart.
    std::unordered_multimap<TObject*, std::unique_ptr<TVirtualNode>> byObject;
    for (auto& c : old)
      if (c) {
        TObject* o = c->Object;
        byObject.emplace(o, std::move(c));
      }
    TVirtualNode probe;
    for (size_t i = 0; i < n->fChildren.size() && !byObject.empty(); ++i) {
      probe = TVirtualNode();
      probe.fParent = Node;
      probe.fIndex = Integer(i);
      if (OnInitNode) OnInitNode(this, Node, &probe);
      auto range = byObject.equal_range(probe.Object);
      for (auto it = range.first; it != range.second; ++it) {
        if (it->second->Kind != probe.Kind) continue;
        std::unique_ptr<TVirtualNode> kept = std::move(it->second);
        byObject.erase(it);
        // Must follow the new place, since model indexes and GetNext are worked out from it.
        kept->fIndex = Integer(i);
        kept->HasChildren = probe.HasChildren;
        kept->CheckBox = probe.CheckBox;
        kept->Checked = probe.Checked;
        kept->Disabled = probe.Disabled;
        kept->fTextsRead = false;
        // Its children are read again when next reached.
        for (auto& c : kept->fChildren)
          if (c) Drop(c.get());
        kept->fChildren.clear();
        kept->fChildrenRead = false;
        n->fChildren[i] = std::move(kept);
        // The erase has ended this range's iterator, so the search must stop.
        break;
      }
    }
    // What is left found no match; it leaves the counts here and is freed with the map.
    for (auto& [o, c] : byObject) Drop(c.get());
  }
  StructureChanged();
}

void TVirtualTree::RepaintNode(TVirtualNode* Node) {
  if (!Node) return;
  // The mark outlives an open update: the texts are read again at the next request even if no
  // signal is sent now.
  Node->fTextsRead = false;
  if (fModel && fUpdateCount == 0) fModel->RowChanged(Node);
}

void TVirtualTree::ReadTexts(TVirtualNode* Node) {
  Node->fTextsRead = true;
  size_t columns = std::max<size_t>(1, fColumns.size());
  Node->fTexts.assign(columns, AnsiString());
  for (size_t c = 0; c < columns; ++c)
    if (OnGetText) OnGetText(this, Node, Integer(c), Node->fTexts[c]);
  Node->fImage = -1;
  if (OnGetImageIndex) OnGetImageIndex(this, Node, Node->fImage);
}

AnsiString TVirtualTree::Text(TVirtualNode* Node, Integer Column) {
  if (!Node) return {};
  if (!Node->fTextsRead) ReadTexts(Node);
  return Column >= 0 && size_t(Column) < Node->fTexts.size() ? Node->fTexts[size_t(Column)] : AnsiString();
}

Integer TVirtualTree::ImageIndex(TVirtualNode* Node) {
  if (!Node) return -1;
  if (!Node->fTextsRead) ReadTexts(Node);
  return Node->fImage;
}

void TVirtualTree::SetExpanded(TVirtualNode* Node, bool Value) {
  if (!Node) return;
  Node->Expanded = Value;
  if (View() && fUpdateCount == 0) {
    TInternalGuard guard;
    View()->setExpanded(fModel->IndexOf(Node), Value);
  }
}

void TVirtualTree::SetChecked(TVirtualNode* Node, bool Value) {
  if (!Node || !Node->CheckBox) return;
  Node->Checked = Value;
  CallHandler(OnChecked, this, Node);
  RepaintNode(Node);
}

bool TVirtualTree::EditText(TVirtualNode* Node, Integer Column, const AnsiString& Text) {
  if (!Node) return false;
  bool allowed = false;
  if (OnEditing) OnEditing(this, Node, Column, allowed);
  if (!allowed) return false;
  // The new text is not kept in the record: the program stores it, and the repaint reads it back
  // through OnGetText.
  CallHandler(OnNewText, this, Node, Column, Text);
  RepaintNode(Node);
  return true;
}

// ---- selection -------------------------------------------------------------------------------------

void TVirtualTree::SetSelected(TVirtualNode* Node, bool Value) {
  // Equal values stop here, so the count moves by one for each real change; SelectedNodes relies
  // on it to stop early.
  if (!Node || Node->fSelected == Value) return;
  Node->fSelected = Value;
  fSelectedCount += Value ? 1 : -1;
}

void TVirtualTree::ClearSelection() {
  for (TVirtualNode* n : SelectedNodes()) SetSelected(n, false);
}

void TVirtualTree::SetFocusedNode(TVirtualNode* Node, bool AddToSelection) {
  if (!AddToSelection || !MultiSelect) ClearSelection();
  SetSelected(Node, true);
  fFocused = Node;
  // Runs guarded, so the widget's signals raise no handler and each event below is called once.
  ToWidget();
  CallHandler(OnSelectionChanged, this);
  CallHandler(OnFocusChanged, this, Node);
}

std::vector<TVirtualNode*> TVirtualTree::SelectedNodes() {
  std::vector<TVirtualNode*> out;
  if (fSelectedCount == 0) return out;
  // Only made nodes can be selected: walk the made ones, depth first.
  std::vector<TVirtualNode*> todo;
  // Pushed in reverse so that the stack gives root 0, then its children, then root 1.
  for (auto it = fRoot.fChildren.rbegin(); it != fRoot.fChildren.rend(); ++it)
    if (*it) todo.push_back(it->get());
  while (!todo.empty() && Integer(out.size()) < fSelectedCount) {
    TVirtualNode* n = todo.back();
    todo.pop_back();
    if (n->fSelected) out.push_back(n);
    for (auto it = n->fChildren.rbegin(); it != n->fChildren.rend(); ++it)
      if (*it) todo.push_back(it->get());
  }
  return out;
}

// ---- look ------------------------------------------------------------------------------------------

void TVirtualTree::AddColumn(const AnsiString& Text, Integer Width) {
  fColumns.push_back({Text, Width, true});
  StructureChanged();
}

void TVirtualTree::SetColumnVisible(Integer i, bool Value) {
  if (i < 0 || i >= ColumnCount()) return;
  fColumns[size_t(i)].Visible = Value;
  if (View()) View()->setColumnHidden(i, !Value);
}

void TVirtualTree::SetImages(TCustomImageList* Value) {
  fImages = Value;
  StructureChanged();
}

void TVirtualTree::EndUpdate() {
  // Only the outermost call resets, and only if something changed meanwhile; a call without an
  // open update does nothing.
  if (fUpdateCount > 0 && --fUpdateCount == 0 && fPendingReset) StructureChanged();
}

void TVirtualTree::StructureChanged() {
  if (fUpdateCount > 0) {
    fPendingReset = true;
    return;
  }
  fPendingReset = false;
  // Without a widget nothing is lost: WidgetCreated brings a new one to the records' state.
  if (!fModel || !View()) return;
  {
    TInternalGuard guard;
    // A reset makes the view forget folding, selection and current row; ToWidget puts them back
    // from the records.
    fModel->Reset();
  }
  ToWidget();
}

QTreeView* TVirtualTree::View() const { return dynamic_cast<QTreeView*>(fWidget); }

void TVirtualTree::ScrollIntoView(TVirtualNode* Node) {
  if (View() && Node) View()->scrollTo(fModel->IndexOf(Node));
}

TVirtualNode* TVirtualTree::NodeAt(Integer X, Integer Y) {
  if (!View()) return nullptr;
  QModelIndex i = View()->indexAt(QPoint(X, Y));
  return i.isValid() ? fModel->NodeOf(i) : nullptr;
}

// ---- the widget ------------------------------------------------------------------------------------

QWidget* TVirtualTree::CreateWidget(QWidget* parentWidget) {
  auto* v = new QTreeView(parentWidget);
  // Mouse events reach the viewport, not the view, so it too must lead to this control.
  Attach(v->viewport(), this);
  // Lets Qt measure one row for all; otherwise it would measure each and have its record made.
  v->setUniformRowHeights(true);
  v->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  v->setExpandsOnDoubleClick(false);
  v->setAllColumnsShowFocus(true);
  return v;
}

void TVirtualTree::WidgetCreated() {
  TWinControl::WidgetCreated();
  QTreeView* v = View();
  if (!fModel) fModel = new TVirtualTreeModel(this);
  {
    TInternalGuard guard;
    // Comes before the column settings and the selection signals: the header takes its sections
    // from the model, and setModel gives the view the selection model connected below.
    v->setModel(fModel);
  }
  v->setHeaderHidden(!ShowHeader);
  v->setRootIsDecorated(ShowHeader ? false : true);
  v->setSelectionMode(MultiSelect ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
  v->setSelectionBehavior(QAbstractItemView::SelectRows);
  if (fImages) v->setIconSize(QSize(fImages->Width(), fImages->Height()));
  for (Integer i = 0; i < ColumnCount(); ++i) {
    v->setColumnWidth(i, fColumns[size_t(i)].Width);
    v->setColumnHidden(i, !fColumns[size_t(i)].Visible);
  }
  QObject::connect(v, &QTreeView::expanded, [this](const QModelIndex& i) {
    if (TInternalGuard::Active()) return;
    if (TVirtualNode* n = fModel->NodeOf(i)) n->Expanded = true;
  });
  QObject::connect(v, &QTreeView::collapsed, [this](const QModelIndex& i) {
    if (TInternalGuard::Active()) return;
    if (TVirtualNode* n = fModel->NodeOf(i)) n->Expanded = false;
  });
  QObject::connect(v->selectionModel(), &QItemSelectionModel::selectionChanged, [this] {
    if (TInternalGuard::Active()) return;
    terrova::CallGuarded(this, [&] { SelectionFromWidget(); });
  });
  QObject::connect(v->selectionModel(), &QItemSelectionModel::currentRowChanged, [this] {
    if (TInternalGuard::Active()) return;
    terrova::CallGuarded(this, [&] { FocusFromWidget(); });
  });
  ToWidget();
}

void TVirtualTree::WidgetDestroying() {
  if (QTreeView* v = View()) {
    TInternalGuard guard;
    // Under the guard, so that losing the model does not clear the selection kept in the records.
    v->setModel(nullptr);
  }
}

void TVirtualTree::ToWidget() {
  QTreeView* v = View();
  if (!v || fUpdateCount > 0) return;
  TInternalGuard guard;
  // Folding as the records say: the made, expanded nodes, parents first.
  std::vector<TVirtualNode*> todo;
  for (auto& c : fRoot.fChildren)
    if (c) todo.push_back(c.get());
  for (size_t i = 0; i < todo.size(); ++i) {
    TVirtualNode* n = todo[i];
    if (!n->Expanded) continue;
    v->setExpanded(fModel->IndexOf(n), true);
    for (auto& c : n->fChildren)
      if (c) todo.push_back(c.get());
  }
  QItemSelection sel;
  for (TVirtualNode* n : SelectedNodes()) {
    QModelIndex a = fModel->IndexOf(n, 0);
    // The whole row, since selectedRows reports only rows with all columns selected.
    sel.select(a, a.siblingAtColumn(std::max(0, ColumnCount() - 1)));
  }
  v->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
  if (fFocused) {
    // NoUpdate moves the current row without touching the selection just set.
    v->selectionModel()->setCurrentIndex(fModel->IndexOf(fFocused), QItemSelectionModel::NoUpdate);
    v->scrollTo(fModel->IndexOf(fFocused));
  }
}

void TVirtualTree::SelectionFromWidget() {
  QTreeView* v = View();
  for (TVirtualNode* n : SelectedNodes()) SetSelected(n, false);
  // A range picked with Shift may cover rows never shown; NodeOf makes their records here.
  for (const QModelIndex& i : v->selectionModel()->selectedRows()) SetSelected(fModel->NodeOf(i), true);
  CallHandler(OnSelectionChanged, this);
}

void TVirtualTree::FocusFromWidget() {
  QModelIndex cur = View()->selectionModel()->currentIndex();
  TVirtualNode* n = cur.isValid() ? fModel->NodeOf(cur) : nullptr;
  if (n == fFocused) return;
  fFocused = n;
  CallHandler(OnFocusChanged, this, n);
}

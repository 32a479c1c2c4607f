// Tool bars, splitters and tree views, read from a stream as an inventory
// window has them: buttons bound to actions, a splitter between a panel and
// the tree of objects.
#include <QTreeWidget>

#include "ActnList.h"
#include "ClassesStreams.h"
#include "ComCtrls.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "ImgList.h"
#include "VclTestUtil.h"

using namespace vcltest;

namespace {
class TBarsForm : public TForm {
  TR_CLASS(TBarsForm, TForm)
  explicit TBarsForm(TComponent* AOwner) : TForm(AOwner) {}
  void CloseExecute(TObject*) { Log.push_back("close"); }
  void SaveExecute(TObject*) { Log.push_back("save"); }
  void SetMoveExecute(TObject*) {
    Log.push_back(Child<TToolButton>("ToolButtonMove")->Down() ? "move on" : "move off");
  }
  void SplitterMoved(TObject*) { Log.push_back("moved"); }
  void TreeChange(TObject*, TTreeNode* Node) { Log.push_back("change " + (Node ? Node->Text() : AnsiString("nil"))); }
  void TreeChanging(TObject*, TTreeNode* Node, bool& AllowChange) {
    AllowChange = !Node || Node->Text() != "Locked";
  }
  template <class C> C* Child(const char* name) { return Cast<C>(FindComponent(name)); }
  std::vector<AnsiString> Log;
};

class Bars : public VclTest {
 protected:
  void SetUp() override {
    f = new TBarsForm(Application);
    terrova::ReadComponentText(f, ReadFixture("bars.dfm"));
    bar = f->Child<TToolBar>("ToolBar1");
    tree = f->Child<TTreeView>("Tree");
    // Three glyphs: red, green and blue squares on fuchsia.
    TBitmap strip;
    strip.SetSize(48, 16);
    strip.Canvas()->Brush()->SetColor(clFuchsia);
    strip.Canvas()->FillRect(Rect(0, 0, 48, 16));
    TColor colors[] = {clRed, clGreen, clBlue};
    for (int i = 0; i < 3; ++i) {
      strip.Canvas()->Brush()->SetColor(colors[i]);
      strip.Canvas()->FillRect(Rect(16 * i + 3, 3, 16 * i + 13, 13));
    }
    f->Child<TImageList>("Glyphs")->AddMasked(&strip, clFuchsia);
  }
  void TearDown() override {
    f->Free();
    VclTest::TearDown();
  }
  // The objects of an inventory: a root with three objects, one of them locked.
  TTreeNode* FillTree() {
    TTreeNodes* items = tree->Items();
    items->BeginUpdate();
    TTreeNode* root = items->AddChild(nullptr, "Objects");
    root->SetImageIndex(1);
    for (const char* t : {"Pump 7", "Valve 12", "Locked"}) items->AddChildObject(root, t, root)->SetImageIndex(0);
    root->SetExpanded(true);
    items->EndUpdate();
    return root;
  }
  TBarsForm* f = nullptr;
  TToolBar* bar = nullptr;
  TTreeView* tree = nullptr;
};
}  // namespace

TR_CLASS_IMPL(TBarsForm) {
  TR_METHOD(CloseExecute);
  TR_METHOD(SaveExecute);
  TR_METHOD(SetMoveExecute);
  TR_METHOD(SplitterMoved);
  TR_METHOD(TreeChange);
  TR_METHOD(TreeChanging);
}

TEST_F(Bars, ToolButtonsInTheirOrderAndRows) {
  ASSERT_EQ(bar->ButtonCount(), 4);
  // Read in another order: the places give the order.
  EXPECT_EQ(bar->Buttons(0)->Name(), "ToolButtonClose");
  EXPECT_EQ(bar->Buttons(3)->Name(), "ToolButtonSave");
  EXPECT_EQ(f->Child<TToolButton>("ToolButtonSave")->Index(), 3);
  EXPECT_EQ(bar->Align(), alTop);
  struct Place {
    const char* name;
    TRect bounds;
  } wide[] = {{"ToolButtonClose", Bounds(0, 2, 23, 22)},
              {"ToolButton2", Bounds(23, 2, 8, 22)},
              {"ToolButtonMove", Bounds(31, 2, 23, 22)},
              {"ToolButtonSave", Bounds(54, 2, 23, 22)}};
  for (auto& p : wide) EXPECT_EQ(f->Child<TToolButton>(p.name)->BoundsRect(), p.bounds) << p.name;
  // A narrow bar wraps the last button to a second row.
  f->SetClientWidth(60);
  EXPECT_EQ(f->Child<TToolButton>("ToolButtonMove")->BoundsRect(), Bounds(31, 2, 23, 22));
  EXPECT_EQ(f->Child<TToolButton>("ToolButtonSave")->BoundsRect(), Bounds(0, 24, 23, 22));
  // A button added at run time goes last; one freed leaves its place.
  auto* extra = new TToolButton(f);
  extra->SetParent(bar);
  EXPECT_EQ(extra->Index(), 4);
  f->Child<TToolButton>("ToolButton2")->Free();
  EXPECT_EQ(bar->ButtonCount(), 4);
  EXPECT_EQ(f->Child<TToolButton>("ToolButtonMove")->Left(), 23);
}

TEST_F(Bars, ToolButtonsTakeTheirActions) {
  auto* move = f->Child<TToolButton>("ToolButtonMove");
  auto* close = f->Child<TToolButton>("ToolButtonClose");
  EXPECT_EQ(close->Caption(), "Close...");
  EXPECT_EQ(close->ImageIndex(), 0);
  EXPECT_EQ(move->Hint(), "Click to set Move tool");
  f->Show();
  // A check button is down when its action runs, and up again at the next click.
  Click(move, {10, 10});
  Click(move, {10, 10});
  Click(close, {10, 10});
  EXPECT_EQ(f->Log, (std::vector<AnsiString>{"move on", "move off", "close"}));
  EXPECT_FALSE(move->Down());
  // A press that leaves the button before the release clicks nothing.
  f->Log.clear();
  SendMouse(close, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
  EXPECT_TRUE(close->Pressed());
  SendMouse(close, QEvent::MouseMove, {60, 10}, Qt::NoButton, Qt::LeftButton);
  EXPECT_FALSE(close->Pressed());
  SendMouse(close, QEvent::MouseButtonRelease, {60, 10}, Qt::LeftButton, Qt::NoButton);
  EXPECT_TRUE(f->Log.empty());
  // Hidden actions hide their buttons and the others close up.
  f->Child<TAction>("ActionSetMove")->SetVisible(false);
  EXPECT_FALSE(move->Visible());
  EXPECT_EQ(f->Child<TToolButton>("ToolButtonSave")->Left(), 31);
}

TEST_F(Bars, GroupedCheckButtonsAreDownOneAtATime) {
  auto* a = new TToolButton(f);
  auto* b = new TToolButton(f);
  for (auto* x : {a, b}) {
    x->SetStyle(tbsCheck);
    x->SetGrouped(true);
    x->SetParent(bar);
  }
  a->Click();
  EXPECT_TRUE(a->Down());
  b->Click();
  EXPECT_TRUE(b->Down());
  EXPECT_FALSE(a->Down());
  b->Click();  // the one down of a group stays down
  EXPECT_TRUE(b->Down());
  b->SetAllowAllUp(true);
  b->Click();
  EXPECT_FALSE(b->Down());
}

TEST_F(Bars, SplitterResizesItsControl) {
  auto* panel = f->Child<TPanel>("LeftPanel");
  auto* split = f->Child<TSplitter>("Splitter1");
  EXPECT_EQ(split->Align(), alLeft);
  EXPECT_EQ(split->Cursor(), crHSplit);
  EXPECT_EQ(split->ResizeControl(), panel);
  f->Show();
  // Each move is seen by the splitter where it is then.
  SendMouse(split, QEvent::MouseButtonPress, {1, 50}, Qt::LeftButton, Qt::LeftButton);
  SendMouse(split, QEvent::MouseMove, {41, 50}, Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(panel->Width(), 160);
  EXPECT_EQ(split->Left(), 160);
  EXPECT_EQ(tree->Left(), 163);
  SendMouse(split, QEvent::MouseMove, {11, 50}, Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(panel->Width(), 170);
  SendMouse(split, QEvent::MouseButtonRelease, {11, 50}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(f->Log, std::vector<AnsiString>{"moved"});
  struct Case {
    int dx;
    Integer width;
  } cases[] = {
      {1000, 400 - 3 - 30},  // the rest keeps the least size
      {-337, 30},            // down to the least size...
      {-16, 0},              // ...and below it the control snaps shut
  };
  for (auto& c : cases) {
    Integer from = panel->Width();
    SendMouse(split, QEvent::MouseButtonPress, {1, 50}, Qt::LeftButton, Qt::LeftButton);
    SendMouse(split, QEvent::MouseMove, {1 + c.dx, 50}, Qt::NoButton, Qt::LeftButton);
    SendMouse(split, QEvent::MouseButtonRelease, {1 + c.dx, 50}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(panel->Width(), c.width) << "from " << from << " by " << c.dx;
  }
  // Snapped shut, the splitter still finds its control.
  EXPECT_EQ(split->ResizeControl(), panel);
}

TEST_F(Bars, TreeNodesAndTheirOrder) {
  TTreeNode* root = FillTree();
  TTreeNodes* items = tree->Items();
  ASSERT_EQ(items->Count(), 4);
  EXPECT_EQ(items->Item(2)->Text(), "Valve 12");
  EXPECT_EQ(items->Item(2)->AbsoluteIndex(), 2);
  EXPECT_EQ(items->Item(2)->Level(), 1);
  EXPECT_EQ(items->Item(2)->Parent(), root);
  EXPECT_EQ(root->getFirstChild()->getNextSibling()->Text(), "Valve 12");
  EXPECT_EQ(root->GetLastChild()->GetPrev()->Text(), "Valve 12");
  EXPECT_EQ(root->Item(1)->Data(), root);
  EXPECT_THROW(items->Item(4), EListError);
  // Insert goes before, AddFirst first among the siblings.
  items->Insert(root->Item(1), "Gauge 3");
  items->AddChildFirst(root, "Tank 1");
  std::vector<AnsiString> texts;
  for (TTreeNode* n = root->getFirstChild(); n; n = n->getNextSibling()) texts.push_back(n->Text());
  EXPECT_EQ(texts, (std::vector<AnsiString>{"Tank 1", "Pump 7", "Gauge 3", "Valve 12", "Locked"}));
  root->AlphaSort();
  EXPECT_EQ(root->getFirstChild()->Text(), "Gauge 3");
  // Moved under another node, a node takes its children along.
  TTreeNode* tank = items->Item(4);
  EXPECT_EQ(tank->Text(), "Tank 1");
  items->AddChild(tank, "Level sensor");
  tank->MoveTo(nullptr, naAdd);
  EXPECT_EQ(tank->Parent(), nullptr);
  EXPECT_EQ(tank->Count(), 1);
  EXPECT_EQ(items->Count(), 7);
  tank->MoveTo(tank->Item(0), naAddChild);  // not into itself
  EXPECT_EQ(tank->Parent(), nullptr);
  tank->Delete();
  EXPECT_EQ(items->Count(), 5);
}

TEST_F(Bars, TreeSelectionAskedAndTold) {
  TTreeNode* root = FillTree();
  tree->SetSelected(root->Item(0));
  tree->SetSelected(root->Item(2));  // refused by OnChanging
  EXPECT_EQ(tree->Selected(), root->Item(0));
  EXPECT_EQ(f->Log, std::vector<AnsiString>{"change Pump 7"});
  // Folding the root takes the selection to it; deleting it leaves none.
  root->Collapse(false);
  EXPECT_EQ(tree->Selected(), root);
  EXPECT_FALSE(root->Item(0)->IsVisible());
  root->Delete();
  EXPECT_EQ(tree->Selected(), nullptr);
  EXPECT_EQ(tree->Items()->Count(), 0);
}

TEST_F(Bars, TreeWidgetFollowsTheNodesAndTheMouse) {
  TTreeNode* root = FillTree();
  f->Show();
  auto* t = dynamic_cast<QTreeWidget*>(tree->Widget());
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->topLevelItemCount(), 1);
  EXPECT_EQ(t->topLevelItem(0)->childCount(), 3);
  EXPECT_TRUE(t->topLevelItem(0)->isExpanded());
  // Nodes added and renamed with a widget show at once.
  TTreeNode* tank = tree->Items()->AddChildFirst(root, "Tank 1");
  EXPECT_EQ(t->topLevelItem(0)->child(0)->text(0), "Tank 1");
  tank->SetText("Tank 2");
  EXPECT_EQ(t->topLevelItem(0)->child(0)->text(0), "Tank 2");
  // A click on a row selects its node.
  TRect r = root->Item(2)->DisplayRect(true);
  EXPECT_EQ(tree->GetNodeAt(r.Left + 2, r.Top + 2), root->Item(2));
  QWidget* vp = t->viewport();
  QPoint at(r.Left + 2, r.Top + 2);
  for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(type, QPointF(at), QPointF(vp->mapToGlobal(at)), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(vp, &e);
  }
  EXPECT_EQ(tree->Selected(), root->Item(2));
  EXPECT_EQ(f->Log.back(), "change Valve 12");
  // The widget's own folding reaches the node and its events.
  t->collapseItem(t->topLevelItem(0));
  EXPECT_FALSE(root->Expanded());
  EXPECT_EQ(tree->Selected(), root);
  tank->Delete();
  EXPECT_EQ(t->topLevelItem(0)->childCount(), 3);
  // The picture shows the glyphs (the selected row's glyph is tinted).
  root->Expand(false);
  tree->SetSelected(root);
  terrova::SaveControlPicture(f, OutputPath("bars_form.png"));
  QImage img = terrova::GrabControl(tree);
  int red = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < 80; ++x)
      if (img.pixel(x, y) == qRgb(255, 0, 0)) ++red;
  EXPECT_GE(red, 3 * 100);  // the three objects' glyphs
}

TEST_F(Bars, TreeTextRoundTrip) {
  TTreeNode* root = FillTree();
  tree->Items()->AddChild(root->Item(0), "Seal");
  TMemoryStream s;
  tree->SaveToStream(&s);
  AnsiString text(static_cast<const char*>(s.Memory()), size_t(s.Size()));
  EXPECT_NE(text.find("Objects"), AnsiString::npos);
  EXPECT_NE(text.find("\t\tSeal"), AnsiString::npos);
  // Read back, and a line deeper by several levels goes one level down.
  AnsiString more = text + "\t\t\t\t\tDeep\n\nTop\n";
  TMemoryStream in;
  in.Write(more.data(), Integer(more.size()));
  in.SetPosition(0);
  tree->LoadFromStream(&in);
  TTreeNodes* items = tree->Items();
  ASSERT_EQ(items->Count(), 7);
  EXPECT_EQ(items->Item(2)->Text(), "Seal");
  EXPECT_EQ(items->Item(2)->Level(), 2);
  EXPECT_EQ(items->Item(5)->Text(), "Deep");
  EXPECT_EQ(items->Item(5)->Level(), 2);
  EXPECT_EQ(items->Item(6)->Level(), 0);
}

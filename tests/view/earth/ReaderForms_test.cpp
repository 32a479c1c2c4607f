// The forms that answer the readers' questions on the Earth control: the shape
// reader's title field, the E00 import's record kinds and its hourglass.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Controls.h"
#include "E00Fixtures.h"
#include "Forms.h"
#include "GIS_DbFieldSelector.h"
#include "GIS_E00Import.h"
#include "GIS_E00ImportForm.h"
#include "GIS_SHPReader.h"
#include "GIS_WindowlessEarth.h"
#include "ReaderTestSupport.h"

using namespace readers_test;

namespace {

// Answers the kernel's forms through a callback; message boxes and the
// choosing dialogs as TScriptedDialogs does.
class TFormScript : public TScriptedDialogs, public terrova::TFormAnswers {
 public:
  std::function<TModalResult(TCustomForm*)> answer;
  std::vector<std::string> captions;
  TModalResult AnswerForm(TCustomForm* form) override {
    captions.push_back(form->Caption());
    return answer ? answer(form) : mrCancel;
  }
};

// An Earth control without a window that notes the screen's cursor at every
// progress message.
struct TCursorEarth : TWindowlessEarth {
  std::vector<TCursor> seen;
  std::vector<std::string> messages;
  bool ProgressMessage(TGISProgressMessage, const AnsiString& text) override {
    seen.push_back(Screen->Cursor());
    messages.push_back(text);
    return false;
  }
};

}  // namespace

TEST(SHPReader, FieldSelectorForm) {
  fs::path dir = TestFolder();
  WriteFile(dir / "t.dbf", DbfFile({{"NAME", 12}, {"CODE", 4}}, {{"Square", "SQ"}}));
  TEarthDBFReader table((dir / "t.dbf").string());
  TGISDbFieldSelector form(nullptr);
  EXPECT_FALSE(form.Execute(nullptr));
  form.SetStatusText("SHP Layer file: t.shp   DataBase file: t.dbf");

  // The tool bar on top with its two buttons, the status bar at the bottom
  // under the explanation, the fields between them.
  ASSERT_EQ(form.ToolBar1->ButtonCount(), 2);
  EXPECT_EQ(form.ToolBar1->Buttons(0), form.ToolOk);
  EXPECT_EQ(form.ToolBar1->Buttons(1), form.ToolCancel);
  EXPECT_EQ(form.ToolOk->Hint(), "Close and Apply");
  EXPECT_EQ(form.ToolCancel->Hint(), "Close and Cancel");
  EXPECT_EQ(form.ToolBar1->Images(), form.ImageList1);
  EXPECT_EQ(form.ImageList1->Count(), 2);
  EXPECT_TRUE(form.StatusBar1->SimplePanel());
  EXPECT_EQ(form.ToolBar1->Top(), 0);
  EXPECT_EQ(form.StatusBar1->Top() + form.StatusBar1->Height(), form.ClientHeight());
  EXPECT_LT(form.Panel1->Top(), form.StatusBar1->Top());
  EXPECT_EQ(form.ListBox1->Top(), form.ToolBar1->Height());

  struct Case {
    const char* name;
    std::function<void(TGISDbFieldSelector*)> act;
    TModalResult result;
    Integer field;
  };
  const Case cases[] = {
      {"tool OK after a click on a field",
       [](TGISDbFieldSelector* s) {
         s->ListBox1->SetItemIndex(1);
         s->ListBox1->Click();
         s->ToolOk->Click();
       },
       mrOk, 1},
      {"tool Cancel", [](TGISDbFieldSelector* s) { s->ToolCancel->Click(); }, mrCancel, -1},
      {"double click on a field",
       [](TGISDbFieldSelector* s) {
         s->ListBox1->SetItemIndex(0);
         s->ListBox1->DblClick();
       },
       mrOk, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFormScript dialogs;
    QImage shot;
    dialogs.answer = [&](TCustomForm* f) {
      auto* s = static_cast<TGISDbFieldSelector*>(f);
      EXPECT_EQ(s->ListBox1->Items()->Count(), 2);
      if (shot.isNull()) shot = terrova::GrabControl(s);
      c.act(s);
      return s->ModalResult();
    };
    form.SetModalResult(mrNone);
    EXPECT_EQ(form.Execute(&table), c.result == mrOk);
    EXPECT_EQ(form.SelectedField(), c.field);
    if (&c != &cases[0]) continue;
    // What a person sees: the tick and the cross on the bar, text in the list
    // and in the status bar.
    ASSERT_EQ(shot.width(), 320);
    ASSERT_EQ(shot.height(), 360);
    ASSERT_TRUE(shot.save(QString::fromStdString((dir / "field-selector.png").string())));
    auto count = [&](QRect r, auto pred) {
      Integer n = 0;
      for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += pred(QColor(shot.pixel(x, y)));
      return n;
    };
    auto green = [](QColor q) { return q.green() > 100 && q.red() < 80 && q.blue() < 80; };
    auto red = [](QColor q) { return q.red() > 150 && q.green() < 80 && q.blue() < 80; };
    auto dark = [](QColor q) { return q.lightness() < 80; };
    const Integer bar = form.ToolBar1->Height(), status = form.StatusBar1->Top();
    EXPECT_GT(count(QRect(0, 0, 23, bar), green), 8);
    EXPECT_EQ(count(QRect(0, 0, 23, bar), red), 0);
    EXPECT_GT(count(QRect(23, 0, 23, bar), red), 8);
    EXPECT_GT(count(QRect(0, bar, 320, 40), dark), 20);
    EXPECT_GT(count(QRect(0, status, 320, 360 - status), dark), 20);
  }
}

// The Earth control asks the shape reader's question with the field selector:
// the fields in the list, the files in the status bar, the chosen field titles
// the objects.
TEST(ReaderForms, TheEarthControlAsksForTheTitleField) {
  fs::path dir = TestFolder();
  const fs::path world = fs::path(TERROVA_SOURCE_DIR) / "data" / "demo" / "world";
  for (const char* ext : {".shp", ".shx", ".dbf"})
    fs::copy_file(world / (std::string("naturalearth_cities") + ext), dir / (std::string("c") + ext));
  TEarthDBFReader table((dir / "c.dbf").string());
  ASSERT_GT(table.FieldCount(), 0);
  table.GotoRecord(1);
  const AnsiString first = Trim(table.GetFieldValue(0));
  ASSERT_FALSE(first.empty());

  TFormScript dialogs;
  dialogs.answer = [&](TCustomForm* f) {
    auto* s = static_cast<TGISDbFieldSelector*>(f);
    EXPECT_EQ(s->ListBox1->Items()->Count(), table.FieldCount());
    EXPECT_EQ(s->ListBox1->Items()->Strings(0),
              table.GetFieldName(0) + "  (FieldType " + AnsiString(1, table.GetFieldType(0)) + ")");
    EXPECT_EQ(s->StatusBar1->SimpleText(), "SHP Layer file: c.shp   DataBase file: c.dbf");
    s->ListBox1->SetItemIndex(0);
    s->ListBox1Click(s->ListBox1);
    s->ToolOkClick(nullptr);
    return s->ModalResult();
  };
  TWindowlessEarth earth;
  TEarthLayer* layer = earth.Layers()->AddNew();
  auto* reader = new TEarthSHPReader(layer);
  layer->SetObjects(reader);
  reader->SetFileName((dir / "c.shp").string());
  reader->Open();
  ASSERT_TRUE(reader->Active());
  EXPECT_EQ(dialogs.captions, std::vector<std::string>{"Select Database Field "});
  EXPECT_EQ(reader->TitleColumn(), 0);
  EXPECT_EQ(reader->GetObject(0)->Title(), first);
}

// The E00 options form: both kinds ticked at start, the answer's ticks are the
// options; Cancel cancels.
TEST(ReaderForms, TheEarthControlAsksForTheE00Options) {
  TWindowlessEarth earth;
  const struct {
    const char* name;
    TModalResult result;
    bool arcs, texts;
  } cases[] = {{"OK, texts unticked", mrOk, true, false},
               {"OK, arcs unticked", mrOk, false, true},
               {"Cancel", mrCancel, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFormScript dialogs;
    dialogs.answer = [&](TCustomForm* f) {
      auto* form = static_cast<TfrmE00Import*>(f);
      EXPECT_EQ(form->btnImport->Caption(), "Import Data");
      EXPECT_TRUE(form->cbxArcs->Checked());
      EXPECT_TRUE(form->cbxText->Checked());
      form->cbxArcs->SetChecked(c.arcs);
      form->cbxText->SetChecked(c.texts);
      return c.result;
    };
    terrova::TE00ImportOptions options;
    EXPECT_EQ(earth.Questions().AskE00Options(options), c.result == mrOk);
    EXPECT_EQ(dialogs.captions, std::vector<std::string>{"Import ArcInfo E00 File"});
    if (c.result == mrOk) {
      EXPECT_EQ(options.Arcs, c.arcs);
      EXPECT_EQ(options.Texts, c.texts);
    }
  }
  // Through the import: the text label is left out.
  fs::path dir = TestFolder();
  WriteFile(dir / "t.e00", SquareE00(true, true));
  TFormScript dialogs;
  dialogs.answer = [](TCustomForm* f) {
    static_cast<TfrmE00Import*>(f)->cbxText->SetChecked(false);
    return TModalResult(mrOk);
  };
  TEarthLayer* layer = earth.Layers()->AddNew();
  ImportE00(layer, (dir / "t.e00").string());
  EXPECT_EQ(layer->Objects()->Count(), 1);
}

TEST(ReaderForms, HourglassWhileTheE00ImportWorks) {
  ASSERT_NE(Screen, nullptr);
  fs::path dir = TestFolder();
  WriteFile(dir / "good.e00", SquareE00());
  WriteFile(dir / "bad.e00", BadNumberE00());
  const struct {
    const char* file;
    TCursor before;
    bool throws;
  } cases[] = {{"good.e00", crDefault, false}, {"bad.e00", crDefault, true}, {"good.e00", crCross, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TCursorEarth earth;
    TEarthLayer* layer = earth.Layers()->AddNew();
    Screen->SetCursor(c.before);
    if (c.throws) EXPECT_THROW(ImportE00(layer, (dir / c.file).string()), EConvertError);
    else ImportE00(layer, (dir / c.file).string());
    // Busy from the first message on; the cursor before comes back before the last one.
    ASSERT_GE(earth.seen.size(), 3u);
    for (size_t i = 0; i + 1 < earth.seen.size(); ++i) EXPECT_EQ(earth.seen[i], crHourGlass) << i;
    EXPECT_EQ(earth.seen.back(), c.before);
    EXPECT_EQ(Screen->Cursor(), c.before);
  }
  Screen->SetCursor(crDefault);
  // Cancelled: nothing is read and the cursor never changes.
  TFormScript dialogs;
  dialogs.answer = [](TCustomForm*) { return TModalResult(mrCancel); };
  TCursorEarth earth;
  ImportE00(earth.Layers()->AddNew(), (dir / "good.e00").string());
  EXPECT_EQ(earth.seen, std::vector<TCursor>{crDefault});
}

// The inspector frame with its events page, the scenario event binding and
// the Earth options wrapper; edits made in the inspector survive a save and
// reopen of the project.
#include <gtest/gtest.h>

#include <QImage>

#include "Color32Names.h"
#include "CommonKernelInit.h"
#include "DialogService.h"
#include "EarthOptionsWrapper.h"
#include "Forms.h"
#include "FrameInspectorWithEvents.h"
#include "IDEForms.h"
#include "ProgramSettings.h"
#include "QuillEvents.h"
#include "QuillInit.h"
#include "QuillScripter.h"
#include "SGISEngine.h"
#include "SGISProjectFile.h"
#include "SScenarioEngine.h"
#include "STVclsLibraryStore.h"
#include "ShellTest.h"
#include "StdCtrls.h"

// The names are what the inspector reads as text: the save test below types "gHigh" for the single
// value and reaches one member of the set through the path "Gears.gMid".
TR_ENUM(TGear, gLow, gMid, gHigh)
TR_SET(TGears, TGear)

namespace {
// A project component with one published property of each kind the inspector edits.
class TInspectedManager : public TComponent {
  TR_CLASS(TInspectedManager, TComponent)
  explicit TInspectedManager(TComponent* AOwner) : TComponent(AOwner) {}
  Integer Count = 0;
  Int64 Big = 0;
  char Letter = 'a';
  TGear Gear = gLow;
  bool Active = false;
  TGears Gears;
  AnsiString Title;
  Double Weight = 0;
  TColor Shade = clBlack;
  Cardinal Tint = 0xFF000000;
  // A reference to another component, typed as that component's name. In the project file it has
  // to be resolved again to the reloaded object.
  TInspectedManager* Buddy = nullptr;
  // The only event among the properties, which is why the events page shows exactly one row for
  // this class.
  TNotifyEvent OnTick;
};
}  // namespace

// The strings given here are the names under which the inspector finds the properties and the
// tests address them, so renaming one also means changing the paths in the tests.
TR_CLASS_IMPL(TInspectedManager) {
  c.prop("Count", &T::Count);
  c.prop("Big", &T::Big);
  c.prop("Letter", &T::Letter);
  c.prop("Gear", &T::Gear);
  c.prop("Active", &T::Active);
  c.prop("Gears", &T::Gears);
  c.prop("Title", &T::Title);
  c.prop("Weight", &T::Weight);
  // The explicit type information replaces the one taken from the field. With it the inspector
  // accepts colour names, such as clPurple here and clTrBlue32 for the plain Cardinal below.
  c.prop("Shade", &T::Shade).Type(terrova::vcl::TypeInfo_TColor());
  c.prop("Tint", &T::Tint).Type(terrova::TypeInfo_TColor32());
  c.prop("Buddy", &T::Buddy);
  c.prop("OnTick", &T::OnTick);
}

namespace {
// Runs its body once per process, whichever test comes first. The fixture calls it for its suite;
// the tests without a fixture call it themselves.
void StartUnits() {
  static bool started = [] {
    st::StartUp();
    InitScriptEngine();
    InitCommonKernel();
    // Registered by class so that loading a project can create the managers named in the file.
    RegisterClass(TInspectedManager::StaticClass());
    return true;
  }();
  (void)started;
}

// A small picture the Earth takes as its surface texture.
std::string WriteTexture(const std::string& dir) {
  // The folder is joined without a separator, so dir has to end with one.
  std::string file = dir + "surface.bmp";
  QImage img(8, 4, QImage::Format_RGB32);
  img.fill(Qt::darkGreen);
  EXPECT_TRUE(img.save(QString::fromStdString(file), "BMP"));
  return file;
}

// Puts an inspector frame on a form that is not shown; a test that needs it visible shows it
// itself. The form owns the frame and most helper objects of the tests, so freeing the form
// releases them.
class FrameInspector : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartUnits(); }
  void SetUp() override {
    dir = st::TestFolder();
    form = new TForm(nullptr);
    form->SetBounds(0, 0, 300, 500);
    frame = new TFrameInspectorWithEvents(form);
    frame->SetParent(form);
    frame->SetAlign(alClient);
  }
  void TearDown() override {
    // Done before the form is freed, since the current inspector is global and would otherwise
    // point into the deleted frame.
    SetCurrentInspector(nullptr, nullptr);
    form->Free();
  }
  TELInspectorItem* Item(TELPropertyInspector* grid, const char* path) {
    TELInspectorItem* i = grid->FindItem(path);
    // A missing item is reported with its path, but the test goes on and gets the null pointer
    // back.
    EXPECT_NE(i, nullptr) << path;
    return i;
  }
  std::string dir;
  TForm* form;
  TFrameInspectorWithEvents* frame;
};

// ---- the frame --------------------------------------------------------------------------------
TEST_F(FrameInspector, PagesAndInspectorsAreSetUpAsDesigned) {
  EXPECT_EQ(frame->PageControl1->PageCount(), 2);
  EXPECT_EQ(frame->TabSheet1->Caption(), "Properties");
  EXPECT_EQ(frame->TabSheet2->Caption(), "Events");
  // The split between the pages rests on these kinds: events are left out of the first inspector,
  // and the second takes nothing else.
  EXPECT_EQ(frame->Inspector1->PropKinds(), (TELPropKinds{pkProperties, pkReadOnly}));
  EXPECT_EQ(frame->Inspector2->PropKinds(), (TELPropKinds{pkEvents}));
  EXPECT_EQ(frame->Inspector1->Splitter(), 120);
  EXPECT_EQ(frame->Inspector2->Splitter(), 120);
  EXPECT_FALSE(frame->Inspector1->HighlightNonDefault());
  EXPECT_EQ(frame->Inspector2->Hint(), "Click On Event to Insert Code to Scenario Editor..");
  EXPECT_EQ(frame->Inspected(), nullptr);
}

TEST_F(FrameInspector, TheProgramSettingsStyleBothInspectors) {
  TProgramSettings* s = GetProgramSettings();
  // Starts from known defaults, then gives each colour its own value, so that two settings applied
  // to the wrong property would be noticed.
  s->SetInspectorDefaults();
  s->OIBackgroundColor = TColor(0x102030);
  s->OIPropertiesColor = TColor(0x010203);
  s->OIValuesColor = TColor(0x040506);
  s->OICompRefColor = TColor(0x070809);
  s->OICompRefChildColor = TColor(0x0A0B0C);
  s->OICategoryBackgroundColor = TColor(0x0D0E0F);
  s->OIGridColor = TColor(0x111213);
  s->OIGutterColor = TColor(0x141516);
  s->OIGutterLineColor = TColor(0x171819);
  s->OISelectionBackgroundColor = TColor(0x1A1B1C);
  s->OISelectionColor = TColor(0x1D1E1F);
  s->OIGridVisible = false;
  s->OIGutterVisible = true;
  s->OIExpandedCategories = false;
  // Two switches are translated and not copied: showing categories becomes the arrangement
  // paByCategory, and a selection style that is not flat becomes sel3D.
  s->OIShowCategories = true;
  s->OISelectionStyleFlat = false;
  // A new frame is needed because the fixture's own was built before the settings were changed,
  // and a frame takes the style while it is constructed.
  auto* styled = new TFrameInspectorWithEvents(form);
  for (TELPropertyInspector* g : {styled->Inspector1, styled->Inspector2}) {
    EXPECT_EQ(g->Color(), TColor(0x102030));
    EXPECT_EQ(g->FontColor(), TColor(0x010203));
    EXPECT_EQ(g->ValuesColor(), TColor(0x040506));
    EXPECT_EQ(g->CompRefColor(), TColor(0x070809));
    EXPECT_EQ(g->CompRefChildColor(), TColor(0x0A0B0C));
    EXPECT_EQ(g->CategoryBackgroundColor(), TColor(0x0D0E0F));
    EXPECT_EQ(g->GridColor(), TColor(0x111213));
    EXPECT_EQ(g->GutterColor(), TColor(0x141516));
    EXPECT_EQ(g->GutterLineColor(), TColor(0x171819));
    EXPECT_EQ(g->FlatSelectionBackgroundColor(), TColor(0x1A1B1C));
    EXPECT_EQ(g->FlatSelectionColor(), TColor(0x1D1E1F));
    EXPECT_FALSE(g->GridVisible());
    EXPECT_TRUE(g->GutterVisible());
    EXPECT_FALSE(g->ExpandedCategories());
    EXPECT_EQ(g->PropsArrange(), paByCategory);
    EXPECT_EQ(g->SelectionStyle(), sel3D);
  }
  // The settings are shared by the whole process; without this the colours above would reach the
  // frames of later tests.
  s->SetInspectorDefaults();
  // Without program settings nothing is applied: the design stays.
  FreeProgramSettings();
  auto* plain = new TFrameInspectorWithEvents(form);
  EXPECT_EQ(plain->Inspector2->GutterColor(), TColor(0xC4E1FF));
  EXPECT_EQ(plain->Inspector1->SelectionStyle(), selFlat);
  EXPECT_FALSE(ProgramSettingsExist());
  // Creates the settings again for whatever runs next; the check before it shows that building a
  // frame did not create them.
  GetProgramSettings();
}

TEST_F(FrameInspector, InspectShowsForgetsAndRefreshes) {
  auto* a = new TInspectedManager(form);
  a->SetName("A");
  auto* b = new TInspectedManager(form);
  frame->Inspect(a);
  EXPECT_EQ(frame->Inspected(), a);
  EXPECT_EQ(CurrentInspector(), frame->Inspector1);
  ASSERT_EQ(frame->Inspector1->ObjectCount(), 1);
  EXPECT_EQ(frame->Inspector2->Objects(0), a);
  EXPECT_NE(frame->Inspector1->FindItem("Count"), nullptr);
  // An event is not found on the properties page, although both inspectors hold the same object.
  EXPECT_EQ(frame->Inspector1->FindItem("OnTick"), nullptr);
  // The events page shows the event properties only.
  ASSERT_EQ(frame->Inspector2->RowCount(), 1);
  EXPECT_EQ(frame->Inspector2->Row(0)->Caption, "OnTick");
  EXPECT_TRUE(frame->Inspector2->Row(0)->Editor->InheritsFrom(TsGLEventProperty::StaticClass()));
  // The same object again re-reads it.
  a->Count = 8;
  // The field was changed behind the inspector's back; inspecting the same object again must not
  // be skipped as "no change", or the old value would stay on screen.
  frame->Inspect(a);
  EXPECT_EQ(frame->Inspector1->ItemValue(Item(frame->Inspector1, "Count")), "8");
  frame->Inspect(b);
  EXPECT_EQ(frame->Inspected(), b);
  EXPECT_EQ(frame->Inspector1->Objects(0), b);
  EXPECT_EQ(frame->Inspector1->ObjectCount(), 1);
  // A collection change refreshes the current inspector (the form is visible).
  form->Show();
  // Written straight to the field, so the inspector can only learn of it from the broadcast that
  // follows.
  b->Count = 21;
  BroadcastCollectionChange(nullptr, nullptr, 1070, -1, "");
  EXPECT_EQ(frame->Inspector1->ItemValue(frame->Inspector1->FindItem("Count")), "21");
  frame->Inspect(nullptr);
  EXPECT_EQ(frame->Inspected(), nullptr);
  EXPECT_EQ(frame->Inspector1->ObjectCount(), 0);
  EXPECT_EQ(frame->Inspector2->RowCount(), 0);
  // A freed frame leaves no current inspector behind.
  frame->Inspect(a);
  // The frame is deleted ahead of its form and has to withdraw itself as current inspector. The
  // pointer is then cleared so that nothing uses it again.
  delete frame;
  frame = nullptr;
  EXPECT_EQ(CurrentInspector(), nullptr);
}

// ---- the event property -------------------------------------------------------------------------
// A scenario editor window that edits a plain text (what the binding needs of it).
class TFakeScenarioEditor : public TCommonIDEForm, public TScenarioCodeHost {
  TR_CLASS(TFakeScenarioEditor, TCommonIDEForm)
  explicit TFakeScenarioEditor(TComponent* AOwner) : TCommonIDEForm(AOwner) {}
  // Records the call and counts it; no window content is built. The counter is what shows that an
  // edit really went through the editor window.
  Integer EditObject(TObject* Object, TObject*, const AnsiString&, Integer) override {
    EditedObject = Object;
    ++Opened;
    return 0;
  }
  terrova::TScenarioCodeEditor* ActiveCodeEditor() override { return &Code(); }
  // One text shared by all instances: the test registers only the class and never holds the
  // window, so it prepares and reads the text through this static function.
  static terrova::TPlainScenarioCode& Code() {
    static terrova::TPlainScenarioCode code;
    return code;
  }
  static inline Integer Opened = 0;
};
}  // namespace
TR_CLASS_IMPL(TFakeScenarioEditor) {}
namespace {

// Adds a named Earth, a project on it and a button to inspect. The names matter, because the text
// of an event link is built from the component's name.
class EventProperty : public FrameInspector {
 protected:
  void SetUp() override {
    FrameInspector::SetUp();
    // Clears windows and registrations left by earlier tests, so a test starts without a scenario
    // editor unless it registers one itself. The windows go first, while the registry still
    // exists.
    FreeIDEWindows();
    DoneIDEFormsRegistry();
    InitIDEFormsRegistry();
    earth = new TEarth(form);
    earth->SetName("Earth");
    project = std::make_unique<TGISProject>(nullptr, earth, XTerrova);
    button = new TButton(form);
    button->SetName("Button1");
  }
  void TearDown() override {
    // The project goes before the form, because the form owns the Earth on which the project was
    // built.
    project.reset();
    FrameInspector::TearDown();
    FreeIDEWindows();
    DoneIDEFormsRegistry();
  }
  static void FreeIDEWindows() {
    // Counts down because deleting a form takes it off the screen's list; counting up would skip
    // the form that moves into the freed place.
    for (Integer i = Screen->CustomFormCount() - 1; i >= 0; --i)
      if (dynamic_cast<TCommonIDEForm*>(Screen->CustomForms(i))) delete Screen->CustomForms(i);
  }
  TELInspectorItem* Event(const char* name) { return Item(frame->Inspector2, name); }
  TEarth* earth;
  std::unique_ptr<TGISProject> project;
  TButton* button;
  TScriptedDialogs dialogs;  // linking an event the script engine does not know is reported
};

TEST_F(EventProperty, TheValueIsTheLinkedScenarioMethod) {
  frame->Inspect(button);
  TELInspectorItem* click = Event("OnClick");
  ASSERT_NE(click, nullptr);
  EXPECT_TRUE(click->Editor->GetAttrs().Contains(praDialog));
  EXPECT_TRUE(click->Editor->GetAttrs().Contains(praReadOnly));
  EXPECT_EQ(frame->Inspector2->ItemValue(click), "");
  TBaseScenarioEngine* engine = project->ScenarioEngine();
  // Linked in lower case on purpose. The link is still found for OnClick, and being the first it
  // wins over "Second" added after it.
  engine->EventCreate(button, "onclick", "Button1OnClick");
  engine->EventCreate(button, "OnClick", "Second");
  engine->EventCreate(button, "OnEnter", "Entered");
  EXPECT_EQ(frame->Inspector2->ItemValue(click), "Button1OnClick");  // the first link, case ignored
  EXPECT_EQ(frame->Inspector2->ItemValue(Event("OnEnter")), "Entered");
  EXPECT_EQ(frame->Inspector2->ItemValue(Event("OnExit")), "");
  // Typing is refused; no project, no value.
  EXPECT_FALSE(frame->Inspector2->SetItemValue(click, "Other"));
  // The button belongs to the form and stays alive, so the row remains valid while the engine
  // behind its value disappears.
  project.reset();
  EXPECT_EQ(InspectorScenarioEngine(), nullptr);
  EXPECT_EQ(frame->Inspector2->ItemValue(click), "");
}

TEST_F(EventProperty, EditingWithoutAScenarioEditorDoesNothing) {
  frame->Inspect(button);
  // Kept for comparison: with no editor registered the edit must leave both the scenario and the
  // link untouched.
  AnsiString before = project->ScenarioEngine()->FirstScenario();
  frame->Inspector2->EditItem(Event("OnClick"));
  EXPECT_EQ(project->ScenarioEngine()->FirstScenario(), before);
  EXPECT_EQ(frame->Inspector2->ItemValue(Event("OnClick")), "");
}

TEST_F(EventProperty, EditingInsertsTheBindingOnceIntoTheScenarioEditor) {
  // The name is the key under which the event property looks for the editor window; the test
  // before this one runs without it and nothing happens.
  RegisterIDEForm("ScenarioEditor", TFakeScenarioEditor::StaticClass());
  auto& code = TFakeScenarioEditor::Code();
  code = terrova::TPlainScenarioCode("PROGRAM Demo;\rINTERFACE\rIMPLEMENTATION\rBEGIN\rEND.\r");
  frame->Inspect(button);
  // The counter is static and never reset, so the test compares differences and not absolute
  // numbers.
  Integer opened = TFakeScenarioEditor::Opened;
  frame->Inspector2->EditItem(Event("OnClick"));
  EXPECT_EQ(TFakeScenarioEditor::Opened, opened + 1);
  // Two insertions are expected: the procedure in front of the main BEGIN, and the EventCreate
  // line just before END so that the link is made when the scenario runs.
  EXPECT_EQ(code.Text(),
            "PROGRAM Demo;\rINTERFACE\rIMPLEMENTATION\r//---- Event Procedure for Button1.OnClick ----\r"
            "Procedure Button1OnClick(Sender: TObject);\rbegin\r\rend;\r\rBEGIN\r"
            "ScenarioEngine.EventCreate(Button1,'OnClick','Button1OnClick');\rEND.\r");
  EXPECT_TRUE(code.Modified());
  // The second time the procedure is found and selected: nothing is inserted.
  AnsiString once = code.Text();
  frame->Inspector2->EditItem(Event("OnClick"));
  EXPECT_EQ(code.Text(), once);
  // The selection covers the method's name alone, without the word Procedure or the parameters.
  EXPECT_EQ(code.SelText(), "Button1OnClick");
  // An event linked to an existing method only selects that method.
  project->ScenarioEngine()->EventCreate(button, "OnEnter", "Welcome");
  code = terrova::TPlainScenarioCode("PROGRAM Demo;\rINTERFACE\rIMPLEMENTATION\rprocedure Welcome;\rBEGIN\rEND.\r");
  AnsiString linked = code.Text();
  frame->Inspector2->EditItem(Event("OnEnter"));
  EXPECT_EQ(code.Text(), linked);
  EXPECT_EQ(code.SelText(), "Welcome");
}

// ---- the binding on a text --------------------------------------------------------------------
TEST(ScenarioEventBinding, SignaturesRepeatTheEventTypesParameters) {
  StartUnits();
  TTypeData key = terrova::TypeInfoOf<TKeyEvent>()->Data;
  // With the third argument true the signature starts at the name; with false the word Procedure
  // is put in front.
  EXPECT_EQ(terrova::BuildMethodSignature("OnKeyDown", key, true, false),
            "OnKeyDown(Sender: TObject; var Key: Word; Shift: TShiftState);");
  EXPECT_EQ(terrova::BuildMethodSignature("OnKeyDown", key, false, false),
            "Procedure OnKeyDown(Sender: TObject; var Key: Word; Shift: TShiftState);");
  TTypeData mouse = terrova::TypeInfoOf<TMouseEvent>()->Data;
  // Neighbouring parameters of one type share a single type name: X and Y come out as "X, Y:
  // Integer".
  EXPECT_EQ(terrova::BuildMethodSignature("OnMouseDown", mouse, true, false),
            "OnMouseDown(Sender: TObject; Button: TMouseButton; Shift: TShiftState; X, Y: Integer);");
  EXPECT_EQ(terrova::GetEventSignature(TButton::StaticClass(), "OnClick"), "OnClick(Sender: TObject);");
  // An ordinary property and an unknown name both give an empty signature, so a caller can test
  // for emptiness to tell whether there is an event.
  EXPECT_EQ(terrova::GetEventSignature(TButton::StaticClass(), "Caption"), "");
  EXPECT_EQ(terrova::GetEventSignature(TButton::StaticClass(), "NoSuchEvent"), "");
}

TEST(ScenarioEventBinding, EdgeCasesOfTheText) {
  StartUnits();
  TForm* owner = new TForm(nullptr);
  auto* edit = new TEdit(owner);
  edit->SetName("Edit1");
  struct Case {
    const char* what;
    AnsiString before;
    AnsiString after;
  };
  // Lines end with a single carriage return, and the comparison covers the whole text, blanks and
  // empty lines included, so a change to the inserted text means changing these strings as well.
  const Case cases[] = {
      {"empty text: the template first", "",
       "\rPROGRAM Untitled;\r\r INTERFACE\r\r IMPLEMENTATION\r//---- Event Procedure for Edit1.OnKeyDown ----\r"
       "Procedure Edit1OnKeyDown(Sender: TObject; var Key: Word; Shift: TShiftState);\rbegin\r\rend;\r\r\r"
       "BEGIN //************* Main Program start\r\r\r"
       "ScenarioEngine.EventCreate(Edit1,'OnKeyDown','Edit1OnKeyDown');\rEND.  //************* Main Program End\r"},
      {"no End.: the link at the start", "PROGRAM P;\rINTERFACE\rIMPLEMENTATION\r",
       "ScenarioEngine.EventCreate(Edit1,'OnKeyDown','Edit1OnKeyDown');\rPROGRAM P;\rINTERFACE\rIMPLEMENTATION\r"
       "//---- Event Procedure for Edit1.OnKeyDown ----\r"
       "Procedure Edit1OnKeyDown(Sender: TObject; var Key: Word; Shift: TShiftState);\rbegin\r\rend;\r\r"},
      {"missing header, interface and implementation", "BEGIN\rEND.",
       "PROGRAM Untitled ; \rINTERFACE \rIMPLEMENTATION\r//---- Event Procedure for Edit1.OnKeyDown ----\r"
       "Procedure Edit1OnKeyDown(Sender: TObject; var Key: Word; Shift: TShiftState);\rbegin\r\rend;\r \r\r\r"
       "BEGIN\rScenarioEngine.EventCreate(Edit1,'OnKeyDown','Edit1OnKeyDown');\rEND."},
      {"a header without its semicolon", "program P\rinterface\rimplementation\rbegin\rend.",
       "program ;\r P\rinterface\rimplementation\r//---- Event Procedure for Edit1.OnKeyDown ----\r"
       "Procedure Edit1OnKeyDown(Sender: TObject; var Key: Word; Shift: TShiftState);\rbegin\r\rend;\r\rbegin\r"
       "ScenarioEngine.EventCreate(Edit1,'OnKeyDown','Edit1OnKeyDown');\rend."},
  };
  for (const Case& c : cases) {
    terrova::TPlainScenarioCode code(c.before);
    // The designer works on the text through a pointer, so the text is declared first and outlives
    // it.
    terrova::TScenarioCodeDesigner designer(&code);
    // With an empty method name the procedure is named after component and event, here
    // Edit1OnKeyDown. The result is true when something was inserted and false when the procedure
    // was found.
    EXPECT_TRUE(terrova::EditEventBinding(designer, edit, "OnKeyDown", "")) << c.what;
    EXPECT_EQ(code.Text(), c.after) << c.what;
    // Twice: the procedure is there, nothing more is inserted.
    EXPECT_FALSE(terrova::EditEventBinding(designer, edit, "OnKeyDown", "")) << c.what;
    EXPECT_EQ(code.Text(), c.after) << c.what;
  }
  // The caret stops on the empty line of the new procedure.
  terrova::TPlainScenarioCode code("PROGRAM P;\rINTERFACE\rIMPLEMENTATION\rBEGIN\rEND.");
  terrova::TScenarioCodeDesigner designer(&code);
  EXPECT_TRUE(terrova::InsertEventBinding(designer, edit, "OnChange"));
  AnsiString text = code.Text();
  // Six characters before the caret are "begin" and its line end, the seventh is the line end
  // after it. The caret therefore stands between the two, on the empty line of the body.
  EXPECT_EQ(text.substr(size_t(code.SelStart()) - 6, 7), "begin\r\r");
  // Not an event, no component, no editor: nothing.
  EXPECT_FALSE(terrova::InsertEventBinding(designer, edit, "Text"));
  EXPECT_FALSE(terrova::InsertEventBinding(designer, nullptr, "OnChange"));
  terrova::TScenarioCodeDesigner none(nullptr);
  EXPECT_FALSE(terrova::EditEventBinding(none, edit, "OnChange", ""));
  // None of the refused calls may leave a trace, so the text is compared with the copy taken
  // before them.
  EXPECT_EQ(code.Text(), text);
  // Frees the edit too, which the form owns.
  owner->Free();
}

// ---- the Earth options wrapper ---------------------------------------------------------------
TEST_F(FrameInspector, TheWrapperPublishesTheEarthsSettingsInOrder) {
  std::vector<AnsiString> names;
  for (PPropInfo p : GetPropInfos(TEatrhWapper::StaticClass())) names.push_back(p->Name);
  // The order is checked as well as the names; it is the order in which the class publishes them.
  // The spelling is part of the contract, since the inspector's paths use it.
  EXPECT_EQ(names, (std::vector<AnsiString>{"Options", "SurfaceColor", "SurfaceTextureName", "BackroundColor",
                                            "BackgroundImage", "TitlesRenderMethod"}));
  for (PPropInfo p : GetPropInfos(TEatrhWapper::StaticClass())) EXPECT_EQ(p->Default, NoDefault) << p->Name;
  EXPECT_STREQ(GetPropInfo(TEatrhWapper::StaticClass(), "SurfaceTextureName")->PropType->Name, "TFileName");
  EXPECT_STREQ(GetPropInfo(TEatrhWapper::StaticClass(), "BackroundColor")->PropType->Name, "TColor");
  // Without an Earth: empty values, writes that do nothing.
  TEatrhWapper none;
  none.SetSurfaceColor(clRed);
  EXPECT_EQ(none.BackgroundImage(), nullptr);
  EXPECT_EQ(none.SurfaceTextureName(), "");
}

TEST_F(FrameInspector, TheWrapperWritesTheEarthsOwnProperties) {
  auto* earth = new TEarth(form);
  // The two colours start out different, so a write that lands on the wrong one is noticed.
  earth->SetColor(clBlack);
  earth->SetSurfaceColor(clAqua);
  TEatrhWapper w(earth);
  // The wrapper lives on the stack of this test. The inspector has to let go of it at the end,
  // because the fixture's clean-up runs after the wrapper is gone.
  frame->Inspect(&w);
  TELPropertyInspector* g = frame->Inspector1;
  // The background colour is the Earth's Color, not its surface colour.
  EXPECT_TRUE(g->SetItemValue(Item(g, "BackroundColor"), "clMaroon"));
  EXPECT_EQ(earth->Color(), clMaroon);
  EXPECT_EQ(earth->SurfaceColor(), clAqua);
  EXPECT_TRUE(g->SetItemValue(Item(g, "SurfaceColor"), "clLime"));
  EXPECT_EQ(earth->SurfaceColor(), clLime);
  EXPECT_EQ(earth->Color(), clMaroon);
  // The background image is the Earth's own picture: edited in place, the Earth's changes.
  ASSERT_NE(w.BackgroundImage(), nullptr);
  EXPECT_EQ(w.BackgroundImage(), earth->BackgroundImage());
  w.BackgroundImage()->SetSize(4, 3);
  EXPECT_EQ(earth->BackgroundImage()->Width(), 4);
  // The other three.
  EXPECT_TRUE(g->SetItemValue(Item(g, "Options.goMultiSelect"), "True"));
  EXPECT_TRUE(earth->EarthOptions().Contains(goMultiSelect));
  std::string texture = WriteTexture(dir);
  EXPECT_TRUE(g->SetItemValue(Item(g, "SurfaceTextureName"), texture));
  EXPECT_FALSE(earth->SurfaceTextureName().empty());
  // Compared with what the Earth reports and not with the path typed, so the test does not depend
  // on the form in which the Earth keeps the name.
  EXPECT_EQ(g->ItemValue(Item(g, "SurfaceTextureName")), earth->SurfaceTextureName());
  EXPECT_TRUE(g->SetItemValue(Item(g, "TitlesRenderMethod"), "trtAfterObject"));
  EXPECT_EQ(earth->TitlesRenderMethod(), trtAfterObject);
  // The explorer gives the wrapper another Earth.
  auto* second = new TEarth(form);
  w.SetEarth(second);
  // The same wrapper is inspected again to make the grid read the values of the second Earth.
  frame->Inspect(&w);
  EXPECT_EQ(g->ItemValue(Item(g, "TitlesRenderMethod")),
            GetEnumName(terrova::TypeInfoOf<TTitlesRenderMethod>(), Integer(second->TitlesRenderMethod())));
  frame->Inspect(nullptr);
}

// ---- edits survive the project file --------------------------------------------------------------
TEST_F(FrameInspector, EditsSurviveASaveAndReopenOfTheProject) {
  std::string file = dir + "inspected.jpj";
  std::string texture = WriteTexture(dir);
  // Declared outside the block so that the value of the first project is still there to compare
  // after its Earth is gone.
  AnsiString textureName;
  {
    // The Earth is declared before the project and so is destroyed after it. The block ends the
    // first pair completely, and what is checked later can only come from the file.
    TEarth earthObject;
    TEarth* earth = &earthObject;
    earth->SetName("Earth");
    TGISProject project(nullptr, earth, XTerrova);
    auto* m = new TInspectedManager(nullptr);
    m->SetName("Gauges");
    project.GISEngine()->ManagerAdd(m);
    auto* buddy = new TInspectedManager(nullptr);
    buddy->SetName("Spare");
    // The second manager is added before the edits, because the reference below is typed as its
    // name, "Spare".
    project.GISEngine()->ManagerAdd(buddy);

    frame->Inspect(m);
    TELPropertyInspector* g = frame->Inspector1;
    // The values differ from the defaults, so a property that is not saved would show up. Big lies
    // outside the 32-bit range, and 0.125 is exact in binary, which allows a plain comparison
    // after reloading.
    const std::pair<const char*, const char*> edits[] = {
        {"Count", "77"},       {"Big", "-9000000000"}, {"Letter", "Q"},         {"Gear", "gHigh"},
        {"Active", "True"},    {"Gears.gMid", "True"}, {"Title", "Tachometer"}, {"Weight", "0.125"},
        {"Shade", "clPurple"}, {"Tint", "clTrBlue32"}, {"Buddy", "Spare"},
    };
    for (const auto& [path, text] : edits) EXPECT_TRUE(g->SetItemValue(Item(g, path), text)) << path;
    // Checked before saving, so a failure after the reload can be told from a failure of the edit
    // itself.
    EXPECT_EQ(m->Buddy, buddy);

    TEatrhWapper w(earth);
    frame->Inspect(&w);
    const std::pair<const char*, const char*> earthEdits[] = {
        {"Options.goTransparentBackground", "True"},
        {"SurfaceColor", "$00336699"},
        {"BackroundColor", "clNavy"},
        {"SurfaceTextureName", texture.c_str()},
        {"TitlesRenderMethod", "trtAfterObject"},
    };
    for (const auto& [path, text] : earthEdits) EXPECT_TRUE(g->SetItemValue(Item(g, path), text)) << path;
    textureName = earth->SurfaceTextureName();
    EXPECT_FALSE(textureName.empty());
    // These settings are not among the wrapper's properties, so the Earth is inspected directly;
    // the path with a dot leads into its Grid object.
    frame->Inspect(earth);
    EXPECT_TRUE(g->SetItemValue(Item(g, "CacheCapacity"), "2048"));
    EXPECT_TRUE(g->SetItemValue(Item(g, "Grid.LatitudeStep"), "30"));
    // The wrapper and the Earth die at the end of this block, while the frame lives on, so the
    // inspector must not hold them any longer.
    frame->Inspect(nullptr);
    project.SaveToFile(file);
  }
  TEarth earthObject;
  TEarth* earth = &earthObject;
  // The same name as the Earth that was saved.
  earth->SetName("Earth");
  TGISProject project(nullptr, earth, XTerrova);
  project.LoadFromFile(file, 3);
  auto* m = Cast<TInspectedManager>(project.GISEngine()->VclsLibraryStore()->VclFind("Gauges"));
  // Stops the test here when the manager was not loaded, since the checks below go through the
  // pointer.
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Count, 77);
  EXPECT_EQ(m->Big, -9000000000LL);
  EXPECT_EQ(m->Letter, 'Q');
  EXPECT_EQ(m->Gear, gHigh);
  EXPECT_TRUE(m->Active);
  EXPECT_EQ(m->Gears, TGears{gMid});
  EXPECT_EQ(m->Title, "Tachometer");
  EXPECT_EQ(m->Weight, 0.125);
  EXPECT_EQ(m->Shade, clPurple);
  // The value behind clTrBlue32: alpha 7F, red 00, green 00 and blue FF, so the alpha byte
  // survived the file as well.
  EXPECT_EQ(m->Tint, 0x7F0000FFu);
  // The reference has to lead to the manager of the reopened project; the one it pointed to when
  // saving no longer exists.
  EXPECT_EQ(m->Buddy, project.GISEngine()->VclsLibraryStore()->VclFind("Spare"));
  EXPECT_TRUE(earth->EarthOptions().Contains(goTransparentBackground));
  EXPECT_EQ(earth->SurfaceColor(), TColor(0x336699));
  EXPECT_EQ(earth->Color(), clNavy);
  EXPECT_EQ(earth->SurfaceTextureName(), textureName);
  EXPECT_EQ(earth->TitlesRenderMethod(), trtAfterObject);
  EXPECT_EQ(earth->CacheCapacity(), 2048);
  EXPECT_EQ(earth->Grid()->LatitudeStep(), 30);
}

// ---- the picture -------------------------------------------------------------------------------
TEST_F(FrameInspector, PictureOfTheInspectorOnAnEarth) {
  auto* earth = new TEarth(form);
  earth->SetName("Earth");
  // Three different bytes, so exchanged red and blue would be noticed: TColor keeps blue on top,
  // which makes this blue C0, green 80 and red 40.
  earth->SetSurfaceColor(TColor(0xC08040));
  earth->SetColor(clNavy);
  TEatrhWapper w(earth);
  frame->Inspect(&w);
  form->Show();
  TELPropertyInspector* g = frame->Inspector1;
  // Expanding inserts the rows of the options and moves those below, so it comes before the
  // position of the colour row is taken.
  g->Expand(Item(g, "Options"));
  g->SetSelected(Item(g, "BackroundColor"));
  QImage img = terrova::GrabControl(frame);
  ASSERT_FALSE(img.isNull());
  TRect r = g->ItemRect(g->RowOf(Item(g, "SurfaceColor")));
  // A point 6 pixels right of the splitter and halfway down the row lies in the value cell, on the
  // colour sample. It is converted to the frame because the picture was taken of the frame and not
  // of the grid.
  TPoint at = g->ClientToParent(TPoint{g->Splitter() + 6, (r.Top + r.Bottom) / 2}, frame);
  QRgb p = img.pixel(at.X, at.Y);
  // Puts the pixel together in TColor order: 40 + 80 shifted by 8 + C0 shifted by 16 gives C08040
  // again.
  EXPECT_EQ(TColor(qRed(p) | (qGreen(p) << 8) | (qBlue(p) << 16)), TColor(0xC08040));
  // The variable holds the beginning of a path, to which the three file endings are added. Without
  // it the pictures go to the test's own folder.
  const char* out = std::getenv("TERROVA_INSPECTOR_PNG");
  std::string base = out ? out : dir + "inspector";
  terrova::SaveControlPicture(frame, base + "-options.png");
  // The Earth itself, and its events.
  frame->Inspect(earth);
  g->Expand(Item(g, "Grid"));
  terrova::SaveControlPicture(frame, base + "-earth.png");
  // The events page has to be the active one, or the picture taken below would show the properties
  // again.
  frame->PageControl1->SetActivePage(frame->TabSheet2);
  ASSERT_NE(frame->Inspector2->FindItem("OnProgress"), nullptr);
  EXPECT_EQ(frame->Inspector2->FindItem("Color"), nullptr);
  frame->Inspector2->SetSelected(frame->Inspector2->FindItem("OnProgress"));
  QImage events = terrova::GrabControl(frame);
  EXPECT_FALSE(events.isNull());
  terrova::SaveControlPicture(frame, base + "-events.png");
  form->Hide();
  // Releases the wrapper and the Earth from the inspector before the wrapper goes out of scope.
  frame->Inspect(nullptr);
}
}  // namespace

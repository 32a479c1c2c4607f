// The property inspector: each built-in editor writes its property through the
// type information, refused values change nothing, sub-properties, value
// lists, the kinds filter, the editor registry's choice and the picture.
#include <QComboBox>
#include <QImage>
#include <QLineEdit>

#include "Color32Names.h"
#include "DialogService.h"
#include "Forms.h"
#include "PropertyInspector.h"
#include "VclTestUtil.h"

using namespace vcltest;

// Checks the property grid against small classes declared here, whose properties are registered
// with the type information so that the grid can list, show and write them by name. The fixture
// puts a grid on a form and makes two named components under one root, which gives references
// something to point to and events an owner with methods. Most checks add an object, find a line
// by a path such as Part.Depth, write text to it and compare the object's own field as well as the
// text shown. A scripted dialog object takes the messages and colour questions that would
// otherwise go to a user.
TR_ENUM(TFruit, frApple, frBanana, frCherry)
TR_SET(TFruits, TFruit)

namespace {
// A persistent object that is no component: it has no name or owner of its own and is reached only
// through the line of the object that holds it.
class TInspectedPart : public TPersistent {
  TR_CLASS(TInspectedPart, TPersistent)
  TInspectedPart() = default;
  // The sub-property test expects this 3 under Part.Depth before anything is written.
  Integer Depth = 3;
  AnsiString Label = "part";
};

// One published property of each kind the built-in editors cover.
class TInspected : public TComponent {
  TR_CLASS(TInspected, TComponent)
  explicit TInspected(TComponent* AOwner) : TComponent(AOwner) {}
  Integer Count = 0;
  Int64 Big = 0;
  char Letter = 'a';
  Byte Small = 0;
  TFruit Fruit = frApple;
  bool Ripe = false;
  TFruits Basket;
  AnsiString Title;
  Double Weight = 0;
  Single Ratio = 0;
  TColor Shade = clBlack;
  Cardinal Tint = 0xFF000000;
  TInspectedPart* Part() const { return fPart.get(); }
  // Copies the values and leaves the pointer with the caller, so the part keeps its address for
  // the object's whole life. The argument must not be null.
  void SetPart(TInspectedPart* p) {
    fPart->Depth = p->Depth;
    fPart->Label = p->Label;
  }
  // A plain reference, not owned: in these tests both ends belong to the root, which frees them.
  TInspected* Buddy = nullptr;
  TNotifyEvent OnPing;
  // Registered with a getter alone, so its line shows only when pkReadOnly is among the kinds.
  Integer ReadOnlyValue() const { return 42; }

 private:
  // Made with the object and never replaced, so Part() does not return null.
  std::unique_ptr<TInspectedPart> fPart = std::make_unique<TInspectedPart>();
};

// The owner whose published methods the events name.
class TInspectedRoot : public TComponent {
  // Ping counts its calls, so a test can tell that an event really reached this object. Pong does
  // nothing and is there as a second name for the event's value list.
  TR_CLASS(TInspectedRoot, TComponent)
  explicit TInspectedRoot(TComponent* AOwner) : TComponent(AOwner) {}
  void Ping(TObject*) { ++Pings; }
  void Pong(TObject*) {}
  Integer Pings = 0;
};

// A property whose getter fails (a device that is gone).
class TBrokenSource : public TComponent {
  // Both getters throw, one for a class type and one for a number, so that an expandable kind of
  // line and a plain one are covered. The empty setters keep the two properties from being
  // read-only ones.
  TR_CLASS(TBrokenSource, TComponent)
  explicit TBrokenSource(TComponent* AOwner) : TComponent(AOwner) {}
  TInspected* Link() const { throw EPropertyError("the device is gone"); }
  void SetLink(TInspected*) {}
  Integer Level() const { throw EPropertyError("the device is gone"); }
  void SetLevel(Integer) {}
};

// Changes only the text shown, not the property, so a test can see from the line's value that this
// editor was chosen.
class TUpperStringEditor : public TELStringPropEditor {
  TR_CLASS(TUpperStringEditor, TELStringPropEditor)
  AnsiString GetValue() override { return UpperCase(TELStringPropEditor::GetValue()); }
};
// This editor and the next behave like their base. They exist as distinct classes, which is what
// the registry test compares.
class TTitleEditor : public TELStringPropEditor {
  TR_CLASS(TTitleEditor, TELStringPropEditor)
};
class TInspectedTitleEditor : public TELStringPropEditor {
  TR_CLASS(TInspectedTitleEditor, TELStringPropEditor)
};
}  // namespace

TR_CLASS_IMPL(TInspectedPart) {
  c.prop("Depth", &T::Depth);
  c.prop("Label", &T::Label);
}
// The strings given here are the names used in paths, filters and registrations. A property left
// out here would not exist for the grid, whatever the class declares.
TR_CLASS_IMPL(TInspected) {
  c.prop("Count", &T::Count);
  c.prop("Big", &T::Big);
  c.prop("Letter", &T::Letter);
  c.prop("Small", &T::Small);
  c.prop("Fruit", &T::Fruit);
  c.prop("Ripe", &T::Ripe);
  c.prop("Basket", &T::Basket);
  c.prop("Title", &T::Title);
  c.prop("Weight", &T::Weight);
  c.prop("Ratio", &T::Ratio);
  c.prop("Shade", &T::Shade).Type(terrova::vcl::TypeInfo_TColor());
  // Tint is a plain Cardinal in C++, so the type named here is what marks it as a colour with
  // names such as clTrRed32.
  c.prop("Tint", &T::Tint).Type(terrova::TypeInfo_TColor32());
  c.prop("Part", &T::Part, &T::SetPart);
  c.prop("Buddy", &T::Buddy);
  c.prop("OnPing", &T::OnPing);
  c.prop("ReadOnlyValue", &T::ReadOnlyValue);
}
// An event line finds its handlers by these registered names. Pings is not registered, so it is a
// counter for the tests and no property.
TR_CLASS_IMPL(TInspectedRoot) {
  TR_METHOD(Ping);
  TR_METHOD(Pong);
}
TR_CLASS_IMPL(TBrokenSource) {
  c.prop("Link", &T::Link, &T::SetLink);
  c.prop("Level", &T::Level, &T::SetLevel);
}
TR_CLASS_IMPL(TUpperStringEditor) {}
TR_CLASS_IMPL(TTitleEditor) {}
TR_CLASS_IMPL(TInspectedTitleEditor) {}

namespace {
class PropertyInspector : public VclTest {
 protected:
  // The form and the root have no owner, so TearDown has to free both. The two components belong
  // to the root: that is how Buddy finds them by name and how OnPing finds the root's methods.
  void SetUp() override {
    form = new TForm(nullptr);
    form->SetBounds(0, 0, 320, 480);
    grid = new TELPropertyInspector(form);
    grid->SetParent(form);
    grid->SetAlign(alClient);
    root = new TInspectedRoot(nullptr);
    root->SetName("Root");
    obj = new TInspected(root);
    obj->SetName("Obj");
    other = new TInspected(root);
    other->SetName("Other");
  }
  void TearDown() override {
    // Registered editors belong to no grid and would outlive this test, changing the editors that
    // later tests get.
    ClearPropertyEditors();
    form->Free();
    delete root;
    VclTest::TearDown();
  }
  // A missing path is reported as a failure but still returned as null, so a test that goes on to
  // use the item has to stop by itself.
  TELInspectorItem* Item(const char* path) {
    TELInspectorItem* i = grid->FindItem(path);
    EXPECT_NE(i, nullptr) << path;
    return i;
  }
  // Gives the paths of the rows from top to bottom. Lines under a closed parent are no rows and do
  // not appear, though FindItem may still find them.
  std::vector<AnsiString> Shown() {
    std::vector<AnsiString> names;
    for (Integer i = 0; i < grid->RowCount(); ++i) names.push_back(grid->Row(i)->Path());
    return names;
  }
  TForm* form;
  TELPropertyInspector* grid;
  TInspectedRoot* root;
  TInspected* obj;
  TInspected* other;
};

TEST_F(PropertyInspector, EachBuiltInKindWritesItsProperty) {
  grid->SetPropKinds({pkProperties, pkEvents, pkReadOnly});
  grid->Add(obj);
  // The check reads the object itself, so a line that merely echoed its text without writing the
  // property would fail.
  struct Case {
    const char* path;
    const char* text;
    const char* shown;  // what the line shows afterwards
    std::function<bool(TInspected*)> check;
  };
  // The order matters where a case builds on the one before: Basket.frBanana adds to the set left
  // by [frApple,frCherry] and so ends with all three, and the empty Buddy clears the reference
  // just set to Other. Some texts come back in another form: " -17 " loses its blanks and
  // "frcherry" takes the declared spelling. "#9" is the character with code 9, a tab.
  const Case cases[] = {
      {"Count", " -17 ", "-17", [](TInspected* o) { return o->Count == -17; }},
      {"Big", "123456789012345", "123456789012345", [](TInspected* o) { return o->Big == 123456789012345LL; }},
      {"Letter", "Z", "Z", [](TInspected* o) { return o->Letter == 'Z'; }},
      {"Letter", "#9", "#9", [](TInspected* o) { return o->Letter == '\t'; }},
      {"Small", "255", "255", [](TInspected* o) { return o->Small == 255; }},
      {"Fruit", "frcherry", "frCherry", [](TInspected* o) { return o->Fruit == frCherry; }},
      {"Ripe", "True", "True", [](TInspected* o) { return o->Ripe; }},
      {"Basket", "[frApple,frCherry]", "[frApple,frCherry]",
       [](TInspected* o) {
         return o->Basket == TFruits{frApple, frCherry};
       }},
      {"Basket.frBanana", "True", "True",
       [](TInspected* o) {
         return o->Basket == TFruits{frApple, frBanana, frCherry};
       }},
      {"Title", "Kartoffel \xC3\xA4", "Kartoffel \xC3\xA4",
       [](TInspected* o) { return o->Title == "Kartoffel \xC3\xA4"; }},
      {"Weight", "2.5", "2.5", [](TInspected* o) { return o->Weight == 2.5; }},
      {"Ratio", "0.1", "0.1", [](TInspected* o) { return o->Ratio == 0.1f; }},
      {"Shade", "clRed", "clRed", [](TInspected* o) { return o->Shade == clRed; }},
      {"Shade", "$00123456", "$00123456", [](TInspected* o) { return o->Shade == 0x123456; }},
      {"Tint", "clTrRed32", "clTrRed32", [](TInspected* o) { return o->Tint == 0x7FFF0000u; }},
      {"Tint", "$80102030", "$80102030", [](TInspected* o) { return o->Tint == 0x80102030u; }},
      {"Part.Depth", "9", "9", [](TInspected* o) { return o->Part()->Depth == 9; }},
      {"Part.Label", "deep", "deep", [](TInspected* o) { return o->Part()->Label == "deep"; }},
      {"Buddy", "Other", "Other", [this](TInspected* o) { return o->Buddy == other; }},
      {"Buddy", "", "", [](TInspected* o) { return o->Buddy == nullptr; }},
      {"OnPing", "Ping", "Ping", [](TInspected* o) { return o->OnPing.Assigned(); }},
  };
  for (const Case& c : cases) {
    TELInspectorItem* item = Item(c.path);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(grid->SetItemValue(item, c.text)) << c.path << " " << c.text;
    EXPECT_TRUE(c.check(obj)) << c.path << " " << c.text;
    // The line is looked up again because a write can rebuild lines, as a changed reference does
    // with those below it.
    EXPECT_EQ(grid->ItemValue(grid->FindItem(c.path)), c.shown) << c.path;
  }
  // The event calls the owner's published method.
  obj->OnPing(obj);
  // An assigned event could still point to the wrong object; the count shows that it is bound to
  // this root.
  EXPECT_EQ(root->Pings, 1);
  EXPECT_TRUE(grid->SetItemValue(Item("OnPing"), ""));
  EXPECT_FALSE(obj->OnPing.Assigned());
  EXPECT_EQ(grid->ItemValue(Item("Part")), "(TInspectedPart)");
  EXPECT_EQ(grid->ItemValue(Item("ReadOnlyValue")), "42");
}

TEST_F(PropertyInspector, RefusedValuesAreReportedAndChangeNothing) {
  grid->SetPropKinds({pkProperties, pkEvents, pkReadOnly});
  // The starting values differ from the defaults, so a refusal that reset a property, say Count
  // from 5 to 0, would be noticed.
  obj->Count = 5;
  obj->Small = 7;
  obj->Fruit = frBanana;
  obj->Title = "kept";
  obj->Weight = 1.5;
  obj->Ratio = 2;
  obj->Shade = clGreen;
  obj->Tint = 0xFF00FF00;
  obj->Basket = {frBanana};
  obj->Buddy = other;
  grid->Add(obj);
  // It has a name and the right owner, so its class is the only ground for refusing it as Buddy.
  auto* form2 = new TForm(root);  // a component of the wrong class for Buddy
  form2->SetName("NotInspected");
  // Several texts lie just past a limit: 2147483648 is one more than an Integer holds, 256 and -1
  // miss the Byte range at either end, and $1FFFFFFFF needs 33 bits. 1e39 would fit a Double but
  // not a Single, whose largest value is about 3.4e38. [frApple,frKiwi] begins with a valid name,
  // so a set written member by member would lose its old value.
  const std::pair<const char*, const char*> cases[] = {
      {"Count", "twelve"},       {"Count", "2147483648"},    {"Small", "256"},        {"Small", "-1"},
      {"Letter", "ab"},          {"Fruit", "frDurian"},      {"Ripe", "maybe"},       {"Basket", "[frApple,frKiwi]"},
      {"Basket.frApple", "yes"}, {"Weight", "1,5"},          {"Weight", "inf"},       {"Ratio", "1e39"},
      {"Shade", "clBurgundy"},   {"Tint", "$1FFFFFFFF"},     {"Tint", "see-through"}, {"Buddy", "Nobody"},
      {"Buddy", "NotInspected"}, {"OnPing", "NoSuchMethod"}, {"Part", "x"},           {"ReadOnlyValue", "1"},
  };
  for (const auto& [path, text] : cases) {
    // A new script for each case, so that the count of one message belongs to this case alone.
    TScriptedDialogs dialogs;
    TELInspectorItem* item = Item(path);
    ASSERT_NE(item, nullptr);
    AnsiString before = grid->ItemValue(item);
    EXPECT_FALSE(grid->SetItemValue(item, text)) << path << " " << text;
    ASSERT_EQ(dialogs.Questions().size(), 1u) << path << " " << text;
    EXPECT_FALSE(dialogs.Questions()[0].Text.empty());
    EXPECT_EQ(grid->ItemValue(grid->FindItem(path)), before) << path << " " << text;
  }
  EXPECT_EQ(obj->Count, 5);
  EXPECT_EQ(obj->Small, 7);
  EXPECT_EQ(obj->Fruit, frBanana);
  EXPECT_EQ(obj->Title, "kept");
  EXPECT_EQ(obj->Weight, 1.5);
  EXPECT_EQ(obj->Ratio, 2.0f);
  EXPECT_EQ(obj->Shade, clGreen);
  EXPECT_EQ(obj->Tint, 0xFF00FF00u);
  EXPECT_EQ(obj->Basket, TFruits{frBanana});
  EXPECT_EQ(obj->Buddy, other);
  EXPECT_FALSE(obj->OnPing.Assigned());
  // The messages say what was wrong.
  TScriptedDialogs dialogs;
  // The loop's scripts are gone by now, so the first question recorded here is the one about this
  // text.
  grid->SetItemValue(Item("Count"), "twelve");
  EXPECT_NE(dialogs.Questions()[0].Text.find("twelve"), AnsiString::npos) << dialogs.Questions()[0].Text;
}

TEST_F(PropertyInspector, ValueListsOfferWhatFits) {
  grid->SetPropKinds({pkProperties, pkEvents});
  grid->Add(obj);
  EXPECT_EQ(grid->ItemValues(Item("Fruit")), (std::vector<AnsiString>{"frApple", "frBanana", "frCherry"}));
  EXPECT_EQ(grid->ItemValues(Item("Ripe")), (std::vector<AnsiString>{"False", "True"}));
  // The colour lists are searched for single names and not compared whole, so further colours do
  // not break the test.
  std::vector<AnsiString> colors = grid->ItemValues(Item("Shade"));
  EXPECT_NE(std::find(colors.begin(), colors.end(), "clRed"), colors.end());
  EXPECT_NE(std::find(colors.begin(), colors.end(), "clBtnFace"), colors.end());
  std::vector<AnsiString> colors32 = grid->ItemValues(Item("Tint"));
  EXPECT_NE(std::find(colors32.begin(), colors32.end(), "clWhite32"), colors32.end());
  // Components of the property's class only (sorted), and the owner's methods.
  new TInspectedRoot(root);  // unnamed: not offered
  // This one has a name, so it is its class that keeps it out of Buddy's list. Obj itself is in
  // that list: an object may refer to itself.
  auto* named = new TInspectedRoot(root);
  named->SetName("AnotherRoot");
  EXPECT_EQ(grid->ItemValues(Item("Buddy")), (std::vector<AnsiString>{"Obj", "Other"}));
  EXPECT_EQ(grid->ItemValues(Item("OnPing")), (std::vector<AnsiString>{"Ping", "Pong"}));
  // An empty list means that there is nothing to pick from, not that the property takes no value.
  EXPECT_TRUE(grid->ItemValues(Item("Count")).empty());
  // A double click on a value moves to the next one of its list.
  grid->CycleItemValue(Item("Fruit"));
  // One step from frApple, the value the object started with.
  EXPECT_EQ(obj->Fruit, frBanana);
  grid->CycleItemValue(Item("Ripe"));
  EXPECT_TRUE(obj->Ripe);
}

TEST_F(PropertyInspector, TheColourDialogSetsTheColour) {
  grid->Add(obj);
  TScriptedDialogs dialogs;
  // The answer has to be ready before EditItem, which asks for the colour during the call.
  dialogs.AnswerColor(0x00FF8000);
  grid->EditItem(Item("Shade"));
  EXPECT_EQ(obj->Shade, 0x00FF8000);
  ASSERT_EQ(dialogs.ColorQuestions().size(), 1u);
  // The dialog starts from the property's present colour, which was still black at the first
  // question.
  EXPECT_EQ(dialogs.ColorQuestions()[0].Color, 0);  // clBlack
  dialogs.CancelColor();
  grid->EditItem(Item("Shade"));
  // Cancelling keeps the colour from the first answer and does not go back to black.
  EXPECT_EQ(obj->Shade, 0x00FF8000);
}

TEST_F(PropertyInspector, SubPropertiesOpenAndFollowTheirObject) {
  // Without the other two kinds, OnPing and ReadOnlyValue are missing from the rows. Name and Tag
  // come from TComponent, and all are sorted by name.
  grid->SetPropKinds({pkProperties});
  grid->Add(obj);
  EXPECT_EQ(Shown(), (std::vector<AnsiString>{"Basket", "Big", "Buddy", "Count", "Fruit", "Letter", "Name", "Part",
                                              "Ratio", "Ripe", "Shade", "Small", "Tag", "Tint", "Title", "Weight"}));
  grid->Expand(Item("Basket"));
  grid->Expand(Item("Part"));
  // Basket stays row 0 and its three members take rows 1 to 3, one level deeper.
  EXPECT_EQ(grid->Row(1)->Path(), "Basket.frApple");
  EXPECT_EQ(grid->Row(3)->Path(), "Basket.frCherry");
  EXPECT_EQ(grid->Row(3)->Level, 1);
  EXPECT_EQ(grid->ItemValue(Item("Part.Depth")), "3");
  // A component reference opens into the referenced component, rebuilt when it changes.
  obj->Buddy = other;
  other->Count = 11;
  // The reference was set directly on the object, behind the grid's back, so the grid has to read
  // the values again before the line can open into Other.
  grid->UpdateValues();
  grid->Expand(Item("Buddy"));
  EXPECT_EQ(grid->ItemValue(Item("Buddy.Count")), "11");
  other->Count = 12;
  grid->SetItemValue(Item("Buddy.Count"), "13");
  EXPECT_EQ(other->Count, 13);
  grid->SetItemValue(Item("Buddy"), "Obj");
  EXPECT_EQ(obj->Buddy, obj);
  // The same path now leads to another object: Buddy points to Obj, so 14 goes to Obj's Count.
  grid->SetItemValue(Item("Buddy.Count"), "14");
  EXPECT_EQ(obj->Count, 14);
  grid->SetItemValue(Item("Buddy"), "");
  // FindItem is called directly because Item would report the missing line as a failure.
  EXPECT_EQ(grid->FindItem("Buddy.Count"), nullptr);
  grid->Collapse(Item("Basket"));
  // With the members gone from the rows, the next name in order moves up to row 1.
  EXPECT_EQ(grid->Row(1)->Path(), "Big");
}

TEST_F(PropertyInspector, KindsFilterAndEventsDecideWhatShows) {
  grid->SetPropKinds({pkEvents});
  grid->Add(obj);
  EXPECT_EQ(Shown(), (std::vector<AnsiString>{"OnPing"}));
  grid->SetPropKinds({pkProperties, pkReadOnly});
  EXPECT_NE(grid->FindItem("ReadOnlyValue"), nullptr);
  EXPECT_EQ(grid->FindItem("OnPing"), nullptr);
  grid->SetPropKinds({pkProperties});
  EXPECT_EQ(grid->FindItem("ReadOnlyValue"), nullptr);
  // OnFilterProp drops properties, OnGetEditorClass picks (or takes away) their editor.
  struct THandlers {
    // The grid goes by what is left in include, so every property but Count is kept.
    void Filter(TObject*, TObject*, PPropInfo p, bool& include) { include = p->Name != "Count"; }
    // A class left untouched keeps the editor the grid had chosen; null takes the line away
    // altogether, as for Big.
    void Editor(TObject*, TObject*, PPropInfo p, TClass& cls) {
      if (p->Name == "Title") cls = TUpperStringEditor::StaticClass();
      if (p->Name == "Big") cls = nullptr;
    }
  } h;
  grid->OnFilterProp = MakeMethod<&THandlers::Filter>(&h);
  grid->OnGetEditorClass = MakeMethod<&THandlers::Editor>(&h);
  // The object was added before the handlers were set, so its lines have to be made again for the
  // handlers to be asked.
  grid->UpdateItems();
  EXPECT_EQ(grid->FindItem("Count"), nullptr);
  EXPECT_EQ(grid->FindItem("Big"), nullptr);
  obj->Title = "low";
  EXPECT_EQ(grid->ItemValue(Item("Title")), "LOW");
  // The handlers point to a local object while the grid lives on until TearDown. Left in place,
  // they would be pointers to an object that no longer exists.
  grid->OnFilterProp.Clear();
  grid->OnGetEditorClass.Clear();
}

TEST_F(PropertyInspector, CategoriesGroupTheProperties) {
  // The category comes first and the property name second; here the category and one of its
  // properties are both called Fruit.
  RegisterPropertyInCategory("Fruit", "Fruit");
  RegisterPropertyInCategory("Fruit", "Basket");
  grid->SetPropsArrange(paByCategory);
  grid->Add(obj);
  ASSERT_GE(grid->RowCount(), 3);
  EXPECT_TRUE(grid->Row(0)->IsCategory());
  EXPECT_EQ(grid->Row(0)->Caption, "Fruit");
  EXPECT_EQ(grid->Row(1)->Path(), "Basket");
  EXPECT_EQ(grid->Row(2)->Path(), "Fruit");
  // Properties without a category of their own are gathered here, after the two registered ones.
  EXPECT_EQ(grid->Row(3)->Caption, "Miscellaneous");
  EXPECT_EQ(grid->Row(1)->Level, 1);
  // Editing works the same under a category; closed categories show their line only.
  EXPECT_TRUE(grid->SetItemValue(Item("Fruit"), "frBanana"));
  EXPECT_EQ(obj->Fruit, frBanana);
  grid->SetExpandedCategories(false);
  // One row for each of the two categories, Fruit and Miscellaneous.
  EXPECT_EQ(grid->RowCount(), 2);
  // The categories belong to no grid either, so both names are put back with the uncategorised
  // properties for the tests that follow.
  RegisterPropertyInCategory("Miscellaneous", "Fruit");
  RegisterPropertyInCategory("Miscellaneous", "Basket");
}

TEST_F(PropertyInspector, TheRegistryPicksTheMostSpecificEditor) {
  PTypeInfo str = terrova::TypeInfoOf<AnsiString>();
  // Like a name editor for any class, then one for a class: the class's wins
  // whatever the order; an identical row is kept once.
  RegisterPropertyEditor(str, TInspected::StaticClass(), "Title", TInspectedTitleEditor::StaticClass());
  // Registered after the row for TInspected, so it would win if the order alone decided.
  RegisterPropertyEditor(str, nullptr, "Title", TTitleEditor::StaticClass());
  RegisterPropertyEditor(str, nullptr, "Title", TTitleEditor::StaticClass());
  PPropInfo title = GetPropInfo(obj, "Title");
  EXPECT_EQ(FindRegisteredPropertyEditor(title, obj), TInspectedTitleEditor::StaticClass());
  // The class in a row is matched against the object passed in, not against the class that
  // declares the property. The root is no TInspected, so only the row for any class fits.
  EXPECT_EQ(FindRegisteredPropertyEditor(title, root), TTitleEditor::StaticClass());
  // Later rows win among alike ones.
  RegisterPropertyEditor(str, nullptr, "Title", TUpperStringEditor::StaticClass());
  EXPECT_EQ(FindRegisteredPropertyEditor(title, root), TUpperStringEditor::StaticClass());
  // Class types match their descendants; the nearer ancestor wins.
  PTypeInfo component = TComponent::StaticClass()->TypeInfo;
  PTypeInfo inspected = TInspected::StaticClass()->TypeInfo;
  // Buddy's type is TInspected, so this row and the TComponent row after it both match. The exact
  // type is registered first to show that nearness counts before order.
  RegisterPropertyEditor(inspected, nullptr, "", TELClassPropEditor::StaticClass());
  RegisterPropertyEditor(component, nullptr, "", TELComponentPropEditor::StaticClass());
  PPropInfo buddy = GetPropInfo(obj, "Buddy");
  EXPECT_EQ(FindRegisteredPropertyEditor(buddy, obj), TELClassPropEditor::StaticClass());
  // Null tells that no row was registered. GetPropertyEditorClass covers that case by falling back
  // to the built-in editor for the type.
  EXPECT_EQ(FindRegisteredPropertyEditor(GetPropInfo(obj, "Count"), obj), nullptr);
  EXPECT_EQ(GetPropertyEditorClass(GetPropInfo(obj, "Count"), obj), TELIntegerPropEditor::StaticClass());
  grid->Add(obj);
  // The grid's own lines must come to the same choice as the direct lookups above.
  EXPECT_EQ(Item("Title")->Editor->ClassType(), TInspectedTitleEditor::StaticClass());
  EXPECT_EQ(Item("Buddy")->Editor->ClassType(), TELClassPropEditor::StaticClass());
}

TEST_F(PropertyInspector, SeveralObjectsShareWhatTheyHave) {
  obj->Count = 4;
  other->Count = 4;
  other->Title = "b";
  // With two objects a line stands for both: it shows a value only where they agree, and a write
  // goes to each of them.
  grid->AssignObjects({obj, other});
  EXPECT_EQ(grid->ItemValue(Item("Count")), "4");
  EXPECT_EQ(grid->ItemValue(Item("Title")), "");  // the values differ
  grid->SetItemValue(Item("Title"), "same");
  EXPECT_EQ(obj->Title, "same");
  EXPECT_EQ(other->Title, "same");
  grid->Expand(Item("Basket"));
  grid->SetItemValue(Item("Basket.frBanana"), "True");
  EXPECT_TRUE(obj->Basket.Contains(frBanana));
  EXPECT_TRUE(other->Basket.Contains(frBanana));
}

// What a person does: type into the selected line and press Return, pick from its list.
TEST_F(PropertyInspector, TheInPlaceEditorWritesWhatIsTypedOrPicked) {
  obj->Count = 1;
  grid->Add(obj);
  form->Show();
  // Finds the in-place editor as the first visible child control that has a widget. It is asked
  // again after each selection or write, since the grid may have put another editor in place.
  auto editorOf = [&]() -> QWidget* {
    for (Integer i = 0; i < grid->ControlCount(); ++i)
      if (grid->Controls(i)->Visible() && grid->Controls(i)->Widget()) return grid->Controls(i)->Widget();
    return nullptr;
  };
  grid->SetSelected(Item("Count"));
  // The cast is a check too: Count has no value list and gets a plain line edit, while Buddy and
  // Fruit have one and get a combo box.
  auto* line = dynamic_cast<QLineEdit*>(editorOf());
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text(), "1");
  line->setText("64");
  SendKey(line, QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  EXPECT_EQ(obj->Count, 64);
  // A refused text is reported, the property and the editor's text stay.
  {
    // The block limits the scripted dialogs to the one refusal expected here.
    TScriptedDialogs dialogs;
    line = dynamic_cast<QLineEdit*>(editorOf());
    ASSERT_NE(line, nullptr);
    line->setText("sixty");
    SendKey(line, QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    EXPECT_EQ(dialogs.Questions().size(), 1u);
    EXPECT_EQ(obj->Count, 64);
    line = dynamic_cast<QLineEdit*>(editorOf());
    ASSERT_NE(line, nullptr);
    // The refused "sixty" is replaced by the value the property still has.
    EXPECT_EQ(line->text(), "64");
  }
  // Typed, then another line chosen: the text goes in first, also when it
  // makes the chosen line again (a line under the changed reference).
  obj->Buddy = other;
  // Makes the lines again so that Buddy, set directly above, has lines to open.
  grid->UpdateItems();
  grid->Expand(Item("Buddy"));
  grid->SetSelected(Item("Buddy"));
  auto* buddy = dynamic_cast<QComboBox*>(editorOf());
  ASSERT_NE(buddy, nullptr);
  // The text is typed but not confirmed with Return; choosing another line is what has to write
  // it.
  buddy->setEditText("Obj");
  // The item passed in belongs to the lines under Other. Writing "Obj" first replaces those lines,
  // so the grid must select the new line with the same path.
  grid->SetSelected(Item("Buddy.Count"));
  EXPECT_EQ(obj->Buddy, obj);
  ASSERT_NE(grid->Selected(), nullptr);
  EXPECT_EQ(grid->Selected()->Path(), "Buddy.Count");
  // 64 is the Count of Obj; Other still has 0, so this tells the new line from the old one.
  EXPECT_EQ(grid->ItemValue(grid->Selected()), "64");
  grid->SetSelected(Item("Fruit"));
  auto* box = dynamic_cast<QComboBox*>(editorOf());
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(box->count(), 3);
  box->setCurrentIndex(2);
  // Qt sends activated only when a user picks an entry, not for setCurrentIndex, so the test sends
  // it by hand.
  emit box->activated(2);
  EXPECT_EQ(obj->Fruit, frCherry);
  Drain();
}

TEST_F(PropertyInspector, PropertiesThatCannotBeReadShowWhyAndPaint) {
  auto* broken = new TBrokenSource(root);
  grid->AssignObjects({broken});
  form->Show();
  // The exception's message stands in parentheses where the value would be.
  EXPECT_EQ(grid->ItemValue(Item("Level")), "(the device is gone)");
  EXPECT_FALSE(Item("Link")->Expandable());
  // Selecting each line in turn brings up its in-place editor, which must cope with the failing
  // getter as the painting below must.
  grid->SetSelected(Item("Link"));
  grid->SetSelected(Item("Level"));
  QImage img = terrova::GrabControl(grid);
  EXPECT_FALSE(img.isNull());
  // Several of them: lines whose editor cannot answer are left out, nothing raises.
  auto* broken2 = new TBrokenSource(root);
  // A line for several objects needs their values compared, which these getters do not allow.
  grid->AssignObjects({broken, broken2});
  EXPECT_EQ(grid->FindItem("Link"), nullptr);
  Drain();
}

TEST_F(PropertyInspector, AFreedComponentLeavesTheGrid) {
  grid->Add(obj);
  grid->SetSelected(Item("Count"));
  // The object is deleted while its line is selected, so the grid must drop the line, the
  // selection and the object together. A destroyed component also leaves its owner, so the root
  // does not free it again in TearDown.
  delete obj;
  EXPECT_EQ(grid->ObjectCount(), 0);
  EXPECT_EQ(grid->RowCount(), 0);
  EXPECT_EQ(grid->Selected(), nullptr);
}

TEST_F(PropertyInspector, ThePictureShowsNamesValuesAndSwatches) {
  obj->Shade = clRed;
  obj->Title = "Hello";
  // Gutter, selection and swatch each get a colour of their own, so that one pixel is enough to
  // tell them apart.
  grid->SetGutterColor(clYellow);
  grid->SetSelectionStyle(selFlat);
  grid->SetFlatSelectionBackgroundColor(clNavy);
  grid->Add(obj);
  form->Show();
  // Title is selected and not Shade, which keeps the in-place editor off the swatch that is tested
  // below.
  grid->SetSelected(Item("Title"));
  QImage img = terrova::GrabControl(grid);
  ASSERT_EQ(img.width(), grid->ClientWidth());
  Integer row = grid->RowOf(Item("Shade"));
  TRect r = grid->ItemRect(row);
  // The swatch is at the left of the value column, so the point lies a few pixels right of the
  // splitter at half the row's height.
  EXPECT_EQ(PixelAt(img, grid->Splitter() + 6, (r.Top + r.Bottom) / 2), clRed);  // the swatch
  EXPECT_EQ(PixelAt(img, 3, r.Top + 3), clYellow);                               // the gutter
  TRect sel = grid->ItemRect(grid->RowOf(Item("Title")));
  // This point is on the name's side of the splitter, since the value's side of the selected row
  // holds the in-place editor.
  EXPECT_EQ(PixelAt(img, grid->Splitter() - 3, sel.Top + 2), clNavy);  // the flat selection
  // The in-place editor of the selected line types into the property.
  QWidget* editor = nullptr;
  for (Integer i = 0; i < grid->ControlCount(); ++i)
    if (grid->Controls(i)->Visible()) editor = grid->Controls(i)->Widget();
  ASSERT_NE(editor, nullptr);
  terrova::SaveControlPicture(grid, OutputPath("property_inspector.png"));
}
}  // namespace

/*
 * Streams small component trees out and in and checks that nothing is lost on the way. Most tests
 * build a form module whose widget refers to a component of a second root, write it in the binary
 * form, then read it back or turn it into text. A reference to a root that isn't there yet waits
 * in a program-wide list until that root can be found through FindRoot and gRoots, or until it is
 * removed. Other tests feed damaged or deeply nested input, try the hooks and loading brackets,
 * and compare with a Free Pascal program when fpc is installed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "ClassesComponents.h"
#include "ClassesFiler.h"
#include "ClassesFixups.h"
#include "ClassesLists.h"
#include "ClassesStreams.h"
#include "TypInfo.h"
#include "Variants.h"

// The order of the names counts: the oracle prints ordinals, where wsStar is 2 and the set of
// woBorder and woGlow is bits 0 and 2, thus 5.
TR_ENUM(TWidgetShape, wsRect, wsCircle, wsStar)
TR_ENUM(TWidgetOption, woBorder, woShadow, woGlow, woFrame)
TR_SET(TWidgetOptions, TWidgetOption)

namespace {

// A plain persistent object that a widget holds as a property; its own properties are written
// under the widget's, as Font.Name and Font.Size.
class TFontish : public TPersistent {
  TR_CLASS(TFontish, TPersistent)
  AnsiString FName;
  // Must equal the Default(10) given at registration. A value equal to the default is left out of
  // the stream, so after reading it comes from this initializer.
  Integer FSize = 10;
};

class TCaptionItem : public TCollectionItem {
  TR_CLASS(TCaptionItem, TCollectionItem)
  using TCollectionItem::TCollectionItem;
  AnsiString FCaption;
  Integer FValue = 0;
};

// Carries one property for each kind of value the tests stream, besides a binary block, a link to
// another component and an event. It owns FFont, FItems and FLines, but not FLink.
class TWidget : public TComponent {
  TR_CLASS(TWidget, TComponent)
  explicit TWidget(TComponent* owner) : TComponent(owner) {
    // Made once and freed in the destructor. The setters copy into these objects instead of
    // replacing them, so the three pointers stay the same for the widget's whole life.
    FFont = new TFontish;
    FItems = new TCollection(TCaptionItem::StaticClass());
    FLines = new TStringList;
  }
  ~TWidget() override {
    delete FFont;
    delete FItems;
    delete FLines;
  }
  Integer FLeft = 0;
  // FShape and FVisible start at the defaults named at registration, for the same reason as
  // TFontish's size: an omitted property keeps what the constructor gave it.
  TWidgetShape FShape = wsRect;
  TWidgetOptions FOptions;
  Double FRatio = 0;
  Single FSmall = 0;
  Currency FMoney;
  TDateTime FWhen = 0;
  AnsiString FCaption;
  WideString FHint;
  Int64 FBig = 0;
  bool FVisible = true;
  TFontish* FFont;
  TCollection* FItems;
  TStringList* FLines;
  // Not owned; Notification clears it when the target goes away.
  TComponent* FLink = nullptr;
  TNotifyEvent FOnClick;
  std::vector<uint8_t> FData;
  // Counts the calls of Loaded, since the tests require exactly one for a component that was read.
  int LoadedCount = 0;

  TFontish* GetFont() const { return FFont; }
  // Copies the values out of f, which stays with the caller.
  void SetFont(TFontish* f) { FFont->FName = f->FName, FFont->FSize = f->FSize; }
  TCollection* GetItems() const { return FItems; }
  void SetItems(TCollection* c) { FItems->Assign(c); }
  TStringList* GetLines() const { return FLines; }
  void SetLines(TStringList* l) { FLines->Assign(l); }
  void Loaded() override {
    TComponent::Loaded();
    ++LoadedCount;
  }
  void Notification(TComponent* c, TOperation op) override {
    TComponent::Notification(c, op);
    // Without this the link would point at a freed component once its target is removed.
    if (op == opRemove && c == FLink) FLink = nullptr;
  }
  void ReadData(TStream* s) {
    // The stream's size is taken as the length of the data, so WriteData stores the bare bytes
    // with no count of its own.
    FData.resize(size_t(s->GetSize()));
    s->ReadBuffer(FData.data(), LongInt(FData.size()));
  }
  void WriteData(TStream* s) { s->WriteBuffer(FData.data(), LongInt(FData.size())); }
  void DefineProperties(TFiler* filer) override {
    TComponent::DefineProperties(filer);
    // The last argument says whether there is anything to write: a widget with empty FData, such
    // as Widget2, gets no Data entry.
    filer->DefineBinaryProperty("Data", MakeMethod<&TWidget::ReadData>(this), MakeMethod<&TWidget::WriteData>(this),
                                !FData.empty());
  }
};

class TStoreModule : public TDataModule {
  TR_CLASS(TStoreModule, TDataModule)
  using TDataModule::TDataModule;
};

class TFormModule : public TDataModule {
  TR_CLASS(TFormModule, TDataModule)
  using TDataModule::TDataModule;
  int Clicks = 0;
  TObject* LastSender = nullptr;
  // Records the call, so a test can tell that an event read from a stream reaches this very form
  // and passes its sender on.
  void Button1Click(TObject* sender) {
    ++Clicks;
    LastSender = sender;
  }
};

class TDesignModule : public TDataModule {
  TR_CLASS(TDesignModule, TDataModule)
  using TDataModule::TDataModule;
  int Created = 0;
  // The handler that the data module file names for its OnCreate event.
  void DataModuleCreate(TObject*) { ++Created; }
};

TComponent* FindRoot(const AnsiString& name);

}  // namespace

TR_CLASS_IMPL(TFontish) {
  c.prop("Name", &T::FName);
  c.prop("Size", &T::FSize).Default(10);
}
TR_CLASS_IMPL(TCaptionItem) {
  c.prop("Caption", &T::FCaption);
  c.prop("Value", &T::FValue).Default(0);
}
// These names are the ones found in streams, and the properties are written in this order. Default
// gives the value that is left out. Without one, zero numbers and empty texts are still omitted,
// while an empty set or collection is written, as Options = [] and Items = <> show for Widget2.
TR_CLASS_IMPL(TWidget) {
  c.prop("Left", &T::FLeft).Default(0);
  c.prop("Shape", &T::FShape).Default(wsRect);
  c.prop("Options", &T::FOptions);
  c.prop("Ratio", &T::FRatio);
  c.prop("Small", &T::FSmall);
  c.prop("Money", &T::FMoney);
  // Marks the number as a date, so the text form shows 45000.25d, where Ratio shows a plain 1.5.
  c.prop("When", &T::FWhen).AsDateTime();
  c.prop("Caption", &T::FCaption);
  c.prop("Hint", &T::FHint);
  c.prop("Big", &T::FBig);
  c.prop("Visible", &T::FVisible).Default(true);
  c.prop("Font", &T::GetFont, &T::SetFont);
  c.prop("Items", &T::GetItems, &T::SetItems);
  c.prop("Lines", &T::GetLines, &T::SetLines);
  c.prop("Link", &T::FLink);
  c.prop("OnClick", &T::FOnClick);
}
TR_CLASS_IMPL(TStoreModule) {}
// Makes the handler known by its name; an event is stored as that name and looked up on the root
// when read.
TR_CLASS_IMPL(TFormModule) { TR_METHOD(Button1Click); }
TR_CLASS_IMPL(TDesignModule) { TR_METHOD(DataModuleCreate); }

namespace {

// The roots that FindRoot can offer to references between roots. The pointers are not owned, and
// TearDown empties the list so that no test sees the roots of another.
std::vector<TComponent*> gRoots;
TComponent* FindRoot(const AnsiString& name) {
  // Names compare without regard to case. A null result means the root isn't there yet, which
  // leaves the reference waiting.
  for (auto* r : gRoots)
    if (SameText(r->Name(), name)) return r;
  return nullptr;
}

// Sets up what reading depends on: registered classes, so that class names in a stream can be
// turned into objects, and FindRoot, so that a name such as Store.Query1 can be resolved outside
// the root being read.
class FilerComponents : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterClasses({TWidget::StaticClass(), TStoreModule::StaticClass(), TFormModule::StaticClass(),
                     TDesignModule::StaticClass(), TCaptionItem::StaticClass()});
    RegisterFindGlobalComponentProc(&FindRoot);
  }
  void TearDown() override {
    UnRegisterFindGlobalComponentProc(&FindRoot);
    gRoots.clear();
  }

  // A store module with one query and a form whose widget refers to it.
  static TStoreModule* MakeStore() {
    auto* store = new TStoreModule(nullptr);
    store->SetName("Store");
    auto* q = new TWidget(store);
    q->SetName("Query1");
    return store;
  }
  // Builds the tree that ExpectTheForm checks, so the two must be changed together, along with the
  // expected text and the oracle's output. Widget1 sets its properties to values that must be
  // written, and Widget2 stays at the defaults but for its link, to show what is omitted. The
  // caller owns the form.
  static TFormModule* MakeForm(TStoreModule* store) {
    auto* form = new TFormModule(nullptr);
    form->SetName("Form1");
    auto* w = new TWidget(form);
    w->SetName("Widget1");
    w->FLeft = 200;
    w->FShape = wsStar;
    w->FOptions = {woBorder, woGlow};
    w->FRatio = 1.5;
    w->FSmall = 0.25f;
    // The scaled value counts ten-thousandths, so this is 12.3456.
    w->FMoney = Currency::FromScaled(123456);
    // Like 1.5 and 0.25 above, this number is exact in binary, which lets the tests compare with
    // plain equality after the round trip.
    w->FWhen = 45000.25;
    w->FCaption = "It's";
    w->FHint = u"caf\u00E9";
    // 1099511627776, too large for 32 bits, so it needs the 64-bit kind of integer.
    w->FBig = INT64_C(1) << 40;
    w->FVisible = false;
    w->FFont->FName = "Arial";
    w->FFont->FSize = 12;
    auto* i1 = static_cast<TCaptionItem*>(w->FItems->Add());
    i1->FCaption = "one";
    i1->FValue = 1;
    // Left at its defaults, so it must be written as an item with nothing in it and still be
    // counted on reading.
    w->FItems->Add();
    w->FLines->Add("alpha");
    w->FLines->Add("beta");
    w->FData = {1, 2, 3};
    // The target belongs to the store, so it is written with its root's name, as Store.Query1. The
    // store must therefore be alive while the form is written.
    w->FLink = store->FindComponent("Query1");
    w->FOnClick = MakeMethod<&TFormModule::Button1Click>(form);
    auto* w2 = new TWidget(form);
    w2->SetName("Widget2");
    // A target in the same root, written as the bare name Widget1.
    w2->FLink = w;
    return form;
  }
  // A form read before its store, whose reference waits.
  static std::unique_ptr<TComponent> ReadFormBeforeStore() {
    // The store lives until this function returns and isn't put in gRoots. The form that comes
    // back thus has a null FLink in Widget1 and adds one to PendingFixupCount, as long as gRoots
    // holds no root named Store.
    std::unique_ptr<TStoreModule> store(MakeStore());
    TStringStream bin;
    {
      std::unique_ptr<TFormModule> form(MakeForm(store.get()));
      WriteComponent(&bin, form.get());
    }
    bin.SetPosition(0);
    return std::unique_ptr<TComponent>(ReadComponent(&bin, nullptr));
  }
  // Rewinds bin and reads it through, so a caller who wants to read bin afterwards must set its
  // position back to 0.
  static AnsiString Text(TStringStream& bin) {
    bin.SetPosition(0);
    TStringStream text;
    ObjectBinaryToText(&bin, &text);
    return text.DataString();
  }
};

}  // namespace

TEST_F(FilerComponents, WritesPublishedPropertiesWithThePlatformsOmissions) {
  std::unique_ptr<TStoreModule> store(MakeStore());
  std::unique_ptr<TFormModule> form(MakeForm(store.get()));
  TStringStream bin;
  WriteComponent(&bin, form.get());
  // The suffixes s, c and d mark the Single, Currency and date kinds. Character 233 stands outside
  // the quotes as #233, and the quote in It's is doubled. Data comes after the registered
  // properties, as it is added by DefineProperties. Widget1's equal-to-default second item is a
  // bare item line.
  EXPECT_EQ(Text(bin),
            "object Form1: TFormModule\r\n"
            "  object Widget1: TWidget\r\n"
            "    Left = 200\r\n"
            "    Shape = wsStar\r\n"
            "    Options = [woBorder, woGlow]\r\n"
            "    Ratio = 1.5\r\n"
            "    Small = 0.25s\r\n"
            "    Money = 12.3456c\r\n"
            "    When = 45000.25d\r\n"
            "    Caption = 'It''s'\r\n"
            "    Hint = 'caf'#233\r\n"
            "    Big = 1099511627776\r\n"
            "    Visible = False\r\n"
            "    Font.Name = 'Arial'\r\n"
            "    Font.Size = 12\r\n"
            "    Items = <\r\n"
            "      item\r\n"
            "        Caption = 'one'\r\n"
            "        Value = 1\r\n"
            "      end\r\n"
            "      item\r\n"
            "      end>\r\n"
            "    Lines.Strings = (\r\n"
            "      'alpha'\r\n"
            "      'beta')\r\n"
            "    Link = Store.Query1\r\n"
            "    OnClick = Button1Click\r\n"
            "    Data = {\r\n"
            "      010203}\r\n"
            "  end\r\n"
            "  object Widget2: TWidget\r\n"
            "    Options = []\r\n"
            "    Items = <>\r\n"
            "    Link = Widget1\r\n"
            "  end\r\n"
            "end\r\n");
}

// What MakeForm built, as read back into root.
void ExpectTheForm(TComponent* root, TStoreModule* store, bool withHint = true) {
  // An ASSERT in here leaves only this function, not the test that called it, so the caller goes
  // on after a failure.
  auto* form = As<TFormModule>(root);
  ASSERT_EQ(form->Name(), "Form1");
  ASSERT_EQ(form->ComponentCount(), 2);
  // The lower-case name also checks that FindComponent ignores case.
  auto* w = As<TWidget>(form->FindComponent("widget1"));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->FLeft, 200);
  EXPECT_EQ(w->FShape, wsStar);
  EXPECT_TRUE(w->FOptions == (TWidgetOptions{woBorder, woGlow}));
  EXPECT_EQ(w->FRatio, 1.5);
  EXPECT_EQ(w->FSmall, 0.25f);
  EXPECT_EQ(w->FMoney.Value, 123456);
  EXPECT_EQ(w->FWhen, 45000.25);
  EXPECT_EQ(w->FCaption, "It's");
  if (withHint) {
    EXPECT_EQ(w->FHint, u"caf\u00E9");
  }
  EXPECT_EQ(w->FBig, INT64_C(1) << 40);
  EXPECT_FALSE(w->FVisible);
  EXPECT_EQ(w->FFont->FName, "Arial");
  EXPECT_EQ(w->FFont->FSize, 12);
  ASSERT_EQ(w->FItems->Count(), 2);
  EXPECT_EQ(static_cast<TCaptionItem*>(w->FItems->Items(0))->FCaption, "one");
  EXPECT_EQ(w->FLines->Text(), "alpha\r\nbeta\r\n");
  EXPECT_EQ(w->FData, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(w->FLink, store->FindComponent("Query1"));
  EXPECT_EQ(As<TWidget>(form->FindComponent("Widget2"))->FLink, w);
  // Checked first, because the next step calls the event.
  ASSERT_TRUE(w->FOnClick.Assigned());
  // Calling the event shows more than its name: the count and the sender must arrive at the form
  // that was read, not at the one that was written.
  w->FOnClick(w);
  EXPECT_EQ(form->Clicks, 1);
  EXPECT_EQ(form->LastSender, w);
  // Reading must call Loaded exactly once and leave neither the loading nor the reading state
  // behind.
  EXPECT_EQ(w->LoadedCount, 1);
  EXPECT_FALSE(w->ComponentState().Contains(csLoading));
  EXPECT_FALSE(form->ComponentState().Contains(csReading));
}

TEST_F(FilerComponents, ReadsATreeBackWithReferencesEventsAndLoaded) {
  std::unique_ptr<TStoreModule> store(MakeStore());
  // With the store offered before the form is read, the reference Store.Query1 is resolved within
  // ReadComponent and nothing waits.
  gRoots.push_back(store.get());
  TStringStream bin;
  {
    // The written form is gone before the reading starts, so what is found later can come only
    // from the stream.
    std::unique_ptr<TFormModule> form(MakeForm(store.get()));
    WriteComponent(&bin, form.get());
  }
  bin.SetPosition(0);
  std::unique_ptr<TComponent> root(ReadComponent(&bin, nullptr));
  ExpectTheForm(root.get(), store.get());
}

TEST_F(FilerComponents, ReadRootComponentIntoAnExistingRootRenamesIt) {
  std::unique_ptr<TStoreModule> store(MakeStore());
  TStringStream bin;
  WriteComponent(&bin, store.get());
  bin.SetPosition(0);
  TStoreModule target(nullptr);
  target.SetName("Other");
  // Given an existing root, the reader fills it instead of creating one: it takes the name Store
  // from the stream and receives the child Query1.
  ReadComponent(&bin, &target);
  EXPECT_EQ(target.Name(), "Store");
  EXPECT_NE(target.FindComponent("Query1"), nullptr);
}

TEST_F(FilerComponents, ReferencesToALaterRootWaitForIt) {
  std::unique_ptr<TStoreModule> store(MakeStore());
  TStringStream bin;
  {
    std::unique_ptr<TFormModule> form(MakeForm(store.get()));
    WriteComponent(&bin, form.get());
  }
  bin.SetPosition(0);
  std::unique_ptr<TComponent> form(ReadComponent(&bin, nullptr));
  auto* w = As<TWidget>(form->FindComponent("Widget1"));
  // The form is usable though its store is not there; the link stays null and one reference waits.
  EXPECT_EQ(w->FLink, nullptr);
  EXPECT_EQ(PendingFixupCount(), 1);
  gRoots.push_back(store.get());
  // Tries the waiting references again, now that FindRoot can supply the store.
  GlobalFixupReferences();
  EXPECT_EQ(w->FLink, store->FindComponent("Query1"));
  EXPECT_EQ(PendingFixupCount(), 0);
}

TEST_F(FilerComponents, PendingReferencesOfAFreedComponentAreDropped) {
  std::unique_ptr<TStoreModule> store(MakeStore());
  TStringStream bin;
  {
    std::unique_ptr<TFormModule> form(MakeForm(store.get()));
    WriteComponent(&bin, form.get());
  }
  bin.SetPosition(0);
  // Freeing the form must take its waiting reference off the list. Otherwise the later fixup would
  // write into the freed widget.
  delete ReadComponent(&bin, nullptr);
  EXPECT_EQ(PendingFixupCount(), 0);
  gRoots.push_back(store.get());
  GlobalFixupReferences();  // nothing left to touch freed memory
}

TEST_F(FilerComponents, ErrorsLeaveNothingHalfMade) {
  // The rows fail at different points: an unknown property, an unknown enum name, an unregistered
  // class, a value of the wrong kind and an unknown method.
  struct Case { const char* text; const char* msg; } cases[] = {
      {"object Form1: TFormModule\r\n  object W: TWidget\r\n    Nope = 1\r\n  end\r\nend", "Property Nope does not exist"},
      {"object Form1: TFormModule\r\n  object W: TWidget\r\n    Shape = wsHexagon\r\n  end\r\nend", "Invalid property value"},
      {"object Form1: TFormModule\r\n  object W: TGadget\r\n  end\r\nend", "Class TGadget not found"},
      {"object Form1: TFormModule\r\n  object W: TWidget\r\n    Left = 'x'\r\n  end\r\nend", "Invalid property value"},
      {"object Form1: TFormModule\r\n  object W: TWidget\r\n    OnClick = NoSuchMethod\r\n  end\r\nend", "Method NoSuchMethod not found"},
  };
  for (auto& c : cases) {
    TStringStream text(c.text), bin;
    // The conversion to binary accepts these texts, as it doesn't look at classes or properties;
    // the errors must come from the reader.
    ObjectTextToBinary(&text, &bin);
    bin.SetPosition(0);
    try {
      // The delete frees the tree should the read succeed. ADD_FAILURE then lets the remaining
      // rows run, where FAIL would end the test.
      delete ReadComponent(&bin, nullptr);
      ADD_FAILURE() << c.text;
    } catch (Exception& e) {
      EXPECT_EQ(e.Message, c.msg);
    }
  }
}

TEST_F(FilerComponents, TheErrorHookCanSkipUnknownProperties) {
  // The unknown property holds a list, so skipping it has to pass over the whole list; otherwise
  // Left = 3 after it would not be read.
  TStringStream text("object Form1: TFormModule\r\n  object W: TWidget\r\n    Nope = (\r\n      1)\r\n    Left = 3\r\n  end\r\nend"),
      bin;
  ObjectTextToBinary(&text, &bin);
  bin.SetPosition(0);
  struct Skipper {
    std::vector<AnsiString> seen;
    void OnError(TReader*, const AnsiString& msg, bool& handled) {
      seen.push_back(msg);
      // Tells the reader to go on. Left false, the error would be thrown as in the test above.
      handled = true;
    }
  } skipper;
  TReader r(&bin);
  r.OnError = MakeMethod<&Skipper::OnError>(&skipper);
  std::unique_ptr<TComponent> root(r.ReadRootComponent(nullptr));
  EXPECT_EQ(skipper.seen, (std::vector<AnsiString>{"Property Nope does not exist"}));
  EXPECT_EQ(As<TWidget>(root->FindComponent("W"))->FLeft, 3);
}

TEST_F(FilerComponents, ComponentResourcesCarryAHeader) {
  std::unique_ptr<TStoreModule> store(MakeStore());
  TStringStream bin;
  WriteComponentRes(&bin, "TStoreModule", store.get());
  const AnsiString& s = bin.DataString();
  ASSERT_GT(s.size(), 20u);
  // The length is given because the text contains a zero byte, at which a plain C string would
  // stop.
  EXPECT_EQ(s.substr(0, 3), AnsiString("\xFF\x0A\x00", 3));
  EXPECT_EQ(s.substr(3, 13), AnsiString("TSTOREMODULE\0", 13));
  int32_t size;
  // The header is 3 bytes of type, 13 for the upper-case name with its ending zero and 2 of flags,
  // so the size starts at 18 and the data at 22. memcpy is used since that place need not be
  // aligned for an int32_t.
  memcpy(&size, s.data() + 18, 4);
  EXPECT_EQ(size_t(size), s.size() - 22);
  bin.SetPosition(0);
  TStoreModule target(nullptr);
  ReadComponentRes(&bin, &target);
  EXPECT_NE(target.FindComponent("Query1"), nullptr);
}

// A data module's form file: its designer place and size, OldCreateOrder and
// its events, in the text form, the binary form and a binary resource.
TEST_F(FilerComponents, DataModuleFormFilesLoadInEveryForm) {
  // Opened as binary to keep the line ends as they are, since the last check compares the written
  // text with this file byte for byte.
  std::ifstream f(std::string(TERROVA_TEST_DATA) + "/rtl/datamodule.dfm", std::ios::binary);
  const AnsiString file{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(file.empty());
  auto binaryOf = [](const AnsiString& text) {
    TStringStream in(text), out;
    ObjectTextToBinary(&in, &out);
    return out.DataString();
  };
  const AnsiString binary = binaryOf(file);
  // This form of the file gives the offsets under other names and has no OldCreateOrder, event or
  // child, so the loop checks those for the other rows only.
  const AnsiString newer = binaryOf(
      "object DataModule1: TDesignModule\r\n  HorizontalOffset = 5\r\n  VerticalOffset = 6\r\n"
      "  Height = 150\r\n  Width = 215\r\nend\r\n");
  // A resource header: type RCDATA, the class name, flags $1030, the size.
  AnsiString resource = AnsiString("\xFF\x0A\x00", 3) + "TDESIGNMODULE" + AnsiString("\0\x30\x10", 3);
  // The header's size counts the binary form alone, without the header's own bytes.
  const uint32_t size = uint32_t(binary.size());
  resource += AnsiString(reinterpret_cast<const char*>(&size), 4) + binary;
  struct TCase {
    const char* Name;
    AnsiString Bytes;
    bool Resource;
    TPoint Offset;
    bool OldOrder;
  } cases[] = {
      {"text", file, false, {192, 107}, true},
      {"binary", binary, false, {192, 107}, true},
      {"binary resource", resource, true, {192, 107}, true},
      {"offsets of newer files", newer, false, {5, 6}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TStringStream in(c.Bytes);
    std::unique_ptr<TComponent> root;
    // A resource is read into a root that must already exist, a text starts with the word object
    // and is converted first, and the rest is read directly.
    if (c.Resource) {
      root = std::make_unique<TDesignModule>(nullptr);
      ReadComponentRes(&in, root.get());
    } else if (c.Bytes.compare(0, 6, "object") == 0) {
      TStringStream bin(binaryOf(c.Bytes));
      root.reset(ReadComponent(&bin, nullptr));
    } else {
      root.reset(ReadComponent(&in, nullptr));
    }
    auto* m = As<TDesignModule>(root.get());
    EXPECT_EQ(m->Name(), "DataModule1");
    EXPECT_EQ(m->DesignOffset, c.Offset);
    // Width is the x and height the y of the point, so Height = 150 and Width = 215 give {215,
    // 150}.
    EXPECT_EQ(m->DesignSize, (TPoint{215, 150}));
    EXPECT_EQ(m->OldCreateOrder, c.OldOrder);
    if (c.OldOrder) {
      ASSERT_TRUE(m->OnCreate);
      // Called by hand: Created being 1 afterwards shows that reading set the event but did not
      // fire it.
      m->OnCreate(m);
      EXPECT_EQ(m->Created, 1);
      EXPECT_EQ(As<TWidget>(m->FindComponent("Query1"))->FLeft, 40);
    }
  }
  // Written back, the module gives the file's own text.
  TStringStream in(binary);
  std::unique_ptr<TComponent> root(ReadComponent(&in, nullptr));
  TStringStream out;
  WriteComponent(&out, root.get());
  EXPECT_EQ(Text(out), file);
}

// ---- Free Pascal's classes unit as an outside oracle of the binary form ----------------
namespace {

// Returns what the command prints to standard output, or an empty string when it can't be started.
// The exit status is not looked at, so a failing oracle shows up as missing output.
std::string RunOracle(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// Builds the oracle once per build folder; empty when fpc is missing. Test
// processes may run at once: each compiles in a folder of its own and the
// program is renamed into place.
std::string Oracle() {
  // The static's initializer runs once per process, so later calls return the stored path without
  // looking for the compiler again.
  static std::string exe = [] {
    if (system("fpc -iV >/dev/null 2>&1") != 0) return std::string();
    namespace fs = std::filesystem;
    fs::path dir = fs::path(TERROVA_BINARY_DIR) / "oracle";
    fs::create_directories(dir);
    fs::path src = fs::path(TERROVA_TEST_DATA) / "oracle" / "filer_oracle.pas";
    fs::path out = dir / "filer_oracle";
    std::error_code ec;
    // An existing program is reused unless the source is newer than it.
    if (fs::exists(out) && fs::last_write_time(out, ec) >= fs::last_write_time(src, ec)) return out.string();
    fs::path work = dir / ("build-" + std::to_string(getpid()));
    fs::create_directories(work);
    std::string cmd = "fpc -Mdelphi -O1 -FE" + work.string() + " -o" + (work / "filer_oracle").string() + " " +
                      src.string() + " >/dev/null 2>&1";
    bool ok = system(cmd.c_str()) == 0;
    if (ok) fs::rename(work / "filer_oracle", out, ec);
    fs::remove_all(work, ec);
    // Judged by whether the program exists rather than by the rename's error code, so a program
    // that another process put in place serves as well.
    return ok && fs::exists(out) ? out.string() : std::string();
  }();
  return exe;
}

// The process id keeps tests that run at the same time from using one file.
std::string TempFile(const char* name) {
  return (std::filesystem::temp_directory_path() /
          ("terrova_filer_" + std::to_string(getpid()) + "_" + name)).string();
}

// Reads the whole file unchanged; a file that can't be opened gives an empty string.
AnsiString Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return AnsiString(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace

TEST_F(FilerComponents, OracleValuesAreByteEqual) {
  if (Oracle().empty()) GTEST_SKIP() << "fpc is not installed";
  std::string f = TempFile("values.bin");
  RunOracle(Oracle() + " values " + f);
  TStringStream ours;
  {
    // The block ends the writer before the stream is compared, so nothing it may still buffer is
    // missed.
    TWriter w(&ours);
    // The values lie around the limits of the integer sizes: -128 and 127 fit 8 bits, 128 needs
    // 16, 32768 needs 32 and 4294967296 needs 64. The writer must pick the same size as the oracle
    // for the bytes to match.
    for (Int64 v : {INT64_C(0), INT64_C(-1), INT64_C(127), INT64_C(-128), INT64_C(128), INT64_C(200), INT64_C(-32768),
                    INT64_C(32768), INT64_C(-2147483648), INT64_C(4294967296), INT64_C(-9000000000)})
      w.WriteInteger(v);
    w.WriteBoolean(true);
    w.WriteBoolean(false);
    w.WriteFloat(1.5L);
    w.WriteFloat(-0.1L);
    w.WriteSingle(0.25f);
    w.WriteCurrency(Currency::FromScaled(123456));
    w.WriteDate(45000.25);
    w.WriteString("ab");
    // Longer than 255, so its length doesn't fit one byte and the long string form is needed.
    w.WriteString(AnsiString(300, 'x'));
    w.WriteIdent("clRed");
    w.WriteIdent("nil");
    w.WriteListBegin();
    w.WriteString("a");
    w.WriteListEnd();
  }
  // The same bytes up to the wide string, which the two writers tag differently
  // (the oracle always as a wide string); its value must still read back.
  AnsiString theirs = Slurp(f);
  const AnsiString& mine = ours.DataString();
  // The oracle's file must be longer, as it ends with the wide string that our writer did not
  // write. That remainder is read on its own below.
  ASSERT_GT(theirs.size(), mine.size());
  EXPECT_EQ(theirs.substr(0, mine.size()), mine);
  TStringStream rest(theirs.substr(mine.size()));
  TReader r(&rest);
  EXPECT_EQ(r.ReadWideString(), u"caf\u00E9");
  std::filesystem::remove(f);
}

TEST_F(FilerComponents, OracleTreeReadsToTheSameValues) {
  if (Oracle().empty()) GTEST_SKIP() << "fpc is not installed";
  std::string f = TempFile("tree.bin");
  RunOracle(Oracle() + " write " + f);
  std::unique_ptr<TStoreModule> store(MakeStore());
  // Offered before the read, since the oracle's tree refers to Store.Query1 as well.
  gRoots.push_back(store.get());
  TFileStream in(f, fmOpenRead);
  std::unique_ptr<TComponent> root(ReadComponent(&in, nullptr));
  // The last argument leaves out the comparison of Hint for this tree.
  ExpectTheForm(root.get(), store.get(), false);
  std::filesystem::remove(f);
}

TEST_F(FilerComponents, OracleReadsWhatWeWrite) {
  if (Oracle().empty()) GTEST_SKIP() << "fpc is not installed";
  std::string f = TempFile("ours.bin");
  {
    std::unique_ptr<TStoreModule> store(MakeStore());
    std::unique_ptr<TFormModule> form(MakeForm(store.get()));
    // The oracle reads Single, Currency and TDateTime properties only in the
    // extended form; the platform's own tags for them stay out of this tree.
    auto* w = As<TWidget>(form->FindComponent("Widget1"));
    // Zero numbers and empty texts are omitted when writing, so after these four lines the tags
    // the oracle can't read don't occur.
    w->FHint.clear();
    w->FSmall = 0;
    w->FMoney = Currency();
    w->FWhen = 0;
    // The stream must be closed by the end of the block before the oracle opens the file.
    TFileStream out(f, fmCreate);
    WriteComponent(&out, form.get());
  }
  // Shape and Options appear as ordinals, Items as the count followed by the first item's caption
  // and value, and the zeros are the properties cleared above.
  EXPECT_EQ(RunOracle(Oracle() + " read " + f),
            "Left=200 Shape=2 Options=5 Visible=FALSE\n"
            "Ratio=1.500 Small=0.000 Money=0.0000 When=0.00\n"
            "Caption=It's Big=1099511627776 Font=Arial/12\n"
            "Items=2:one/1 Lines=alpha,beta Data=3\n"
            "Link=TRUE Link2=TRUE OnClick=TRUE\n");
  std::filesystem::remove(f);
}

namespace {
class TVarHolder : public TComponent {
  TR_CLASS(TVarHolder, TComponent)
  using TComponent::TComponent;
  Variant FValue;
};
}  // namespace
TR_CLASS_IMPL(TVarHolder) { c.prop("Value", &T::FValue); }

TEST_F(FilerComponents, VariantPropertiesKeepTheirKind) {
  RegisterClass(TVarHolder::StaticClass());
  // What must survive is the kind as well as the value: SmallInt(5) has to come back as
  // varSmallint and not as some other integer kind that could hold 5.
  struct Case { Variant v; TVarType type; } cases[] = {
      {Variant(Integer(70000)), varInteger}, {Variant(SmallInt(5)), varSmallint}, {Variant("abc"), varString},
      {Variant::Null(), varNull}, {Variant(2.5), varDouble}, {Variant(true), varBoolean},
      {Variant(Int64(1) << 40), varInt64}, {Variant(), varEmpty},
  };
  for (auto& c : cases) {
    // The root lives on the stack and owns the holder, which is freed with it.
    TStoreModule root(nullptr);
    root.SetName("R");
    auto* h = new TVarHolder(&root);
    h->SetName("H");
    h->FValue = c.v;
    TStringStream bin;
    WriteComponent(&bin, &root);
    bin.SetPosition(0);
    std::unique_ptr<TComponent> back(ReadComponent(&bin, nullptr));
    auto* h2 = As<TVarHolder>(back->FindComponent("H"));
    EXPECT_EQ(VarType(h2->FValue), c.type);
    // For null and empty the kind checked above is all there is to compare.
    if (c.type != varNull && c.type != varEmpty) {
      EXPECT_TRUE(VarSameValue(h2->FValue, c.v));
    }
  }
}

namespace {
class TCardinalHolder : public TComponent {
  TR_CLASS(TCardinalHolder, TComponent)
  using TComponent::TComponent;
  Cardinal FValue = 0;
};
}  // namespace
TR_CLASS_IMPL(TCardinalHolder) { c.prop("Value", &T::FValue); }

// A Cardinal is stored as its 32 bits (a negative Integer above 2^31 - 1) and reads back whole.
TEST_F(FilerComponents, CardinalPropertiesReadBackAboveTheIntegerRange) {
  RegisterClass(TCardinalHolder::StaticClass());
  // The values sit on both sides of the sign bit: 0x80000000 is stored as -2147483648 and
  // 0xFFFFFFFF as -1, and both must come back as the original unsigned number.
  for (Cardinal v : {Cardinal(1), Cardinal(0x7FFFFFFF), Cardinal(0x80000000), Cardinal(0xFF3F3F3F), Cardinal(0xFFFFFFFF)}) {
    TStoreModule root(nullptr);
    root.SetName("R");
    auto* h = new TCardinalHolder(&root);
    h->SetName("H");
    h->FValue = v;
    TStringStream bin;
    WriteComponent(&bin, &root);
    bin.SetPosition(0);
    std::unique_ptr<TComponent> back(ReadComponent(&bin, nullptr));
    EXPECT_EQ(As<TCardinalHolder>(back->FindComponent("H"))->FValue, v);
  }
}

TEST_F(FilerComponents, StringPropertiesKeepTheirBytesThroughBothForms) {
  // Windows-1252 text (é, €, an undefined byte), UTF-8 text and bytes that are both.
  const AnsiString caption = "caf\xE9 \x80\x81";
  // The line of 300 bytes is longer than a one-byte length can tell, and the plain one must not be
  // changed by the handling of the others.
  const std::vector<AnsiString> lines = {"\xE9t\xE9", "caf\xC3\xA9", "\xC3\xA9\xE9", AnsiString(300, '\xFF'), "plain"};
  TStoreModule root(nullptr);
  root.SetName("R");
  auto* w = new TWidget(&root);
  w->SetName("W");
  w->FCaption = caption;
  for (auto& l : lines) w->FLines->Add(l);
  TStringStream bin;
  WriteComponent(&bin, &root);
  TStringStream viaText;
  {
    // The second route goes from binary to text and back, so the text form must be able to express
    // bytes outside ASCII without loss.
    TStringStream text(Text(bin));
    ObjectTextToBinary(&text, &viaText);
  }
  for (TStringStream* s : {&bin, &viaText}) {
    s->SetPosition(0);
    std::unique_ptr<TComponent> back(ReadComponent(s, nullptr));
    auto* w2 = As<TWidget>(back->FindComponent("W"));
    EXPECT_EQ(w2->FCaption, caption);
    ASSERT_EQ(w2->FLines->Count(), Integer(lines.size()));
    // Compared byte for byte; a conversion between encodings at some point on the way would show
    // here.
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(w2->FLines->Get(Integer(i)), lines[i]);
  }
}

namespace {
// A root TStoreModule whose first child nests `depth` TWidget children.
AnsiString NestedObjects(int depth) {
  // The stream starts with its signature, followed by the objects. Since no child list is closed
  // until the end, each new object becomes a child of the one before it.
  AnsiString s = "TPF0";
  auto obj = [&](const char* cls) {
    // A name is stored as one length byte followed by its letters.
    s += char(std::strlen(cls));
    s += cls;
    s += '\0';  // no name
    s += '\0';  // no properties
  };
  obj("TStoreModule");
  for (int i = 0; i < depth; ++i) obj("TWidget");
  // One zero for each open child list: the root's and one per widget, so depth 100 needs 101.
  s.append(size_t(depth + 1) * 1, '\0');  // children ends
  return s;
}

// Runs f and requires an EReadError that mentions the limit. The text is searched for, not
// compared whole, so more words around it are accepted.
template <class F> void ExpectNestingError(F f) {
  try {
    f();
    FAIL() << "no error";
  } catch (const EReadError& e) {
    EXPECT_NE(std::string(e.what()).find("Nesting deeper than 256 levels"), std::string::npos) << e.what();
  }
}
}  // namespace

TEST_F(FilerComponents, DeepNestingIsAReadErrorInBothForms) {
  // Deep enough that recursion without a limit would be expected to run out of stack instead of
  // ending in an error.
  const int kDeep = 1000000;
  // Child objects.
  {
    TStringStream ok(NestedObjects(100));
    std::unique_ptr<TComponent> root(ReadComponent(&ok, nullptr));
    // The nested widgets all count as components of the root, though each lies inside the previous
    // one in the stream.
    EXPECT_EQ(root->ComponentCount(), 100);
    TStringStream deep(NestedObjects(kDeep));
    ExpectNestingError([&] { delete ReadComponent(&deep, nullptr); });
    // The failed read stopped partway, so the converter needs the stream from its start.
    deep.SetPosition(0);
    TStringStream text;
    ExpectNestingError([&] { ObjectBinaryToText(&deep, &text); });
  }
  // Lists inside a property value, skipped or converted.
  {
    // A million lists opened inside one another, then as many vaNull bytes, which serve as the end
    // marks of lists.
    AnsiString lists(static_cast<size_t>(kDeep), static_cast<char>(vaList));
    lists.append(size_t(kDeep), char(vaNull));
    TStringStream s(lists);
    TReader r(&s);
    ExpectNestingError([&] { r.SkipValue(); });
    // A binary object built by hand around the same lists: the signature, the class name with its
    // length 12, an empty name and one property, Data, with its length 4. The two zeros at the end
    // close the properties and the children.
    AnsiString obj = "TPF0";
    obj += char(12);
    obj += "TStoreModule";
    obj += '\0';
    obj += char(4);
    obj += "Data";
    obj += lists;
    obj.append(2, '\0');
    TStringStream bin(obj);
    TStringStream text;
    ExpectNestingError([&] { ObjectBinaryToText(&bin, &text); });
  }
  // The text form: parentheses, collections and objects.
  for (const AnsiString& body : {"  Lines.Strings = " + AnsiString(size_t(kDeep), '('),
                                 [] {
                                   AnsiString s;
                                   for (int i = 0; i < kDeep; ++i) s += "Items = < item\n";
                                   return s;
                                 }(),
                                 [] {
                                   AnsiString s;
                                   for (int i = 0; i < kDeep; ++i) s += "object TWidget\n";
                                   return s;
                                 }()}) {
    // The bodies are never closed. The nesting error therefore has to come while the text is still
    // going deeper, before the missing ends are noticed.
    TStringStream text("object Form1: TFormModule\r\n" + body);
    TStringStream bin;
    ExpectNestingError([&] { ObjectTextToBinary(&text, &bin); });
  }
  // Indentation stays bounded: the deepest text that converts is at most 256 levels deep.
  {
    // The root and 255 children make 256 levels, exactly the limit, so this must still convert.
    TStringStream bin(NestedObjects(255));
    TStringStream text;
    ObjectBinaryToText(&bin, &text);
    size_t widest = 0, start = 0;
    const AnsiString& t = text.DataString();
    // The loop runs one step past the last character so that a final line without a line end is
    // measured too.
    for (size_t i = 0; i <= t.size(); ++i)
      if (i == t.size() || t[i] == '\n') {
        widest = std::max(widest, i - start);
        start = i + 1;
      }
    // Two spaces for each of 256 levels make 512, and 16 more leave room for the words on the
    // line.
    EXPECT_LE(widest, size_t(2 * 256 + 16));
  }
}

TEST_F(FilerComponents, WaitingReferencesAreNamedRedirectedAndRemoved) {
  std::unique_ptr<TComponent> form = ReadFormBeforeStore();
  ASSERT_EQ(PendingFixupCount(), 1);
  TStringList names;
  GetFixupReferenceNames(form.get(), &names);
  // A null root adds nothing, so the list still holds the single name Store.
  GetFixupReferenceNames(nullptr, &names);  // no waiting reference of no root
  EXPECT_EQ(names.CommaText(), "Store");
  names.Clear();
  // The root's name is matched without regard to case. The call for Other finds no reference and
  // adds nothing, which leaves Query1 alone in the list.
  GetFixupInstanceNames(form.get(), "STORE", &names);
  GetFixupInstanceNames(form.get(), "Other", &names);
  EXPECT_EQ(names.CommaText(), "Query1");

  // Redirected to a root that is there: resolved at once.
  std::unique_ptr<TStoreModule> other(MakeStore());
  other->SetName("Other");
  gRoots.push_back(other.get());
  RedirectFixupReferences(form.get(), "Store", "Other");
  EXPECT_EQ(PendingFixupCount(), 0);
  EXPECT_EQ(As<TWidget>(form->FindComponent("Widget1"))->FLink, other->FindComponent("Query1"));
  gRoots.clear();

  // Removal by root and name, and by instance.
  std::unique_ptr<TComponent> second = ReadFormBeforeStore();
  ASSERT_EQ(PendingFixupCount(), 1);
  // Neither call may touch the waiting reference: no root named Nothing is waited for, and form
  // has no reference left after the redirection.
  RemoveFixupReferences(second.get(), "Nothing");
  RemoveFixupReferences(form.get(), "");
  EXPECT_EQ(PendingFixupCount(), 1);
  // A null root stands for references from whichever root, so this one goes by the name alone.
  RemoveFixupReferences(nullptr, "store");
  EXPECT_EQ(PendingFixupCount(), 0);
  std::unique_ptr<TComponent> third = ReadFormBeforeStore();
  RemoveFixups(third.get());
  // RemoveFixups goes by the component that holds the reference. The root holds none itself, so
  // the count stays at 1 until Widget1 is named.
  EXPECT_EQ(PendingFixupCount(), 1);
  RemoveFixups(third->FindComponent("Widget1"));
  EXPECT_EQ(PendingFixupCount(), 0);
  std::unique_ptr<TComponent> fourth = ReadFormBeforeStore();
  // Null drops the references of all components.
  RemoveFixups(nullptr);
  EXPECT_EQ(PendingFixupCount(), 0);
}

TEST_F(FilerComponents, GlobalLoadingTellsLoadedOnceAllRootsAreRead) {
  BeginGlobalLoading();
  std::unique_ptr<TComponent> form = ReadFormBeforeStore();
  std::unique_ptr<TComponent> gone = ReadFormBeforeStore();
  // Within the bracket a root that has been read stays in the loading state, together with its
  // children, until NotifyGlobalLoading.
  EXPECT_TRUE(form->ComponentState().Contains(csLoading));
  EXPECT_TRUE(form->FindComponent("Widget1")->ComponentState().Contains(csLoading));
  gone.reset();  // a freed component is not told
  NotifyGlobalLoading();
  EXPECT_FALSE(form->ComponentState().Contains(csLoading));
  EXPECT_FALSE(form->FindComponent("Widget2")->ComponentState().Contains(csLoading));
  EndGlobalLoading();
  EndGlobalLoading();  // unbalanced: nothing
  NotifyGlobalLoading();
  // Read outside a bracket, a form is told at once; the surplus EndGlobalLoading must not have
  // upset that.
  std::unique_ptr<TComponent> after = ReadFormBeforeStore();
  EXPECT_FALSE(after->ComponentState().Contains(csLoading));
  RemoveFixups(nullptr);
}

namespace {
// Every kind of value, as a writer writes it.
void WriteEveryKind(TWriter& w) {
  // Twenty values at the top level, the number of times the copying test calls CopyValue; a value
  // added here must be counted there too. The nested list and the collection count as one value
  // each.
  w.WriteInteger(7);
  w.WriteInteger(-70000);
  w.WriteInteger(INT64_C(1) << 40);
  w.WriteBoolean(true);
  w.WriteValue(vaNil);
  w.WriteValue(vaNull);
  w.WriteFloat(1.25L);
  w.WriteDouble(2.5);
  w.WriteSingle(0.5f);
  w.WriteCurrency(Currency::FromScaled(12345));
  w.WriteDate(45000.5);
  w.WriteString("short");
  w.WriteString(AnsiString(300, 'x'));
  w.WriteUTF8Str("caf\xC3\xA9");
  w.WriteWideString(u"\u4E2D\u6587");
  w.WriteIdent("clRed");
  const uint8_t bytes[] = {1, 2, 3};
  w.WriteBinary(bytes, 3);
  w.WriteSet({"woBorder", "woGlow"});
  w.WriteListBegin();
  w.WriteInteger(1);
  w.WriteListBegin();
  w.WriteString("inner");
  w.WriteListEnd();
  w.WriteListEnd();
  // A collection is its tag followed by items, each a list of property names and values with an
  // optional order index in front. The last WriteListEnd closes the collection itself.
  w.WriteValue(vaCollection);
  w.WriteListBegin();
  // A property name is written by WriteStr, as bare length and letters without the tag that
  // WriteString puts before a value.
  w.WriteStr("Caption");
  w.WriteString("one");
  w.WriteListEnd();
  w.WriteInteger(3);  // an item's order index
  w.WriteListBegin();
  w.WriteListEnd();
  w.WriteListEnd();
}
}  // namespace

// CopyValue gives the bytes it read, value by value; what is no value is the read error.
TEST_F(FilerComponents, CopyValueCopiesEveryKindWhole) {
  TStringStream source;
  {
    TWriter w(&source);
    WriteEveryKind(w);
  }
  TStringStream copy;
  {
    source.SetPosition(0);
    TReader r(&source);
    TWriter w(&copy);
    for (int i = 0; i < 20; ++i) r.CopyValue(&w);
    // Reaching the end shows that the twenty calls consumed the whole source with nothing left
    // over.
    EXPECT_EQ(r.Position(), source.Size());
  }
  EXPECT_EQ(copy.DataString(), source.DataString());

  // The first row ends after the tag of an 8-bit integer, before its value, and the third after a
  // property name. The last opens 300 lists, more than the 256 allowed.
  const struct {
    std::string Bytes;
    const char* Error;
  } bad[] = {
      {std::string(1, char(vaList)) + char(vaInt8), "Stream read error"},       // cut in a list
      {std::string(1, char(0x30)), "Invalid property value"},                   // no value tag
      {std::string(1, char(vaCollection)) + char(vaList) + char(3) + "Tag", "Stream read error"},  // cut in an item
      {std::string(300, char(vaList)), "Nesting deeper"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.Error);
    TStringStream in(b.Bytes), out;
    TReader r(&in);
    TWriter w(&out);
    try {
      r.CopyValue(&w);
      ADD_FAILURE() << "no error";
    } catch (const EReadError& e) {
      EXPECT_NE(e.Message.find(b.Error), AnsiString::npos) << e.Message;
    }
  }
  // The value itself is valid, so the error concerns the missing writer and is a write error.
  TStringStream in(std::string(1, char(vaNil)));
  TReader r(&in);
  EXPECT_THROW(r.CopyValue(nullptr), EWriteError);
}

// Methods by name as method properties resolve them, and names of methods as they are written.
TEST_F(FilerComponents, MethodsResolveByNameBothWays) {
  TFormModule form(nullptr);
  TStringStream s;
  TReader r(&s);
  // The name matches without regard to case. The result pairs the code with the form as its data,
  // whereas FindMethod gives the code alone.
  const TMethod m = r.FindMethodInstance(&form, "button1click");
  EXPECT_EQ(m, MakeMethod<&TFormModule::Button1Click>(&form).ToMethod());
  EXPECT_EQ(r.FindMethod(&form, "Button1Click"), m.Code);
  try {
    r.FindMethod(&form, "NoSuchMethod");
    ADD_FAILURE() << "no error";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message, "Method NoSuchMethod not found");
  }
  EXPECT_THROW(r.FindMethod(nullptr, "Button1Click"), EReadError);
  // The hook supplies a method or drops the error; the error hook takes it.
  struct THooks {
    TMethod Given;
    // Called when a name is looked up: the hook may fill in the method, or clear error to accept
    // that there is none. A name it doesn't know, such as Loud, leaves both as they were.
    void Find(TReader*, const AnsiString& name, TMethod& method, bool& error) {
      if (name == "Other") method = Given;
      if (name == "CodeOnly") method.Code = Given.Code;
      if (name == "Quiet") error = false;
    }
    void Err(TReader*, const AnsiString&, bool& handled) { handled = true; }
  } hooks{m};
  r.OnFindMethod = MakeMethod<&THooks::Find>(&hooks);
  EXPECT_EQ(r.FindMethodInstance(&form, "Other"), m);
  // The hook gave the code but no object, so the reader supplies the root as the method's data.
  EXPECT_EQ(r.FindMethodInstance(&form, "CodeOnly"), m);  // of the root
  EXPECT_EQ(r.FindMethod(&form, "Quiet"), nullptr);
  EXPECT_THROW(r.FindMethod(&form, "Loud"), EReadError);
  r.OnError = MakeMethod<&THooks::Err>(&hooks);
  // With the error handled, the reader returns an empty method instead of throwing.
  EXPECT_EQ(r.FindMethodInstance(&form, "Loud").Data, nullptr);

  TWriter w(&s);
  EXPECT_EQ(w.FindMethodName(m), "");  // no lookup root
  // A method's name is looked up in the class of this root, so without it the name is empty.
  w.LookupRoot = &form;
  EXPECT_EQ(w.FindMethodName(m), "Button1Click");
  EXPECT_EQ(w.FindMethodName(TMethod{}), "");
  struct TNamer {
    // The hook receives the name found so far and may change it: Button1Click becomes
    // Button1Click2, and an empty name becomes Unnamed.
    void Name(TWriter*, const TMethod&, AnsiString& name) { name = name.empty() ? "Unnamed" : name + "2"; }
  } namer;
  w.OnFindMethodName = MakeMethod<&TNamer::Name>(&namer);
  EXPECT_EQ(w.FindMethodName(m), "Button1Click2");
  EXPECT_EQ(w.FindMethodName(TMethod{}), "Unnamed");
}

// Between BeginReferences and EndReferences the roots read wait with Loaded.
TEST_F(FilerComponents, ReferencesBracketTheLoadedCalls) {
  std::unique_ptr<TStoreModule> store(MakeStore());
  TStringStream bin;
  {
    std::unique_ptr<TFormModule> form(MakeForm(store.get()));
    WriteComponent(&bin, form.get());
  }
  // Rewinds the shared stream, so the same bytes can be read again by each reader.
  auto readForm = [&](TReader& r) {
    bin.SetPosition(0);
    return std::unique_ptr<TComponent>(r.ReadRootComponent(nullptr));
  };
  std::unique_ptr<TComponent> form;
  {
    TReader r(&bin);
    r.BeginReferences();
    form = readForm(r);
    EXPECT_TRUE(form->ComponentState().Contains(csLoading));
    // The store is offered after the read but before EndReferences, so it is EndReferences that
    // resolves the link and then calls Loaded, once.
    gRoots.push_back(store.get());
    r.EndReferences();
    r.EndReferences();  // unbalanced: nothing
    EXPECT_FALSE(form->ComponentState().Contains(csLoading));
    EXPECT_EQ(As<TWidget>(form->FindComponent("Widget1"))->LoadedCount, 1);
    EXPECT_EQ(As<TWidget>(form->FindComponent("Widget1"))->FLink, store->FindComponent("Query1"));
  }
  // A reader freed before EndReferences ends them: what it read is loaded.
  std::unique_ptr<TComponent> second;
  {
    TReader r(&bin);
    r.BeginReferences();
    second = readForm(r);
    EXPECT_TRUE(second->ComponentState().Contains(csLoading));
  }
  EXPECT_FALSE(second->ComponentState().Contains(csLoading));
  TReader r(&bin);
  EXPECT_FALSE(readForm(r)->ComponentState().Contains(csLoading));  // no loading left open
}

namespace {
// Counts the filer's calls of its state members.
class TStateCounter : public TDataModule {
  TR_CLASS(TStateCounter, TDataModule)
  using TDataModule::TDataModule;
  int Reads = 0, Writes = 0;
  // Counts the call and passes it on; without the inherited call the module's contents would not
  // be read. WriteState works in the same way for writing.
  void ReadState(TReader* reader) override {
    ++Reads;
    TDataModule::ReadState(reader);
  }
  void WriteState(TWriter* writer) override {
    ++Writes;
    TDataModule::WriteState(writer);
  }
};
}  // namespace
TR_CLASS_IMPL(TStateCounter) {}

// The filer goes through ReadState and WriteState; qualified names and the root ancestor.
TEST_F(FilerComponents, StatesQualifiedNamesAndTheRootAncestor) {
  RegisterClass(TStateCounter::StaticClass());
  TStateCounter root(nullptr);
  root.SetName("Root1");
  auto* a = new TWidget(&root);
  a->SetName("A");
  auto* b = new TWidget(&root);
  b->SetName("B");
  b->FLink = a;
  TStringStream bin;
  {
    TWriter w(&bin);
    w.UseQualifiedNames = true;
    // An ancestor of the same class but with no children, so both widgets are new to the
    // descendant and are written in full.
    TStateCounter ancestor(nullptr);
    w.WriteDescendent(&root, &ancestor);
    EXPECT_EQ(w.RootAncestor, &ancestor);
  }
  // Checked before the second write below, which would raise the count.
  EXPECT_EQ(root.Writes, 1);
  // With qualified names even a target in the same root carries the root's name; reading it back
  // must still find A in the new root.
  EXPECT_NE(Text(bin).find("Link = Root1.A"), AnsiString::npos) << Text(bin);
  bin.SetPosition(0);
  TStateCounter back(nullptr);
  ReadComponent(&bin, &back);
  EXPECT_EQ(back.Reads, 1);
  EXPECT_EQ(As<TWidget>(back.FindComponent("B"))->FLink, back.FindComponent("A"));
  // Unqualified, the name stands alone.
  TStringStream plain;
  WriteComponent(&plain, &root);
  // The line end in the searched text makes sure that nothing follows the bare name.
  EXPECT_NE(Text(plain).find("Link = A\r\n"), AnsiString::npos) << Text(plain);
  // Takes back the registration made at the start of the test, which SetUp and TearDown don't know
  // of.
  UnRegisterClass(TStateCounter::StaticClass());
}

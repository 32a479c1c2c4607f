/*
 * Checks the component side of the engine with small classes whose properties are published by
 * name at the top. The tests copy properties between collection items, follow change and
 * destruction notifications, stream objects to memory and to the registry file, and look up
 * classes, methods, component finders and code designers. Several of these services keep state
 * that outlasts a single test, such as registered classes, the installed finder and the notifier
 * storage. The tests therefore restart, unregister or restore what they touch, and compare counts
 * with the value found at the start.
 */
#include <gtest/gtest.h>

#include "ClassesFiler.h"
#include "EngineTestEnv.h"
#include "FakeUnit.h"
#include "QuillHook.h"
#include "QuillRegistry.h"
#include "QuillSystemComponents.h"

TR_ENUM(TTone, tnLow, tnMid, tnHigh)

namespace {
// Holds properties of many kinds that Assign has to carry over, from integer and enumeration to
// variant and object reference, plus an event that it must leave behind.
class TToneItem : public TZJNamedItem {
  TR_CLASS(TToneItem, TZJNamedItem)
  explicit TToneItem(TCollection* c) : TZJNamedItem(c) {}
  Integer FLevel = 0;
  TTone FTone = tnLow;
  Double FRatio = 0;
  AnsiString FNote;
  Int64 FBig = 0;
  Variant FMix;
  TPersistent* FLink = nullptr;
  TNotifyEvent FOnClick;
};

// Level of another kind, Ratio alike, no Tone.
class TOtherItem : public TZJNamedItem {
  TR_CLASS(TOtherItem, TZJNamedItem)
  explicit TOtherItem(TCollection* c) : TZJNamedItem(c) {}
  // Starts with a text of its own, so an attempt to copy the integer Level into it would show.
  AnsiString FLevel = "keep";
  Double FRatio = 0;
};

class TStyle : public TPersistent {
  TR_CLASS(TStyle, TPersistent)
  Integer FColor = 0;
  AnsiString FFace;
  void Clicked(TObject*) {}
};

class TBox : public TComponent {
  TR_CLASS(TBox, TComponent)
  explicit TBox(TComponent* AOwner) : TComponent(AOwner) {}
  // Runs before the base destructor, so a box has already counted itself when TComponent's part of
  // the destruction begins.
  ~TBox() override { ++Freed; }
  static inline int Freed = 0;
  Integer FWidth = 0;
};

namespace a {
// Shares its unqualified name with b::TTwin, which lets the registration test make two different
// classes compete for one name.
class TTwin : public TPersistent {
  TR_CLASS(TTwin, TPersistent)
};
}  // namespace a
namespace b {
class TTwin : public TPersistent {
  TR_CLASS(TTwin, TPersistent)
};
}  // namespace b

class TPasEditor : public TPersistent {
  TR_CLASS(TPasEditor, TPersistent)
};

}  // namespace

TR_CLASS_IMPL(TToneItem) {
  c.prop("Level", &T::FLevel);
  c.prop("Tone", &T::FTone);
  c.prop("Ratio", &T::FRatio);
  c.prop("Note", &T::FNote);
  c.prop("Big", &T::FBig);
  c.prop("Mix", &T::FMix);
  c.prop("Link", &T::FLink);
  c.prop("OnClick", &T::FOnClick);
}
TR_CLASS_IMPL(TOtherItem) {
  c.prop("Level", &T::FLevel);
  c.prop("Ratio", &T::FRatio);
}
TR_CLASS_IMPL(TStyle) {
  c.prop("Color", &T::FColor);
  // Not stored, so a walk limited to stored properties leaves Face out, while a full walk reports
  // it.
  c.prop("Face", &T::FFace).Stored(false);
  TR_METHOD(Clicked);
}
TR_CLASS_IMPL(TBox) { c.prop("Width", &T::FWidth); }
namespace {
namespace a {
TR_CLASS_IMPL(TTwin) {}
}  // namespace a
namespace b {
TR_CLASS_IMPL(TTwin) {}
}  // namespace b
}  // namespace
TR_CLASS_IMPL(TPasEditor) {}

TEST(QuillNamedItems, DisplayNameAndAssign) {
  TZJNamedItems items(nullptr, TToneItem::StaticClass());
  auto* x = static_cast<TToneItem*>(items.Add());
  EXPECT_EQ(x->DisplayName(), "TToneItem");  // the collection's default
  x->SetDisplayName("First");
  EXPECT_EQ(x->Name(), "First");
  EXPECT_EQ(x->DisplayName(), "First");

  TStyle link;
  x->FLevel = 7;
  x->FTone = tnHigh;
  x->FRatio = 2.5;
  x->FNote = "note";
  // Needs more than 32 bits, so a copy through a 32-bit integer would lose the value.
  x->FBig = Int64(1) << 40;
  x->FMix = Variant("mixed");
  x->FLink = &link;
  x->FOnClick = MakeMethod<&TStyle::Clicked>(&link);
  auto* y = static_cast<TToneItem*>(items.Add());
  y->Assign(x);
  EXPECT_EQ(y->Name(), "First");
  EXPECT_EQ(y->FLevel, 7);
  EXPECT_EQ(y->FTone, tnHigh);
  EXPECT_EQ(y->FRatio, 2.5);
  EXPECT_EQ(y->FNote, "note");
  EXPECT_EQ(y->FBig, Int64(1) << 40);
  EXPECT_EQ(y->FMix.AsString(), "mixed");
  // The reference itself is copied: both items point at the same link object.
  EXPECT_EQ(y->FLink, &link);
  EXPECT_FALSE(y->FOnClick);  // methods are not copied

  // Other item classes: only names of the same kind; except lists; never from itself.
  TZJNamedItems others(nullptr, TOtherItem::StaticClass());
  auto* o = static_cast<TOtherItem*>(others.Add());
  o->Assign(x);
  EXPECT_EQ(o->FLevel, "keep");
  EXPECT_EQ(o->FRatio, 2.5);
  // Ratio and name are cleared first, so that a value copied in spite of the except list would be
  // seen. The list ignores case: "ratio" holds back Ratio.
  o->FRatio = 0;
  o->SetName("");
  CopyPublishedProps(x, o, {"ratio", "name"});
  EXPECT_EQ(o->FRatio, 0);
  EXPECT_EQ(o->Name(), "");
  x->Assign(x);
  EXPECT_EQ(x->FLevel, 7);
  EXPECT_THROW(x->Assign(&link), EConvertError);
}

TEST(QuillNamedItems, UpdatesAndTheOwnersDeath) {
  auto* owner = new TBox(nullptr);
  owner->SetName("Owner");
  TZJNamedItems items(owner, TToneItem::StaticClass());
  EXPECT_EQ(items.GetOwner(), owner);
  struct Watcher {
    std::vector<std::pair<TObject*, TCollectionItem*>> seen;
    int changes = 0;
    void Changed(TObject*) { ++changes; }
    void ItemChanged(TObject* s, TCollectionItem* i) { seen.push_back({s, i}); }
  } w;
  items.OnChange = MakeMethod<&Watcher::Changed>(&w);
  items.OnItemChange = MakeMethod<&Watcher::ItemChanged>(&w);
  auto& seen = w.seen;
  const int& changes = w.changes;
  // Adding an item raises both events, the item event without an item. Change on one item raises
  // them again and names that item.
  auto* x = static_cast<TToneItem*>(items.Add());
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].second, nullptr);  // a change of the whole collection
  x->Change();
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(seen.back(), (std::pair<TObject*, TCollectionItem*>{&items, x}));
  // The collection outlives its owner here and has to drop its reference when the component goes.
  delete owner;
  EXPECT_EQ(items.OwnerComponent(), nullptr);
  EXPECT_EQ(items.GetOwner(), nullptr);
}

TEST(QuillNotifierStorage, ComponentsReportTheirDestructionOnce) {
  struct Log {
    std::vector<TObject*> calls;
    int childrenFreedAtCall = -1;
  } log;
  // Captures nothing, so it can be passed as a plain function; the log travels in the data
  // pointer.
  auto record = [](void* d, TObject* o) {
    auto* l = static_cast<Log*>(d);
    l->calls.push_back(o);
    l->childrenFreedAtCall = TBox::Freed;
  };
  // Other tests of this process may still watch components of their own.
  const bool alone = TNotifierStorage::Instance() == nullptr;
  const Integer before = FreeNotificationCount();
  auto* a = new TBox(nullptr);
  auto* b = new TBox(nullptr);
  new TBox(a);  // owned by a
  AddFreeNotification(a, record, &log);
  AddFreeNotification(a, record, &log);
  AddFreeNotification(b, record, &log);
  ASSERT_NE(TNotifierStorage::Instance(), nullptr);
  EXPECT_FALSE(a->Watched());  // components are told through the storage
  // The count is of watched components, not of entries: a has two entries and b has one, which
  // adds 2. Both entries of a are still called when it dies.
  EXPECT_EQ(FreeNotificationCount(), before + 2);
  // Counts from zero for the order check. The destructor body of a raises Freed to 1, then the
  // notification comes, then the owned box goes; a 2 in the log would mean that the child went
  // first.
  TBox::Freed = 0;
  delete a;
  EXPECT_EQ(log.calls, (std::vector<TObject*>{a, a}));
  EXPECT_EQ(log.childrenFreedAtCall, 1);  // before its owned components (a itself counted first)
  EXPECT_NE(TNotifierStorage::Instance(), nullptr);
  // Once its entry is removed, the death of b is silent and the log stays at two calls.
  RemoveFreeNotification(b, record, &log);
  if (alone) {
    EXPECT_EQ(TNotifierStorage::Instance(), nullptr);  // the last entry took it away
  }
  delete b;
  EXPECT_EQ(log.calls.size(), 2u);

  // The last watched component's death frees the storage too.
  auto* c = new TBox(nullptr);
  AddFreeNotification(c, record, &log);
  delete c;
  EXPECT_EQ(log.calls.back(), c);
  if (alone) {
    EXPECT_EQ(TNotifierStorage::Instance(), nullptr);
  }
  EXPECT_EQ(FreeNotificationCount(), before);
}

TEST(QuillObjectStreams, ComponentsAndWrappedPersistents) {
  TBox box(nullptr);
  box.SetName("Box1");
  box.FWidth = 42;
  TMemoryStream bin;
  WriteObject(&bin, &box);
  // Writing left the position at the end of the stream, so reading has to start from a rewound
  // one.
  bin.SetPosition(0);
  TBox back(nullptr);
  ReadComponent(&bin, &back);
  EXPECT_EQ(back.FWidth, 42);
  EXPECT_EQ(back.Name(), "Box1");

  TStyle style;
  style.FColor = 5;
  // A TStyle is no component, so it is streamed inside a TPersHolder and its properties appear
  // under P.
  TStringStream text("");
  WriteObjectAsText(&text, &style);
  EXPECT_NE(text.DataString().find("object TPersHolder"), std::string::npos) << text.DataString();
  EXPECT_NE(text.DataString().find("P.Color = 5"), std::string::npos) << text.DataString();

  SetRegistryFile(TestOutFile("registry_objects.ini"));
  // With false the binary form is stored and must equal the bytes WriteObject produced; with true
  // the text form is stored, which is compared by size below.
  SaveObjectToRegistry("Objects\\Box", &box, false);
  std::string stored(size_t(StoredRegistryDataSize("Objects\\Box")), '\0');
  LoadRegistryData("Objects\\Box", stored.data(), Integer(stored.size()));
  EXPECT_EQ(stored, std::string(bin.Bytes()));
  SaveObjectToRegistry("Objects\\Style", &style, true);
  EXPECT_EQ(StoredRegistryDataSize("Objects\\Style"), Integer(text.DataString().size()));
  SetRegistryFile(AnsiString());
}

TEST(QuillPublishedProps, WalkKindsAndSizes) {
  TStyle style;
  std::vector<AnsiString> names;
  auto add = [](TObject*, PPropInfo p, void* d) { static_cast<std::vector<AnsiString>*>(d)->push_back(p->Name); };
  // An empty kind set lets every kind through; the set further down narrows the walk to strings.
  ForEachPublishedProp(&style, {}, false, &names, add);
  EXPECT_EQ(names, (std::vector<AnsiString>{"Color", "Face"}));
  names.clear();
  ForEachPublishedProp(&style, {}, true, &names, add);
  EXPECT_EQ(names, (std::vector<AnsiString>{"Color"}));
  names.clear();
  ForEachPublishedProp(&style, {tkLString, tkString}, false, &names, add);
  EXPECT_EQ(names, (std::vector<AnsiString>{"Face"}));
  ForEachPublishedProp(&style, {}, false, &names, nullptr);  // no callback: nothing
  // These are the sizes of the Pascal types: extended takes 10 bytes, whatever a C++ long double
  // occupies.
  struct {
    TFloatType kind;
    Integer size;
  } sizes[] = {{ftSingle, 4}, {ftDouble, 8}, {ftComp, 8}, {ftCurr, 8}, {ftExtended, 10}};
  for (auto& s : sizes) EXPECT_EQ(FloatTypeSize(s.kind), s.size);
}

TEST(QuillClasses, RegistrationMethodsAndNames) {
  TEngineRestart restart;  // clears the engine's own classes
  RegisterClassOnce(a::TTwin::StaticClass());
  EXPECT_EQ(GetClass("TTwin"), a::TTwin::StaticClass());
  EXPECT_NO_THROW(RegisterClassOnce(b::TTwin::StaticClass()));  // the name is taken: ignored
  EXPECT_THROW(RegisterClass(b::TTwin::StaticClass()), EFilerError);
  EXPECT_EQ(GetClass("TTwin"), a::TTwin::StaticClass());
  UnRegisterClass(a::TTwin::StaticClass());

  TClass style = TStyle::StaticClass();
  // Kept as a copy, because the table belongs to the class and has to be put back after the test
  // empties it.
  const auto table = ClassMethodTable(style);
  ASSERT_EQ(table.size(), 1u);
  EXPECT_NE(MethodAddress(style, "Clicked"), nullptr);
  SetClassMethodTable(style, {});
  EXPECT_EQ(MethodAddress(style, "Clicked"), nullptr);
  SetClassMethodTable(style, table);
  // Method names are matched without regard to case.
  EXPECT_NE(MethodAddress(style, "clicked"), nullptr);

  RegisterFakeUnit();
  TShape shape(nullptr);
  EXPECT_EQ(ClassUnitName(&shape), "Shapes");
  TBox box(nullptr);
  EXPECT_EQ(ClassUnitName(&box), "");
  EXPECT_EQ(ComponentDeclaration(&box), "");
  // A name passed in stands in for the component's own. With neither name, or without a component,
  // the declaration is empty.
  EXPECT_EQ(ComponentDeclaration(&box, "Named"), "Named: TBox");
  box.SetName("Box2");
  EXPECT_EQ(ComponentDeclaration(&box), "Box2: TBox");
  EXPECT_EQ(ComponentDeclaration(nullptr, "x"), "");

  // The registration handlers enter the classes with the platform too.
  EngineRegisterNoIcon({TBox::StaticClass()});
  EXPECT_EQ(GetClass("TBox"), TBox::StaticClass());
  // The registration would outlast the local test, so it is withdrawn.
  UnRegisterClass(TBox::StaticClass());
  DoneQuillSystem();

  AnsiString g = GuidToString(CreateGuid());
  // 32 hex digits, 4 hyphens and 2 braces make 38 characters.
  EXPECT_EQ(g.size(), 38u);
  EXPECT_NE(g, GuidToString(CreateGuid()));
}

TEST(QuillClasses, ComponentFinder) {
  TBox box(nullptr);
  box.SetName("Found");
  struct Finder {
    TBox* box;
    TComponent* Find(const AnsiString& n) { return SameText(n, "found") ? box : nullptr; }
  } f{&box};
  TComponentFinder finder = MakeMethod<&Finder::Find>(&f);
  // One finder can be installed at a time: a second install is refused until the first is removed.
  ASSERT_TRUE(InstallComponentFinder(finder));
  EXPECT_FALSE(InstallComponentFinder(finder));
  EXPECT_EQ(FindGlobalComponent("FOUND"), &box);
  EXPECT_EQ(FindGlobalComponent("other"), nullptr);
  RemoveComponentFinder();
  EXPECT_EQ(FindGlobalComponent("found"), nullptr);
  EXPECT_TRUE(InstallComponentFinder(finder));
  // The finder points at f and box on this stack frame, so it has to be removed before they go out
  // of scope.
  RemoveComponentFinder();
}

TEST(QuillCodeDesigners, FoundByExtensionAndKind) {
  TEngineRestart restart;  // clears the engine's own classes
  DoneQuillSystem();
  // One extension can have two designers, told apart by the flag. Lookups ignore case and a
  // leading dot, so ".PAS" finds "pas".
  RegisterCodeDesigner(TPasEditor::StaticClass(), "pas", false);
  RegisterCodeDesigner(TStyle::StaticClass(), "pas", true);
  EXPECT_EQ(FindCodeDesigner(".PAS", false), TPasEditor::StaticClass());
  EXPECT_EQ(FindCodeDesigner("pas", true), TStyle::StaticClass());
  // The lookup without a flag gives the designer registered with false.
  EXPECT_EQ(FindCodeDesignerClass("Pas"), TPasEditor::StaticClass());
  EXPECT_EQ(FindCodeDesignerClass("inc"), nullptr);
  DoneQuillSystem();
}

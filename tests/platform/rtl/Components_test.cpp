/*
 * Tests the component model: ownership, free notifications, names, collections, the class
 * registry, data module events and actions. Most component tests use small classes that write what
 * happens to them into a log, and compare the whole log, because the order of destruction and
 * notification is part of what is promised. The log is reached through a global pointer that the
 * fixture sets before a test and clears after it. Components linked across owners hear of each
 * other's end through FreeNotification, and those in one ownership tree hear through their owner.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Classes.h"
#include "ClassesActions.h"
#include "ClassesComponents.h"
#include "RtlInit.h"

namespace {

// Null outside the Components fixture, in which case TLogged works without logging.
std::vector<std::string>* gLog = nullptr;

// Logs its destruction and the removals it hears of; clears its link.
class TLogged : public TComponent {
  TR_CLASS(TLogged, TComponent)
 public:
  explicit TLogged(TComponent* AOwner) : TComponent(AOwner) {}
  ~TLogged() override {
    // The name is still readable, since the TComponent part is destroyed after this body.
    if (gLog) gLog->push_back("free " + Name());
  }
  TComponent* Link = nullptr;
  std::function<void()> OnLost;  // after losing the link
  void Notification(TComponent* AComponent, TOperation Operation) override {
    TComponent::Notification(AComponent, Operation);
    // The dying component can still be asked for its name here. Link is cleared before OnLost
    // runs, so the callback already sees the component unlinked.
    if (Operation == opRemove && AComponent == Link) {
      Link = nullptr;
      if (gLog) gLog->push_back(Name() + " lost " + AComponent->Name());
      if (OnLost) OnLost();
    }
  }
  // Only adds a notification. It does not withdraw the one on an earlier link, and passing null
  // merely clears the pointer; tests that unlink call RemoveFreeNotification themselves.
  void SetLink(TComponent* c) {
    Link = c;
    if (c) c->FreeNotification(this);
  }
};

// Overrides Notification with less access, under a plain component.
class TWatcher : public TComponent {
  TR_CLASS(TWatcher, TComponent)
 public:
  explicit TWatcher(TComponent* AOwner) : TComponent(AOwner) {}
  // One entry for each call: "+" for an insertion or "-" for a removal, followed by the name the
  // component has at that moment.
  std::vector<std::string> Heard;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override {
    TComponent::Notification(AComponent, Operation);
    Heard.push_back((Operation == opInsert ? "+" : "-") + AComponent->Name());
  }
};

class TItem : public TCollectionItem {
  TR_CLASS(TItem, TCollectionItem)
 public:
  explicit TItem(TCollection* c) : TCollectionItem(c) {}
  Integer Value = 0;
  // Copies Value from another TItem; any other source goes to the base class, which decides what
  // to do with it.
  void Assign(TPersistent* Source) override {
    if (auto* s = Cast<TItem>(Source)) Value = s->Value;
    else TCollectionItem::Assign(Source);
  }
  AnsiString GetDisplayName() override { return Value ? "Item" + std::to_string(Value) : TCollectionItem::GetDisplayName(); }
};

class TCountingCollection : public TOwnedCollection {
  TR_CLASS(TCountingCollection, TOwnedCollection)
 public:
  using TOwnedCollection::TOwnedCollection;
  // Each change reported, in order. A null entry stands for the collection as a whole and not for
  // one item.
  std::vector<TCollectionItem*> Updates;
  void Update(TCollectionItem* Item) override { Updates.push_back(Item); }
};

class THolder : public TComponent {
  TR_CLASS(THolder, TComponent)
 public:
  // The holder is the owner the collection uses for its name path, but the collection is no
  // component, so the destructor deletes it.
  explicit THolder(TComponent* AOwner) : TComponent(AOwner), fItems(new TCountingCollection(this, TItem::StaticClass())) {}
  ~THolder() override { delete fItems; }
  TCountingCollection* Items() const { return fItems; }
  // Copies the items and keeps the holder's own collection; v stays with the caller.
  void SetItems(TCountingCollection* v) { fItems->Assign(v); }

 private:
  TCountingCollection* fItems;
};

}  // namespace

TR_CLASS_IMPL(TLogged) {}
TR_CLASS_IMPL(TWatcher) {}
TR_CLASS_IMPL(TItem) {}
TR_CLASS_IMPL(TCountingCollection) {}
TR_CLASS_IMPL(THolder) { c.prop("Items", &T::Items, &T::SetItems); }

class Components : public ::testing::Test {
 protected:
  std::vector<std::string> log;
  void SetUp() override { gLog = &log; }
  // The log dies with the fixture, so the pointer must not outlive it.
  void TearDown() override { gLog = nullptr; }
  // The name is set after construction, so the owner has already announced the insertion with an
  // empty name.
  static TLogged* Make(TComponent* owner, const char* name) {
    auto* c = new TLogged(owner);
    c->SetName(name);
    return c;
  }
};

TEST_F(Components, OwnerFreesInReverseOrderAndClearsLinks) {
  auto* root = Make(nullptr, "Root");
  auto* a = Make(root, "A");
  auto* b = Make(root, "B");
  Make(root, "C");
  auto* other = Make(nullptr, "Other");
  other->SetLink(b);  // another owner: a free-notification link
  a->SetLink(b);      // same owner: told through the owner
  EXPECT_EQ(root->ComponentCount(), 3);
  EXPECT_EQ(b->ComponentIndex(), 1);
  b->Free();
  EXPECT_EQ(a->Link, nullptr);
  EXPECT_EQ(other->Link, nullptr);
  EXPECT_EQ(root->ComponentCount(), 2);
  // C moves up from index 2 to 1 when B goes.
  EXPECT_EQ(root->Components(1)->Name(), "C");
  log.clear();
  root->Free();
  EXPECT_EQ(log, (std::vector<std::string>{"free Root", "free C", "free A"}));  // its own destructor runs first
  other->SetLink(nullptr);
  delete other;
}

TEST_F(Components, LinksAreRemovedBothWays) {
  auto* a = Make(nullptr, "A");
  auto* b = Make(nullptr, "B");
  a->SetLink(b);
  b->RemoveFreeNotification(a);
  a->Link = nullptr;
  log.clear();
  // RemoveFreeNotification took a off b's list, so the log holds only b's own line.
  delete b;  // a no longer hears of it
  EXPECT_EQ(log, (std::vector<std::string>{"free B"}));
  auto* c = Make(nullptr, "C");
  c->SetLink(a);
  // c had subscribed to a. Its destructor has to take it off a's list, or deleting a would call a
  // dead object.
  delete c;  // a's link to the dead subscriber goes too
  log.clear();
  delete a;
  EXPECT_EQ(log, (std::vector<std::string>{"free A"}));
}

// Enough links for the hub to index them; unlinking leaves holes that are
// closed later, and the hub still tells them newest link first.
TEST_F(Components, ManyLinksAreToldNewestFirst) {
  auto* hub = Make(nullptr, "Hub");
  std::vector<TLogged*> linked;
  std::vector<std::string> order;  // linking order expected
  // Linking appends to the expected order, also when a component is linked a second time after an
  // unlink.
  auto link = [&](int i) {
    linked[size_t(i)]->SetLink(hub);
    order.push_back(linked[size_t(i)]->Name());
  };
  // Link is cleared by hand because no notification will come for it.
  auto unlink = [&](int i) {
    hub->RemoveFreeNotification(linked[size_t(i)]);
    linked[size_t(i)]->Link = nullptr;
    std::erase(order, linked[size_t(i)]->Name());
  };
  for (int i = 0; i < 60; ++i) {
    linked.push_back(Make(nullptr, ("C" + std::to_string(i)).c_str()));
    link(i);
  }
  // Unlinks 40 of the first 50 and keeps C0, C5 and so on up to C45.
  for (int i = 0; i < 50; ++i)
    if (i % 5) unlink(i);  // oldest first
  unlink(59);              // the newest
  link(11);                // linked again: the newest now
  linked[55]->SetLink(hub);  // linked already: keeps its place
  log.clear();
  delete hub;
  // The hub's own line comes first: the TLogged destructor body runs before the TComponent part
  // sends the notifications.
  std::vector<std::string> expected{"free Hub"};
  // Twenty links are left. C11 is told first, then C58 down to C50, then C45 down to C0 in steps
  // of five.
  for (auto it = order.rbegin(); it != order.rend(); ++it) expected.push_back(*it + " lost Hub");
  EXPECT_EQ(log, expected);
  for (TLogged* c : linked) {
    EXPECT_EQ(c->Link, nullptr);
    delete c;
  }
}

// A component told of the hub's end frees another linked one, unlinks most of
// the rest and links a new one: the freed and unlinked are not told, the new
// one is, every one once.
TEST_F(Components, NotificationsMayFreeUnlinkAndLinkDuringTheWalk) {
  auto* hub = Make(nullptr, "Hub");
  std::vector<TLogged*> c;
  for (int i = 0; i < 30; ++i) {
    c.push_back(Make(nullptr, ("C" + std::to_string(i)).c_str()));
    c.back()->SetLink(hub);
  }
  auto* fresh = Make(nullptr, "N");
  // Runs in the middle of the hub's walk, when C29 to C25 have been told and the others have not.
  c[25]->OnLost = [&] {
    delete c[22];
    // Deleting a null pointer does nothing, so the clean-up loop at the end can pass over this
    // entry.
    c[22] = nullptr;
    for (int i = 0; i < 20; ++i) {
      hub->RemoveFreeNotification(c[size_t(i)]);
      c[size_t(i)]->Link = nullptr;
    }
    fresh->SetLink(hub);
  };
  log.clear();
  delete hub;
  std::vector<std::string> expected{"free Hub"};
  for (int i : {29, 28, 27, 26, 25}) expected.push_back("C" + std::to_string(i) + " lost Hub");
  expected.push_back("free C22");
  // N was linked last and is therefore told next, as the newest. The walk then goes on below C25,
  // without C22, which is freed, and without C19 to C0, which are unlinked.
  for (const char* n : {"N", "C24", "C23", "C21", "C20"}) expected.push_back(std::string(n) + " lost Hub");
  EXPECT_EQ(log, expected);
  for (TLogged* x : c) delete x;
  delete fresh;
}

// One listener linked to many components hears of each once, in the order
// they go, and is left with no links.
TEST_F(Components, ListenerOfManyHearsEachOnce) {
  for (int order : {0, 1, 2}) {  // oldest first, newest first, alternating ends
    // The watched components have no owner, so what the listener hears can come only from the free
    // notifications.
    auto* listener = new TWatcher(nullptr);
    std::vector<TComponent*> watched;
    for (int i = 0; i < 40; ++i) {
      watched.push_back(new TComponent(nullptr));
      watched.back()->SetName("W" + std::to_string(i));
      watched.back()->FreeNotification(listener);
    }
    std::vector<std::string> expected;
    for (size_t k = 0; k < watched.size(); ++k) {
      // The third order takes the ends in turn: k = 0, 1, 2, 3 gives 0, 39, 1, 38.
      size_t i = order == 0 ? k : order == 1 ? watched.size() - 1 - k : k % 2 ? watched.size() - 1 - k / 2 : k / 2;
      expected.push_back("-" + watched[i]->Name());
      delete watched[i];
    }
    EXPECT_EQ(listener->Heard, expected) << order;
    // The forty dead components must have left the listener's list, since its destructor goes
    // through what remains there.
    listener->Heard.clear();
    auto* late = new TComponent(nullptr);
    late->FreeNotification(listener);
    delete listener;  // tells only the one linked now
    // Freed after its listener, so it must no longer hold a link to it.
    delete late;
  }
}

TEST_F(Components, NamesAndFindComponent) {
  TComponent root(nullptr);
  auto* a = Make(&root, "Button1");
  auto* b = Make(&root, "");
  Make(&root, "");  // empty names may repeat
  EXPECT_EQ(root.FindComponent("BUTTON1"), a);
  // Two components have no name, yet an empty name finds neither.
  EXPECT_EQ(root.FindComponent(""), nullptr);
  // The first is taken already, in another case. The refused ones start with a digit or contain a
  // space, a dot or a letter outside ASCII. "Label1" comes last because b must end up with that
  // name.
  struct { const char* name; bool ok; } cases[] = {
      {"button1", false}, {"_x9", true}, {"9x", false}, {"a b", false}, {"x.y", false}, {"é", false}, {"Label1", true}};
  for (auto c : cases) {
    if (c.ok) {
      EXPECT_NO_THROW(b->SetName(c.name)) << c.name;
    } else {
      EXPECT_THROW(b->SetName(c.name), EComponentError) << c.name;
    }
  }
  EXPECT_EQ(root.FindComponent("label1"), b);
  EXPECT_EQ(root.FindComponent("_x9"), nullptr);  // renamed away
  // A component does not clash with itself, so changing the case of its own name is allowed.
  a->SetName("BUTTON1");  // only the case changes
  EXPECT_EQ(a->Name(), "BUTTON1");
  try {
    b->SetName("Button1");
    FAIL();
  } catch (const EComponentError& e) {
    // The message shows the name as asked for, not the BUTTON1 that holds it.
    EXPECT_EQ(e.Message, "A component named Button1 already exists");
  }
  try {
    b->SetName("1st");
    FAIL();
  } catch (const EComponentError& e) {
    EXPECT_EQ(e.Message, "\"1st\" is not a valid component name");
  }
  // moving a component into an owner that has its name is refused
  TComponent other(nullptr);
  auto* dup = Make(&other, "Label1");
  EXPECT_THROW(root.InsertComponent(dup), EComponentError);
  // The refused move changes nothing: the old owner keeps the component.
  EXPECT_EQ(dup->Owner(), &other);
  dup->SetName("Label2");
  // Inserting takes the component away from its previous owner, which then has none left.
  root.InsertComponent(dup);
  EXPECT_EQ(dup->Owner(), &root);
  EXPECT_EQ(other.ComponentCount(), 0);
  EXPECT_EQ(root.FindComponent("label2"), dup);
  root.RemoveComponent(dup);
  EXPECT_EQ(root.FindComponent("label2"), nullptr);
  // Without an owner nobody else would free it.
  delete dup;
  // published Name (not stored) and Tag
  SetStrProp(a, "Name", "Renamed");
  EXPECT_EQ(root.FindComponent("renamed"), a);
  EXPECT_FALSE(IsStoredProp(a, "Name"));
  SetOrdProp(a, "Tag", 5);
  EXPECT_EQ(a->Tag(), 5);
}

TEST_F(Components, OwnedComponentsHearOfSiblings) {
  // The class records whether it overrides Notification, whatever access the override has:
  // protected in TWatcher, public in TLogged.
  EXPECT_TRUE(TWatcher::StaticClass()->OverridesNotification);
  EXPECT_TRUE(TLogged::StaticClass()->OverridesNotification);
  EXPECT_FALSE(TComponent::StaticClass()->OverridesNotification);
  EXPECT_FALSE(TDataModule::StaticClass()->OverridesNotification);
  TComponent root(nullptr);
  auto* w = new TWatcher(&root);
  auto* plain = new TComponent(&root);  // passes nothing on, has nothing to pass on to
  auto* inner = new TWatcher(plain);    // but its own component does
  auto* a = Make(&root, "A");
  a->Free();
  // insertions are heard before the name is set
  EXPECT_EQ(w->Heard, (std::vector<std::string>{"+", "+", "-A"}));
  // inner belongs to plain and not to root, so news of A reaches it only if plain passes it on. It
  // was created after plain and therefore hears one insertion, where w hears two.
  EXPECT_EQ(inner->Heard, (std::vector<std::string>{"+", "-A"}));
  auto* other = Make(nullptr, "Other");
  auto* b = Make(&root, "B");
  b->SetLink(other);  // a link makes a plain-kind component hear too
  TComponent root2(nullptr);
  // Entering and leaving root2 must not cost b its link: when other is freed it has no owner
  // again, and only the free notification can tell b.
  root2.InsertComponent(other);
  root2.RemoveComponent(other);
  other->Free();
  EXPECT_EQ(b->Link, nullptr);
}

TEST_F(Components, StateAndIndex) {
  TComponent root(nullptr);
  auto* a = Make(&root, "A");
  auto* b = Make(&root, "B");
  // Setting the state on the owner reaches the components it already has; those inserted later
  // take it over on the way in.
  root.SetDesigning(true);
  EXPECT_TRUE(a->ComponentState().Contains(csDesigning));
  auto* c = Make(&root, "C");  // inserted into a designing owner
  EXPECT_TRUE(c->ComponentState().Contains(csDesigning));
  a->IncludeState(csLoading);
  a->Loaded();
  EXPECT_FALSE(a->ComponentState().Contains(csLoading));
  // Moves C from the end to the front, which gives C, A, B.
  c->SetComponentIndex(0);
  EXPECT_EQ(root.Components(0), c);
  EXPECT_EQ(root.Components(2), b);
  EXPECT_THROW(root.Components(3), EListError);
  // A component without a name has an empty path.
  EXPECT_EQ(root.GetNamePath(), "");
  EXPECT_EQ(a->GetNamePath(), "A");
}

TEST(Collections, AddInsertDeleteIdsAndMoves) {
  THolder holder(nullptr);
  holder.SetName("Holder1");
  TCountingCollection* items = holder.Items();
  // The three items get the values 1, 2, 3 and the identifiers 0, 1, 2.
  for (int i = 0; i < 3; ++i) static_cast<TItem*>(items->Add())->Value = i + 1;
  EXPECT_EQ(items->Count(), 3);
  auto* ins = static_cast<TItem*>(items->Insert(1));
  EXPECT_EQ(ins->Index(), 1);
  // Identifiers follow the order of creation and not the position, so the fourth item gets 3
  // although it stands at index 1.
  EXPECT_EQ(ins->ID(), 3);
  EXPECT_EQ(items->FindItemID(3), ins);
  EXPECT_EQ(items->FindItemID(9), nullptr);
  // Leaves the inserted item first, then the values 2 and 3; SetIndex below turns this into 3,
  // inserted, 2.
  items->Delete(0);
  EXPECT_EQ(items->Count(), 3);
  EXPECT_EQ(items->Items(0), ins);
  EXPECT_EQ(static_cast<TItem*>(items->Items(2))->Value, 3);
  EXPECT_THROW(items->Items(3), EListError);
  items->Items(2)->SetIndex(0);
  EXPECT_EQ(static_cast<TItem*>(items->Items(0))->Value, 3);
  // names
  EXPECT_EQ(items->GetNamePath(), "Holder1.Items");
  EXPECT_EQ(items->Items(1)->GetNamePath(), "Holder1.Items[1]");
  // The inserted item has no Value, so the class name is shown instead.
  EXPECT_EQ(ins->GetDisplayName(), "TItem");
  EXPECT_EQ(items->Items(0)->DisplayName(), "Item3");
  // moving between collections
  TCollection loose(TItem::StaticClass());
  EXPECT_EQ(loose.GetNamePath(), "TCollection");
  // The item leaves one collection and joins the other as the same object, so ins stays valid.
  ins->SetCollection(&loose);
  EXPECT_EQ(items->Count(), 2);
  EXPECT_EQ(loose.Count(), 1);
  EXPECT_EQ(ins->Collection(), &loose);
  // A collection without an owner has only its class name to start the path with.
  EXPECT_EQ(ins->GetNamePath(), "TCollection[0]");
  // Deleting an item also takes it out of its collection.
  delete ins;
  EXPECT_EQ(loose.Count(), 0);
}

TEST(Collections, UpdatesAndAssign) {
  TCountingCollection a(nullptr, TItem::StaticClass());
  // Updates are held back until EndUpdate, so three additions give one report, with null for the
  // whole collection.
  a.BeginUpdate();
  for (int i = 0; i < 3; ++i) static_cast<TItem*>(a.Add())->Value = 10 + i;
  EXPECT_TRUE(a.Updates.empty());
  a.EndUpdate();
  EXPECT_EQ(a.Updates, (std::vector<TCollectionItem*>{nullptr}));
  THolder h(nullptr);
  SetObjectProp(&h, "Items", &a);  // the setter assigns
  ASSERT_EQ(h.Items()->Count(), 3);
  EXPECT_EQ(static_cast<TItem*>(h.Items()->Items(2))->Value, 12);
  // The items are copies: changing or clearing the source leaves those of the holder alone.
  EXPECT_NE(h.Items()->Items(0), a.Items(0));
  // A plain TPersistent is no collection, so there is nothing to copy and Assign raises.
  TPersistent p;
  EXPECT_THROW(a.Assign(&p), EConvertError);
  a.Clear();
  EXPECT_EQ(a.Count(), 0);
}

TEST(Registry, FindCreateAndDuplicates) {
  RegisterClasses({TLogged::StaticClass(), TItem::StaticClass()});
  RegisterClass(TLogged::StaticClass());  // again: nothing happens
  // Lookups ignore case. GetClass answers an unknown name with null, FindClass raises.
  EXPECT_EQ(GetClass("tlogged"), TLogged::StaticClass());
  EXPECT_EQ(FindClass("TLOGGED"), TLogged::StaticClass());
  EXPECT_EQ(GetClass("TNothing"), nullptr);
  try {
    FindClass("TNothing");
    FAIL();
  } catch (const EClassNotFound& e) {
    EXPECT_EQ(e.Message, "Class TNothing not found");
  }
  RegisterClassAlias(TLogged::StaticClass(), "TOldLogged");
  EXPECT_EQ(GetClass("toldlogged"), TLogged::StaticClass());
  try {
    // Registering the same class again is harmless, but a name held by a different class is
    // refused.
    RegisterClassAlias(TItem::StaticClass(), "TLogged");
    FAIL();
  } catch (const EFilerError& e) {
    EXPECT_EQ(e.Message, "A class named TLogged already exists");
  }
  TComponent owner(nullptr);
  // The second argument goes to the constructor: a component gets it as its owner, an item as its
  // collection.
  TObject* o = terrova::CreateByClassName("TLogged", &owner);
  ASSERT_TRUE(o->Is<TLogged>());
  EXPECT_EQ(static_cast<TComponent*>(o)->Owner(), &owner);
  TCollection coll(TItem::StaticClass());
  // TLogged needs a component as owner, and a collection is none.
  EXPECT_THROW(terrova::CreateByClassName("TLogged", &coll), EInvalidCast);  // wrong owner class
  TObject* item = terrova::CreateByClassName("titem", &coll);
  EXPECT_EQ(coll.Items(0), item);
  UnRegisterClass(TLogged::StaticClass());
  // Unregistering a class removes its aliases along with its own name.
  EXPECT_EQ(GetClass("TLogged"), nullptr);
  EXPECT_EQ(GetClass("TOldLogged"), nullptr);
  UnRegisterClass(TItem::StaticClass());
  InitRtl();
  // A second call must be harmless.
  InitRtl();
  EXPECT_EQ(GetClass("TDataModule"), TDataModule::StaticClass());
}

TEST(DataModule, CreateAndDestroyEvents) {
  struct Sink {
    std::vector<std::string> seen;
    void Created(TObject*) { seen.push_back("create"); }
    // The number of owned components shows when the event comes: a count of 1 means OnDestroy ran
    // while the module still had its child.
    void Destroyed(TObject* s) { seen.push_back("destroy " + std::to_string(static_cast<TComponent*>(s)->ComponentCount())); }
  } sink;
  auto* dm = new TDataModule(nullptr);
  dm->OnCreate = MakeMethod<&Sink::Created>(&sink);
  dm->OnDestroy = MakeMethod<&Sink::Destroyed>(&sink);
  // The handlers were attached after the constructor had returned, and OnCreate is fired from
  // here.
  dm->AfterConstruction();
  new TComponent(dm);
  std::vector<TComponent*> kids;
  dm->GetChildren([&](TComponent* c) { kids.push_back(c); }, dm);
  EXPECT_EQ(kids.size(), 1u);
  dm->Free();
  EXPECT_EQ(sink.seen, (std::vector<std::string>{"create", "destroy 1"}));
  EXPECT_TRUE(IsPublishedProp(TDataModule::StaticClass(), "OnCreate"));
}

TEST(ComponentStyle, SubComponentsAndTheComObject) {
  TComponent c(nullptr);
  EXPECT_EQ(c.ComponentStyle(), TComponentStyle{csInheritable});
  c.SetSubComponent(true);
  // One bit for each style in the set: csInheritable stays and csSubComponent joins it.
  EXPECT_EQ(c.ComponentStyle().Mask(), 0b101u);
  c.SetSubComponent(false);
  EXPECT_FALSE(c.ComponentStyle().Contains(csSubComponent));
  int object = 0;
  // The pointer is kept and returned as it is, so the address of a local integer will do.
  c.SetVCLComObject(&object);
  EXPECT_EQ(c.VCLComObject(), &object);
}

TEST(Collections, CapacityKeepsTheItems) {
  TCollection c(TCollectionItem::StaticClass());
  c.Add();
  c.Add();
  c.SetCapacity(40);
  EXPECT_EQ(c.Capacity(), 40);
  // Capacity may shrink as far as the number of items, here exactly 2.
  c.SetCapacity(2);
  EXPECT_EQ(c.Capacity(), 2);
  EXPECT_EQ(c.Count(), 2);
  EXPECT_EQ(c.Items(1)->Index(), 1);
  // One place for two items would lose one, so it raises; a size far too large is refused as well.
  EXPECT_THROW(c.SetCapacity(1), EListError);
  EXPECT_THROW(c.SetCapacity(0x7FFFFFFF), EListError);
}

namespace {
// An action for components of one tag; logs what it did.
class TTagAction : public TBasicAction {
  TR_CLASS(TTagAction, TBasicAction)
  using TBasicAction::TBasicAction;
  std::vector<std::string> Log;
  // Decides which components the action works on: only those with tag 7, and nothing that is not a
  // component. The two methods below rely on it and cast without a check.
  bool HandlesTarget(TObject* target) override {
    auto* c = Cast<TComponent>(target);
    return c && c->Tag() == 7;
  }
  void ExecuteTarget(TObject* target) override { Log.push_back("execute " + static_cast<TComponent*>(target)->Name()); }
  void UpdateTarget(TObject* target) override { Log.push_back("update " + static_cast<TComponent*>(target)->Name()); }
};
struct TLinkLog {
  std::vector<std::string> Log;
  TBasicAction* Action = nullptr;
  void Changed(TObject*) { Log.push_back("changed"); }
  void Executed(TObject* sender) {
    auto* a = static_cast<TBasicAction*>(sender);
    // ActionComponent is set only while the action runs, so it has to be read inside the handler.
    Log.push_back("executed for " + (a->ActionComponent() ? a->ActionComponent()->Name() : AnsiString("none")));
  }
  // Frees the action from within its own OnExecute.
  void FreeIt(TObject* sender) { delete static_cast<TBasicAction*>(sender); }
};
}  // namespace
TR_CLASS_IMPL(TTagAction) {}

TEST(Actions, ComponentsExecuteAndUpdateTheActionsThatHandleThem) {
  TTagAction a(nullptr);
  TComponent yes(nullptr), no(nullptr);
  yes.SetName("Yes");
  yes.SetTag(7);
  no.SetName("No");
  EXPECT_TRUE(yes.ExecuteAction(&a));
  EXPECT_TRUE(yes.UpdateAction(&a));
  // The tag is not 7, so HandlesTarget refuses and the action is not run; the log shows no entry
  // for it.
  EXPECT_FALSE(no.ExecuteAction(&a));
  EXPECT_FALSE(no.UpdateAction(&a));
  EXPECT_FALSE(yes.ExecuteAction(nullptr));
  EXPECT_EQ(a.Log, (std::vector<std::string>{"execute Yes", "update Yes"}));
}

TEST(Actions, LinksFollowTheirActionAndLetGo) {
  TLinkLog log;
  auto* a = new TBasicAction(nullptr);
  TComponent button(nullptr);
  button.SetName("Button");
  // Two links on one action: link has a change handler and other has none, so a change adds one
  // line to the log.
  TBasicActionLink link(nullptr), other(nullptr);
  link.OnChange = MakeMethod<&TLinkLog::Changed>(&log);
  EXPECT_FALSE(link.Execute());  // no action
  EXPECT_FALSE(link.Update());
  link.SetAction(a);
  other.SetAction(a);
  EXPECT_EQ(link.Action(), a);
  a->Change();
  // An action without a handler counts as not executed, the same as no action at all.
  EXPECT_FALSE(link.Execute());  // no OnExecute
  a->OnExecute = MakeMethod<&TLinkLog::Executed>(&log);
  EXPECT_TRUE(link.Execute(&button));
  EXPECT_TRUE(link.Execute());
  EXPECT_EQ(a->ActionComponent(), nullptr);  // only while it runs
  // The component it ran for may go; the action forgets it.
  auto* gone = new TComponent(nullptr);
  a->SetActionComponent(gone);
  // The action must be told when its component goes, or it would keep a dangling pointer.
  delete gone;
  EXPECT_EQ(a->ActionComponent(), nullptr);
  // Unregistering from the action's side also clears the link's own pointer.
  a->UnRegisterChanges(&other);
  EXPECT_EQ(other.Action(), nullptr);
  delete a;
  // Deleting the action clears the links that are still registered with it.
  EXPECT_EQ(link.Action(), nullptr);
  EXPECT_EQ(log.Log, (std::vector<std::string>{"changed", "executed for Button", "executed for none"}));
  // An action freed by what it runs is let go of.
  a = new TBasicAction(nullptr);
  a->OnExecute = MakeMethod<&TLinkLog::FreeIt>(&log);
  link.SetAction(a);
  // The handler deletes the action during the call. Execute still reports success and must not
  // touch the action afterwards.
  EXPECT_TRUE(link.Execute(&button));
  EXPECT_EQ(link.Action(), nullptr);
  // A link freed first unregisters.
  a = new TBasicAction(nullptr);
  {
    TBasicActionLink temp(nullptr);
    temp.SetAction(a);
  }
  // The link went out of scope above; had it stayed registered, this call would reach a dead
  // object.
  a->Change();
  delete a;
}

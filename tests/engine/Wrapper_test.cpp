#include <gtest/gtest.h>

#include <cstring>

#include "FakeUnit.h"
#include "TextCodec.h"

class Wrapper : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterFakeUnit();
    form = new TShape(nullptr);
    form->SetName("Form");
    child = new TCircle(form);
    child->SetName("Caption");  // the same name as a published property
    ObjectToDispatch(form, d);
  }
  void TearDown() override {
    if (d) d->Release();
    delete form;
  }
  DISPID IdOf(const char* name) {
    WideString w = terrova::WideFromAnsi(name);
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(d->GetIDsOfNames(&w, 1, 0, &id), S_OK) << name;
    return id;
  }
  TShape* form = nullptr;
  TCircle* child = nullptr;
  IDispatch* d = nullptr;
};

TEST_F(Wrapper, OneWrapperPerObject) {
  IDispatch* again = nullptr;
  ObjectToDispatch(form, again);
  EXPECT_EQ(again, d);
  again->Release();
  EXPECT_EQ(DispOf(Call(d, "Self", DISPATCH_METHOD)), d);
  EXPECT_EQ(DispatchToObject(d), form);
  IDispatch* empty = nullptr;
  ObjectToDispatch(nullptr, empty);
  EXPECT_EQ(empty, EmptyWrapperDispatch());
  empty->Release();
}

// Many objects wrapped and freed in a scattered order: every live one keeps its
// wrapper, every freed one leaves the list.
TEST_F(Wrapper, ListFollowsManyObjectsAndTheirDeaths) {
  const Integer before = WrapperCount();
  std::vector<std::unique_ptr<TShape>> objects;
  std::vector<TZJCompWrapper*> wrappers;
  for (int i = 0; i < 3000; ++i) {
    objects.push_back(std::make_unique<TShape>(nullptr));
    wrappers.push_back(GetObjectWrapper(objects.back().get()));
  }
  EXPECT_EQ(WrapperCount(), before + 3000);
  for (size_t i = 0; i < objects.size(); i += (i % 3) + 1) objects[i].reset();
  Integer alive = 0;
  for (size_t i = 0; i < objects.size(); ++i) {
    if (!objects[i]) continue;
    ++alive;
    EXPECT_EQ(FindObjectWrapper(objects[i].get()), wrappers[i]) << i;
    EXPECT_EQ(GetObjectWrapper(objects[i].get()), wrappers[i]) << i;
  }
  EXPECT_EQ(WrapperCount(), before + alive);
  objects.clear();
  EXPECT_EQ(WrapperCount(), before);
  EXPECT_EQ(FindObjectWrapper(form), DispatchToObject(d) == form ? GetObjectWrapper(form) : nullptr);
}

TEST_F(Wrapper, LookupOrder) {
  // An owned component comes before a published property of that name.
  EXPECT_EQ(DispatchToObject(DispOf(Call(d, "caption", DISPATCH_PROPERTYGET))), child);
  // Virtual methods reach the override.
  EXPECT_EQ(Call(d, "Caption", DISPATCH_PROPERTYGET).VType(), varDispatch);
  EXPECT_EQ(Call(DispOf(Call(d, "Caption", DISPATCH_PROPERTYGET)), "Describe", DISPATCH_METHOD).AsString(), "circle");
  // Published properties: a Boolean that stores 1 reads -1, any other byte reads as
  // stored; any non-zero value stores True.
  EXPECT_EQ(Call(d, "Visible", DISPATCH_PROPERTYGET).AsInteger(), 0);
  Call(d, "Visible", DISPATCH_PROPERTYPUT, {Variant(Integer(5))});
  EXPECT_TRUE(form->fVisible);
  EXPECT_EQ(Call(d, "Visible", DISPATCH_PROPERTYGET).AsInteger(), -1);
  for (unsigned char stored : {2, 255}) {
    std::memcpy(&form->fVisible, &stored, 1);
    EXPECT_EQ(Call(d, "Visible", DISPATCH_PROPERTYGET).AsInteger(), stored);
  }
  form->fVisible = false;
  // Registered properties, the default indexed property, constants and classes.
  Call(d, "Color", DISPATCH_PROPERTYPUT, {Variant(Integer(42))});
  EXPECT_EQ(form->GetColor(), 42);
  EXPECT_EQ(Call(d, "RawColor", DISPATCH_PROPERTYGET).AsInteger(), 42);
  Variant r;
  std::vector<Variant> idx{Variant(Integer(1))};
  DISPPARAMS p{idx.data(), nullptr, 1, 0};
  EXCEPINFO info;
  ASSERT_EQ(d->Invoke(0, DISPATCH_PROPERTYGET, &p, &r, &info, nullptr), S_OK);
  EXPECT_EQ(r.AsInteger(), 20);
  EXPECT_EQ(Call(d, "Items", DISPATCH_PROPERTYGET, {Variant(Integer(2))}).AsInteger(), 30);
  Call(d, "Items", DISPATCH_PROPERTYPUT, {Variant(Integer(2)), Variant(Integer(99))});
  EXPECT_EQ(Call(d, "Items", DISPATCH_PROPERTYGET, {Variant(Integer(2))}).AsInteger(), 99);
  EXPECT_EQ(Call(d, "shMax", DISPATCH_PROPERTYGET).AsInteger(), 99);
  EXPECT_EQ(Call(d, "Kind", DISPATCH_METHOD).AsString(), "shapes");
  // The class name casts an object reference, through its checked address.
  Variant cls = Call(EmptyWrapperDispatch(), "TShape", DISPATCH_PROPERTYGET);
  EXPECT_EQ(Call(DispOf(cls), "Kind", DISPATCH_METHOD).AsString(), "shapes");
  Variant cast = Call(EmptyWrapperDispatch(), "TShape", DISPATCH_METHOD, {Variant(Int64(reinterpret_cast<uintptr_t>(form)))});
  EXPECT_EQ(DispOf(cast), d);
}

TEST_F(Wrapper, ErrorCodes) {
  Variant r;
  EXPECT_EQ(CallRaw(d, "NoSuchMember", DISPATCH_METHOD, {}, &r), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(d->Invoke(-1, DISPATCH_METHOD, nullptr, &r, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(CallRaw(d, "Add", DISPATCH_METHOD, {Variant(Integer(1))}, &r), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(CallRaw(d, "Caption", DISPATCH_PROPERTYPUT, {Variant(Integer(1))}, &r), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(CallRaw(d, "shMax", DISPATCH_PROPERTYPUT, {Variant(Integer(1))}, &r), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(CallRaw(d, "shMax", DISPATCH_PROPERTYGET, {Variant(Integer(1))}, &r), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(CallRaw(d, "Add", 16, {}, &r), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(CallRaw(EmptyWrapperDispatch(), "CreateObject", DISPATCH_METHOD, {}, &r), DISP_E_BADPARAMCOUNT);
  EXCEPINFO info;
  EXPECT_EQ(CallRaw(d, "Fail", DISPATCH_METHOD, {}, &r, &info), DISP_E_EXCEPTION);
  EXPECT_EQ(info.wCode, 9999);
  EXPECT_EQ(info.bstrSource, u"EConvertError");
  EXPECT_EQ(info.bstrDescription, u"bad value");
  EXCEPINFO range;
  EXPECT_EQ(CallRaw(d, "Items", DISPATCH_PROPERTYGET, {Variant(Integer(9))}, &r, &range), DISP_E_EXCEPTION);
  EXPECT_EQ(range.bstrSource, u"EListError");
}

TEST_F(Wrapper, DefaultsAndWriteBack) {
  EXPECT_EQ(Call(d, "Setup", DISPATCH_METHOD).AsInteger(), 102);
  EXPECT_EQ(Call(d, "Setup", DISPATCH_METHOD, {Variant(Integer(5))}).AsInteger(), 502);
  EXPECT_EQ(Call(d, "Setup", DISPATCH_METHOD, {Variant(Integer(5)), Variant(Integer(6))}).AsInteger(), 506);
  Variant r;
  EXPECT_EQ(CallRaw(d, "Setup", DISPATCH_METHOD, {Variant(Integer(1)), Variant(Integer(2)), Variant(Integer(3))}, &r),
            DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(CallGlobal("Scale", {Variant(Integer(4))}).AsInteger(), 8);

  Variant x(Integer(21));
  Call(d, "Twice", DISPATCH_METHOD, {Variant::ByRef(&x)});
  EXPECT_EQ(x.AsInteger(), 42);
  Call(d, "Twice", DISPATCH_METHOD, {x});  // a plain Variant is not written back
  EXPECT_EQ(x.AsInteger(), 42);
}

TEST_F(Wrapper, RecordsAreCopies) {
  Variant pt = CallGlobal("TPt");
  Variant other = CallGlobal("TPt");
  EXPECT_NE(DispOf(pt), DispOf(other));
  EXPECT_EQ(Call(DispOf(pt), "X", DISPATCH_PROPERTYGET).AsInteger(), 0);
  Call(DispOf(pt), "X", DISPATCH_PROPERTYPUT, {Variant(Integer(3))});
  Call(DispOf(pt), "y", DISPATCH_PROPERTYPUT, {Variant(Integer(4))});
  EXPECT_EQ(Call(d, "SumPt", DISPATCH_METHOD, {pt}).AsInteger(), 7);
  Call(d, "Nudge", DISPATCH_METHOD, {pt});  // a var record changes the script's record
  EXPECT_EQ(Call(DispOf(pt), "X", DISPATCH_PROPERTYGET).AsInteger(), 4);
  Call(d, "Pos", DISPATCH_PROPERTYPUT, {pt});
  EXPECT_EQ(form->fPos.X, 4);
  Variant got = Call(d, "Pos", DISPATCH_PROPERTYGET);
  Call(DispOf(got), "X", DISPATCH_PROPERTYPUT, {Variant(Integer(100))});
  EXPECT_EQ(form->fPos.X, 4);  // a copy
  EXPECT_EQ(VariantToObject(pt), nullptr);  // a record is no host object
  // A nil record calls nothing and answers the zero result.
  EXPECT_EQ(Call(d, "SumPt", DISPATCH_METHOD, {Null()}).AsInteger(), 0);
}

TEST_F(Wrapper, FreedObjectRaisesAccessViolation) {
  auto* s = new TShape(nullptr);
  IDispatch* sd = nullptr;
  ObjectToDispatch(s, sd);
  DISPID id = -1;
  WideString name = u"Add";
  ASSERT_EQ(sd->GetIDsOfNames(&name, 1, 0, &id), S_OK);
  delete s;
  std::vector<Variant> args{Variant(Integer(1)), Variant(Integer(2))};
  DISPPARAMS p{args.data(), nullptr, 2, 0};
  Variant r;
  EXCEPINFO info;
  EXPECT_EQ(sd->Invoke(id, DISPATCH_METHOD, &p, &r, &info, nullptr), DISP_E_EXCEPTION);
  EXPECT_EQ(info.wCode, 9999);
  EXPECT_EQ(info.bstrSource, u"EAccessViolation");
  EXPECT_EQ(DispatchToObject(sd), nullptr);
  sd->Release();
}

TEST_F(Wrapper, CachedComponentIdFollowsRenames) {
  auto* other = new TShape(form);
  other->SetName("Other");
  DISPID first = -1, second = -1;
  WideString name = u"Other";
  ASSERT_EQ(d->GetIDsOfNames(&name, 1, 0, &first), S_OK);
  child->SetComponentIndex(1);  // the components swap places
  ASSERT_EQ(d->GetIDsOfNames(&name, 1, 0, &second), S_OK);
  EXPECT_NE(first, second);
  EXPECT_EQ(DispatchToObject(DispOf(Call(d, "Other", DISPATCH_PROPERTYGET))), other);
}

// A remembered property answer gives way to a component that takes the name later.
TEST_F(Wrapper, CachedPropertyGivesWayToANewComponent) {
  EXPECT_EQ(Call(d, "Visible", DISPATCH_PROPERTYGET).AsInteger(), 0);
  auto* inserted = new TShape(form);
  inserted->SetName("Visible");
  EXPECT_EQ(DispatchToObject(DispOf(Call(d, "Visible", DISPATCH_PROPERTYGET))), inserted);
  Call(d, "Color", DISPATCH_PROPERTYPUT, {Variant(Integer(3))});
  child->SetName("Color");  // a rename, too
  EXPECT_EQ(DispatchToObject(DispOf(Call(d, "Color", DISPATCH_PROPERTYGET))), child);
}

// Names asked in turn are remembered together; each answer still follows its component.
TEST_F(Wrapper, NamesAskedInTurnKeepTheirAnswers) {
  auto* other = new TShape(form);
  other->SetName("Other");
  const WideString names[] = {u"Other", u"Caption", u"Color", u"Describe", u"Other"};
  DISPID ids[5] = {};
  for (int round = 0; round < 3; ++round)
    for (int i = 0; i < 5; ++i) {
      DISPID id = -1;
      ASSERT_EQ(d->GetIDsOfNames(&names[i], 1, 0, &id), S_OK) << i;
      if (round == 0) ids[i] = id;
      EXPECT_EQ(id, ids[i]) << i;
    }
  EXPECT_EQ(ids[0], ids[4]);
  child->SetComponentIndex(1);  // the components swap places
  EXPECT_EQ(DispatchToObject(DispOf(Call(d, "Caption", DISPATCH_PROPERTYGET))), child);
  EXPECT_EQ(DispatchToObject(DispOf(Call(d, "Other", DISPATCH_PROPERTYGET))), other);
  child->SetName("Gone");  // now the published property answers
  DISPID id = -1;
  ASSERT_EQ(d->GetIDsOfNames(&names[1], 1, 0, &id), S_OK);
  EXPECT_NE(id, ids[1]);
}

TEST_F(Wrapper, CreateObjectOwnsWhatItMakes) {
  Integer before = TShape::Destroyed;
  Variant cls = Call(EmptyWrapperDispatch(), "TCircle", DISPATCH_PROPERTYGET);
  Variant made = CallGlobal("CreateObject", {cls, Null()});
  TObject* obj = VariantToObject(made);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->ClassType(), TCircle::StaticClass());  // the class called, through the metaclass
  made.Clear();
  EXPECT_EQ(TShape::Destroyed, before + 1);
  Variant r;
  EXPECT_EQ(CallRaw(EmptyWrapperDispatch(), "CreateObject", DISPATCH_METHOD, {cls}, &r), DISP_E_BADPARAMCOUNT);
}

TEST_F(Wrapper, VariablesAndTheNamespace) {
  EXPECT_EQ(Call(EmptyWrapperDispatch(), "CounterVar", DISPATCH_PROPERTYGET).AsInteger(), 7);
  Call(EmptyWrapperDispatch(), "CounterVar", DISPATCH_PROPERTYPUT, {Variant(Integer(8))});
  EXPECT_EQ(gCounterVar, 8);
  gCounterVar = 7;  // the corpus scripts read it
  Call(EmptyWrapperDispatch(), "Version", DISPATCH_PROPERTYPUT, {Variant("2")});  // read-only: ignored
  EXPECT_EQ(gVersion, "1.0");
}

// What a call site remembers holds until any wrapper is freed (its address
// may come back as another one) or an owned component gets a name; ids of
// owned components are never kept.
TEST_F(Wrapper, MemberMemoryGivesWayWhenWrappersOrNamesChange) {
  TMemberMemory m;
  RememberMember(m, d, IdOf("Describe"));
  TZJCompWrapper* w = RememberedWrapper(m, d);
  ASSERT_NE(w, nullptr);
  Variant result;
  EXCEPINFO info;
  EXPECT_EQ(CallRemembered(m, w, DISPATCH_METHOD, 0, nullptr, result, &info), S_OK);
  EXPECT_EQ(VarToStr(result), "shape");
  EXPECT_EQ(RememberedWrapper(m, EmptyWrapperDispatch()), nullptr);

  TShape named(form);
  named.SetName("Later");
  EXPECT_EQ(RememberedWrapper(m, d), nullptr);

  RememberMember(m, d, IdOf("Describe"));
  ASSERT_NE(RememberedWrapper(m, d), nullptr);
  {
    TShape passing(nullptr);
    IDispatch* other = nullptr;
    ObjectToDispatch(&passing, other);
    other->Release();
  }
  EXPECT_EQ(RememberedWrapper(m, d), nullptr);

  RememberMember(m, d, IdOf("Caption"));  // the owned component, not the property
  EXPECT_EQ(RememberedWrapper(m, d), nullptr);
}

// A remembered method reads its arguments in place when nothing is written
// back through them; a call given two in-place forms keeps none.
TEST_F(Wrapper, InPlaceFormsOfRememberedMethods) {
  auto remember = [&](const char* name) {
    TMemberMemory m;
    RememberMember(m, d, IdOf(name));
    return m;
  };
  TMemberMemory add = remember("Add");
  ASSERT_NE(add.InPlace, nullptr);
  EXPECT_EQ(remember("Twice").InPlace, nullptr);  // a var parameter
  EXPECT_EQ(remember("Nudge").InPlace, nullptr);  // a record by reference
  TZJCompWrapper* w = RememberedWrapper(add, d);
  ASSERT_NE(w, nullptr);
  Variant a(Integer(2)), b(Integer(40)), result;
  Variant ref = Variant::ByRef(&a);
  Variant* args[] = {&ref, &b};
  w->CallInPlaceOrRaise(add, args, result);
  EXPECT_EQ(result.AsInteger(), 42);
  EXPECT_EQ(ref.VType(), varByRef | varVariant);  // read, not changed

  // The table keeps its entries for the program's life: registered once.
  static TInPlaceCall one = [](const TMethodInfo&, TObject*, Variant* const*, Variant&) {};
  static TInPlaceCall two = [](const TMethodInfo&, TObject*, Variant* const*, Variant& r) { r.Clear(); };
  static const std::pair<TInPlaceCall, TInPlaceCall> kept = [] {
    TNativeCall call = [](const TMethodInfo&, TObject*, TClass, Integer, Variant*, Variant&) {};
    RegisterInPlaceCall(call, one);
    RegisterInPlaceCall(call, one);
    TInPlaceCall first = InPlaceCallOf(call);
    RegisterInPlaceCall(call, two);
    return std::pair{first, InPlaceCallOf(call)};
  }();
  EXPECT_EQ(kept.first, one);
  EXPECT_EQ(kept.second, nullptr);
}

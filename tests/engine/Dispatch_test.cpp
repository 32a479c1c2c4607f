#include <gtest/gtest.h>

#include "FakeUnit.h"
#include "QuillWrapper.h"

using terrova::ComPtr;

// Every dispatch object of the engine answers IUnknown and IDispatch as one
// object, counts what it hands out, refuses other interfaces with nil and has
// no type information.
TEST(Dispatch, AnswersItsInterfacesAndNothingElse) {
  RegisterFakeUnit();
  auto form = std::make_unique<TShape>(nullptr);
  ComPtr<IDispatch> object;
  ObjectToDispatch(form.get(), *object.Put());
  Variant pt = CallGlobal("TPt");
  const std::pair<const char*, IDispatch*> cases[] = {
      {"object", object.Get()}, {"record", DispOf(pt)}, {"empty", EmptyWrapperDispatch()}};
  for (auto [what, d] : cases) {
    SCOPED_TRACE(what);
    ComPtr<IUnknown> unknown = ComPtr<IDispatch>(d).As<IUnknown>();
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown.Get(), static_cast<IUnknown*>(d));
    void* none = &none;
    EXPECT_EQ(d->QueryInterface(TGUID{1, 2, 3, {}}, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(d->QueryInterface(IID_IDispatch, nullptr), E_POINTER);
    UINT count = 5;
    EXPECT_EQ(d->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(&count);
    EXPECT_EQ(d->GetTypeInfo(0, 0, &info), E_NOTIMPL);
    EXPECT_EQ(info, nullptr);
  }
}

// The interface a wrapper adds is handed out as itself: calls through it
// reach the wrapper.
TEST(Dispatch, FurtherInterfacesAreTheirOwnPointers) {
  RegisterFakeUnit();
  Variant pt = CallGlobal("TPt");
  Call(DispOf(pt), "X", DISPATCH_PROPERTYPUT, {Variant(Integer(3))});
  ComPtr<IZJRecordWrapper> record = ComPtr<IDispatch>(DispOf(pt)).As<IZJRecordWrapper>();
  ASSERT_TRUE(record);
  EXPECT_EQ(static_cast<TPt*>(record->GetRecordData())->X, 3);
  EXPECT_FALSE(ComPtr<IDispatch>(DispOf(pt)).As<IZJWrapperControl>());

  auto* shape = new TShape(nullptr);
  const Integer destroyed = TShape::Destroyed;
  ComPtr<IDispatch> d;
  ObjectToDispatch(shape, *d.Put());
  ComPtr<IZJWrapperControl> control = d.As<IZJWrapperControl>();
  ASSERT_TRUE(control);
  EXPECT_FALSE(d.As<IZJRecordWrapper>());
  control->TakeOwnership();  // the object now dies with the wrapper's last reference
  control.Reset();
  d.Reset();
  EXPECT_EQ(TShape::Destroyed, destroyed + 1);
}

/*
 * Checks how class factories, the class table and the registry work together. The fixture builds
 * two factories over a test registry store, and from then on their classes can be found by ProgID,
 * by class identifier or by class, with no further registering call. The tests follow an object
 * from lookup through creation, property calls and the active object table to its release. The
 * last part writes registration entries and reads them back from the store. The factories and the
 * server's object count are shared state, so what a test adds to the count it also takes off.
 */
#include <gtest/gtest.h>

#include <set>

#include "ComObj.h"
#include "platform/rtl/RegistryTestStore.h"

namespace {
using terrova::ComPtr;
using terrova::DispatchInvoke;

// The two identifiers differ only in their last byte, so a lookup that compared less than the
// whole value would mix up the factories.
constexpr TGUID kMapClass{0x6A1D3C10, 0x1111, 0x4222, {0x83, 0x33, 0, 0, 0, 0, 0, 1}};
constexpr TGUID kPlainClass{0x6A1D3C10, 0x1111, 0x4222, {0x83, 0x33, 0, 0, 0, 0, 0, 2}};

class TMapAuto : public TAutoObject {
  TR_CLASS(TMapAuto, TAutoObject)
  AnsiString FCaption = "none";
  // An Integer, so that assigning text which is no number has to fail in the conversion.
  Integer FZoom = 1;
  bool fInitialized = false;
  // The flag shows that creation through a factory runs Initialize, since nothing in this class
  // calls it.
  void Initialize() override { fInitialized = true; }
};
class TPlainCom : public TComObject {
  TR_CLASS(TPlainCom, TComObject)
};
}  // namespace

TR_CLASS_IMPL(TMapAuto) {
  // Publishing the fields is what makes them reachable by name through IDispatch; the class has no
  // Invoke of its own.
  c.prop("Caption", &T::FCaption);
  c.prop("Zoom", &T::FZoom);
}
TR_CLASS_IMPL(TPlainCom) {}

namespace {
class ComObjTest : public ::testing::Test {
 protected:
  // Declared ahead of the factories, so it is built before them and destroyed after them.
  TTestRegistryStore fStore;
  TAutoObjectFactory fMaps{ComServer(), TMapAuto::StaticClass(), kMapClass, ciMultiInstance, tmApartment};
  // TPlainCom derives from TComObject and not TAutoObject, which gives the tests an object without
  // IDispatch.
  TComObjectFactory fPlain{ComServer(), TPlainCom::StaticClass(), kPlainClass, "Plain", "A plain object", ciInternal};
  const AnsiString fServer = ComServer()->GetServerName();
};
}  // namespace

TEST_F(ComObjTest, TheClassTableResolvesIdentifiersBothWays) {
  EXPECT_EQ(fMaps.ClassName(), "MapAuto");
  EXPECT_EQ(fMaps.ProgID(), fServer + ".MapAuto");
  EXPECT_TRUE(ProgIDToClassID(fServer + ".mapauto") == kMapClass);  // any case
  EXPECT_EQ(ClassIDToProgID(kPlainClass), fServer + ".Plain");
  EXPECT_EQ(ComClassManager()->GetFactoryFromClassID(kMapClass), &fMaps);
  EXPECT_EQ(ComClassManager()->GetFactoryFromClass(TPlainCom::StaticClass()), &fPlain);
  // An unknown identifier gives null here, while the ProgID and class lookups below raise.
  EXPECT_EQ(ComClassManager()->GetFactoryFromClassID(IID_IDispatch), nullptr);
  try {
    ProgIDToClassID("Nobody.Nothing");
    ADD_FAILURE();
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode, CO_E_CLASSSTRING);
    EXPECT_EQ(e.Message, "Invalid class string");
  }
  EXPECT_THROW(ClassIDToProgID(IID_IDispatch), EOleSysError);
  EXPECT_THROW(ComClassManager()->GetFactoryFromClass(TComObject::StaticClass()), EOleError);
  Integer seen = 0;
  // Only the two factories of the fixture belong to this server, so the walk calls back twice.
  ComClassManager()->ForEachFactory(ComServer(), [&](TComObjectFactory*) { ++seen; });
  EXPECT_EQ(seen, 2);
  {
    // Built with a null server, yet its ProgID is still expected under this server's name. The
    // inner block ends its life before the last check.
    TComObjectFactory gone(nullptr, TPlainCom::StaticClass(), IID_IUnknown, "Gone", "", ciInternal);
    EXPECT_TRUE(ProgIDToClassID(fServer + ".Gone") == IID_IUnknown);
  }
  EXPECT_THROW(ProgIDToClassID(fServer + ".Gone"), EOleSysError);  // left the table with its factory
}

TEST_F(ComObjTest, CreateOleObjectGivesAnAutomationObjectOfTheTable) {
  ComPtr<IDispatch> d = CreateOleObject(fServer + ".MapAuto");
  ASSERT_TRUE(d);
  auto* obj = dynamic_cast<TMapAuto*>(d.Get());
  ASSERT_NE(obj, nullptr);
  EXPECT_TRUE(obj->fInitialized);
  EXPECT_EQ(obj->Factory(), &fMaps);
  // The one reference is the one d holds; creation must not leave another behind.
  EXPECT_EQ(obj->RefCount(), 1);
  const Variant earth[] = {Variant(AnsiString("Earth"))}, many[] = {Variant(AnsiString("many"))};
  // The name is given in lower case and read back as "Caption", so both spellings must reach the
  // same property.
  DispatchInvoke(d.Get(), "caption", DISPATCH_PROPERTYPUT, earth);
  EXPECT_EQ(VarToStr(DispatchInvoke(d.Get(), "Caption", DISPATCH_PROPERTYGET)), "Earth");
  EXPECT_THROW(DispatchInvoke(d.Get(), "Missing", DISPATCH_PROPERTYGET), EOleSysError);
  try {
    // The text "many" cannot become an Integer. The failure arrives as an EOleException, whose
    // Source is the class name of the object.
    DispatchInvoke(d.Get(), "Zoom", DISPATCH_PROPERTYPUT, many);
    ADD_FAILURE();
  } catch (const EOleException& e) {
    EXPECT_EQ(AnsiString(e.Source), "TMapAuto");
  }
  try {
    CreateOleObject("Nobody.Nothing");
    ADD_FAILURE();
  } catch (const EOleSysError& e) {
    // CreateOleObject adds the ProgID to the message, unlike ProgIDToClassID above.
    EXPECT_EQ(e.Message, "Invalid class string: 'Nobody.Nothing'");
  }
  try {
    CreateOleObject(fServer + ".Plain");  // no IDispatch
    ADD_FAILURE();
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode, E_NOINTERFACE);
  }
}

TEST_F(ComObjTest, ActiveObjectsAreThoseTheProgramEntered) {
  // Having a factory is not enough: until an object is registered as active, the lookup raises.
  EXPECT_THROW(GetActiveOleObject(fServer + ".MapAuto"), EOleSysError);
  ComPtr<IDispatch> d = CreateOleObject(fServer + ".MapAuto");
  Cardinal reg = 0;
  ASSERT_EQ(RegisterActiveObject(d.Get(), kMapClass, 0, reg), S_OK);
  EXPECT_EQ(GetActiveOleObject(fServer + ".MapAuto"), d);
  EXPECT_EQ(RevokeActiveObject(reg), S_OK);
  // The first call used up the registration number, so a second revoke is refused.
  EXPECT_EQ(RevokeActiveObject(reg), E_INVALIDARG);
  try {
    GetActiveOleObject(fServer + ".MapAuto");
    ADD_FAILURE();
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode, MK_E_UNAVAILABLE);
  }
}

TEST_F(ComObjTest, ObjectsCountAndFreeThemselves) {
  // CountObject(true) adds one and returns the new count, so subtracting 1 gives the count before
  // the call: with 3 objects alive it returns 4. The CountObject(false) that follows takes the
  // probe off again.
  const Integer before = ComServer()->CountObject(true) - 1;
  ComServer()->CountObject(false);
  TComObject* o = fPlain.CreateComObject(nullptr);
  // A new object starts without references but is already in the server's count; the first
  // successful query makes it 1.
  EXPECT_EQ(o->RefCount(), 0);
  EXPECT_EQ(ComServer()->CountObject(true) - 1, before + 1);
  ComServer()->CountObject(false);
  void* p = nullptr;
  // A refused query must take no reference, or the count after the next query would be 2.
  EXPECT_EQ(o->ObjQueryInterface(IID_IDispatch, &p), E_NOINTERFACE);
  ASSERT_EQ(o->ObjQueryInterface(IID_IUnknown, &p), S_OK);
  EXPECT_EQ(o->RefCount(), 1);
  EXPECT_EQ(o->ObjAddRef(), 2u);
  EXPECT_EQ(o->ObjRelease(), 1u);
  EXPECT_EQ(o->ObjRelease(), 0u);  // freed
  EXPECT_EQ(ComServer()->CountObject(true) - 1, before);
  ComServer()->CountObject(false);
}

TEST_F(ComObjTest, GuidsAndClassIDs) {
  std::set<AnsiString> ids;
  for (int i = 0; i < 200; ++i) {
    AnsiString id = CreateClassID();
    EXPECT_EQ(GUIDToString(StringToGUID(id)), id);
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 200u);
}

TEST_F(ComObjTest, RegistrationReachesOnlyTheProgramsStore) {
  fPlain.UpdateRegistry(true);
  const AnsiString id = GUIDToString(kPlainClass);
  // The empty value name reads the key's default value, which holds the factory's description.
  EXPECT_EQ(GetRegStringValue("CLSID\\" + id, ""), "A plain object");
  EXPECT_EQ(GetRegStringValue("CLSID\\" + id + "\\LocalServer32", ""), ComServer()->GetServerFileName());
  EXPECT_EQ(GetRegStringValue(fServer + ".Plain\\Clsid", ""), id);
  // A value that does not exist reads as an empty string and raises nothing.
  EXPECT_EQ(GetRegStringValue("CLSID\\" + id, "Missing"), "");
  // Passing false removes what true wrote, under both the class identifier and the ProgID.
  fPlain.UpdateRegistry(false);
  TRegistry r;
  r.SetRootKey(HKEY_CLASSES_ROOT);
  EXPECT_FALSE(r.KeyExists("CLSID\\" + id));
  EXPECT_FALSE(r.KeyExists(fServer + ".Plain"));

  CreateRegKey("Software\\Own", "Name", "value", HKEY_CURRENT_USER);
  EXPECT_EQ(GetRegStringValue("Software\\Own", "Name", HKEY_CURRENT_USER), "value");
  CreateRegKey("Software\\Own\\Sub", "", "x", HKEY_CURRENT_USER);
  DeleteRegKey("Software\\Own", HKEY_CURRENT_USER);  // has a subkey: stays
  EXPECT_EQ(GetRegStringValue("Software\\Own", "Name", HKEY_CURRENT_USER), "value");
  // The doubled separator leaves an empty part in the key path, which is refused.
  EXPECT_THROW(CreateRegKey("Bad\\\\Key", "", ""), EOleRegistrationError);
  RegisterAsService(id, "TerrovaService");
  EXPECT_EQ(GetRegStringValue("AppID\\" + id, "LocalService"), "TerrovaService");

  EXPECT_THROW(RegisterComServer("/usr/lib/libother.so"), EOleError);
  // Registering the program's own file covers all its factories: the MapAuto entry appears
  // although fMaps.UpdateRegistry was not called here.
  RegisterComServer(ComServer()->GetServerFileName());
  EXPECT_EQ(GetRegStringValue(fServer + ".MapAuto\\Clsid", ""), GUIDToString(kMapClass));
  // The store file lies inside the fixture's folder, so the writes above went there.
  EXPECT_NE(terrova::RegistryStoreFile().find(fStore.Folder()), AnsiString::npos);
}

/*
 * Exercises GUID text, OLE result codes and late-bound calls against a small automation object
 * written for the purpose. A call starts in DispatchInvoke, which turns the name into an
 * identifier with GetIDsOfNames, hands the arguments to Invoke in reverse order and turns a failed
 * status into an exception. The object records the named arguments it was given, and its
 * destructor adds to a global counter, so the tests can check both the calling convention and the
 * reference counts. Tests that read the counter set it to zero first.
 */
#include <gtest/gtest.h>

#include <set>

#include "ComObj.h"
#include "OleTypes.h"

using terrova::ComPtr;
using terrova::DispatchInvoke;

TEST(Guid, TextRoundTrip) {
  // Lower-case digits are accepted, but the text written back is in upper case.
  TGUID g = StringToGUID("{00020400-0000-0000-c000-000000000046}");
  EXPECT_TRUE(IsEqualGUID(g, IID_IDispatch));
  EXPECT_EQ(GUIDToString(g), "{00020400-0000-0000-C000-000000000046}");
  const char* text = "{BA0887B2-F1D3-11D3-BBEA-0000E8DC209E}";
  TGUID h = StringToGUID(text);
  EXPECT_EQ(h.D1, 0xBA0887B2u);
  EXPECT_EQ(h.D2, 0xF1D3);
  EXPECT_EQ(h.D3, 0x11D3);
  // D4 takes the last two groups as single bytes in text order: BB EA 00 00 E8 DC 20 9E.
  EXPECT_EQ(h.D4[0], 0xBB);
  EXPECT_EQ(h.D4[7], 0x9E);
  EXPECT_EQ(GUIDToString(h), text);
}

TEST(Guid, BadTextRaisesConvertError) {
  // In turn: nothing, empty braces, no braces, no closing brace, a digit that is not hexadecimal,
  // a hyphen one place late, text after the end and a space before the start. Nothing is trimmed
  // or repaired.
  for (const char* bad : {"", "{}", "BA0887B2-F1D3-11D3-BBEA-0000E8DC209E", "{BA0887B2-F1D3-11D3-BBEA-0000E8DC209E",
                          "{BA0887B2-F1D3-11D3-BBEA-0000E8DC209G}", "{BA0887B2F-1D3-11D3-BBEA-0000E8DC209E}",
                          "{BA0887B2-F1D3-11D3-BBEA-0000E8DC209E}x", " {BA0887B2-F1D3-11D3-BBEA-0000E8DC209E}"}) {
    try {
      StringToGUID(bad);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message, "'" + std::string(bad) + "' is not a valid GUID value");
    }
  }
}

TEST(Guid, CreateGivesDistinctVersion4) {
  std::set<AnsiString> seen;
  for (int i = 0; i < 100; ++i) {
    TGUID g;
    ASSERT_EQ(CreateGUID(g), S_OK);
    AnsiString s = GUIDToString(g);
    // Position 0 is the brace and hyphens stand at 9, 14 and 19, so position 15 opens the third
    // group, where the version is, and position 20 opens the fourth. The top two bits of that
    // digit are 10, which leaves 8, 9, A or B.
    EXPECT_EQ(s[15], '4') << s;
    EXPECT_NE(std::string("89AB").find(s[20]), std::string::npos) << s;
    EXPECT_EQ(StringToGUID(s), g);
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(Ole, ResultCodes) {
  EXPECT_TRUE(SUCCEEDED(S_OK));
  // S_FALSE is a success code as well, so OleCheck must let it pass.
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
  EXPECT_TRUE(FAILED(E_FAIL));
  EXPECT_EQ(uint32_t(DISP_E_EXCEPTION), 0x80020009u);
  EXPECT_EQ(uint32_t(DISP_E_BADPARAMCOUNT), 0x8002000Eu);
  EXPECT_EQ(uint32_t(E_INVALIDARG), 0x80070057u);
  try {
    OleCheck(DISP_E_UNKNOWNNAME);
    FAIL();
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode, DISP_E_UNKNOWNNAME);
    EXPECT_EQ(e.Message, "OLE error 80020006");
  }
  EXPECT_NO_THROW(OleCheck(S_FALSE));
}

namespace {
// Counts destroyed TTestDisp objects over all tests, so it has to be reset before it is compared.
int gFreed = 0;

// An interface nobody implements.
class INothing : public virtual IUnknown {
 public:
  static constexpr TGUID IID{0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
};

// A small automation object: a property Value, a method Join(a, b, c) that
// shows the argument order, and Fail, which reports an exception.
class TTestDisp : public TInterfacedObject, public IDispatch {
 public:
  Variant Value = 0;
  // The named arguments of the latest Invoke, copied because the array belongs to the caller.
  std::vector<DISPID> LastNamed;
  ~TTestDisp() override { ++gFreed; }

  HRESULT QueryInterface(const TGUID& iid, void** obj) override {
    // Only IDispatch is answered here; other identifiers go to the base class, which refuses those
    // it does not know.
    if (obj && iid == IID_IDispatch) return Provide(static_cast<IDispatch*>(this), obj);
    return TInterfacedObject::QueryInterface(iid, obj);
  }
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    *info = nullptr;
    return E_NOTIMPL;
  }
  // Only names[0] is looked up, so count must be at least 1. Further names would be parameter
  // names, which this object does not have; they stay DISPID_UNKNOWN without failing the call. For
  // "JoIn" and "other" the result is S_OK with identifiers 2 and -1.
  HRESULT GetIDsOfNames(const WideString* names, UINT count, LCID, DISPID* ids) override {
    static const char16_t* const kNames[] = {u"value", u"join", u"fail"};
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    // kNames is in lower case, so lowering the request is what makes the match ignore case.
    WideString n = WideLowerCase(names[0]);
    for (DISPID k = 0; k < 3; ++k)
      if (n == kNames[k]) ids[0] = k + 1;
    return ids[0] == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK;
  }
  HRESULT Invoke(DISPID id, Word flags, DISPPARAMS* p, Variant* result, EXCEPINFO* info, UINT*) override {
    // Done before the switch, so calls that fail are recorded too.
    LastNamed.assign(p->rgdispidNamedArgs, p->rgdispidNamedArgs + p->cNamedArgs);
    switch (id) {
      case 1:
        if (flags & DISPATCH_PROPERTYPUT) {
          // A property put carries its single value as an argument named DISPID_PROPERTYPUT; a
          // value passed without that name is rejected.
          if (p->cArgs != 1 || p->cNamedArgs != 1 || p->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
            return DISP_E_PARAMNOTFOUND;
          Value = p->rgvarg[0];
          return S_OK;
        }
        if (p->cArgs != 0) return DISP_E_BADPARAMCOUNT;
        *result = Value;
        return S_OK;
      case 2: {
        if (p->cArgs != 3) return DISP_E_BADPARAMCOUNT;
        // rgvarg holds the last argument first
        *result = VarToStr(p->rgvarg[2]) + "|" + VarToStr(p->rgvarg[1]) + "|" + VarToStr(p->rgvarg[0]);
        return S_OK;
      }
      case 3:
        // The details travel in the EXCEPINFO, and DISP_E_EXCEPTION is the status that tells the
        // caller to read them.
        info->wCode = 9999;
        info->bstrSource = u"TTestDisp";
        info->bstrDescription = u"it failed: \u00FC";
        info->dwHelpContext = 7;
        return DISP_E_EXCEPTION;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }
};
}  // namespace

TEST(Dispatch, RefCountFreesExactlyOnce) {
  gFreed = 0;
  {
    ComPtr<IDispatch> d(new TTestDisp());
    EXPECT_EQ(static_cast<TTestDisp*>(d.Get())->RefCount(), 1);
    {
      // Together with d, the two Variants make three references, and u below brings them to four.
      Variant v(d.Get());
      Variant w = v;  // one more reference each
      EXPECT_EQ(static_cast<TTestDisp*>(d.Get())->RefCount(), 3);
      ComPtr<IUnknown> u = d.As<IUnknown>();
      EXPECT_TRUE(u);
      EXPECT_EQ(static_cast<TTestDisp*>(d.Get())->RefCount(), 4);
      // The object does not support INothing, so the query gives an empty pointer and must leave
      // the count alone.
      EXPECT_FALSE(u.As<INothing>());
    }
    EXPECT_EQ(static_cast<TTestDisp*>(d.Get())->RefCount(), 1);
    EXPECT_EQ(gFreed, 0);
  }
  EXPECT_EQ(gFreed, 1);
}

TEST(Dispatch, NamesResolveIgnoringCase) {
  ComPtr<IDispatch> d(new TTestDisp());
  DISPID id = 0;
  WideString names[] = {u"JoIn", u"other"};
  DISPID ids[2];
  EXPECT_EQ(d->GetIDsOfNames(names, 2, 0, ids), S_OK);
  EXPECT_EQ(ids[0], 2);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
  WideString missing = u"nope";
  EXPECT_EQ(d->GetIDsOfNames(&missing, 1, 0, &id), DISP_E_UNKNOWNNAME);
  try {
    DispatchInvoke(d.Get(), "nope", DISPATCH_METHOD);
    FAIL();
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode, DISP_E_UNKNOWNNAME);
  }
}

TEST(Dispatch, ArgumentsGoLastFirst) {
  ComPtr<IDispatch> d(new TTestDisp());
  Variant args[] = {Variant("a"), Variant(2), Variant(u"c")};
  // "a", 2, "c" arrive in rgvarg as "c", 2, "a". Join reads the array from index 2 down to 0 and
  // so restores the order of the caller; the number becomes text on the way.
  Variant r = DispatchInvoke(d.Get(), "Join", DISPATCH_METHOD | DISPATCH_PROPERTYGET, args);
  EXPECT_EQ(r.AsString(), "a|2|c");
  // through a Variant, and through a reference to one
  Variant v(d.Get());
  // A Variant that refers to another has to be followed to the IDispatch inside.
  Variant ref = Variant::ByRef(&v);
  EXPECT_EQ(DispatchInvoke(ref, "join", DISPATCH_METHOD, args).AsString(), "a|2|c");
  EXPECT_TRUE(static_cast<TTestDisp*>(d.Get())->LastNamed.empty());
}

TEST(Dispatch, PropertyPutIsNamed) {
  ComPtr<IDispatch> d(new TTestDisp());
  Variant value[] = {Variant(42)};
  DispatchInvoke(d.Get(), "Value", DISPATCH_PROPERTYPUT, value);
  auto* obj = static_cast<TTestDisp*>(d.Get());
  EXPECT_EQ(obj->LastNamed, std::vector<DISPID>{DISPID_PROPERTYPUT});
  EXPECT_EQ(DispatchInvoke(d.Get(), "VALUE", DISPATCH_PROPERTYGET).AsInteger(), 42);
  // The read that came last passes no named arguments, so the record of the put is gone.
  EXPECT_TRUE(obj->LastNamed.empty());
}

TEST(Dispatch, ErrorsBecomeExceptions) {
  ComPtr<IDispatch> d(new TTestDisp());
  try {
    DispatchInvoke(d.Get(), "Fail", DISPATCH_METHOD);
    FAIL();
  } catch (const EOleException& e) {
    // U+00FC in the wide description becomes the two UTF-8 bytes C3 BC.
    EXPECT_EQ(e.Message, "it failed: \xC3\xBC");
    EXPECT_EQ(e.Source, "TTestDisp");
    EXPECT_EQ(e.ErrorCode, DISP_E_EXCEPTION);
    EXPECT_EQ(e.HelpContext, 7);
  }
  // One argument where Join wants three: Invoke returns DISP_E_BADPARAMCOUNT and leaves the
  // EXCEPINFO untouched.
  Variant one[] = {Variant(1)};
  try {
    DispatchInvoke(d.Get(), "Join", DISPATCH_METHOD, one);
    FAIL();
  } catch (const EOleException&) {
    FAIL() << "a status without exception information is a system error";
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode, DISP_E_BADPARAMCOUNT);
  }
  // With no object to call, be it a number or a null pointer, the error is raised as a Variant
  // dispatch error and not as an OLE status.
  EXPECT_THROW(DispatchInvoke(Variant(1), "Join", DISPATCH_METHOD), EVariantDispatchError);
  EXPECT_THROW(DispatchInvoke(static_cast<IDispatch*>(nullptr), "Join", DISPATCH_METHOD), EVariantDispatchError);
}

TEST(Dispatch, VariantKindsOfInterfaces) {
  gFreed = 0;
  {
    auto* obj = new TTestDisp();
    Variant d(static_cast<IDispatch*>(obj));
    Variant u = VarAsType(d, varUnknown);
    EXPECT_EQ(VarType(u), varUnknown);
    Variant back = VarAsType(u, varDispatch);  // through QueryInterface
    EXPECT_EQ(terrova::VarToDispatch(back), static_cast<IDispatch*>(obj));
    EXPECT_TRUE(back == d);
    // One reference each for d, u and back. The raw pointer obj holds none, so it may be used only
    // while these live.
    EXPECT_EQ(obj->RefCount(), 3);
  }
  EXPECT_EQ(gFreed, 1);
}

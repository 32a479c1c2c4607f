/*
 * Registers a small unit of records, routines, classes, events, variables and constants with the
 * script engine, and gives tests ways to call it late-bound. Registration happens on the first
 * call only and starts the engine before anything is bound. CallRaw resolves a name, invokes it
 * and leaves the HRESULT to the caller, while CallGlobal and Call go through DispatchInvoke. The
 * HostHook routine and TShape::Hook both run the shared gHostHook when it is set, so a test must
 * clear it if later calls should not trigger it.
 */
#include "FakeUnit.h"

#include <filesystem>
#include <new>
#include <stdexcept>

TR_CLASS_IMPL(TShape) {
  c.prop("Caption", &T::fCaption);
  c.prop("Visible", &T::fVisible);
}
TR_CLASS_IMPL(TCircle) { c.prop("Radius", &T::fRadius); }

Integer TShape::GetItem(Integer i) const {
  if (i < 0 || size_t(i) >= fItems.size()) throw EListError(Format("List index out of bounds (%d)", i));
  return fItems[size_t(i)];
}
void TShape::SetItem(Integer i, Integer v) {
  // Called only for its range check, which throws before the write below can go out of bounds.
  GetItem(i);
  fItems[size_t(i)] = v;
}

Integer TShape::Hook(Integer x) {
  if (gHostHook) gHostHook();
  return x;
}

static Integer Scale(Integer v, Integer by) { return v * by; }

void RegisterFakeUnit() {
  static bool done = false;
  if (done) return;
  done = true;
  InitQuillScript();
  bind::Unit u("Shapes");
  u.record<TPt>();
  u.routine("Scale", &Scale, {"v", "by"}).defaults({Variant(Integer(2))});
  u.routine("Twice", [](Integer& x) { x *= 2; }, {"x"});
  u.routine("HostHook", [](Integer x) {
    if (gHostHook) gHostHook();
    return x;
  }, {"x"});
  // Host code that throws what is no exception of the platform.
  u.routine("ThrowForeign", [](Integer kind) {
    if (kind == 0) throw std::out_of_range("vector index out of range");
    if (kind == 1) throw std::bad_alloc();
    throw 42;
  }, {"Kind"});
  {
    auto c = u.cls<TShape>();
    c.ctor<TComponent*>("Create", {"AOwner"});
    QB_METHOD(c, Describe);
    QB_METHOD(c, Add).names({"a", "b"});
    c.method<&TShape::Add>("add");  // a second name on the class: ignored
    QB_METHOD(c, Twice).names({"x"});
    QB_METHOD(c, Fail);
    QB_METHOD(c, Nudge).names({"p"});
    QB_METHOD(c, SumPt).names({"p"});
    // Setup returns a * 100 + b, so the result shows which defaults were used: Setup() gives 102
    // and Setup(5) gives 502.
    QB_METHOD(c, Setup).names({"a", "b"}).defaults({Variant(Integer(1)), Variant(Integer(2))});
    QB_METHOD(c, Self);
    QB_METHOD(c, Hook).names({"x"});
    QB_CLASS_METHOD(c, Kind);
    c.prop<&TShape::GetColor, &TShape::SetColor>("Color");
    c.prop<&TShape::GetPos, &TShape::SetPos>("Pos");
    // Reaches the same field as Color but without the accessors, so a write through either name
    // shows in ReadOnlyColor too.
    c.prop<&TShape::fColor>("RawColor");
    c.prop<&TShape::GetColor>("ReadOnlyColor");
    c.indexed<&TShape::GetItem, &TShape::SetItem>("Items", {"Index"}).isDefault();
  }
  u.cls<TCircle>().prop<&TCircle::fRadius>("Size");
  u.event<TNotifyEvent>("TNotifyEvent", {"Sender"});
  u.var<&gCounterVar>("CounterVar");
  u.var<&gVersion>("Version");
  u.consts({{"shMax", Variant(Integer(99))}, {"shName", Variant("box")}, {"shSmall", Variant(Byte(3))}});
  u.consts({{"shMax", Variant(Integer(1))}});  // the first one stays
}

HRESULT CallRaw(IDispatch* d, const char* name, Word flags, std::vector<Variant> args, Variant* result,
                EXCEPINFO* info) {
  WideString w;
  for (const char* p = name; *p; ++p) w += char16_t(*p);
  DISPID id = -1;
  HRESULT hr = d->GetIDsOfNames(&w, 1, 0, &id);
  if (hr != S_OK) return hr;
  // Invoke expects the arguments last first. A failed name lookup has already returned by now,
  // leaving result and info untouched.
  std::vector<Variant> rev(args.rbegin(), args.rend());
  DISPPARAMS p;
  p.rgvarg = rev.data();
  p.cArgs = UINT(rev.size());
  EXCEPINFO local;
  hr = d->Invoke(id, flags, &p, result, info ? info : &local, nullptr);
  for (size_t i = 0; i < args.size(); ++i) args[i] = rev[args.size() - 1 - i];
  return hr;
}

Variant Call(IDispatch* d, const char* name, Word flags, std::vector<Variant> args) {
  return terrova::DispatchInvoke(d, name, flags, args);
}

Variant CallGlobal(const char* name, std::vector<Variant> args) {
  return Call(EmptyWrapperDispatch(), name, DISPATCH_METHOD, std::move(args));
}

IDispatch* DispOf(const Variant& v) {
  IDispatch* d = nullptr;
  VarToDispatch(v, d);
  return d;
}

std::string TestOutFile(const char* name) {
  std::filesystem::path dir = std::filesystem::path(TERROVA_TEST_OUTPUT) / "script";
  std::filesystem::create_directories(dir);
  // Clears what an earlier run left, so a test starts without stale output; an absent file is not
  // an error.
  std::filesystem::remove(dir / name);
  return (dir / name).string();
}

// The host registries and the host-object wrapper: late-bound calls of a
// registered method through GetIDsOfNames (cached) and Invoke, the start-up
// registration of 15,000 members, and wrapper lookup for 100,000 objects.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "ClassesComponents.h"
#include "QuillBind.h"
#include "QuillInit.h"
#include "QuillWrapper.h"

// A component with a few members of the usual signatures.
class TBenchShape : public TComponent {
  TR_CLASS(TBenchShape, TComponent)
  explicit TBenchShape(TComponent* AOwner) : TComponent(AOwner) {}
  Integer Add(Integer a, Integer b) { return a + b; }
  AnsiString Describe() { return "shape"; }
  void Move(Integer dx, Integer dy, bool redraw) { fLeft += dx + (redraw ? dy : 0); }
  Integer GetLeft() const { return fLeft; }
  void SetLeft(Integer v) { fLeft = v; }
  AnsiString GetCaption() const { return fCaption; }
  void SetCaption(const AnsiString& v) { fCaption = v; }
  Integer fLeft = 0;
  AnsiString fCaption;
};
TR_CLASS_IMPL(TBenchShape) {}

namespace {

Double Area(Double w, Double h) { return w * h; }
AnsiString Join(const AnsiString& a, const AnsiString& b) { return a + b; }

struct Engine {
  Engine() {
    InitScriptEngine();
    bind::Unit u("Bench");
    auto c = u.cls<TBenchShape>();
    c.ctor<TComponent*>("Create", {"AOwner"});
    QB_METHOD(c, Add).names({"a", "b"});
    QB_METHOD(c, Describe);
  }
};

WideString Wide(const char* s) {
  WideString w;
  for (; *s; ++s) w += char16_t(*s);
  return w;
}


// The mix of an import layer at start-up: constants, methods, properties and
// routines, 15,000 registrations in all, into fresh registries.
constexpr int kConsts = 7500, kMethods = 3500, kProps = 1800, kRoutines = 2200;

const std::vector<std::string>& Names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (int i = 0; i < kConsts + kMethods + kProps + kRoutines; ++i) n.push_back("Member" + std::to_string(i));
    return n;
  }();
  return names;
}

void RegisterAll() {
  const auto& n = Names();
  size_t k = 0;
  bind::Unit u("Bench");
  for (int i = 0; i < kConsts; ++i) RegisterConst(n[k++], Variant(Integer(i)));
  auto c = u.cls<TBenchShape>();
  for (int i = 0; i < kMethods; ++i) {
    const char* name = n[k++].c_str();
    switch (i % 3) {
      case 0: c.method<&TBenchShape::Add>(name, {"a", "b"}); break;
      case 1: c.method<&TBenchShape::Describe>(name); break;
      default: c.method<&TBenchShape::Move>(name, {"dx", "dy", "redraw"}).defaults({Variant(true)}); break;
    }
  }
  for (int i = 0; i < kProps; ++i) {
    const char* name = n[k++].c_str();
    if (i % 2) c.prop<&TBenchShape::GetLeft, &TBenchShape::SetLeft>(name);
    else c.prop<&TBenchShape::GetCaption, &TBenchShape::SetCaption>(name);
  }
  for (int i = 0; i < kRoutines; ++i) {
    const char* name = n[k++].c_str();
    if (i % 2) u.routine(name, &Area, {"w", "h"});
    else u.routine(name, &Join, {"a", "b"});
  }
}

void BM_Register15k(benchmark::State& state) {
  Names();
  // First of the benchmarks, so that nothing keeps the registries alive between rounds.
  for (auto _ : state) {
    state.PauseTiming();
    InitScriptEngine();
    const bool fresh = FindRegisteredConst(Names()[0]) == nullptr;
    state.ResumeTiming();
    if (!fresh) {
      state.SkipWithError("the registries were not fresh");
      break;
    }
    RegisterAll();
    state.PauseTiming();
    DoneScriptEngine();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * (kConsts + kMethods + kProps + kRoutines));
}
BENCHMARK(BM_Register15k)->Unit(benchmark::kMillisecond);

// One million late-bound calls of Add(a, b) on one wrapped object.
void BM_LateBoundCall(benchmark::State& state) {
  static Engine engine;
  TBenchShape shape(nullptr);
  IDispatch* d = nullptr;
  ObjectToDispatch(&shape, d);
  const WideString name = Wide("Add");
  Variant args[2] = {Variant(Integer(2)), Variant(Integer(40))};  // last first
  Variant result;
  EXCEPINFO info;
  for (auto _ : state) {
    DISPID id = -1;
    d->GetIDsOfNames(&name, 1, 0, &id);
    DISPPARAMS p;
    p.rgvarg = args;
    p.cArgs = 2;
    d->Invoke(id, DISPATCH_METHOD, &p, &result, &info, nullptr);
    benchmark::DoNotOptimize(result);
  }
  if (result.AsInteger() != 42) state.SkipWithError("wrong result");
  d->Release();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LateBoundCall)->Iterations(1000000);

// Late-bound calls of two members in turn on one wrapped object: the name
// lookup of each call finds the other member's last.
void BM_LateBoundCallsInTurn(benchmark::State& state) {
  static Engine engine;
  TBenchShape shape(nullptr);
  IDispatch* d = nullptr;
  ObjectToDispatch(&shape, d);
  const WideString names[2] = {Wide("Add"), Wide("Describe")};
  Variant args[2] = {Variant(Integer(2)), Variant(Integer(40))};  // last first
  Variant result;
  EXCEPINFO info;
  size_t k = 0;
  for (auto _ : state) {
    DISPID id = -1;
    d->GetIDsOfNames(&names[k], 1, 0, &id);
    DISPPARAMS p;
    p.rgvarg = args;
    p.cArgs = k == 0 ? 2 : 0;
    d->Invoke(id, DISPATCH_METHOD, &p, &result, &info, nullptr);
    benchmark::DoNotOptimize(result);
    k ^= 1;
  }
  d->Release();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LateBoundCallsInTurn)->Iterations(1000000);

constexpr int kObjects = 100000;

// kObjects new shapes without an owner.
std::vector<std::unique_ptr<TBenchShape>> NewShapes() {
  std::vector<std::unique_ptr<TBenchShape>> objects;
  for (int i = 0; i < kObjects; ++i) objects.push_back(std::make_unique<TBenchShape>(nullptr));
  return objects;
}

// Wrappers of 100,000 live objects: made once, then looked up.
void BM_WrapperLookup(benchmark::State& state) {
  static Engine engine;
  auto objects = NewShapes();
  for (auto& o : objects) GetObjectWrapper(o.get());
  for (auto _ : state) {
    for (auto& o : objects) {
      IDispatch* d = nullptr;
      ObjectToDispatch(o.get(), d);
      benchmark::DoNotOptimize(d);
      d->Release();
    }
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_WrapperLookup)->Unit(benchmark::kMillisecond);

// Makes the 100,000 objects each round and lets them die, wrapping them first if asked.
void CreateShapes(benchmark::State& state, bool wrap) {
  static Engine engine;
  for (auto _ : state) {
    auto objects = NewShapes();
    if (wrap)
      for (auto& o : objects) benchmark::DoNotOptimize(GetObjectWrapper(o.get()));
    benchmark::DoNotOptimize(objects.data());
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}

// Wrapping 100,000 objects for the first time, and their death clearing the wrappers.
void BM_WrapperCreate(benchmark::State& state) { CreateShapes(state, true); }
BENCHMARK(BM_WrapperCreate)->Unit(benchmark::kMillisecond);

// The same objects without wrappers: what BM_WrapperCreate spends beyond this is the wrappers'.
void BM_ObjectCreate(benchmark::State& state) { CreateShapes(state, false); }
BENCHMARK(BM_ObjectCreate)->Unit(benchmark::kMillisecond);

}  // namespace

// The interpreter loop and its run-time routines (the decoder is QuillBinProgDecode.cpp).
#include <algorithm>
#include <cmath>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <span>
#include <type_traits>
#include <utility>

#include "ComObj.h"
#include "QuillBinProg.h"
#include "QuillBinProgOps.h"
#include "QuillExternal.h"
#include "QuillLib.h"
#include "QuillMarshal.h"
#include "QuillProgSupport.h"
#include "QuillRights.h"
#include "QuillRunner.h"
#include "QuillScripter.h"
#include "RtlConsts.h"
#include "ScopeGuard.h"
#include "TextCodec.h"

// The loop is built in two dispatch forms, computed goto (where the compiler has
// it) and switch; the process picks one once (TBinProg::DispatchForm).
#if defined(__GNUC__)
#define QUILL_HAS_COMPUTED_GOTO 1
#else
#define QUILL_HAS_COMPUTED_GOTO 0
#endif

using namespace quillexec;

namespace {

constexpr Integer kMaxDepth = kBinProgMaxDepth;

[[noreturn]] void BadSlot() { throw ERangeError("Frame slot out of range"); }
[[noreturn]] void Overflow() { throw EStackOverflow("Stack overflow"); }

template <class V> void CheckDepth(const V& v) {
  if (v.size() >= size_t(kMaxDepth)) Overflow();
}

#define QUILL_INLINE inline __attribute__((always_inline))

// Variant::IsManagedType with the common small codes (Empty to Date) decided first.
QUILL_INLINE bool Managed(TVarType t) {
  static_assert(varEmpty == 0 && varDate + 1 == varOleStr);
  return t >= varOleStr && Variant::IsManagedType(t);
}

// Deref without a call for a Variant that is no reference or a reference to one.
QUILL_INLINE Variant& Target(Variant* v) {
  constexpr TVarType kRef = varByRef | varVariant;
  if (__builtin_expect(v->VType() != kRef, 1)) return *v;
  Variant* to = static_cast<Variant*>(v->RawRef());
  if (to && to->VType() != kRef) return *to;
  return v->Deref();
}

QUILL_INLINE bool BothInt(const Variant* a, const Variant* b) {
  return a->VType() == varInteger && b->VType() == varInteger;
}

// Stores of values without managed data, written as the Variant's 16 bytes
// (the type code, then the 8-byte payload) so that no call is made.
struct TRawVariant {
  uint16_t Type;
  uint16_t Pad[3];
  uint64_t Data;
};
static_assert(sizeof(TRawVariant) == sizeof(Variant));

// Plain: a is known to hold no managed data (a number just read from it).
template <bool Plain = false> QUILL_INLINE void SetRaw(Variant* a, uint16_t type, uint64_t data) {
  if (!Plain && __builtin_expect(Managed(a->VType()), 0)) a->Clear();
  // Two 8-byte stores: later reads of the type or the value forward from them.
  const uint64_t head = type;
  char* p = reinterpret_cast<char*>(a);
  std::memcpy(p, &head, 8);
  std::memcpy(p + offsetof(TRawVariant, Data), &data, 8);
}
template <bool Plain = false> QUILL_INLINE void SetInt(Variant* a, Integer v) {
  SetRaw<Plain>(a, varInteger, uint32_t(v));
}
template <bool Plain = false> QUILL_INLINE void SetDouble(Variant* a, Double v) {
  SetRaw<Plain>(a, varDouble, std::bit_cast<uint64_t>(v));
}

// A comparison of operands that are not both Integers: numbers as Doubles.
template <class N, class V> __attribute__((noinline)) bool Relation(const Variant* a, const Variant* b, N num, V var);

// x and y of two operands that are Integers or Doubles.
QUILL_INLINE bool Numbers(const Variant* a, const Variant* b, Double& x, Double& y) {
  const TVarType ta = a->VType(), tb = b->VType();
  if (ta == varDouble) x = a->RawDouble();
  else if (ta == varInteger) x = a->RawInteger();
  else return false;
  if (tb == varDouble) y = b->RawDouble();
  else if (tb == varInteger) y = b->RawInteger();
  else return false;
  return true;
}
QUILL_INLINE void SetBool(Variant* a, bool v) { SetRaw(a, varBoolean, v ? 0xFFFF : 0); }

const Variant kOne(Integer(1));  // the step of Inc and Dec

// The steps with fast forms for numbers.
enum class TStep { Add, Sub, Mul, Div };
template <TStep S> QUILL_INLINE Integer IntStep(Integer x, Integer y) {
  if constexpr (S == TStep::Add) return WrapAdd(x, y);
  else if constexpr (S == TStep::Sub) return WrapSub(x, y);
  else return WrapMul(x, y);
}
template <TStep S> QUILL_INLINE Double FloatStep(Double x, Double y) {
  if constexpr (S == TStep::Add) return x + y;
  else if constexpr (S == TStep::Sub) return x - y;
  else if constexpr (S == TStep::Mul) return x * y;
  else return x / y;
}
// r := a op b for Integers (wrapping at 32 bits; "/" gives a Double) and
// Doubles with a finite result; false, with nothing written, for anything
// else (a zero divisor gives no finite quotient). InPlace: r is a, whose
// number was just read, so the store needs no test of its old value.
template <TStep S, bool InPlace = false> QUILL_INLINE bool NumStep(Variant* r, const Variant* a, const Variant* b) {
  if constexpr (S != TStep::Div) {
    if (BothInt(a, b)) {
      SetInt<InPlace>(r, IntStep<S>(a->RawInteger(), b->RawInteger()));
      return true;
    }
  }
  Double p, q;
  if (!Numbers(a, b, p, q)) return false;
  const Double v = FloatStep<S>(p, q);
  if (!std::isfinite(v)) return false;
  SetDouble<InPlace>(r, v);
  return true;
}
// r := a op k for an Integer or a Double a and a Double k (a finite result);
// false, with nothing written, for anything else.
template <TStep S> QUILL_INLINE bool DoubleStep(Variant* r, const Variant* a, Double k) {
  Double p;
  if (a->VType() == varDouble) p = a->RawDouble();
  else if (a->VType() == varInteger) p = a->RawInteger();
  else return false;
  const Double v = FloatStep<S>(p, k);
  if (!std::isfinite(v)) return false;
  SetDouble(r, v);
  return true;
}
// r := a + 1 or a - 1 for an Integer or a Double a (a finite result), as
// NumStep with the step's 1; false, with nothing written, for anything else.
template <TStep S> QUILL_INLINE bool NumStepOne(Variant* r, const Variant* a) {
  static_assert(S == TStep::Add || S == TStep::Sub);
  if (a->VType() == varInteger) {
    SetInt(r, IntStep<S>(a->RawInteger(), 1));
    return true;
  }
  if (a->VType() != varDouble) return false;
  const Double v = FloatStep<S>(a->RawDouble(), 1.0);
  if (!std::isfinite(v)) return false;
  SetDouble(r, v);
  return true;
}
// a := a + 1 or a - 1 (Inc and Dec): Integers wrap, numbers take NumStep,
// anything else the Variant operation.
template <TStep S> QUILL_INLINE void StepByOne(Variant* a) {
  static_assert(S == TStep::Add || S == TStep::Sub);
  if (a->VType() == varInteger)
    SetInt<true>(a, IntStep<S>(a->RawInteger(), 1));
  else if (!NumStep<S, true>(a, a, &kOne))
    *a = S == TStep::Add ? terrova::VarAdd(a->Deref(), kOne) : terrova::VarSub(a->Deref(), kOne);
}
// a := b for a b without managed data.
QUILL_INLINE bool CopyPlain(Variant* a, const Variant* b) {
  if (Managed(b->VType()) || (b->VType() & varByRef)) return false;
  if (__builtin_expect(Managed(a->VType()), 0)) a->Clear();
  // Two 8-byte halves, as SetRaw writes them: a 16-byte load would not forward from those stores.
  uint64_t head, data;
  const char* from = reinterpret_cast<const char*>(b);
  char* to = reinterpret_cast<char*>(a);
  std::memcpy(&head, from, 8);
  std::memcpy(&data, from + 8, 8);
  asm("" : "+r"(head), "+r"(data));  // keeps the halves apart
  std::memcpy(to, &head, 8);
  std::memcpy(to + 8, &data, 8);
  return true;
}

IDispatch* DispatchOf(const Variant& v) {
  const Variant& d = v.Deref();
  if (d.VType() == varDispatch) return d.RawDispatch();
  if (d.VType() == (varByRef | varDispatch) && d.RawRef()) return *static_cast<IDispatch**>(d.RawRef());
  return nullptr;
}

// Pushes d with a reference of its own, taken once the push cannot fail.
void PushHeld(std::vector<IDispatch*>& stack, IDispatch* d) {
  CheckDepth(stack);
  stack.push_back(d);
  if (d) d->AddRef();
}

void PushObject(std::vector<IDispatch*>& stack, const Variant& v) { PushHeld(stack, DispatchOf(v)); }

void PopObject(std::vector<IDispatch*>& stack) {
  if (stack.empty()) ::Error("Stack is empty");
  IDispatch* d = stack.back();
  stack.pop_back();
  if (d) d->Release();
}

// a := a op b for operands that are not both numbers.
template <Variant (*Op)(const Variant&, const Variant&)> __attribute__((noinline)) void Apply(Variant* a, const Variant* b) {
  *a = Op(a->Deref(), b->Deref());
}
// A string variable that gets a string appended grows in place while it holds
// the only reference to its text.
template <> __attribute__((noinline)) void Apply<terrova::VarAdd>(Variant* a, const Variant* b) {
  const Variant& y = b->Deref();
  if (a->VType() == varString && y.VType() == varString)
    a->AppendString(y.RawAnsi());
  else
    *a = terrova::VarAdd(a->Deref(), y);
}

template <class N, class V> bool Relation(const Variant* a, const Variant* b, N num, V var) {
  Double x, y;
  if (Numbers(a, b, x, y)) return num(x, y);
  return var(a->Deref(), b->Deref());
}

Integer ScriptDiv(Integer a, Integer b) {
  if (b == 0) throw EDivByZero(RtlConsts::SDivByZero);
  if (b == -1) return WrapSub(0, a);
  return a / b;
}

Integer ScriptMod(Integer a, Integer b) {
  if (b == 0) throw EDivByZero(RtlConsts::SDivByZero);
  if (b == -1) return 0;
  return a % b;
}

// The character at a 1-based position of a value taken as a string.
Variant CharAt(const Variant& v, Integer pos) {
  AnsiString s = v.AsString();
  if (pos < 1 || size_t(pos) > s.size()) throw ERangeError(RtlConsts::SRangeError);
  return Variant(AnsiString(1, s[size_t(pos - 1)]));
}

// Small argument arrays live on the C++ stack; only the n arguments are made.
class TArgs {
 public:
  explicit TArgs(Integer n) : fCount(n > 0 ? size_t(n) : 0) {
    if (fCount > kLocal)
      fHeap.resize(fCount);
    else
      for (size_t i = 0; i < fCount; ++i) new (Local() + i) Variant();
  }
  ~TArgs() {
    if (fHeap.empty())
      for (size_t i = 0; i < fCount; ++i) Local()[i].~Variant();
  }
  TArgs(const TArgs&) = delete;
  TArgs& operator=(const TArgs&) = delete;
  Variant* Data() { return fHeap.empty() ? Local() : fHeap.data(); }

 private:
  static constexpr size_t kLocal = 6;
  Variant* Local() { return std::launder(reinterpret_cast<Variant*>(fLocal)); }
  size_t fCount;
  alignas(Variant) unsigned char fLocal[kLocal * sizeof(Variant)];
  std::vector<Variant> fHeap;
};

// The indexes of one array access; a few live on the C++ stack.
class TIndexes {
 public:
  explicit TIndexes(Integer n) : fCount(size_t(n)) {
    if (fCount > std::size(fLocal)) fHeap.resize(fCount);
  }
  Integer& operator[](Integer j) { return Data()[j]; }
  std::span<const Integer> Span() { return {Data(), fCount}; }

 private:
  Integer* Data() { return fHeap.empty() ? fLocal : fHeap.data(); }
  size_t fCount;
  Integer fLocal[4];
  std::vector<Integer> fHeap;
};

}  // namespace

// ---- operands ------------------------------------------------------------------------------------

Variant* TBinProg::RefSlot(TBinProgThreadVars& tv, Integer k) {
  Variant* holder = tv.ValueStack.GetItem(tv.FrameBase - k);
  if (!holder) BadSlot();
  if (holder->VType() != (varByRef | varVariant) || !holder->RawRef()) VarBadTypeError();
  return static_cast<Variant*>(holder->RawRef());
}

// A slot of code whose frame was not checked to hold it.
Variant* CheckedFrameSlot(TBinProgThreadVars& tv, Integer v) {
  const Integer i = tv.FrameBase + v;
  if (uint32_t(i) >= uint32_t(tv.ValueStack.Count())) BadSlot();
  return tv.ValueStack.Data() + i;
}

Variant* TBinProg::OtherOperand(TBinProgThreadVars& tv, Byte kind, Integer v) {
  switch (kind) {
    case kGlobal: return &fGlobals[size_t(v)];
    case kConst: return &fConsts[size_t(v)];
    case kCheckedFrame: return CheckedFrameSlot(tv, v);
    default: return RefSlot(tv, v);
  }
}

// A kFrame slot: its routine's frame holds it (see CheckFrames).
QUILL_INLINE Variant* FrameSlot(TBinProgThreadVars& tv, Integer v) { return tv.ValueStack.Data() + tv.FrameBase + v; }

QUILL_INLINE Variant* TBinProg::Operand(TBinProgThreadVars& tv, Byte kind, Integer v) {
  if (__builtin_expect(kind == kFrame, 1)) return FrameSlot(tv, v);
  if (kind == kConst) return &fConsts[size_t(v)];
  if (kind == kGlobal) return &fGlobals[size_t(v)];
  return OtherOperand(tv, kind, v);
}

// The frame holds the slots from low to high (code with checked slots has {0, kNoSlots}).
QUILL_INLINE void CheckFrame(const TBinProgThreadVars& tv, Integer low, Integer high) {
  if (__builtin_expect(tv.FrameBase + low < 0 || tv.ValueStack.Count() <= tv.FrameBase + high, 0)) BadSlot();
}

void TBinProg::CheckFrameAt(TBinProgThreadVars& tv, Integer item) const {
  if (item < 0 || size_t(item) >= fFrameRanges.size() || fCode[size_t(item)].Op == xEnter) return;
  CheckFrame(tv, fFrameRanges[size_t(item)].Low, fFrameRanges[size_t(item)].High);
}

// A return to `target`, the item after a call (whose A and B hold the range of
// the caller's slots): the frame it goes back to holds them.
QUILL_INLINE void CheckReturnFrame(const TBinProgThreadVars& tv, const TBinProg::TDecoded* target) {
  const TBinProg::TDecoded& call = target[-1];
  CheckFrame(tv, call.A, call.B);
}

// ---- frames, try blocks, exceptions ----------------------------------------------------------------

// The drop count of an opEnter's frame (decoded into its C).
Integer TBinProg::FrameDrop(Integer n, Integer ident) const {
  const TRoutineInfo* r = ident >= 0 && size_t(ident) < fRoutines.size() ? &fRoutines[size_t(ident)] : nullptr;
  return (r ? r->ParamCount : 0) + (n > 0 ? n + 1 : 0);
}

QUILL_INLINE void TBinProg::EnterFrame(TBinProgThreadVars& tv, const TDecoded& d) {
  if (__builtin_expect(tv.ValueStack.Count() + d.Site < 0, 0)) BadSlot();  // its lowest parameter
  tv.FrameStack.push_back({tv.FrameBase, d.C, d.B});  // B: the routine's identifier, checked by the decoder
  tv.FrameBase = tv.ValueStack.Count();
  if (d.A > 0) tv.ValueStack.GrowReserved(d.A + 1);  // the loop reserved the stack
}

QUILL_INLINE void TBinProg::LeaveFrame(TBinProgThreadVars& tv) {
  if (tv.FrameStack.empty()) ::Error("Stack is empty");
  const TBinProgFrame f = tv.FrameStack.back();
  tv.FrameStack.pop_back();
  tv.ValueStack.DropN(f.Drop);
  tv.FrameBase = f.SavedBase;
}

bool TBinProg::HandleException(TBinProgThreadVars& tv) {
  if (tv.TryStack.empty()) return false;
  const TFinalInfo f = tv.TryStack.back();
  tv.TryStack.pop_back();
  tv.ReturnStack.CutTo(size_t(f.ReturnDepth));
  Discard(tv, f.Depths);  // the try block's frame is whole again
  if (f.IsFinally) {
    tv.CurrentItem = f.HandlerItem + 1;
    tv.PendingState = psException;
  } else {
    tv.CurrentItem = f.HandlerItem;
    tv.ErrorItem = -1;
  }
  return true;
}

std::exception_ptr TBinProg::HandledException(const TBinProgThreadVars& tv) {
  for (auto it = tv.TryStack.rbegin(); it != tv.TryStack.rend(); ++it)
    if (it->Handled) return it->Handled;
  return nullptr;
}

bool TBinProg::CatchIntoScript(TBinProgThreadVars& tv, const AnsiString& message, std::exception_ptr e) {
  if (tv.ErrorItem == -1) tv.ErrorItem = tv.CurrentItem;
  tv.ExceptionMessage = message;
  tv.CurrentException = std::move(e);
  return HandleException(tv);
}

Integer TBinProg::ReturnTarget(TBinProgThreadVars& tv) {
  const Integer end = ItemCount();
  const Integer target =
      tv.ReturnStack.empty() ? end : Integer(static_cast<const TDecoded*>(tv.ReturnStack.back()) - fCode.data());
  // The try blocks of this frame: finally parts run first, except blocks are left.
  while (!tv.TryStack.empty() && tv.TryStack.back().Depths.Frames == Integer(tv.FrameStack.size())) {
    if (tv.TryStack.back().IsFinally) {
      tv.PendingState = psReturn;
      return tv.TryStack.back().HandlerItem;
    }
    tv.TryStack.pop_back();
  }
  LeaveFrame(tv);
  if (target >= end) return end;
  tv.ReturnStack.pop_back();
  CheckReturnFrame(tv, fCode.data() + target);
  return target;
}

Integer TBinProg::GotoTarget(TBinProgThreadVars& tv, Integer target) {
  while (!tv.TryStack.empty()) {
    const TFinalInfo& f = tv.TryStack.back();
    if (f.Depths.Frames != Integer(tv.FrameStack.size())) break;
    if (target >= f.StartItem && target < f.HandlerItem) break;
    if (f.IsFinally) {
      tv.PendingState = psJump;
      tv.PendingTarget = target;
      return f.HandlerItem;
    }
    tv.TryStack.pop_back();
  }
  return target;
}

// ---- late-bound calls and indexes ------------------------------------------------------------------

QUILL_INLINE bool IsMemberCall(TXOp op) { return op == xCallMember || op == xCallMemberM; }
// The most arguments a remembered call reads in place.
constexpr Integer kInPlaceArgs = 8;

QUILL_INLINE void TBinProg::CopyArgs(TBinProgThreadVars& tv, const TOperand* slots, Integer n, Variant* args) {
  for (Integer j = 0; j < n; ++j) args[n - 1 - j] = *Operand(tv, slots[j].Kind, slots[j].Value);
}

// The runner's named item of a name (as FindItem), remembered per thread
// while the runner's items stay as they are.
QUILL_INLINE Integer TBinProg::FindRunnerItem(TBinProgThreadVars& tv, Integer nameIndex) {
  constexpr Integer kItemUnknown = -2;
  // The cache is made at once for every name.
  if (__builtin_expect(tv.ItemCache.empty() || tv.ItemCacheVersion != fRunner->ItemsVersion, 0)) {
    tv.ItemCache.assign(fImage.Names.size(), kItemUnknown);
    tv.ItemCacheVersion = fRunner->ItemsVersion;
  }
  Integer& c = tv.ItemCache[size_t(nameIndex)];
  if (__builtin_expect(c == kItemUnknown, 0)) c = fRunner->FindItem(fImage.Names[size_t(nameIndex)]);
  return c;
}

QUILL_INLINE bool TBinProg::NamedItemCall(TBinProgThreadVars& tv, Variant* fp, const TDecoded& d, bool lend) {
  // With arguments the call is of the item's default property (LateCall).
  if (!fRunner || fDestroying || d.B != 0) return false;
  const Integer i = FindRunnerItem(tv, fData[size_t(d.C)].Value);
  IDispatch* item = i >= 0 ? fRunner->Items[size_t(i)].Dispatch : nullptr;
  if (!item) return false;
  Variant* r = __builtin_expect(d.KA == kFrame, 1) ? fp + d.A : Operand(tv, d.KA, d.A);
  if (r->VType() != varDispatch || r->RawDispatch() != item) *r = Variant(item);  // often there already
  if (lend) {
    tv.Lent = item;
    return true;
  }
  PushHeld(tv.DispatchStack, item);
  return true;
}

void TBinProg::PushLent(TBinProgThreadVars& tv) {
  PushHeld(tv.DispatchStack, std::exchange(tv.Lent, nullptr));
}

// What a site of n arguments remembers: the member, and its in-place form
// only when the site gives all its arguments.
void RememberSiteMember(TCallSite& site, Integer n, bool frameSlots, IDispatch* d, DISPID id) {
  TMemberMemory& m = site.Member;
  RememberMember(m, d, id);
  if (m.InPlace && (n != m.Method->ParamCount || n > kInPlaceArgs)) m.InPlace = nullptr;
  site.FrameSlots = frameSlots;
}

void TBinProg::LateCall(TBinProgThreadVars& tv, const TDecoded& d, Integer item, bool dropResult) {
  const bool isPut = d.Op == xSetMember;
  const bool isMember = isPut || IsMemberCall(d.Op);
  const Integer nameIndex = isPut ? d.A : fData[size_t(d.C)].Value;
  const TOperand* slots = &fData[size_t(d.C) + (isPut ? 0 : 1)];
  const Integer n = d.B;
  const bool frameSlots = !isPut && d.KA == kFrame &&
                          std::all_of(slots, slots + n, [](const TOperand& s) { return s.Kind == kFrame; });
  TArgs args(n);
  Variant* a = args.Data();
  CopyArgs(tv, slots, n, a);
  const WideString& wide = fWideNames[size_t(nameIndex)];
  if (tv.CallSites.size() != size_t(fSiteCount)) tv.CallSites.assign(size_t(fSiteCount), TCallSite{});
  TCallSite& site = tv.CallSites[size_t(d.Site)];
  Variant result;
  IDispatch* namedItem = nullptr;  // a named object of the runner: the result
  bool found = false;
  HRESULT status = S_OK;
  EXCEPINFO info;
  const Word flags = isPut ? DISPATCH_PROPERTYPUT : Word(DISPATCH_METHOD | DISPATCH_PROPERTYGET);
  // A call on a wrapper the site remembers goes to the member's id at once.
  auto callRemembered = [&](IDispatch* target) {
    TZJCompWrapper* w = RememberedWrapper(site.Member, target);
    if (!w) return false;
    status = CallRemembered(site.Member, w, flags, n, a, result, &info);
    found = status == S_OK;
    return true;
  };
  if (isMember && !tv.DispatchStack.empty()) {
    IDispatch* obj = tv.DispatchStack.back();  // its reference is now ours
    tv.DispatchStack.pop_back();
    if (obj) {
      terrova::TScopeGuard release([obj] { obj->Release(); });
      if (!callRemembered(obj)) {
        DISPID id = DISPID_UNKNOWN;
        CallDispatchMember(obj, wide, a, result, found, status, &info, flags, n, &id);
        RememberSiteMember(site, n, frameSlots, obj, id);
      }
    }
  } else {
    if (fRunner) {
      Integer i = FindRunnerItem(tv, nameIndex);
      IDispatch* itemDispatch = i >= 0 ? fRunner->Items[size_t(i)].Dispatch : nullptr;
      if (itemDispatch && !isPut && n == 0) {
        namedItem = itemDispatch;
        found = true;
      } else if (itemDispatch && n > (isPut ? 1 : 0)) {
        // Indexes after a named object reach its default property, as after a variable.
        CallDispatchId(itemDispatch, DISPID_VALUE, a, result, found, status, &info, flags, n);
        found = true;
      }
    }
    const bool plain = fRunner && tv.WithStack.empty();  // only the global items can answer
    if (!found && !(plain && site.Items == fRunner->ItemsVersion && site.Global >= 0 &&
                    callRemembered(fRunner->GlobalItems[size_t(site.Global)].Dispatch))) {
      TNamedAnswer answer;
      FindNamedMemberIn(tv.WithStack, fRunner, fImage.Names[size_t(nameIndex)], wide, a, result, found, status, &info,
                        flags, n, &tv.ExceptionMessage, &answer);
      site.Global = -1;
      // The items tried before the one that answered must answer the same
      // way next time: host-object wrappers, which the memory's rules cover.
      if (plain && answer.GlobalIndex >= 0) {
        const std::vector<TScriptRunner::TRunnerItem>& g = fRunner->GlobalItems;
        bool stable = true;
        for (size_t j = size_t(answer.GlobalIndex) + 1; j < g.size(); ++j)
          stable = stable && (!g[j].Dispatch || dynamic_cast<TZJCompWrapper*>(g[j].Dispatch));
        RememberSiteMember(site, n, frameSlots, g[size_t(answer.GlobalIndex)].Dispatch, answer.Id);
        if (stable && site.Member.Wrapper) {
          site.Global = answer.GlobalIndex;
          site.Items = fRunner->ItemsVersion;
        }
      }
    }
  }
  if (!fDestroying) {
    if (isPut) {
      if (!dropResult) PushObject(tv.DispatchStack, result);
    } else if (namedItem) {
      Variant* r = Operand(tv, d.KA, d.A);
      if (r->VType() != varDispatch || r->RawDispatch() != namedItem) *r = Variant(namedItem);  // often there already
      if (!dropResult) PushObject(tv.DispatchStack, *r);
    } else {
      StoreCallResult(tv, d, result, dropResult);
    }
  }
  if ((!found && !StopRequested.load()) || status != S_OK) CallFailed(tv, item, nameIndex, status, info);
}

QUILL_INLINE void TBinProg::StoreCallResult(TBinProgThreadVars& tv, const TDecoded& d, Variant& result, bool dropResult) {
  Variant* r = Operand(tv, d.KA, d.A);
  if (&Target(&result) == &result)
    *r = std::move(result);
  else
    *r = result.Deref();
  if (!dropResult) PushObject(tv.DispatchStack, *r);
}

void TBinProg::CallFailed(TBinProgThreadVars& tv, Integer item, Integer nameIndex, HRESULT status, EXCEPINFO& info) {
  tv.ErrorItem = item;
  const AnsiString& name = fImage.Names[size_t(nameIndex)];
  if (info.bstrDescription.empty() && !IsDispatchError(status)) {
    info.bstrDescription = terrova::WideFromAnsi(Format("Undeclared identifier: '%s'", name));
    status = DISP_E_EXCEPTION;
  }
  const bool stoppedBefore = StopRequested.load();
  ReportRunError(fRunner, name, status, info);
  if (!stoppedBefore && StopRequested.load()) fDiscard = true;  // an error stop ends the run
}

template <bool InSlot, class Call>
QUILL_INLINE void TBinProg::HeldCall(TBinProgThreadVars& tv, Variant* slot, const TDecoded& d, Integer item,
                                     bool dropResult, TZJCompWrapper* w, IDispatch* target, Call&& call) {
  // InSlot: the call writes its result into the result slot at once (its
  // arguments are read before), and a failed call leaves it Empty.
  [[maybe_unused]] std::conditional_t<InSlot, char, Variant> local{};  // no Variant when the slot takes it
  Variant* result;
  if constexpr (InSlot) result = slot;
  else result = &local;
  std::exception_ptr error;  // what the call raised (its EXCEPINFO is made only then)
  {
    // The reference the call holds on its object: the object stack's, or one
    // taken for a lent object whose wrapper does not live with the object.
    IDispatch* held = nullptr;
    if (IsMemberCall(d.Op)) {
      if (tv.Lent) {
        tv.Lent = nullptr;
        if (!w->LivesWithObject()) {
          target->AddRef();
          held = target;
        }
      } else {
        tv.DispatchStack.pop_back();
        held = target;
      }
    }
    try {
      call(*result);
    } catch (...) {
      error = std::current_exception();
    }
    if (held) held->Release();  // nothing escapes the call above
  }
  if constexpr (InSlot) {
    if (__builtin_expect(bool(error), 0)) {
      result->Clear();
    } else if (__builtin_expect(&Target(result) != result, 0)) {
      Variant value = result->Deref();
      *result = std::move(value);
    }
    if (!dropResult && !fDestroying) PushObject(tv.DispatchStack, *result);
  } else if (!fDestroying) {
    StoreCallResult(tv, d, local, dropResult);
  }
  if (__builtin_expect(bool(error), 0)) CallRaised(tv, item, fData[size_t(d.C)].Value, error);
}

bool TBinProg::RememberedCall(TBinProgThreadVars& tv, Variant* fp, const TDecoded& d, Integer item, bool dropResult) {
  // The sites are made all at once, at the first late-bound call.
  if (tv.CallSites.empty() || fDestroying) return false;
  const TCallSite& site = tv.CallSites[size_t(d.Site)];
  const TMemberMemory& memory = site.Member;
  if (!memory.Method) return false;
  IDispatch* target;
  if (IsMemberCall(d.Op)) {
    if (tv.Lent) {
      target = tv.Lent;
    } else {
      if (tv.DispatchStack.empty()) return false;
      target = tv.DispatchStack.back();
    }
  } else {  // the name is no runner item: only the global items answer it
    if (!fRunner || site.Global < 0 || site.Items != fRunner->ItemsVersion || !tv.WithStack.empty()) return false;
    target = fRunner->GlobalItems[size_t(site.Global)].Dispatch;
  }
  TZJCompWrapper* w = RememberedWrapper(memory, target);
  if (!w) return false;
  // A method with an in-place form (kept for a site with all its arguments)
  // reads the argument slots themselves.
  if (!memory.InPlace) {
    RememberedCallCopied(tv, d, item, dropResult, w, target);
    return true;
  }
  const TOperand* slots = &fData[size_t(d.C) + 1];
  const Integer n = d.B;
  Variant* in[kInPlaceArgs];
  Variant* slot;
  if (__builtin_expect(site.FrameSlots, 1)) {
    for (Integer j = 0; j < n; ++j) in[j] = fp + slots[j].Value;
    slot = fp + d.A;
  } else {
    for (Integer j = 0; j < n; ++j) in[j] = Operand(tv, slots[j].Kind, slots[j].Value);
    slot = Operand(tv, d.KA, d.A);
  }
  HeldCall<true>(tv, slot, d, item, dropResult, w, target,
                 [&](Variant& result) { w->CallInPlaceOrRaise(memory, in, result); });
  return true;
}

void TBinProg::RememberedCallCopied(TBinProgThreadVars& tv, const TDecoded& d, Integer item, bool dropResult,
                                    TZJCompWrapper* w, IDispatch* target) {
  const TMethodInfo& method = *tv.CallSites[size_t(d.Site)].Member.Method;
  const Integer n = d.B;
  TArgs args(n);
  CopyArgs(tv, &fData[size_t(d.C) + 1], n, args.Data());
  HeldCall<false>(tv, nullptr, d, item, dropResult, w, target,
                  [&](Variant& result) { w->CallMethodOrRaise(method, n, args.Data(), result); });
}

void TBinProg::CallRaised(TBinProgThreadVars& tv, Integer item, Integer nameIndex, const std::exception_ptr& error) {
  EXCEPINFO info;
  HRESULT status;
  try {
    std::rethrow_exception(error);
  } catch (...) {
    status = CaughtToDispatchResult(&info);
  }
  CallFailed(tv, item, nameIndex, status, info);
}


// An array variable (or a reference to one) and an Integer index.
QUILL_INLINE bool IsArrayAt(const Variant& container, const Variant& index) {
  return (container.VType() & (varArray | varByRef)) == varArray && index.VType() == varInteger;
}

// *slot := container[index] for an array and an Integer index (false, with
// nothing done, for anything else); the index may be *slot itself.
QUILL_INLINE bool ReadArrayItem(const Variant& container, const Variant& index, Variant* slot) {
  if (!IsArrayAt(container, index)) return false;
  const Integer i = index.RawInteger();
  // A plain item inside the bounds is copied as it stands.
  if (const Variant* item = terrova::detail::OneDimItem(container, i); item && CopyPlain(slot, item)) [[likely]]
    return true;
  Variant r = VarArrayGetOne(container, i);
  if (&Target(&r) != &r) {
    *slot = r.Deref();
    return true;
  }
  // The value moves as its 16 bytes; r is left Empty.
  if (__builtin_expect(Managed(slot->VType()), 0)) slot->Clear();
  std::memcpy(static_cast<void*>(slot), static_cast<const void*>(&r), sizeof(Variant));
  new (&r) Variant();
  return true;
}

QUILL_INLINE bool TBinProg::ReadOneIndex(TBinProgThreadVars& tv, const TDecoded& d) {
  if (d.Op == xIndexN && d.A != 1) return false;
  const TOperand& at = d.Op == xIndex ? TOperand{d.KA, d.A} : fData[size_t(d.C)];
  Variant* slot = Operand(tv, at.Kind, at.Value);
  return ReadArrayItem(Target(Operand(tv, d.KB, d.B)), Target(slot), slot);
}

QUILL_INLINE bool TBinProg::WriteOneIndex(TBinProgThreadVars& tv, const TDecoded& d) {
  const Variant& at = Target(Operand(tv, d.KA, d.A));
  Variant& array = Target(Operand(tv, d.KB, d.B));
  if (!IsArrayAt(array, at)) return false;
  // VarArrayPut copies the value before it changes the array.
  const TOperand& value = fData[size_t(d.C)];
  const Integer i = at.RawInteger();
  VarArrayPutOne(array, Target(Operand(tv, value.Kind, value.Value)), i);
  return true;
}

// The loop has tried ReadOneIndex first: what is left needs the general path.
void TBinProg::IndexRead(TBinProgThreadVars& tv, const TDecoded& d) {
  const bool several = d.Op == xIndexN;
  const Integer n = several ? d.A : 1;
  const TOperand* slots = several ? &fData[size_t(d.C)] : nullptr;
  auto slotAt = [&](Integer j) { return several ? Operand(tv, slots[j].Kind, slots[j].Value) : Operand(tv, d.KA, d.A); };
  // The container is read in place: nothing is written before the result is complete.
  const Variant& container = Operand(tv, d.KB, d.B)->Deref();
  TIndexes idx(n);
  for (Integer j = 0; j < n; ++j) idx[j] = slotAt(j)->Deref().AsInteger();
  Variant r;
  if (VarIsArray(container)) {
    r = VarArrayGet(container, idx.Span());
  } else if (IDispatch* obj = DispatchOf(container)) {
    const Variant keep = container;  // the object lives through its own call
    Variant arg(idx[0]);
    DISPPARAMS p{&arg, nullptr, 1, 0};
    EXCEPINFO info;
    const HRESULT hr = obj->Invoke(DISPID_VALUE, DISPATCH_PROPERTYGET, &p, &r, &info, nullptr);
    if (FAILED(hr)) DispatchInvokeError(hr, info);  // an index the object refuses
  } else {
    r = CharAt(container, idx[0]);
  }
  Variant* target = slotAt(0);
  if (&r.Deref() == &r)
    *target = std::move(r);
  else
    *target = r.Deref();
}

// Likewise WriteOneIndex for a one-index write.
void TBinProg::IndexWrite(TBinProgThreadVars& tv, const TDecoded& d) {
  const TOperand* slots = &fData[size_t(d.C)];
  if (d.Op == xSetIndex) {
    const Integer idx = Target(Operand(tv, d.KA, d.A)).AsInteger();
    const Variant value = Operand(tv, slots[0].Kind, slots[0].Value)->Deref();
    Variant& c = Operand(tv, d.KB, d.B)->Deref();
    if (VarIsArray(c)) {
      VarArrayPut(c, value, {idx});
    } else if (IDispatch* obj = DispatchOf(c)) {
      Variant args[2] = {value, Variant(idx)};
      DISPPARAMS p{args, nullptr, 2, 0};
      Variant r;
      EXCEPINFO info;
      const HRESULT hr = obj->Invoke(DISPID_VALUE, DISPATCH_PROPERTYPUT, &p, &r, &info, nullptr);
      if (FAILED(hr)) DispatchInvokeError(hr, info);
    } else {
      AnsiString s = c.AsString();
      if (idx < 1 || size_t(idx) > s.size()) throw ERangeError(RtlConsts::SRangeError);
      AnsiString v = VarToStr(value);
      s[size_t(idx - 1)] = v.empty() ? '\0' : v[0];
      c = Variant(s);
    }
    return;
  }
  const Integer n = d.A;
  TIndexes idx(n);
  for (Integer j = 0; j < n; ++j) idx[j] = Operand(tv, slots[j].Kind, slots[j].Value)->Deref().AsInteger();
  const Variant value = Operand(tv, slots[n].Kind, slots[n].Value)->Deref();
  VarArrayPut(Operand(tv, d.KB, d.B)->Deref(), value, idx.Span());
}

AnsiString TBinProg::ArraySizeError(Int64 count) const {
  if (count <= MaxArrayItems) return AnsiString();
  return Format("Error creating variant or safe array: %d items, at most %d", count, Int64(MaxArrayItems));
}

void TBinProg::NewArray(Variant& result, Integer count) {
  const AnsiString error = ArraySizeError(count);
  if (!error.empty()) throw EVariantArrayCreateError(error);
  NewVariantArray(result, count);
}

void TBinProg::CreateArray(TBinProgThreadVars& tv, const TDecoded& d) {
  std::vector<Integer> bounds(size_t(2 * d.B));
  Int64 items = 1;
  for (Integer w = 0; w < 2 * d.B; ++w) bounds[size_t(w)] = fData[size_t(d.C + w)].Value;
  for (Integer w = 0; w + 1 < 2 * d.B && items <= MaxArrayItems; w += 2)
    items *= std::max<Int64>(Int64(bounds[size_t(w + 1)]) - bounds[size_t(w)] + 1, 0);
  const AnsiString error = ArraySizeError(items);
  if (!error.empty()) RuntimeError(error);
  Variant a;
  try {
    a = VarArrayCreate(bounds, varVariant);
  } catch (const Exception&) {
    RuntimeError("Error creating variant or safe array");
  }
  *Operand(tv, d.KA, d.A) = std::move(a);
}

void TBinProg::CallExternal(TBinProgThreadVars& tv, const TDecoded& d) {
  const Variant& routine = Operand(tv, d.KA, d.A)->Deref();
  if (!VariantToExternalProc(routine)) return;  // any other value does nothing
  const TOperand* slots = &fData[size_t(d.C)];
  const Integer n = d.B;
  TArgs args(n);
  Variant* a = args.Data();
  CopyArgs(tv, slots, n, a);
  Variant result;
  CallExternalProc(routine, n, a, result);
  TBinProgValueStack& vs = tv.ValueStack;
  if (vs.Count() > 0) *vs.GetItem(vs.Count() - 1) = result.Deref();
}

void TBinProg::Evaluate(Variant& a) {
  Variant r;
  if (fRunner) fRunner->Evaluate(VarToStr(a.Deref()), r);
  a = r.Deref();
}

void TBinProg::UseUnit(const Variant& a, bool load) {
  TQuillScripter* s = Scripter();
  if (!s) throw Exception(Format("%s('%s'): script units need a scripter", load ? "UseUnit" : "UnloadUnit", VarToStr(a)));
  if (load)
    s->UseUnit(VarToStr(a));
  else
    s->UnloadUnit(VarToStr(a));
}

// ---- the interpreter loop ------------------------------------------------------------------------------

bool TBinProg::SwitchDispatch() {
  static const bool chosen = [] {
#if defined(QUILL_DISPATCH_SWITCH) || !QUILL_HAS_COMPUTED_GOTO
    bool useSwitch = true;
#else
    bool useSwitch = false;
#endif
    if (const char* form = std::getenv("TERROVA_DISPATCH")) {
      if (std::strcmp(form, "switch") == 0) useSwitch = true;
      if (std::strcmp(form, "goto") == 0 && QUILL_HAS_COMPUTED_GOTO) useSwitch = false;
    }
    return useSwitch;
  }();
  return chosen;
}

const char* TBinProg::DispatchForm() { return SwitchDispatch() ? "switch" : "goto"; }

TBinProg::TRunEnd TBinProg::Run(TBinProgThreadVars& tv) {
  // However the program is entered, its code runs with its scripter's rights.
  static const terrova::TScriptRightsPtr kFull;
  const TQuillScripter* s = Scripter();
  terrova::TScriptRightsScope rights(s ? s->Rights() : kFull);
  for (;;) {
    const bool checks = StatementChecks;
    TRunEnd end = SwitchDispatch() ? (checks ? ExecuteSwitch<true>(tv) : ExecuteSwitch<false>(tv))
                                   : (checks ? ExecuteGoto<true>(tv) : ExecuteGoto<false>(tv));
    // A change of the checks from inside the run (a host call) goes on in the other loop.
    if (end != TRunEnd::Switch) return end;
    if (StopRequested.load()) return TRunEnd::Stop;
  }
}

#define QUILL_EXECUTE ExecuteGoto
#define QUILL_THREADED QUILL_HAS_COMPUTED_GOTO
#include "QuillBinProgLoop.inc"
#undef QUILL_EXECUTE
#undef QUILL_THREADED

#define QUILL_EXECUTE ExecuteSwitch
#define QUILL_THREADED 0
#include "QuillBinProgLoop.inc"
#undef QUILL_EXECUTE
#undef QUILL_THREADED

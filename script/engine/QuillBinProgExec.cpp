// The decoder (checks every operand once) and the interpreter loop.
#include <cmath>
#include <bit>
#include <cstring>
#include <span>

#include "QuillBinProg.h"
#include "QuillExternal.h"
#include "QuillLib.h"
#include "QuillMarshal.h"
#include "QuillProgSupport.h"
#include "QuillRunner.h"
#include "RtlConsts.h"
#include "TextCodec.h"

// Handlers dispatch by computed goto, or by a switch with QUILL_DISPATCH_SWITCH.
// A dispatch must never leave the scope of a local with a destructor (a
// computed goto would skip it): a handler keeps such locals in a closed block
// and dispatches after it. Clang refuses a handler that breaks this rule.
#if defined(__GNUC__) && !defined(QUILL_DISPATCH_SWITCH)
#define QUILL_THREADED 1
#else
// With the switch form, every dispatch goes back to the one switch statement at the top of the
// loop; with the threaded form, each handler jumps straight to the next handler through a table of
// label addresses.
#define QUILL_THREADED 0
#endif

namespace {

// Operand kinds of the decoded form.
enum : Byte { kFrame, kGlobal, kRef, kConst, kNoOperand };

// A stack may reach 1 << 20 = 1048576 entries; CheckDepth then refuses the next push, so that
// runaway recursion in a script ends as an exception and not as exhausted memory.
constexpr Integer kMaxDepth = 1 << 20;  // entries of the return, frame, try, dispatch and with stacks

// The decoded operations. Constant forms share the handler of their slot
// form (the second operand is a constant), and so do the Integer
// compare-and-branch items (their immediate becomes a constant).
#define QUILL_XOPS(X)                                                                                           \
  X(Nop) X(Add) X(Sub) X(Mul) X(IntDiv) X(Mod) X(Shl) X(Shr) X(Not) X(Or) X(Xor) X(And) X(Divide) X(GE) X(EQ)  \
  X(LE) X(NE) X(GT) X(LT) X(IfGT) X(IfLT) X(IfNE) X(IfEQ) X(IfLE) X(IfGE) X(JumpIfFalse) X(LoadConst) X(Move) \
  X(Return) X(Enter) X(NewArray) X(SetArrayItem) X(CallNamed) X(CallMember) X(SetMember) X(PushObject) X(Try) \
  X(Index) X(IndexN) X(SetIndex) X(SetIndexN) X(JumpIfTrue) X(JumpIfFalseBool) X(MakeRef) X(Neg) X(Goto)     \
  X(Jump) X(LoadInt) X(LoadBool) X(Leave) X(Inc) X(Dec) X(CallScript) X(PopObject) X(EndFinally)              \
  X(ClearPending) X(EndTry) X(Raise) X(WithPush) X(WithPop) X(PushEmpty) X(PushValue) X(PopValue) X(PushRef)  \
  X(PushConst) X(Evaluate) X(UseUnit) X(UnloadUnit) X(Ln) X(ArcTan) X(Sqr) X(Sqrt) X(CreateArray)             \
  X(CallExternal) X(Data) X(End)                                                                              \
  /* forms for frame (F) and constant (K) operands; J: fused with the jump that follows */                    \
  X(AddFF) X(AddFK) X(SubFF) X(SubFK) X(MulFF) X(MulFK) X(IncF) X(DecF) X(MoveFF) X(LoadIntF) X(JumpIfFalseF)   \
  X(IfGTFFJ) X(IfGTFKJ) X(IfLTFFJ) X(IfLTFKJ) X(IfNEFFJ) X(IfNEFKJ) X(IfEQFFJ) X(IfEQFKJ) X(IfLEFFJ) X(IfLEFKJ)  \
  X(IfGEFFJ) X(IfGEFKJ) X(IncIfLEFFJ) X(IncIfLEFKJ) X(DecIfGEFFJ) X(DecIfGEFKJ)                           \
  /* a copy that only an indexed read of the copy uses: a reference instead */                               \
  X(MoveRef)                                                                                                  \
  /* pairs run by one handler: a copy and the step on it (M...), a step and the copy of its result (...M), */ \
  /* a call and the routine's opEnter */                                                                      \
  X(MAddFF) X(MAddFK) X(MSubFF) X(MSubFK) X(MMulFF) X(MMulFK) X(MIncF) X(MDecF)                                \
  X(AddFFM) X(AddFKM) X(SubFFM) X(SubFKM) X(MulFFM) X(MulFKM) X(CallEnter)                                  \
  /* a copy, a comparison on it and the conditional jump on the result */                                    \
  X(MGEJ) X(MEQJ) X(MLEJ) X(MNEJ) X(MGTJ) X(MLTJ)

// The order of the list is part of the decoder's arithmetic, so items cannot be moved freely.
// Decode computes xAdd + (op - opAdd) and xIfGT + (op - opIfGT); Specialize computes xIfGTFFJ + 2
// * (op - xIfGT) and xMGEJ + (op - xGE). The label table of the threaded loop is built from the
// same list and indexed by these values.
enum TXOp : uint16_t {
#define QUILL_XOP_ENUM(n) x##n,
  QUILL_XOPS(QUILL_XOP_ENUM)
#undef QUILL_XOP_ENUM
};

// The three throwers are separate functions marked noreturn, so that the hot handlers contain only
// a test and a call, with no exception construction inlined into them.
[[noreturn]] void BadImage() { throw EReadError(SInvalidStreamFormat); }
[[noreturn]] void BadSlot() { throw ERangeError("Frame slot out of range"); }
[[noreturn]] void Overflow() { throw EStackOverflow("Stack overflow"); }

// To be called before the push, since it tests the size that the stack has now. Calling it before
// other side effects, such as an AddRef, also means that a throw leaves nothing to undo.
template <class V> void CheckDepth(const V& v) {
  if (v.size() >= size_t(kMaxDepth)) Overflow();
}

#define QUILL_INLINE inline __attribute__((always_inline))

// Deref without a call for a Variant that is no reference.
QUILL_INLINE Variant& Target(Variant* v) {
  // Only a reference to a Variant is followed here. A reference of another type, such as varByRef
  // | varDispatch, comes back unchanged and is left to the Variant operations.
  return __builtin_expect(v->VType() == (varByRef | varVariant), 0) ? v->Deref() : *v;
}

// The type codes must match exactly: a slot that holds a reference to an Integer does not count
// and takes the slower path, where Deref finds the value. That is why the callers may use
// RawInteger without a further test.
QUILL_INLINE bool BothInt(const Variant* a, const Variant* b) {
  return a->VType() == varInteger && b->VType() == varInteger;
}

// Stores of values without managed data, written as the Variant's 16 bytes
// (the type code, then the 8-byte payload) so that no call is made.
struct TRawVariant {
  // Two bytes of type, six of padding and eight of payload give the 16 bytes that SetRaw and
  // CopyPlain write by hand. The assertion after it stops the build if Variant gets another size.
  uint16_t Type;
  uint16_t Pad[3];
  uint64_t Data;
};
static_assert(sizeof(TRawVariant) == sizeof(Variant));

// Overwrites the slot itself, even if it holds a reference; nothing is written through to the
// referenced variable. Managed content has to be cleared first, because the raw stores would drop
// its pointer without releasing it.
QUILL_INLINE void SetRaw(Variant* a, uint16_t type, uint64_t data) {
  if (__builtin_expect(Variant::IsManagedType(a->VType()), 0)) a->Clear();
  // Two 8-byte stores: later reads of the type or the value forward from them.
  const uint64_t head = type;
  // The type is widened to eight bytes, so the padding is written as zero. This puts the type code
  // in the first two bytes on a little-endian machine, which the layout relies on.
  char* p = reinterpret_cast<char*>(a);
  std::memcpy(p, &head, 8);
  std::memcpy(p + offsetof(TRawVariant, Data), &data, 8);
}
// The cast to uint32_t keeps the upper half of the payload zero: -1 is stored as
// 0x00000000FFFFFFFF and not sign-extended to 64 bits.
QUILL_INLINE void SetInt(Variant* a, Integer v) { SetRaw(a, varInteger, uint32_t(v)); }
QUILL_INLINE void SetDouble(Variant* a, Double v) { SetRaw(a, varDouble, std::bit_cast<uint64_t>(v)); }

// A comparison of operands that are not both Integers: numbers as Doubles.
template <class N, class V> __attribute__((noinline)) bool Relation(const Variant* a, const Variant* b, N num, V var);

// x and y of two operands that are Integers or Doubles.
QUILL_INLINE bool Numbers(const Variant* a, const Variant* b, Double& x, Double& y) {
  // The types are read once, and any type but Integer and Double gives False. On False, x may
  // already have been set, so callers use x and y only after True. An Integer of 32 bits converts
  // to a Double without loss.
  const TVarType ta = a->VType(), tb = b->VType();
  if (ta == varDouble) x = a->RawDouble();
  else if (ta == varInteger) x = a->RawInteger();
  else return false;
  if (tb == varDouble) y = b->RawDouble();
  else if (tb == varInteger) y = b->RawInteger();
  else return false;
  // Two Integers also pass. Callers that want wrapping Integer arithmetic therefore test BothInt
  // first, while Divide comes here directly because its result is a Double anyway.
  return true;
}
// True is stored as 16 one bits, not as 1. The conditional jumps test the low 16 bits for zero, so
// both ends agree on what False is.
QUILL_INLINE void SetBool(Variant* a, bool v) { SetRaw(a, varBoolean, v ? 0xFFFF : 0); }
// a := b for a b without managed data.
QUILL_INLINE bool CopyPlain(Variant* a, const Variant* b) {
  // On False, a is untouched and the caller must do the real assignment, usually from b->Deref().
  // References are refused because copying their bytes would make a second reference where a copy
  // of the value is wanted.
  if (Variant::IsManagedType(b->VType()) || (b->VType() & varByRef)) return false;
  // The old content of a is released only once b is known to be plain. If a and b are the same
  // slot, this test is False and the copy writes back the same bytes.
  if (__builtin_expect(Variant::IsManagedType(a->VType()), 0)) a->Clear();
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

// The pointer returned is borrowed: no reference is added. A caller that keeps it, or that calls
// code which could drop the Variant, must hold its own reference, as PushObject and IndexRead do.
// A value that is no object gives nil.
IDispatch* DispatchOf(const Variant& v) {
  const Variant& d = v.Deref();
  if (d.VType() == varDispatch) return d.RawDispatch();
  if (d.VType() == (varByRef | varDispatch) && d.RawRef()) return *static_cast<IDispatch**>(d.RawRef());
  return nullptr;
}

// A value that is no object is pushed as nil and not skipped. Each push thus adds exactly one
// entry, and a later pop takes the entry that belongs to it.
void PushObject(std::vector<IDispatch*>& stack, const Variant& v) {
  // The depth is tested before AddRef, so an overflow cannot leave a reference count raised with
  // no entry to release it.
  CheckDepth(stack);
  IDispatch* d = DispatchOf(v);
  if (d) d->AddRef();
  stack.push_back(d);
}

// The entry is removed before Release is called, because the release can destroy the object and
// run its code; the stack no longer holds the pointer by then. A nil entry is simply dropped.
void PopObject(std::vector<IDispatch*>& stack) {
  if (stack.empty()) ::Error("Stack is empty");
  IDispatch* d = stack.back();
  stack.pop_back();
  if (d) d->Release();
}

template <class N, class V> bool Relation(const Variant* a, const Variant* b, N num, V var) {
  Double x, y;
  if (Numbers(a, b, x, y)) return num(x, y);
  return var(a->Deref(), b->Deref());
}

// Division truncates toward zero, as C++ does: -7 by 2 gives -3.
Integer ScriptDiv(Integer a, Integer b) {
  if (b == 0) throw EDivByZero(RtlConsts::SDivByZero);
  // -2147483648 / -1 does not fit in 32 bits and would be undefined in C++, so division by -1 is
  // done as a wrapping negation, which gives -2147483648 again.
  if (b == -1) return WrapSub(0, a);
  return a / b;
}

// The remainder takes the sign of a: -7 mod 2 gives -1. Division by -1 leaves no remainder, and
// returning 0 directly avoids the same overflow that ScriptDiv steps around.
Integer ScriptMod(Integer a, Integer b) {
  if (b == 0) throw EDivByZero(RtlConsts::SDivByZero);
  if (b == -1) return 0;
  return a % b;
}

// The character at a 1-based position of a value taken as a string.
Variant CharAt(const Variant& v, Integer pos) {
  AnsiString s = v.AsString();
  // The test for pos < 1 comes first, so a negative position is never turned into a huge size_t.
  // With the string 'abc' the positions 1 to 3 are valid; an empty string has no valid position.
  if (pos < 1 || size_t(pos) > s.size()) throw ERangeError(RtlConsts::SRangeError);
  return Variant(AnsiString(1, s[size_t(pos - 1)]));
}

// Small argument arrays live on the C++ stack; only the n arguments are made.
class TArgs {
 public:
  // A negative count is taken as 0. Up to six arguments are constructed in the raw buffer one by
  // one; from seven on the vector holds them and the buffer stays unused.
  explicit TArgs(Integer n) : fCount(n > 0 ? size_t(n) : 0) {
    if (fCount > kLocal)
      fHeap.resize(fCount);
    else
      for (size_t i = 0; i < fCount; ++i) new (Local() + i) Variant();
  }
  ~TArgs() {
    // An empty fHeap means that the arguments live in the raw buffer, which knows nothing of its
    // contents: each Variant made there must be destroyed by hand, or its managed data would leak.
    // The vector destroys its own.
    if (fHeap.empty())
      for (size_t i = 0; i < fCount; ++i) Local()[i].~Variant();
  }
  // Copying is disabled because a bytewise copy of the buffer would give two owners of the same
  // managed data.
  TArgs(const TArgs&) = delete;
  TArgs& operator=(const TArgs&) = delete;
  Variant* Data() { return fHeap.empty() ? Local() : fHeap.data(); }

 private:
  static constexpr size_t kLocal = 6;
  // The buffer is declared as bytes, so launder is needed to get a valid pointer to the Variants
  // that placement new made in it.
  Variant* Local() { return std::launder(reinterpret_cast<Variant*>(fLocal)); }
  size_t fCount;
  alignas(Variant) unsigned char fLocal[kLocal * sizeof(Variant)];
  std::vector<Variant> fHeap;
};

// The indexes of one array access; a few live on the C++ stack.
class TIndexes {
 public:
  // Up to four indexes stay in fLocal, which is not initialized: the caller must fill all n
  // elements before it calls Span.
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

// ---- decoding -----------------------------------------------------------------------------------

void TBinProg::Decode(const TIdentList* identifiers) {
  const std::vector<TPCodeItem>& items = fImage.Items;
  const Integer k = Integer(items.size());
  // isStart marks the positions where an item begins, as opposed to the inline data behind an
  // item. It has one entry more than there are items, because the position just past the last item
  // is a valid jump target: it ends the run.
  std::vector<char> isStart(size_t(k) + 1, 0);
  isStart[size_t(k)] = 1;
  // The walk steps over inline data. An item with two data items at position 5 marks 5 and then 8,
  // so that a jump to 6 or 7 is refused later.
  for (Integer i = 0; i < k; i += 1 + DataItemCount(InlineDataWords(items[size_t(i)]))) isStart[size_t(i)] = 1;
  // Unlike a jump target, the entry point may not be the end position; this also refuses an image
  // without items.
  if (fImage.InitEntry < 0 || fImage.InitEntry >= k || !isStart[size_t(fImage.InitEntry)]) BadImage();

  // Splits a slot number into a kind and an offset. Globals are checked here, as their count is
  // fixed. Frame and reference offsets depend on the stack at run time, so FrameSlot and RefSlot
  // check those at each use.
  auto slot = [&](Integer s) -> TOperand {
    if (s >= kGlobalSlotBase) {
      if (Int64(s) - kGlobalSlotBase >= fImage.GlobalCount) BadImage();
      return {kGlobal, s - kGlobalSlotBase};
    }
    // The offset of a reference slot is at least 1. RefSlot subtracts it from the frame base, so
    // offset 1 is the entry just below the frame.
    if (s > kRefSlotBase) return {kRef, s - kRefSlotBase};
    // Negative numbers above -kRefSlotBase pass as frame slots: the arguments of a routine lie
    // below its frame base.
    if (s == kRefSlotBase || s <= -kRefSlotBase) BadImage();
    return {kFrame, s};
  };
  // Accepts the start of an item or the end position. The handlers then jump to the result with no
  // further test.
  auto target = [&](Integer t) {
    if (t < 0 || t > k || !isStart[size_t(t)]) BadImage();
    return t;
  };
  auto nameIndex = [&](Integer n) {
    if (n < 0 || size_t(n) >= fImage.Names.size()) BadImage();
    return n;
  };
  // Each call adds a constant, also for a value that is there already. The index is handed out
  // rather than a pointer, because the vector can move while decoding goes on.
  auto intConst = [&](Integer v) {
    fConsts.push_back(Variant(v));
    return Integer(fConsts.size() - 1);
  };

  // The decoded array keeps the positions of the image, data included, so that jump targets,
  // return items and error items need no translation.
  fCode.assign(size_t(k) + 1, TDecoded{});
  // A data position becomes xData, whose handler raises an error, so data is not run as an
  // operation.
  for (Integer i = 0; i < k; ++i)
    if (!isStart[size_t(i)]) fCode[size_t(i)].Op = xData;
  // The end item lets the loop stop by an ordinary dispatch, without comparing pc with a limit at
  // each step.
  fCode[size_t(k)].Op = xEnd;

  for (Integer i = 0; i < k; i += 1 + DataItemCount(InlineDataWords(items[size_t(i)]))) {
    const TPCodeItem& it = items[size_t(i)];
    TDecoded& d = fCode[size_t(i)];
    // The distance to the next item's start. An item without inline data has 1; walks over fCode
    // must add this value to stay on item starts.
    d.Next = 1 + DataItemCount(InlineDataWords(it));
    // Stores kind and offset separately, so that a handler reaches the common frame case with one
    // test of the kind.
    auto setA = [&](Integer s) {
      TOperand o = slot(s);
      d.KA = o.Kind;
      d.A = o.Value;
    };
    auto setB = [&](Integer s) {
      TOperand o = slot(s);
      d.KB = o.Kind;
      d.B = o.Value;
    };
    auto setConstB = [&](Integer c) {
      d.KB = kConst;
      d.B = c;
    };
    // Operands of the inline data: `words` slots from word `from` on.
    auto dataSlots = [&](Integer from, Integer words) {
      // C becomes the index of the first of these operands in fData. The count is not stored
      // there; the handler knows it from A or B.
      d.C = Integer(fData.size());
      for (Integer w = from; w < words; ++w) fData.push_back(slot(DataWord(items.data(), i, w)));
    };
    auto branchOk = [&] {
      // When the relation fails, the item after the next one runs, so that position has to exist
      // and be an item start. A branch at 10 goes on at 11 or at 12.
      if (i + 2 > k || !isStart[size_t(i + 2)]) BadImage();
    };
    // The ranges tested below rely on the image's op codes and the decoded ones being in the same
    // order, so one subtraction maps a whole group.
    const Integer op = it.Opcode;
    if (op >= opAdd && op <= opLT) {  // 1 .. 18
      d.Op = uint16_t(xAdd + (op - opAdd));
      setA(it.Op1);
      // Not has a single operand; its Op2 is not decoded as a slot and cannot make the image fail.
      if (op != opNot) setB(it.Op2);
    } else if (op >= opIfGT && op <= opIfGE) {
      d.Op = uint16_t(xIfGT + (op - opIfGT));
      setA(it.Op1);
      setB(it.Op2);
      branchOk();
    } else if (op >= opIfIntGT && op <= opIfIntGE) {
      d.Op = uint16_t(xIfGT + (op - opIfIntGT));
      setA(it.Op1);
      // The immediate value itself becomes a constant, whereas the constant forms further down
      // already carry an index into the constants.
      setConstB(intConst(it.Op2));
      branchOk();
    } else if (op >= opAddC && op <= opAndC) {
      d.Op = uint16_t(xAdd + (op - opAddC));
      setA(it.Op1);
      setConstB(it.Op2);
    } else if (op >= opGEC && op <= opLTC) {
      d.Op = uint16_t(xGE + (op - opGEC));
      setA(it.Op1);
      setConstB(it.Op2);
    } else if (op >= opIfGTC && op <= opIfGEC) {
      d.Op = uint16_t(xIfGT + (op - opIfGTC));
      setA(it.Op1);
      setConstB(it.Op2);
      branchOk();
    } else {
      switch (op) {
        case opNop:
        case opText:
        case opCauseBreak: d.Op = xNop; break;
        case opJumpIfFalse:
        case opJumpIfTrue:
        case opJumpIfFalseBool:
          d.Op = op == opJumpIfFalse ? xJumpIfFalse : op == opJumpIfTrue ? xJumpIfTrue : xJumpIfFalseBool;
          setA(it.Op1);
          // The slot goes to A and the jump target to C; B stays free.
          d.C = target(it.Op2);
          break;
        case opLoadConst:
          d.Op = xLoadConst;
          setA(it.Op1);
          setConstB(it.Op2);
          break;
        case opMove:
        case opIncBy:
        case opDecBy:
        case opIndex:
        case opMakeRef:
          // Stepping by an amount needs no handler of its own: it is an addition or subtraction
          // whose first operand is also the result.
          d.Op = op == opMove ? xMove : op == opIncBy ? xAdd : op == opDecBy ? xSub : op == opIndex ? xIndex : xMakeRef;
          setA(it.Op1);
          setB(it.Op2);
          if (op == opMakeRef && d.KA != kFrame) BadImage();  // a reference lives only in a frame
          break;
        case opReturn: d.Op = xReturn; break;
        case opEnter:
          // Op1 is the highest temporary slot of the frame and Op2 the routine's index, or -1 for
          // none.
          if (it.Op1 < 0 || it.Op1 >= kRefSlotBase || it.Op2 < -1) BadImage();
          if (identifiers && it.Op2 >= identifiers->Count()) BadImage();
          d.Op = xEnter;
          d.A = it.Op1;
          d.B = it.Op2;
          // The number of stack entries to drop on leaving is fixed per routine, so it is worked
          // out once here and EnterFrame only copies it into the frame record.
          d.C = FrameDrop(d.A, d.B);
          // EnterFrame indexes fRoutines with B after testing only for B >= 0, so an index past
          // the end has to become -1 here.
          if (d.B >= Integer(fRoutines.size())) d.B = -1;  // no routine known by that index
          break;
        case opNewArray:
          if (it.Op2 < 0 || it.Op2 > k) BadImage();
          d.Op = xNewArray;
          setA(it.Op1);
          d.C = it.Op2;
          break;
        case opSetArrayItem:
          d.Op = xSetArrayItem;
          // A is the element's index as a plain number, not a slot; the value is operand B, and
          // the array's slot comes from the item that follows.
          d.A = it.Op1;
          setB(it.Op2);
          d.C = Integer(fData.size());
          fData.push_back(slot(items[size_t(i + 1)].Op1));
          break;
        case opCallNamed:
        case opCallMember:
        case opCallNamed0:
        case opCallMember0: {
          // The forms without arguments carry the name index in Op2; the others have it as the
          // first data word, with the argument slots after it. Both are decoded to one layout: the
          // name at fData[C], the B arguments from C + 1 on.
          const bool none = op == opCallNamed0 || op == opCallMember0;
          d.Op = op == opCallNamed || op == opCallNamed0 ? xCallNamed : xCallMember;
          setA(it.Op1);
          d.B = none ? 0 : it.Op2;
          d.C = Integer(fData.size());
          fData.push_back({kNoOperand, nameIndex(none ? it.Op2 : DataWord(items.data(), i, 0))});
          if (!none)
            for (Integer w = 1; w <= it.Op2; ++w) fData.push_back(slot(DataWord(items.data(), i, w)));
          break;
        }
        case opSetMember:
          // At least one operand is required, since an assignment to a member has a value to pass.
          if (it.Op2 < 1) BadImage();
          d.Op = xSetMember;
          // A is an index into the names here, not a slot, so code that walks over operands must
          // not treat it as one.
          d.A = nameIndex(it.Op1);
          d.B = it.Op2;
          dataSlots(0, it.Op2);
          break;
        case opPushObject:
        case opWithPush:
        case opNeg:
        case opInc:
        case opDec:
        case opPushValue:
        case opPopValue:
        case opPushRef:
        case opEvaluate:
        case opUseUnit:
        case opUnloadUnit:
        case opLn:
        case opArcTan:
        case opSqr:
        case opSqrt: {
          static constexpr std::pair<Integer, TXOp> kOne[] = {
              {opPushObject, xPushObject}, {opWithPush, xWithPush}, {opNeg, xNeg},          {opInc, xInc},
              {opDec, xDec},               {opPushValue, xPushValue}, {opPopValue, xPopValue}, {opPushRef, xPushRef},
              {opEvaluate, xEvaluate},     {opUseUnit, xUseUnit},   {opUnloadUnit, xUnloadUnit}, {opLn, xLn},
              {opArcTan, xArcTan},         {opSqr, xSqr},           {opSqrt, xSqrt}};
          for (const auto& [from, to] : kOne)
            if (from == op) d.Op = to;
          setA(it.Op1);
          break;
        }
        case opTry:
          // The handler must be a real item: the end position, which target alone would accept, is
          // refused by the test against k.
          if (it.Op1 >= k || (it.Op2 != tryFinally && it.Op2 != tryExcept)) BadImage();
          d.Op = xTry;
          d.A = target(it.Op1);
          if (it.Op2 == tryFinally) target(it.Op1 + 1);  // a finally part starts after the handler item
          d.B = it.Op2;
          break;
        case opIndexN:
        case opSetIndexN:
          if (it.Op1 < 1) BadImage();
          d.Op = op == opIndexN ? xIndexN : xSetIndexN;
          d.A = it.Op1;
          setB(it.Op2);
          // A write carries one operand more than a read: after the indexes comes the value. For a
          // read, the first index slot also receives the result.
          dataSlots(0, op == opIndexN ? it.Op1 : it.Op1 + 1);
          break;
        case opSetIndex:
          d.Op = xSetIndex;
          setA(it.Op1);
          setB(it.Op2);
          dataSlots(0, 1);
          break;
        case opGoto:
        case opJump:
        case opCallScript:
          d.Op = op == opGoto ? xGoto : op == opJump ? xJump : xCallScript;
          d.C = target(it.Op1);
          break;
        case opLoadInt:
        case opLoadBool:
          d.Op = op == opLoadInt ? xLoadInt : xLoadBool;
          setA(it.Op1);
          d.B = it.Op2;
          break;
        case opLeave: d.Op = xLeave; break;
        case opPopObject: d.Op = xPopObject; break;
        case opEndFinally: d.Op = xEndFinally; break;
        case opClearPending: d.Op = xClearPending; break;
        case opEndTry: d.Op = xEndTry; break;
        case opWithPop: d.Op = xWithPop; break;
        case opPushEmpty: d.Op = xPushEmpty; break;
        case opRaise:
          d.Op = xRaise;
          // -1 stands for a raise without an operand, which throws the current exception again.
          if (it.Op1 == -1)
            d.KA = kNoOperand;
          else
            setA(it.Op1);
          break;
        case opPushConst:
          d.Op = xPushConst;
          setConstB(it.Op1);
          break;
        case opCreateArray:
          d.Op = xCreateArray;
          setA(it.Op1);
          d.B = it.Op2;
          d.C = Integer(fData.size());
          // The words are array bounds, two per dimension, and are stored as plain numbers. They
          // are marked kNoOperand because no slot lies behind them.
          for (Integer w = 0; w < 2 * it.Op2; ++w) fData.push_back({kNoOperand, DataWord(items.data(), i, w)});
          break;
        case opCallExternal:
          d.Op = xCallExternal;
          setA(it.Op1);
          d.B = it.Op2;
          dataSlots(0, it.Op2);
          break;
        default: BadImage();
      }
    }
  }
  // A routine whose entry is no opEnter would run in its caller's frame: the
  // caller's temporaries must then stay plain copies.
  if (identifiers)
    for (Integer i = 0; i < identifiers->Count(); ++i) {
      // A routine that starts with opEnter gets its own frame. One that does not sets fPlainMoves,
      // and MoveRef then makes copies.
      const TIdentListItem& r = identifiers->Item(i);
      if (r.IsRoutine() && r.Value != 0 && !IsFrameEntry(r.Value)) fPlainMoves = true;
    }
  // Has to come last, since it looks at following items and at jump targets, which must all be
  // decoded by then.
  Specialize();
}

namespace {

// Calls f(kind, value) for every slot operand of a base decoded item.
template <class F> void ForEachSlot(const TBinProg::TDecoded& d, const std::vector<TBinProg::TOperand>& data, F f) {
  // Constants and absent operands are not reported. A new operation that is added to neither list
  // ends up in the default case, which reads both A and B as slots; one that keeps a count or an
  // index there needs a case of its own.
  auto a = [&] {
    if (d.KA != kConst && d.KA != kNoOperand) f(d.KA, d.A);
  };
  auto b = [&] {
    if (d.KB != kConst && d.KB != kNoOperand) f(d.KB, d.B);
  };
  auto inData = [&](Integer from, Integer n) {
    for (Integer w = 0; w < n; ++w) f(data[size_t(from + w)].Kind, data[size_t(from + w)].Value);
  };
  switch (d.Op) {
    case xNop: case xReturn: case xEnter: case xTry: case xGoto: case xJump: case xCallScript: case xLeave:
    case xPopObject: case xEndFinally: case xClearPending: case xEndTry: case xWithPop: case xPushEmpty:
    case xPushConst: case xData: case xEnd:
      break;
    case xNot: case xNeg: case xInc: case xDec: case xJumpIfFalse: case xJumpIfTrue: case xJumpIfFalseBool:
    case xNewArray: case xLoadInt: case xLoadBool: case xPushObject: case xWithPush: case xPushValue:
    case xPopValue: case xPushRef: case xEvaluate: case xUseUnit: case xUnloadUnit: case xLn: case xArcTan:
    case xSqr: case xSqrt: case xCreateArray: case xRaise:
      a();
      break;
    case xCallExternal: a(); inData(d.C, d.B); break;
    // The first data entry is the name index, so the walk starts one later.
    case xCallNamed: case xCallMember: a(); inData(d.C + 1, d.B); break;
    case xSetMember: inData(d.C, d.B); break;
    case xSetArrayItem: b(); inData(d.C, 1); break;
    // A is the number of indexes here and must not be reported as a slot.
    case xIndexN: b(); inData(d.C, d.A); break;
    case xSetIndexN: b(); inData(d.C, d.A + 1); break;
    case xSetIndex: a(); b(); inData(d.C, 1); break;
    default: a(); b(); break;  // two-operand arithmetic, comparisons, branches, moves, xIndex, xMakeRef
  }
}

// Items that only compute into frame slots: they call nothing and write no
// variable outside their own slot.
bool IsLocalStep(uint16_t op) {
  // The range from xAdd to xLT covers arithmetic and comparisons. These write only their operand
  // A, which the caller of this test checks to be a slot of the frame itself.
  return (op >= xAdd && op <= xLT) || op == xMove || op == xLoadConst || op == xLoadInt || op == xLoadBool ||
         op == xNeg || op == xInc || op == xDec;
}

}  // namespace

// An indexed read of a variable is compiled as a copy of the variable into a
// temporary and the read on the temporary; the copy shares the array, so the
// next write to the variable would copy all of it. Where nothing else can see
// the temporary, the copy becomes a reference to the variable: the read then
// sees the same value, and the array stays unshared. Nothing else sees it
// when the routine's code names the temporary only in the copy and the read,
// no jump lands between them, the items between only compute into other
// slots of the frame, and no routine reaches past its parameters into its
// caller's frame.
void TBinProg::FuseIndexReads() {
  const Integer k = Integer(fCode.size()) - 1;
  // Items before the first Enter keep -1, meaning that they belong to no routine.
  std::vector<Integer> region(size_t(k) + 1, -1);  // the routine's Enter item, per item
  for (Integer i = 0, cur = -1; i < k; i += fCode[size_t(i)].Next) {
    if (fCode[size_t(i)].Op == xEnter) cur = i;
    region[size_t(i)] = cur;
  }
  std::vector<char> unsafe(size_t(k) + 1, 0), isTarget(size_t(k) + 2, 0);
  auto paramCount = [&](Integer start) {
    const Integer ident = start >= 0 ? fCode[size_t(start)].B : -1;
    return ident >= 0 && size_t(ident) < fRoutines.size() ? fRoutines[size_t(ident)].ParamCount : 0;
  };
  // Records that control can arrive at `to` other than from the item before it. A jump from one
  // routine into the middle of another makes both unsafe, because a frame is then used by code
  // that was not counted with it. A call to an Enter item is the ordinary case and harms neither.
  auto land = [&](Integer from, Integer to) {
    if (to < 0 || to > k) return;
    isTarget[size_t(to)] = 1;
    if (to == k) return;  // the end item only ends the run
    if (region[size_t(to)] == region[size_t(from)] || (fCode[size_t(to)].Op == xEnter)) return;
    if (region[size_t(from)] >= 0) unsafe[size_t(region[size_t(from)])] = 1;
    if (region[size_t(to)] >= 0) unsafe[size_t(region[size_t(to)])] = 1;
  };
  // If the run does not start with an Enter item, the first code has no frame of its own, which
  // counts as reaching into a foreign one.
  bool reaching = fCode[size_t(fImage.InitEntry)].Op != xEnter;
  for (Integer i = 0; i < k; i += fCode[size_t(i)].Next) {
    const TDecoded& d = fCode[size_t(i)];
    switch (d.Op) {
      case xJumpIfFalse: case xJumpIfTrue: case xJumpIfFalseBool: case xGoto: case xJump: case xCallScript:
        land(i, d.C);
        break;
      case xTry:
        land(i, d.A);
        // After an exception, a finally part is entered one item after the handler item, so both
        // positions are landing places.
        land(i, d.A + 1);
        break;
      // The failing branch skips the next item, which makes the item after it a target even though
      // no operand names it.
      case xIfGT: case xIfLT: case xIfNE: case xIfEQ: case xIfLE: case xIfGE: land(i, i + 2); break;
      case xMakeRef:
        // A reference stored in a slot below the frame base changes what an argument slot stands
        // for, so the routine is left alone.
        if (d.A < 0 && region[size_t(i)] >= 0) unsafe[size_t(region[size_t(i)])] = 1;
        break;
      default: break;
    }
    // Code before the first routine runs in whatever frame is current.
    const Integer reach = region[size_t(i)] < 0 ? -1 : paramCount(region[size_t(i)]) + 1;
    // With two parameters reach is 3, so slots down to -3 are accepted and -4 counts as reaching
    // into the caller. Before the first routine reach is -1, and any frame or reference operand
    // counts.
    ForEachSlot(d, fData, [&](Byte kind, Integer v) {
      if ((kind == kFrame && (v < -reach || reach < 0)) || (kind == kRef && v > reach)) reaching = true;
    });
  }
  // One reaching access gives up the change for the whole program, since it could see a temporary
  // of any routine that calls it.
  if (reaching) return;
  std::vector<Integer> mentions;
  for (Integer start = 0; start < k; start += fCode[size_t(start)].Next) {
    const TDecoded& enter = fCode[size_t(start)];
    // Only routines with temporaries are worth looking at; without any, there is no slot that
    // could hold a copy.
    if (enter.Op != xEnter || unsafe[size_t(start)] || enter.A <= 0) continue;
    Integer end = start + enter.Next;
    while (end < k && region[size_t(end)] == start) end += fCode[size_t(end)].Next;
    // A frame with highest slot A has A + 1 entries, the same number that EnterFrame adds.
    mentions.assign(size_t(enter.A) + 1, 0);
    for (Integer i = start; i < end; i += fCode[size_t(i)].Next)
      ForEachSlot(fCode[size_t(i)], fData, [&](Byte kind, Integer v) {
        if (kind == kFrame && v >= 0 && v <= enter.A) ++mentions[size_t(v)];
      });
    for (Integer i = start; i < end; i += fCode[size_t(i)].Next) {
      TDecoded& m = fCode[size_t(i)];
      const Integer t = m.A;
      // Exactly two mentions are wanted: the copy's target and one other. Whether the other is the
      // indexed read is found out below; a third one could notice that the slot holds a reference.
      if (m.Op != xMove || m.KA != kFrame || t < 0 || t > enter.A || mentions[size_t(t)] != 2) continue;
      // A slot copied to itself also has two mentions, both in the copy, and would become a
      // reference to itself.
      if (m.KB == kFrame && m.B == t) continue;
      Integer j = i + m.Next;
      // Walks forward over harmless steps, at most 16 of them, which bounds the search. For t :=
      // v; i := i + 1; r := t[i] it passes the addition and stops at the read, which is no local
      // step.
      for (Integer steps = 0; j < end && !isTarget[size_t(j)] && steps < 16; ++steps, j += fCode[size_t(j)].Next) {
        const TDecoded& s = fCode[size_t(j)];
        // A step that writes the copied variable ends the search: the copy would keep the old
        // value, but a reference would show the new one.
        if (!IsLocalStep(s.Op) || s.KA != kFrame || s.A < 0 || (m.KB == kFrame && s.A == m.B)) break;
      }
      if (j >= end || isTarget[size_t(j)]) continue;
      const TDecoded& r = fCode[size_t(j)];
      // The temporary has to be the container of the read, not one of its indexes. Only the op
      // code changes, so the item keeps its operands and its place.
      if ((r.Op == xIndex || r.Op == xIndexN) && r.KB == kFrame && r.B == t) m.Op = xMoveRef;
    }
  }
}

void TBinProg::Specialize() {
  // Runs first because it knows only the base op codes; after the passes below, ForEachSlot and
  // IsLocalStep would no longer recognize the items.
  FuseIndexReads();
  const size_t k = fCode.size() - 1;
  // Picks the form for a frame slot as first operand: ff if the second is also a frame slot, fkOp
  // if it is a constant. Any other mix keeps the general handler, which looks at the kinds at run
  // time.
  auto fk = [](const TDecoded& d, uint16_t ff, uint16_t fkOp) -> uint16_t {
    if (d.KA != kFrame) return d.Op;
    return d.KB == kFrame ? ff : d.KB == kConst ? fkOp : d.Op;
  };
  for (size_t i = 0; i < k; i += size_t(fCode[i].Next)) {
    TDecoded& d = fCode[i];
    switch (d.Op) {
      case xAdd: d.Op = fk(d, xAddFF, xAddFK); break;
      case xSub: d.Op = fk(d, xSubFF, xSubFK); break;
      case xMul: d.Op = fk(d, xMulFF, xMulFK); break;
      case xInc: d.Op = d.KA == kFrame ? uint16_t(xIncF) : d.Op; break;
      case xDec: d.Op = d.KA == kFrame ? uint16_t(xDecF) : d.Op; break;
      case xMove: d.Op = d.KA == kFrame && d.KB == kFrame ? uint16_t(xMoveFF) : d.Op; break;
      case xLoadInt: d.Op = d.KA == kFrame ? uint16_t(xLoadIntF) : d.Op; break;
      case xJumpIfFalse: d.Op = d.KA == kFrame ? uint16_t(xJumpIfFalseF) : d.Op; break;
      case xIfGT:
      case xIfLT:
      case xIfNE:
      case xIfEQ:
      case xIfLE:
      case xIfGE:
        // Fused only if the next item is a plain jump, because the handler takes the target
        // straight from that item.
        if (fCode[i + 1].Op == xJump) {
          // Two fused forms exist per relation, hence the factor 2. xIfLE is 4 after xIfGT, so
          // base is 8 after xIfGTFFJ, which is xIfLEFFJ, and base + 1 is xIfLEFKJ.
          const uint16_t base = uint16_t(xIfGTFFJ + 2 * (d.Op - xIfGT));
          d.Op = fk(d, base, uint16_t(base + 1));
        }
        break;
      default: break;
    }
  }
  // A for loop's step: opInc (opDec) of the control variable, then its test.
  for (size_t i = 0; i < k; i += size_t(fCode[i].Next)) {
    // Needs the first pass to be complete, since it looks for the fused test forms. The last real
    // item can look one ahead, because the end item follows it.
    TDecoded& d = fCode[i];
    const TDecoded& t = fCode[i + 1];
    // The test must be on the variable just stepped. The handler then does step, test and jump in
    // one go, while the test item stays as it is.
    if (d.Op == xIncF && (t.Op == xIfLEFFJ || t.Op == xIfLEFKJ) && t.A == d.A)
      d.Op = t.Op == xIfLEFFJ ? xIncIfLEFFJ : xIncIfLEFKJ;
    else if (d.Op == xDecF && (t.Op == xIfGEFFJ || t.Op == xIfGEFKJ) && t.A == d.A)
      d.Op = t.Op == xIfGEFFJ ? xDecIfGEFFJ : xDecIfGEFKJ;
  }
  // Pairs of items that one handler runs (each item keeps its own form for
  // jumps to it; the handler of a pair decides on the first item's own op
  // codes, read before this pass changes them).
  static constexpr std::pair<uint16_t, uint16_t> kStepPairs[] = {
      {xAddFF, xMAddFF}, {xAddFK, xMAddFK}, {xSubFF, xMSubFF}, {xSubFK, xMSubFK},
      {xMulFF, xMMulFF}, {xMulFK, xMMulFK}, {xIncF, xMIncF},   {xDecF, xMDecF}};
  static constexpr std::pair<uint16_t, uint16_t> kCopyPairs[] = {{xAddFF, xAddFFM}, {xAddFK, xAddFKM},
                                                                 {xSubFF, xSubFFM}, {xSubFK, xSubFKM},
                                                                 {xMulFF, xMulFFM}, {xMulFK, xMulFKM}};
  for (size_t i = 0; i < k; i += size_t(fCode[i].Next)) {
    TDecoded& d = fCode[i];
    const TDecoded& t = fCode[i + 1];
    // In t := b, t := t + t, the second operand is the copied value. The fused handler reads y
    // before it writes t and would use the old t, so this case is left to the single items.
    const bool otherY = t.KB == kConst || (t.KB == kFrame && t.B != d.A);  // y is not t itself
    if (d.Op == xMoveFF && t.A == d.A) {
      // t := b, then t := t op y
      for (const auto& [from, to] : kStepPairs)
        if (t.Op == from && (otherY || from == xIncF || from == xDecF)) d.Op = to;
      // t := b, then t := (t rel y), then a jump when t is False
      if (t.Op >= xGE && t.Op <= xLT && otherY && i + 2 < k) {
        // The jump must test the slot that holds the comparison's result, or the handler's
        // shortcut would decide on the wrong value.
        const TDecoded& j = fCode[i + 2];
        if (j.Op == xJumpIfFalseF && j.A == d.A) d.Op = uint16_t(xMGEJ + (t.Op - xGE));
      }
    } else if (t.Op == xMoveFF && t.B == d.A) {
      for (const auto& [from, to] : kCopyPairs)
        if (d.Op == from) d.Op = to;
    } else if (d.Op == xCallScript && fCode[size_t(d.C)].Op == xEnter) {
      // The handler can then make the frame itself and save a dispatch; the Enter item stays for
      // other ways to reach it.
      d.Op = xCallEnter;
    }
  }
}

bool TBinProg::IsEntryItem(Integer item) const {
  // The end item counts as an entry as well; only data positions and numbers outside the code are
  // refused.
  return item >= 0 && size_t(item) < fCode.size() && fCode[size_t(item)].Op != xData;
}

bool TBinProg::IsFrameEntry(Integer item) const { return IsEntryItem(item) && fCode[size_t(item)].Op == xEnter; }

// ---- operands ------------------------------------------------------------------------------------

Variant* TBinProg::RefSlot(TBinProgThreadVars& tv, Integer k) {
  // The entry below the frame base holds a reference made by the caller, and the result is the
  // variable behind it. An entry that is absent or holds anything but a reference to a Variant
  // raises an error rather than being used as a value.
  Variant* holder = tv.ValueStack.GetItem(tv.FrameBase - k);
  if (!holder) BadSlot();
  if (holder->VType() != (varByRef | varVariant) || !holder->RawRef()) VarBadTypeError();
  return static_cast<Variant*>(holder->RawRef());
}

// The less frequent part of Operand, kept out of line so that the handlers stay small. Frame slots
// are not expected here: a kind that is neither global nor constant is treated as a reference.
Variant* TBinProg::OtherOperand(TBinProgThreadVars& tv, Byte kind, Integer v) {
  switch (kind) {
    case kGlobal: return &fGlobals[size_t(v)];
    case kConst: return &fConsts[size_t(v)];
    default: return RefSlot(tv, v);
  }
}

QUILL_INLINE Variant* FrameSlot(TBinProgThreadVars& tv, Integer v) {
  const Integer i = tv.FrameBase + v;
  // One unsigned comparison covers both ends: an index of -1 becomes 4294967295 and fails like one
  // that is too large.
  if (__builtin_expect(uint32_t(i) >= uint32_t(tv.ValueStack.Count()), 0)) BadSlot();
  return tv.ValueStack.Data() + i;
}

// A frame slot, or nil outside the stack.
QUILL_INLINE Variant* FrameSlotOrNil(TBinProgThreadVars& tv, Integer v) {
  // For handlers that look ahead at the operand of a following item. A bad slot must not raise
  // there, because the first item of the pair has not taken effect yet; the item itself raises
  // when its turn comes.
  const Integer i = tv.FrameBase + v;
  return uint32_t(i) < uint32_t(tv.ValueStack.Count()) ? tv.ValueStack.Data() + i : nullptr;
}

QUILL_INLINE Variant* TBinProg::Operand(TBinProgThreadVars& tv, Byte kind, Integer v) {
  // Frame slots are expected most often and are checked inline; constants need no stack access,
  // and the rest goes to OtherOperand.
  if (__builtin_expect(kind == kFrame, 1)) return FrameSlot(tv, v);
  if (kind == kConst) return &fConsts[size_t(v)];
  return OtherOperand(tv, kind, v);
}

// ---- frames, try blocks, exceptions ----------------------------------------------------------------

// The drop count of an opEnter's frame (decoded into its C).
Integer TBinProg::FrameDrop(Integer n, Integer ident) const {
  const TRoutineInfo* r = ident >= 0 && size_t(ident) < fRoutines.size() ? &fRoutines[size_t(ident)] : nullptr;
  // The caller pushed the arguments, and leaving removes them together with the temporaries. With
  // 2 parameters and n = 3 that is 2 + 4 = 6 entries; with n = 0 no temporaries were made and only
  // the 2 are dropped.
  return (r ? r->ParamCount : 0) + (n > 0 ? n + 1 : 0);
}

QUILL_INLINE void TBinProg::EnterFrame(TBinProgThreadVars& tv, const TDecoded& d) {
  CheckDepth(tv.FrameStack);
  const AnsiString* name = d.B >= 0 ? &fRoutines[size_t(d.B)].Name : nullptr;  // checked by the decoder
  // The old base is saved before the next line overwrites it. The name is a pointer into
  // fRoutines, not a copy.
  tv.FrameStack.push_back({tv.FrameBase, d.C, name});
  // The base is the stack height at entry, so the arguments pushed before it have negative offsets
  // and the temporaries start at 0.
  tv.FrameBase = tv.ValueStack.Count();
  if (d.A > 0) tv.ValueStack.Grow(d.A + 1);
}

// Relies on the routine having left the stack as high as EnterFrame made it, because a fixed
// number of entries is dropped. DropN then removes temporaries and arguments in one step.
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
  // The block is taken off before its handler runs, so an exception inside the handler goes to the
  // next outer block and not to this one again.
  tv.TryStack.pop_back();
  // Everything that calls and blocks inside the try part added is cut back to the heights recorded
  // by the Try handler. A stack that is already lower is left as it is.
  if (Integer(tv.ReturnStack.size()) > f.ReturnDepth) tv.ReturnStack.resize(size_t(f.ReturnDepth));
  tv.ValueStack.CutTo(f.ValueSize);
  tv.FrameBase = f.FrameBase;
  if (Integer(tv.FrameStack.size()) > f.FrameDepth) tv.FrameStack.resize(size_t(f.FrameDepth));
  // The object stacks hold counted references, so their surplus entries are released and not just
  // cut off.
  tv.ReleaseObjects(tv.DispatchStack, size_t(f.DispatchDepth));
  tv.ReleaseObjects(tv.WithStack, size_t(f.WithDepth));
  if (f.IsFinally) {
    // The entry is already popped, so the run goes on one item after HandlerItem. ReturnTarget and
    // GotoTarget leave the entry in place and go to HandlerItem itself.
    tv.CurrentItem = f.HandlerItem + 1;
    // Tells the EndFinally handler to throw the exception again once the finally part is done.
    tv.PendingState = psException;
  } else {
    tv.CurrentItem = f.HandlerItem;
    // An except part has taken over the error, so the recorded position is forgotten and the next
    // error can record its own.
    tv.ErrorItem = -1;
  }
  return true;
}

bool TBinProg::CatchIntoScript(TBinProgThreadVars& tv, const AnsiString& message, std::exception_ptr e) {
  // The first position is kept: when a finally part rethrows, the error is still reported at the
  // item that failed and not at the end of the finally part.
  if (tv.ErrorItem == -1) tv.ErrorItem = tv.CurrentItem;
  tv.ExceptionMessage = message;
  // Message and exception are stored before a handler is looked for, so both are there for a later
  // rethrow even if no block is open and the result is False.
  tv.CurrentException = std::move(e);
  return HandleException(tv);
}

Integer TBinProg::ReturnTarget(TBinProgThreadVars& tv, Integer) {
  const Integer end = ItemCount();
  // With no return item on the stack, the routine was not called by script code, and returning
  // ends the run.
  const Integer target = tv.ReturnStack.empty() ? end : tv.ReturnStack.back();
  // The try blocks of this frame: finally parts run first, except blocks are left.
  while (!tv.TryStack.empty() && tv.TryStack.back().FrameDepth == Integer(tv.FrameStack.size())) {
    if (tv.TryStack.back().IsFinally) {
      // The frame stays until the finally part has run, because that part still uses its slots.
      // EndFinally calls this method again, which handles the next block outwards and leaves the
      // frame when no finally part remains.
      tv.PendingState = psReturn;
      return tv.TryStack.back().HandlerItem;
    }
    tv.TryStack.pop_back();
  }
  // Reached only when this frame has no open try block left; blocks of the callers have a smaller
  // FrameDepth and are untouched.
  LeaveFrame(tv);
  if (target >= end) return end;
  tv.ReturnStack.pop_back();
  return target;
}

Integer TBinProg::GotoTarget(TBinProgThreadVars& tv, Integer, Integer target) {
  // Works from the innermost block outwards, and only through blocks of the current frame.
  while (!tv.TryStack.empty()) {
    const TFinalInfo& f = tv.TryStack.back();
    if (f.FrameDepth != Integer(tv.FrameStack.size())) break;
    // The target is still inside the block, so the block stays open. With a start at 10 and a
    // handler at 20, a jump to 15 ends the search here, while one to 25 leaves the block.
    if (target >= f.StartItem && target < f.HandlerItem) break;
    if (f.IsFinally) {
      tv.PendingState = psJump;
      // The target has to be remembered, since the finally part runs in between. EndFinally passes
      // it in again, and an outer finally part is then found the same way.
      tv.PendingTarget = target;
      return f.HandlerItem;
    }
    tv.TryStack.pop_back();
  }
  return target;
}

// ---- late-bound calls and indexes ------------------------------------------------------------------

void TBinProg::CopyArgs(TBinProgThreadVars& tv, const TOperand* slots, Integer n, Variant* args) {
  // Fills the array from the back, as Invoke expects its arguments: for three slots, slot 0 goes
  // to args[2] and slot 2 to args[0]. The slot is not dereferenced, so one that holds a reference
  // hands on a reference.
  for (Integer j = 0; j < n; ++j) args[n - 1 - j] = *Operand(tv, slots[j].Kind, slots[j].Value);
}

// Runs a call or a member assignment found by name. The arguments are copied first, then the
// member is looked up on the waiting object or among the With objects and the runner's items, then
// the result is stored and pushed as the next waiting object, and last a failure is reported.
void TBinProg::LateCall(TBinProgThreadVars& tv, const TDecoded& d, Integer item) {
  const bool isPut = d.Op == xSetMember;
  const bool isMember = d.Op != xCallNamed;
  const Integer nameIndex = isPut ? d.A : fData[size_t(d.C)].Value;
  // For calls the first fData entry is the name, so the arguments start one later; an assignment
  // has only operands there.
  const TOperand* slots = &fData[size_t(d.C) + (isPut ? 0 : 1)];
  const Integer n = d.B;
  TArgs args(n);
  Variant* a = args.Data();
  CopyArgs(tv, slots, n, a);
  const AnsiString& name = fImage.Names[size_t(nameIndex)];
  const WideString& wide = fWideNames[size_t(nameIndex)];
  Variant result;
  IDispatch* namedItem = nullptr;  // a named object of the runner: the result
  bool found = false;
  HRESULT status = S_OK;
  EXCEPINFO info;
  const Word flags = isPut ? DISPATCH_PROPERTYPUT : Word(DISPATCH_METHOD | DISPATCH_PROPERTYGET);
  // The object was left by an earlier push. A member access with nothing waiting falls through to
  // the lookup by name.
  if (isMember && !tv.DispatchStack.empty()) {
    IDispatch* obj = tv.DispatchStack.back();
    // The entry leaves the stack before the call, and its counted reference passes to the local
    // below, which releases it even if the call throws.
    tv.DispatchStack.pop_back();
    // A nil entry, pushed for a value that was no object, calls nothing; found stays False and the
    // access is reported as an error.
    if (obj) {
      struct TRelease {
        IDispatch* d;
        ~TRelease() { d->Release(); }
      } release{obj};
      CallDispatchMember(obj, wide, a, result, found, status, &info, flags, n);
    }
  } else {
    if (!isPut && fRunner) {
      Integer i = FindRunnerItem(tv, nameIndex);
      if (i >= 0 && fRunner->Items[size_t(i)].Dispatch) {
        // A named item with an object is the result itself; nothing is invoked on it, and the
        // arguments are not used.
        namedItem = fRunner->Items[size_t(i)].Dispatch;
        found = true;
      }
    }
    if (!found)
      FindNamedMemberIn(tv.WithStack, fRunner, name, wide, a, result, found, status, &info, flags, n,
                        &tv.ExceptionMessage);
  }
  // While the program is being destroyed, neither the result slot nor the object stack is written
  // any more.
  if (!fDestroying) {
    if (isPut) {
      // An assignment also pushes an entry, so that calls and assignments leave the stack in the
      // same shape.
      PushObject(tv.DispatchStack, result);
    } else {
      Variant* r = Operand(tv, d.KA, d.A);
      if (namedItem) {
        // Reading the same named object again, for instance in a loop, skips the assignment and
        // its reference counting.
        if (r->VType() != varDispatch || r->RawDispatch() != namedItem) *r = Variant(namedItem);  // often there already
      } else if (&result.Deref() == &result)
        *r = std::move(result);
      else
        *r = result.Deref();
      PushObject(tv.DispatchStack, *r);
    }
  }
  // A name that was not found is no error once a stop is requested, but a failed status is
  // reported in any case.
  if ((!found && !StopRequested.load()) || status != S_OK) {
    tv.ErrorItem = item;
    // Without a description and without a dispatch error code, the cause is taken to be an unknown
    // name, and the message is made from it.
    if (info.bstrDescription.empty() && !IsDispatchError(status)) {
      info.bstrDescription = terrova::WideFromAnsi(Format("Undeclared identifier: '%s'", name));
      status = DISP_E_EXCEPTION;
    }
    // Compared with the state after the report, to tell a stop that the report itself caused from
    // one that was requested earlier.
    const bool stoppedBefore = StopRequested.load();
    ReportRunError(fRunner, name, status, info);
    if (!stoppedBefore && StopRequested.load()) fDiscard = true;  // an error stop ends the run
  }
}

// The runner's named item of a name (as FindItem), through the thread's
// memory of the last index found for the name: the items are sorted by
// name, so the remembered index is still FindItem's answer when its item
// has the name and the one before it does not.
Integer TBinProg::FindRunnerItem(TBinProgThreadVars& tv, Integer nameIndex) {
  const AnsiString& name = fImage.Names[size_t(nameIndex)];
  const std::vector<TScriptRunner::TRunnerItem>& items = fRunner->Items;
  // Sized on the first use by a thread, with one entry per name of the image, all unknown at
  // first.
  if (tv.ItemCache.size() != fImage.Names.size()) tv.ItemCache.assign(fImage.Names.size(), -1);
  const Integer c = tv.ItemCache[size_t(nameIndex)];
  // The length and the exact comparison come first because they are cheap; SameText, which ignores
  // case, is needed only when the spelling differs.
  auto same = [&](const AnsiString& n) { return n.size() == name.size() && (n == name || SameText(n, name)); };
  // With 4 remembered, item 4 must have the name and item 3 must not. If items were added or
  // removed in between, one of these tests fails and the search runs again.
  if (c >= 0 && size_t(c) < items.size() && same(items[size_t(c)].Name) && (c == 0 || !same(items[size_t(c - 1)].Name)))
    return c;
  const Integer i = fRunner->FindItem(name);
  // A failed search is stored as -1, which the test above does not accept, so an item added later
  // is still found.
  tv.ItemCache[size_t(nameIndex)] = i;
  return i;
}

// The first index slot is also the result slot: r := v[r] for xIndex, and the first data operand
// for xIndexN. So all indexes are read before anything is stored.
void TBinProg::IndexRead(TBinProgThreadVars& tv, const TDecoded& d) {
  const bool several = d.Op == xIndexN;
  const Integer n = several ? d.A : 1;
  const TOperand* slots = several ? &fData[size_t(d.C)] : nullptr;
  auto slotAt = [&](Integer j) { return several ? Operand(tv, slots[j].Kind, slots[j].Value) : Operand(tv, d.KA, d.A); };
  // The container is read in place: nothing is written before the result is complete.
  const Variant& container = Operand(tv, d.KB, d.B)->Deref();
  // The indexes are converted before the kind of container is looked at, so an index that is no
  // number raises first.
  TIndexes idx(n);
  for (Integer j = 0; j < n; ++j) idx[j] = slotAt(j)->Deref().AsInteger();
  Variant r;
  // An array takes all indexes; an object and a string use only the first.
  if (VarIsArray(container)) {
    r = VarArrayGet(container, idx.Span());
  } else if (IDispatch* obj = DispatchOf(container)) {
    const Variant keep = container;  // the object lives through its own call
    // The index is passed as the single argument of the object's default property.
    Variant arg(idx[0]);
    DISPPARAMS p{&arg, nullptr, 1, 0};
    EXCEPINFO info;
    obj->Invoke(DISPID_VALUE, DISPATCH_PROPERTYGET, &p, &r, &info, nullptr);
  } else {
    // Anything that is neither array nor object is read as a string, so indexing a number gives a
    // character of its text.
    r = CharAt(container, idx[0]);
  }
  // The slot is looked up again after the read, and only now overwritten. A result that is itself
  // a reference is stored as the value behind it.
  Variant* target = slotAt(0);
  if (&r.Deref() == &r)
    *target = std::move(r);
  else
    *target = r.Deref();
}

void TBinProg::IndexWrite(TBinProgThreadVars& tv, const TDecoded& d) {
  const TOperand* slots = &fData[size_t(d.C)];
  if (d.Op == xSetIndex) {
    const Integer idx = Operand(tv, d.KA, d.A)->Deref().AsInteger();
    // The value is copied out before the container is touched, since it can lie in the same array
    // that is about to be changed.
    const Variant value = Operand(tv, slots[0].Kind, slots[0].Value)->Deref();
    Variant& c = Operand(tv, d.KB, d.B)->Deref();
    if (VarIsArray(c)) {
      VarArrayPut(c, value, {idx});
    } else if (IDispatch* obj = DispatchOf(c)) {
      // The arguments are in reverse order, last one first: the value, then the index.
      Variant args[2] = {value, Variant(idx)};
      DISPPARAMS p{args, nullptr, 2, 0};
      Variant r;
      EXCEPINFO info;
      obj->Invoke(DISPID_VALUE, DISPATCH_PROPERTYPUT, &p, &r, &info, nullptr);
    } else {
      // A string element is changed on a copy that is then stored back, so whatever the container
      // held before becomes a string.
      AnsiString s = c.AsString();
      if (idx < 1 || size_t(idx) > s.size()) throw ERangeError(RtlConsts::SRangeError);
      // Only the first character of the value is used; an empty value stores the character with
      // code 0.
      AnsiString v = VarToStr(value);
      s[size_t(idx - 1)] = v.empty() ? '\0' : v[0];
      c = Variant(s);
    }
    return;
  }
  const Integer n = d.A;
  TIndexes idx(n);
  for (Integer j = 0; j < n; ++j) idx[j] = Operand(tv, slots[j].Kind, slots[j].Value)->Deref().AsInteger();
  // The value comes after the n indexes in the data operands. This form goes straight to
  // VarArrayPut: several indexes are not tried on objects or strings.
  const Variant value = Operand(tv, slots[n].Kind, slots[n].Value)->Deref();
  VarArrayPut(Operand(tv, d.KB, d.B)->Deref(), value, idx.Span());
}

void TBinProg::CreateArray(TBinProgThreadVars& tv, const TDecoded& d) {
  // Two numbers per dimension, so an array with 2 dimensions reads 4 entries of fData.
  std::vector<Integer> bounds(size_t(2 * d.B));
  for (Integer w = 0; w < 2 * d.B; ++w) bounds[size_t(w)] = fData[size_t(d.C + w)].Value;
  Variant a;
  try {
    a = VarArrayCreate(bounds, varVariant);
  } catch (const Exception&) {
    // Whatever made the creation fail, the script sees this one message.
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
  // The result does not go into a slot named by the item: it replaces the top entry of the value
  // stack, and it is dropped if the stack is empty.
  if (vs.Count() > 0) *vs.GetItem(vs.Count() - 1) = result.Deref();
}

void TBinProg::Evaluate(Variant& a) {
  // The operand holds the expression's text and then receives its value. Without a runner nothing
  // is evaluated and the operand becomes the default Variant.
  Variant r;
  if (fRunner) fRunner->Evaluate(VarToStr(a.Deref()), r);
  a = r.Deref();
}

void TBinProg::UseUnit(const Variant& a, bool load) {
  // Both operations end in this exception, which a try block of the script can catch like any
  // other.
  throw Exception(Format("%s('%s'): script units are not available", load ? "UseUnit" : "UnloadUnit", VarToStr(a)));
}

// ---- the interpreter loop ------------------------------------------------------------------------------

TBinProg::TRunEnd TBinProg::Run(TBinProgThreadVars& tv) {
  for (;;) {
    // The setting is read once per round, because it selects one of two compiled loops: the one
    // without checks carries no test for them in its handlers.
    const bool checks = StatementChecks;
    TRunEnd end = checks ? Execute<true>(tv) : Execute<false>(tv);
    // A change of the checks from inside the run (a host call) goes on in the other loop.
    if (end != TRunEnd::Switch) return end;
    if (StopRequested.load()) return TRunEnd::Stop;
  }
}

template <bool Checks> TBinProg::TRunEnd TBinProg::Execute(TBinProgThreadVars& tv) {
  TDecoded* const code = fCode.data();
  // The position lives in pc while the loop runs. tv.CurrentItem is brought up to date by SYNC
  // only, so it must be called before code that looks at the position.
  TDecoded* pc = code + tv.CurrentItem;
  // The stack object, the code and the constants are reached through locals, so the handlers need
  // not load them from the program each time.
  TBinProgValueStack& vs = tv.ValueStack;
  Variant* const consts = fConsts.data();
  const Integer end = Integer(fCode.size()) - 1;

#if QUILL_THREADED
  // The table comes from the same list as the enumeration, so an op code is directly the index of
  // its label.
  static const void* const kLabels[] = {
#define QUILL_XOP_LABEL(n) &&L_x##n,
      QUILL_XOPS(QUILL_XOP_LABEL)
#undef QUILL_XOP_LABEL
  };
#define HANDLER(n) L_x##n:
#define DISPATCH() goto* kLabels[pc->Op]
#else
#define HANDLER(n) case x##n:
#define DISPATCH() goto dispatch
#endif
#define ITEM() Integer(pc - code)
#define SYNC() (tv.CurrentItem = ITEM())
// A relaxed load is enough, as the flag is only polled and no other data is read on the strength
// of it.
#define STOPPED() StopRequested.load(std::memory_order_relaxed)
// For items without inline data: it goes one position on and does not look at the stop flag. Loops
// are still interruptible, because they have to pass a JUMP.
#define NEXT()                      \
  do {                              \
    ++pc;                           \
    if constexpr (Checks)           \
      goto prologue;                \
    else                            \
      DISPATCH();                   \
  } while (0)
// For items that may have inline data, which Next steps over, or that ran outside code: the stop
// flag is tested before going on.
#define NEXT_CHECKED()              \
  do {                              \
    pc += pc->Next;                 \
    if (STOPPED()) goto stopped;    \
    if constexpr (Checks)           \
      goto prologue;                \
    else                            \
      DISPATCH();                   \
  } while (0)
// pc is set before the stop test, so a stopped run records the target as its position and not the
// jump that was already made.
#define JUMP(t)                     \
  do {                              \
    pc = code + (t);                \
    if (STOPPED()) goto stopped;    \
    if constexpr (Checks)           \
      goto prologue;                \
    else                            \
      DISPATCH();                   \
  } while (0)
#define A_() Operand(tv, pc->KA, pc->A)
#define B_() Operand(tv, pc->KB, pc->B)
#define FA_() FrameSlot(tv, pc->A)
#define FB_() FrameSlot(tv, pc->B)
#define KB_() (consts + pc->B)
#define CHECKS_CHANGED() (StatementChecks != Checks)

  // The outer loop is there for exceptions: once a script handler is found, the catch part sets pc
  // and the next round enters the try block again.
  for (;;) {
    try {
      if constexpr (Checks) goto prologue;
      DISPATCH();

    prologue:
      __attribute__((unused));
      // The prologue runs before each item in the loop with checks, so a stop request is noticed
      // at every item there and not only at jumps.
      if (STOPPED()) goto stopped;
      // Data and end items are no statements, so the hook is not called for them.
      if (pc->Op != xData && pc->Op != xEnd) {
        SYNC();
        StatementHook(tv);
      }
      DISPATCH();

#if !QUILL_THREADED
    dispatch:
      switch (pc->Op) {
#endif

// Arithmetic: Integer operands wrap at 32 bits; everything else is the Variant operation.
#define INT_BINARY_AT(name, aExpr, bExpr, intExpr, varCall) \
  HANDLER(name) {                                               \
    Variant* a = aExpr;                                         \
    Variant* b = bExpr;                                         \
    if (BothInt(a, b)) {                                        \
      const Integer x = a->RawInteger(), y = b->RawInteger();   \
      SetInt(a, intExpr);                                       \
    } else {                                                    \
      SYNC();                                                   \
      *a = varCall(a->Deref(), b->Deref());                     \
    }                                                           \
    NEXT();                                                     \
  }
// Operand a is the left side and receives the result. Integers are handled in place; any other
// types go through the Variant operation, which converts or raises.
#define INT_BINARY(n, intExpr, varCall) INT_BINARY_AT(n, A_(), B_(), intExpr, varCall)
// The same with a Double result for Integer and Double operands when it is finite.
#define NUM_BINARY_AT(name, aExpr, bExpr, intExpr, dblOp, varCall)  \
  HANDLER(name) {                                               \
    Variant* a = aExpr;                                         \
    Variant* b = bExpr;                                         \
    Double p, q;                                                \
    if (BothInt(a, b)) {                                        \
      const Integer x = a->RawInteger(), y = b->RawInteger();   \
      SetInt(a, intExpr);                                       \
    } else if (Numbers(a, b, p, q) && std::isfinite(p dblOp q)) { \
      SetDouble(a, p dblOp q);                                  \
    } else {                                                    \
      SYNC();                                                   \
      *a = varCall(a->Deref(), b->Deref());                     \
    }                                                           \
    NEXT();                                                     \
  }
// One definition gives three handlers: the general one, one for two frame slots and one for a
// frame slot and a constant. The last two skip the test of the operand kinds.
#define NUM_BINARY3(n, intExpr, dblOp, varCall)                      \
  NUM_BINARY_AT(n, A_(), B_(), intExpr, dblOp, varCall)              \
  NUM_BINARY_AT(n##FF, FA_(), FB_(), intExpr, dblOp, varCall)        \
  NUM_BINARY_AT(n##FK, FA_(), KB_(), intExpr, dblOp, varCall)
        // 2147483647 + 1 wraps to -2147483648, while 1 + 0.5 is added as Doubles and gives 1.5. If
        // the Double result is infinite or no number, the Variant operation does it again and
        // decides on the outcome.
        NUM_BINARY3(Add, WrapAdd(x, y), +, terrova::VarAdd)
        NUM_BINARY3(Sub, WrapSub(x, y), -, terrova::VarSub)
        NUM_BINARY3(Mul, WrapMul(x, y), *, terrova::VarMul)
#undef NUM_BINARY3
#undef NUM_BINARY_AT
        INT_BINARY(IntDiv, ScriptDiv(x, y), terrova::VarIntDiv)
        INT_BINARY(Mod, ScriptMod(x, y), terrova::VarMod)
        INT_BINARY(Shl, Integer(Cardinal(x) << (Cardinal(y) & 31)), terrova::VarShl)
        INT_BINARY(Shr, Integer(Cardinal(x) >> (Cardinal(y) & 31)), terrova::VarShr)
        INT_BINARY(Or, x | y, terrova::VarOr)
        INT_BINARY(Xor, x ^ y, terrova::VarXor)
        INT_BINARY(And, x& y, terrova::VarAnd)
#undef INT_BINARY
#undef INT_BINARY_AT

// A copy and the step on the copy: Integer operands in one go, else the copy alone.
#define MOVE_STEP(name, yExpr, intExpr)                          \
  HANDLER(name) {                                                \
    Variant* a = FA_();                                          \
    const Variant* b = FB_();                                    \
    if constexpr (!Checks) {                                     \
      ++pc;                                                      \
      const Variant* y = yExpr;                                  \
      if (y && BothInt(b, y)) {                                  \
        const Integer x = b->RawInteger(), z = y->RawInteger();  \
        (void)z;                                                 \
        SetInt(a, intExpr);                                      \
        NEXT();                                                  \
      }                                                          \
      --pc;                                                      \
    }                                                            \
    if (!CopyPlain(a, b)) *a = b->Deref();                       \
    NEXT();                                                      \
  }
        MOVE_STEP(MAddFF, FrameSlotOrNil(tv, pc->B), WrapAdd(x, z))
        MOVE_STEP(MAddFK, KB_(), WrapAdd(x, z))
        MOVE_STEP(MSubFF, FrameSlotOrNil(tv, pc->B), WrapSub(x, z))
        MOVE_STEP(MSubFK, KB_(), WrapSub(x, z))
        MOVE_STEP(MMulFF, FrameSlotOrNil(tv, pc->B), WrapMul(x, z))
        MOVE_STEP(MMulFK, KB_(), WrapMul(x, z))
        MOVE_STEP(MIncF, b, WrapAdd(x, 1))
        MOVE_STEP(MDecF, b, WrapSub(x, 1))
#undef MOVE_STEP
// A step and the copy of its result: Integer operands in one go, else the step alone.
#define STEP_MOVE(name, yExpr, intExpr)                          \
  HANDLER(name) {                                                \
    Variant* a = FA_();                                          \
    Variant* y = yExpr;                                          \
    if (!Checks && BothInt(a, y)) {                              \
      const Integer x = a->RawInteger(), z = y->RawInteger();    \
      SetInt(a, intExpr);                                        \
      ++pc;                                                      \
      CopyPlain(FA_(), a);                                       \
      NEXT();                                                    \
    }                                                            \
    SYNC();                                                      \
    if (BothInt(a, y)) {                                         \
      const Integer x = a->RawInteger(), z = y->RawInteger();    \
      SetInt(a, intExpr);                                        \
    } else {                                                     \
      *a = varCall(a->Deref(), y->Deref());                      \
    }                                                            \
    NEXT();                                                      \
  }
#define varCall terrova::VarAdd
        STEP_MOVE(AddFFM, FB_(), WrapAdd(x, z))
        STEP_MOVE(AddFKM, KB_(), WrapAdd(x, z))
#undef varCall
#define varCall terrova::VarSub
        STEP_MOVE(SubFFM, FB_(), WrapSub(x, z))
        STEP_MOVE(SubFKM, KB_(), WrapSub(x, z))
#undef varCall
#define varCall terrova::VarMul
        STEP_MOVE(MulFFM, FB_(), WrapMul(x, z))
        STEP_MOVE(MulFKM, KB_(), WrapMul(x, z))
#undef varCall
#undef STEP_MOVE
// A copy, a comparison on it and the jump when it is False: Integer operands
// in one go (the copy's slot still gets the Boolean), else the copy alone.
#define MOVE_REL_JUMP(name, rel)                                                            \
  HANDLER(name) {                                                                           \
    Variant* a = FA_();                                                                     \
    const Variant* b = FB_();                                                               \
    if constexpr (!Checks) {                                                                \
      const TDecoded& c = pc[1];                                                            \
      const Variant* y = c.KB == kConst ? consts + c.B : FrameSlotOrNil(tv, c.B);           \
      if (y && BothInt(b, y)) {                                                             \
        const bool r = b->RawInteger() rel y->RawInteger();                                 \
        SetBool(a, r);                                                                      \
        pc += 2;                                                                            \
        if (!r) JUMP(pc->C);                                                                \
        NEXT();                                                                             \
      }                                                                                     \
    }                                                                                       \
    if (!CopyPlain(a, b)) *a = b->Deref();                                                  \
    NEXT();                                                                                 \
  }
        MOVE_REL_JUMP(MGEJ, >=)
        MOVE_REL_JUMP(MEQJ, ==)
        MOVE_REL_JUMP(MLEJ, <=)
        MOVE_REL_JUMP(MNEJ, !=)
        MOVE_REL_JUMP(MGTJ, >)
        MOVE_REL_JUMP(MLTJ, <)
#undef MOVE_REL_JUMP
      HANDLER(CallEnter) {
        // Does CallScript and the Enter item in one handler.
        CheckDepth(tv.ReturnStack);
        tv.ReturnStack.push_back(ITEM() + 1);
        // pc moves to the Enter item before anything can stop or fail there, so the recorded
        // position is in the called routine, just as with two separate items.
        pc = code + pc->C;
        if (STOPPED()) goto stopped;
        // With checks on, the prologue runs the hook for the Enter item and dispatches it, and its
        // own handler makes the frame; making it here as well would enter twice.
        if constexpr (Checks) goto prologue;
        SYNC();
        EnterFrame(tv, *pc);
        NEXT();
      }
      HANDLER(Not) {
        Variant* a = A_();
        // For an Integer all bits are inverted: 5 becomes -6. Other types are left to VarNot.
        if (a->VType() == varInteger)
          SetInt(a, ~a->RawInteger());
        else
          *a = terrova::VarNot(a->Deref());
        NEXT();
      }
      HANDLER(Neg) {
        Variant* a = A_();
        // The negation wraps, so -2147483648 stays as it is.
        if (a->VType() == varInteger)
          SetInt(a, WrapSub(0, a->RawInteger()));
        else
          *a = terrova::VarNeg(a->Deref());
        NEXT();
      }
// Adds or subtracts 1 in place. It is shared by Inc, Dec and the fused loop steps, and an Integer
// wraps at the ends of its range.
#define STEP(a, op, varOp)                   \
  if (a->VType() == varInteger)              \
    SetInt(a, op(a->RawInteger(), 1));       \
  else                                       \
    *a = varOp(a->Deref(), Variant(Integer(1)));
      HANDLER(Inc) {
        Variant* a = A_();
        STEP(a, WrapAdd, terrova::VarAdd)
        NEXT();
      }
      HANDLER(IncF) {
        Variant* a = FA_();
        STEP(a, WrapAdd, terrova::VarAdd)
        NEXT();
      }
      HANDLER(Dec) {
        Variant* a = A_();
        STEP(a, WrapSub, terrova::VarSub)
        NEXT();
      }
      HANDLER(DecF) {
        Variant* a = FA_();
        STEP(a, WrapSub, terrova::VarSub)
        NEXT();
      }
      HANDLER(Divide) {
        Variant* a = A_();
        Variant* b = B_();
        Double p, q;
        // The result is a Double even for two Integers: 7 / 2 gives 3.5. A zero divisor or a
        // result that is not finite goes to VarDivide, which settles the case.
        if (Numbers(a, b, p, q) && q != 0 && std::isfinite(p / q))
          SetDouble(a, p / q);
        else
          *a = terrova::VarDivide(a->Deref(), Target(b));
        NEXT();
      }

// Comparisons store a Boolean.
#define COMPARE(n, intRel, varRel)                              \
  HANDLER(n) {                                                  \
    Variant* a = A_();                                          \
    Variant* b = B_();                                          \
    bool r;                                                     \
    if (BothInt(a, b)) {                                        \
      const Integer x = a->RawInteger(), y = b->RawInteger();   \
      r = intRel;                                               \
    } else {                                                    \
      const Variant& x = a->Deref();                            \
      const Variant& y = b->Deref();                            \
      r = varRel;                                               \
    }                                                           \
    SetBool(a, r);                                              \
    NEXT();                                                     \
  }
        // The result replaces the left operand. Integers are compared directly; other values use
        // the Variant's own relations, with VariantSame for equality.
        COMPARE(GE, x >= y, x >= y)
        COMPARE(LE, x <= y, x <= y)
        COMPARE(GT, x > y, x > y)
        COMPARE(LT, x < y, x < y)
        COMPARE(EQ, x == y, VariantSame(x, y))
        COMPARE(NE, x != y, !VariantSame(x, y))
#undef COMPARE

// Compare-and-branch: the relation holds -> the next item (a jump) runs; else the one after it.
#define RELATION(a, b, intRel, varRel)                          \
  if (BothInt(a, b)) {                                          \
    const Integer x = a->RawInteger(), y = b->RawInteger();     \
    r = intRel;                                                 \
  } else {                                                      \
    r = Relation(a, b, [](auto x, auto y) { return intRel; },   \
                 [](const Variant& x, const Variant& y) { return varRel; }); \
  }
// Holds: the following jump runs (fused: it is taken here); else it is skipped.
#define BRANCH_TAIL(fused)                                      \
  if (fused && !Checks) {                                       \
    if (r) JUMP(pc[1].C);                                       \
    pc += 2;                                                    \
    DISPATCH();                                                 \
  }                                                             \
  pc += r ? 0 : 1;                                              \
  NEXT();
#define BRANCH_AT(name, aExpr, bExpr, fused, intRel, varRel)    \
  HANDLER(name) {                                               \
    Variant* a = aExpr;                                         \
    Variant* b = bExpr;                                         \
    bool r;                                                     \
    RELATION(a, b, intRel, varRel)                              \
    BRANCH_TAIL(fused)                                          \
  }
#define BRANCH(n, intRel, varRel)                               \
  BRANCH_AT(n, A_(), B_(), false, intRel, varRel)               \
  BRANCH_AT(n##FFJ, FA_(), FB_(), true, intRel, varRel)         \
  BRANCH_AT(n##FKJ, FA_(), KB_(), true, intRel, varRel)
        BRANCH(IfGT, x > y, x > y)
        BRANCH(IfLT, x < y, x < y)
        BRANCH(IfLE, x <= y, x <= y)
        BRANCH(IfGE, x >= y, x >= y)
        BRANCH(IfEQ, x == y, VariantSame(x, y))
        BRANCH(IfNE, x != y, !VariantSame(x, y))
// A for loop's step fused with its test and jump (the test item stays for jumps to it).
#define LOOP_STEP(name, bExpr, op, varOp, intRel, varRel)       \
  HANDLER(name) {                                               \
    Variant* a = FA_();                                         \
    STEP(a, op, varOp)                                          \
    if constexpr (Checks) NEXT();                               \
    ++pc;                                                       \
    Variant* b = bExpr;                                         \
    bool r;                                                     \
    RELATION(a, b, intRel, varRel)                              \
    BRANCH_TAIL(true)                                           \
  }
        LOOP_STEP(IncIfLEFFJ, FB_(), WrapAdd, terrova::VarAdd, x <= y, x <= y)
        LOOP_STEP(IncIfLEFKJ, KB_(), WrapAdd, terrova::VarAdd, x <= y, x <= y)
        LOOP_STEP(DecIfGEFFJ, FB_(), WrapSub, terrova::VarSub, x >= y, x >= y)
        LOOP_STEP(DecIfGEFKJ, KB_(), WrapSub, terrova::VarSub, x >= y, x >= y)
#undef LOOP_STEP
#undef BRANCH_AT
#undef BRANCH_TAIL
#undef RELATION
#undef STEP
#undef BRANCH

      HANDLER(JumpIfFalseF) {
        const Variant* a = FA_();
        // A Boolean in the slot itself is decided here; a reference or any other type goes to the
        // general handler, which works on the same item because pc has not moved.
        if (a->VType() == varBoolean) {
          if ((a->RawInteger() & 0xFFFF) == 0) JUMP(pc->C);
          NEXT();
        }
        goto L_jumpIfFalse;
      }
      HANDLER(JumpIfFalse) {
      L_jumpIfFalse:
        const Variant& a = Target(A_());
        // Any of the low 16 bits set counts as True. A value that is no Boolean is converted, and
        // the conversion can raise.
        const bool v = a.VType() == varBoolean ? (a.RawInteger() & 0xFFFF) != 0 : a.AsBoolean();
        if (!v) JUMP(pc->C);
        NEXT();
      }
      HANDLER(JumpIfTrue) {
        const Variant& a = Target(A_());
        // Jumps only for a real Boolean: nothing is converted, so an Integer 1 runs on to the next
        // item.
        if (a.VType() == varBoolean && (a.RawInteger() & 0xFFFF) != 0) JUMP(pc->C);
        NEXT();
      }
      HANDLER(JumpIfFalseBool) {
        const Variant& a = Target(A_());
        // The counterpart for False: a value that is no Boolean does not jump, unlike in
        // JumpIfFalse, which converts it.
        if (a.VType() == varBoolean && (a.RawInteger() & 0xFFFF) == 0) JUMP(pc->C);
        NEXT();
      }
      HANDLER(LoadConst) {
        Variant* a = A_();
        Variant* b = B_();
        if (!CopyPlain(a, b)) *a = *b;
        NEXT();
      }
      HANDLER(Move) {
        Variant* a = A_();
        Variant* b = B_();
        // A plain value is copied as 16 bytes. For managed data or a reference the assignment
        // takes the value behind it, so the target does not become a reference.
        if (!CopyPlain(a, b)) *a = b->Deref();
        NEXT();
      }
      HANDLER(LoadInt) {
        SetInt(A_(), pc->B);
        NEXT();
      }
      HANDLER(LoadIntF) {
        SetInt(FA_(), pc->B);
        NEXT();
      }
      HANDLER(MoveFF) {
        Variant* a = FA_();
        Variant* b = FB_();
        if (!CopyPlain(a, b)) *a = b->Deref();
        NEXT();
      }
      HANDLER(MoveRef) {
        Variant* a = FA_();
        Variant* b = B_();
        // With checks on, or with fPlainMoves set, the item does the plain copy that it was
        // decoded from.
        if (Checks || fPlainMoves.load(std::memory_order_relaxed)) {
          if (!CopyPlain(a, b)) *a = b->Deref();
        } else {
          // The target is resolved before a is cleared, and through any reference in b, so the
          // temporary refers to the variable itself and not to another reference.
          Variant* target = &b->Deref();
          if (Variant::IsManagedType(a->VType())) a->Clear();
          *a = Variant::ByRef(target);
        }
        NEXT();
      }
      HANDLER(LoadBool) {
        SetBool(A_(), pc->B != 0);
        NEXT();
      }
      HANDLER(Return) {
        SYNC();
        // Out of a routine called by the script, with no try block open: straight back.
        if (tv.TryStack.empty() && !tv.ReturnStack.empty() && !tv.FrameStack.empty() &&
            tv.ReturnStack.back() < end) {
          // This gives the same result as ReturnTarget when there is no try block to look at. The
          // return item is read first, as it is popped below.
          const Integer target = tv.ReturnStack.back();
          LeaveFrame(tv);
          tv.ReturnStack.pop_back();
          JUMP(target);
        }
        // The general way: it may lead to a finally part first, or to the end item when no script
        // code called the routine.
        JUMP(ReturnTarget(tv, ITEM()));
      }
      HANDLER(Enter) {
        SYNC();
        EnterFrame(tv, *pc);
        NEXT();
      }
      HANDLER(Leave) {
        SYNC();
        LeaveFrame(tv);
        // The frame is gone and the run ends here, with the position on the following item.
        tv.CurrentItem = ITEM() + 1;
        return TRunEnd::End;
      }
      HANDLER(End) {
        tv.CurrentItem = ITEM();
        return TRunEnd::End;
      }
      HANDLER(Data) {
        SYNC();
        BadImage();
      }
      HANDLER(CallScript) {
        CheckDepth(tv.ReturnStack);
        // The return item is the one after the call. It is pushed before the jump, which can stop
        // the run.
        tv.ReturnStack.push_back(ITEM() + 1);
        JUMP(pc->C);
      }
      HANDLER(PushEmpty) {
        vs.PushEmpty();
        NEXT();
      }
      HANDLER(PushValue) {
        // The value is pushed, not a reference to it, so the routine called cannot change the
        // caller's variable through this argument.
        vs.Push(Target(A_()));
        NEXT();
      }
      HANDLER(PushConst) {
        vs.Push(*B_());
        NEXT();
      }
      HANDLER(PushRef) {
        // A reference is resolved first, so passing a reference parameter on to another routine
        // refers to the original variable.
        Variant* target = &Target(A_());
        vs.Push(Variant::ByRef(target));
        NEXT();
      }
      HANDLER(PopValue) {
        {
          // The Variant has a destructor, so it stays in its own block that closes before the
          // dispatch.
          Variant v;
          vs.Pop(&v);
          // Looked up after the pop, so the operand is checked against the shortened stack.
          Variant* a = A_();
          if (&Target(&v) == &v)
            *a = std::move(v);
          else
            *a = v.Deref();
        }
        NEXT();
      }
      HANDLER(MakeRef) {
        Variant* a = A_();
        Variant* target = &Target(B_());
        // A slot that would refer to itself is left alone, because following such a reference
        // would never end.
        if (target != a) *a = Variant::ByRef(target);
        NEXT();
      }
      HANDLER(NewArray) {
        // C is the number of elements, taken from the item and not from a slot.
        NewVariantArray(*A_(), pc->C);
        NEXT();
      }
      HANDLER(SetArrayItem) {
        {
          const TOperand& arr = fData[size_t(pc->C)];
          // The value is copied before the array is written, since it can come from that same
          // array.
          const Variant value = Target(B_());
          SYNC();
          // The element's index is the plain number in A, so the write needs no conversion of an
          // index operand.
          VarArrayPut(Operand(tv, arr.Kind, arr.Value)->Deref(), value, {pc->A});
        }
        NEXT();
      }
      HANDLER(CallNamed)
      HANDLER(CallMember)
      HANDLER(SetMember) {
        SYNC();
        // All three op codes share this handler; LateCall tells them apart by the item's Op.
        LateCall(tv, *pc, ITEM());
        if (CHECKS_CHANGED()) goto switched;
        NEXT_CHECKED();
      }
      HANDLER(PushObject) {
        PushObject(tv.DispatchStack, *A_());
        NEXT();
      }
      HANDLER(PopObject) {
        PopObject(tv.DispatchStack);
        NEXT();
      }
      HANDLER(WithPush) {
        // The objects on this stack are passed to FindNamedMemberIn, so names without an explicit
        // object can be found on them until the matching WithPop.
        PushObject(tv.WithStack, *A_());
        NEXT();
      }
      HANDLER(WithPop) {
        PopObject(tv.WithStack);
        NEXT();
      }
      HANDLER(Try) {
        CheckDepth(tv.TryStack);
        // Records the height of every stack, so that HandleException can restore them. The block
        // starts at the item after this one, which GotoTarget uses to tell jumps inside the block
        // from those that leave it.
        tv.TryStack.push_back({ITEM() + 1, pc->A, Integer(tv.ReturnStack.size()), vs.Count(), tv.FrameBase,
                               Integer(tv.FrameStack.size()), Integer(tv.DispatchStack.size()),
                               Integer(tv.WithStack.size()), pc->B == tryFinally});
        NEXT();
      }
      HANDLER(EndTry) {
        if (tv.TryStack.empty()) ::Error("Stack is empty");
        tv.TryStack.pop_back();
        NEXT();
      }
      HANDLER(ClearPending) {
        tv.PendingState = psNone;
        NEXT();
      }
      HANDLER(EndFinally) {
        const TPendingState state = tv.PendingState;
        // Cleared before acting on it, because GotoTarget and ReturnTarget set it again when an
        // outer finally part has to run next.
        tv.PendingState = psNone;
        SYNC();
        switch (state) {
          // Leaving two nested finally blocks passes here twice: the first pass finds the outer
          // block and goes to its handler, the second finds none and reaches the real target.
          case psJump: JUMP(GotoTarget(tv, ITEM(), tv.PendingTarget));
          case psReturn: JUMP(ReturnTarget(tv, ITEM()));
          case psException:
            // Throwing the stored exception again keeps its type; the message alone is used only
            // if no exception object was stored.
            if (tv.CurrentException) std::rethrow_exception(tv.CurrentException);
            throw Exception(tv.ExceptionMessage);
          case psNone: NEXT();
        }
        NEXT();  // a state no code sets
      }
      HANDLER(Goto) {
        if (tv.TryStack.empty()) JUMP(pc->C);  // no finally part to pass
        SYNC();
        // Leaving a block can mean running its finally part first, so the item reached may be a
        // handler and not the target.
        JUMP(GotoTarget(tv, ITEM(), pc->C));
      }
      HANDLER(Jump) { JUMP(pc->C); }
      HANDLER(Raise) {
        SYNC();
        if (pc->KA != kNoOperand) {
          // The text is stored before the throw and becomes the message of the new exception.
          tv.ExceptionMessage = VarToStr(Target(A_()));
          throw Exception(tv.ExceptionMessage);
        }
        if (tv.CurrentException) std::rethrow_exception(tv.CurrentException);
        throw Exception(tv.ExceptionMessage);
      }
      HANDLER(Index)
      HANDLER(IndexN) {
        SYNC();
        // Result and errors are handled in IndexRead. The item is followed by data in the form
        // with several indexes, hence the step by Next afterwards.
        IndexRead(tv, *pc);
        NEXT_CHECKED();
      }
      HANDLER(SetIndex)
      HANDLER(SetIndexN) {
        SYNC();
        // Writing can call into an object, so the stop flag is looked at afterwards, as after a
        // call.
        IndexWrite(tv, *pc);
        NEXT_CHECKED();
      }
      HANDLER(Evaluate) {
        SYNC();
        Evaluate(*A_());
        NEXT_CHECKED();
      }
      HANDLER(UseUnit)
      HANDLER(UnloadUnit) {
        SYNC();
        // One handler serves both op codes, and the flag tells which of them is running.
        UseUnit(Target(A_()), pc->Op == xUseUnit);
        NEXT_CHECKED();
      }
#define MATH(n)                                                     \
  HANDLER(n) {                                                      \
    Variant* a = A_();                                              \
    *a = Variant(MathOperation(op##n, a->Deref().AsDouble()));      \
    NEXT();                                                         \
  }
      // The operand is converted to a Double and replaced by the result, so an Integer operand
      // does not stay an Integer.
      MATH(Ln)
      MATH(ArcTan)
      MATH(Sqr)
      MATH(Sqrt)
#undef MATH
      HANDLER(CreateArray) {
        SYNC();
        CreateArray(tv, *pc);
        NEXT_CHECKED();
      }
      HANDLER(CallExternal) {
        SYNC();
        // The routine called may request a stop, which the step after it notices.
        CallExternal(tv, *pc);
        NEXT_CHECKED();
      }
      HANDLER(Nop) { NEXT(); }

#if !QUILL_THREADED
      default:
        SYNC();
        BadImage();
      }
#endif

    stopped:
      // pc stands on the item that would have run next, so the position recorded is that item and
      // not the one before it.
      SYNC();
      return TRunEnd::Stop;
    switched:
      __attribute__((unused));
      tv.CurrentItem = ITEM() + 1;
      return TRunEnd::Switch;
    } catch (...) {
      // Whatever host code threw: a run error with its text.
      SYNC();
      // Turns whatever was thrown into a message and an exception pointer, so that script handlers
      // and later rethrows work the same for every type.
      TCaughtException caught = CaughtException();
      // Without an open try block the exception leaves the loop, with the stored state still
      // describing where it happened.
      if (!CatchIntoScript(tv, caught.Message, caught.Error)) std::rethrow_exception(caught.Error);
      // HandleException put the handler's position into tv.CurrentItem, and the next round of the
      // outer loop goes on there.
      pc = code + tv.CurrentItem;
      // A requested stop has priority over the handler: the run ends before its first item.
      if (STOPPED()) {
        SYNC();
        return TRunEnd::Stop;
      }
    }
  }
#undef HANDLER
#undef DISPATCH
#undef ITEM
#undef SYNC
#undef STOPPED
#undef NEXT
#undef NEXT_CHECKED
#undef JUMP
#undef A_
#undef B_
#undef FA_
#undef FB_
#undef KB_
#undef CHECKS_CHANGED
}

// Both variants are instantiated here, where the definition of the template is visible; Run picks
// between them.
template TBinProg::TRunEnd TBinProg::Execute<true>(TBinProgThreadVars&);
template TBinProg::TRunEnd TBinProg::Execute<false>(TBinProgThreadVars&);

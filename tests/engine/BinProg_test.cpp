/*
 * Builds small bytecode programs item by item, loads them into the interpreter and checks what a
 * run leaves behind in globals, stacks, results and the error item. Forward jumps are emitted with
 * target 0 and patched once the target's item number is known. The loaded program is then started
 * with RunMain, or entered at one routine with CallRoutine. Script code hands its results to the
 * test through globals, since frame slots are gone after the run. Host objects registered with a
 * runner let a test act in the middle of a run. The later groups cover stack containers, loading,
 * array limits and the support routines.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "BinProgAsm.h"
#include "FakeUnit.h"
#include "QuillProgSupport.h"
#include "QuillRunner.h"
#include "TextCodec.h"

using namespace binprog_test;

namespace {

// Item 0 jumps to a main block with `locals` frame slots; body emits its items.
template <class F> std::unique_ptr<TBinProg> MainProgram(TAsm& a, Integer locals, F&& body,
                                                         TDelphiRunner* runner = nullptr,
                                                         const TIdentList* idents = nullptr) {
  // The jump takes item 0 and opEnter item 1, so the body starts at item 2. The -1 in opEnter
  // means that the block has no entry in the identifier list and so no name on the call stack.
  Integer g = a.Emit(opGoto, 0);
  a.Patch(g, a.Here());
  a.Emit(opEnter, locals, -1);
  body();
  a.Emit(opLeave);
  return a.Load(runner, idents);
}

// A routine of `kind` and `params` whose body only returns, called by a main
// block that pushes one argument and no result place; `after` follows the call.
template <class F> std::unique_ptr<TBinProg> CallWithOneArgument(TAsm& a, TIdentList& idents, Integer kind,
                                                                 Integer params, F&& after) {
  // The routine is emitted before the main block, so its entry is already known when opCallScript
  // needs it. The call pushes exactly one argument whatever `params` says, which lets a caller of
  // this helper make the declared and the pushed counts differ on purpose.
  Integer g = a.Emit(opGoto, 0);
  Integer entry = a.Here();
  Integer id = idents.AddItem("Callee", entry);
  idents.Item(id).Kind = kind;
  for (Integer i = 0; i < params; ++i) idents.Item(id).Params.push_back({"p", 0});
  a.Emit(opEnter, 0, id);
  a.Emit(opReturn);
  a.Patch(g, a.Here());
  a.Emit(opEnter, 2, -1);
  a.Emit(opLoadInt, 2, 1);
  a.Emit(opPushValue, 2);
  a.Emit(opCallScript, entry);
  after();
  a.Emit(opLeave);
  return a.Load(nullptr, &idents);
}

// The kinds are compared before the text, so an Integer 9 does not pass for a Double 9.0 although
// both print alike. Two Empty or two Null values are equal by kind alone and return before any
// conversion to text.
bool SameValue(const Variant& x, const Variant& y) {
  if (x.VType() != y.VType()) return false;
  if (x.IsEmpty() || x.IsNull()) return true;
  return VarToStr(x) == VarToStr(y);
}

// A host object whose members are C++ functions (arguments last first).
class THostObject : public TInterfacedObject, public IDispatch {
 public:
  using TFn = std::function<void(Integer argc, Variant* args, Variant& result)>;
  // The map's order defines the dispatch ids: a member's id is its position plus 1. Adding a
  // member can shift the ids of those sorted after it, so the map has to be complete before an id
  // is asked for and used.
  std::map<AnsiString, TFn> Members;
  HRESULT QueryInterface(const TGUID& iid, void** obj) override {
    if (iid == IID_IDispatch || iid == IID_IUnknown) return Provide(static_cast<IDispatch*>(this), obj);
    return TInterfacedObject::QueryInterface(iid, obj);
  }
  // Both overrides forward to TInterfacedObject, so references taken through an IDispatch pointer
  // count in the same place as the others, and RefCount shows them all.
  ULONG AddRef() override { return TInterfacedObject::AddRef(); }
  ULONG Release() override { return TInterfacedObject::Release(); }
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // Looks up names[0] alone and ignores case. With members "Add" and "Host", "host" gets id 2. An
  // unknown name gives id -1 together with DISP_E_UNKNOWNNAME.
  HRESULT GetIDsOfNames(const WideString* names, UINT, LCID, DISPID* ids) override {
    Integer i = 0;
    for (auto& m : Members) {
      if (SameText(m.first, terrova::AnsiFromWide(names[0]))) {
        ids[0] = i + 1;
        return S_OK;
      }
      ++i;
    }
    ids[0] = -1;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID id, Word, DISPPARAMS* p, Variant* result, EXCEPINFO* info, UINT*) override {
    // Undoes the numbering of GetIDsOfNames: id 1 is the first member of the map, id 2 the second.
    // The id must be one that GetIDsOfNames gave out while the map had its present members.
    auto it = Members.begin();
    std::advance(it, id - 1);
    Variant r;
    // A script library Exception must not cross the COM boundary, so it travels as
    // DISP_E_EXCEPTION with its details in `info`. The member writes to the local `r`, which is
    // copied out only on success; after a failure the caller's result is as it was.
    try {
      it->second(Integer(p->cArgs), p->rgvarg, r);
    } catch (const Exception& e) {
      ExceptionToExcepInfo(e, info);
      return DISP_E_EXCEPTION;
    }
    if (result) *result = r;
    return S_OK;
  }
};

}  // namespace

// ---- Integer and Variant operations ------------------------------------------------------------

// CTest runs the interpreter's tests in both forms by the environment.
TEST(BinProg, DispatchFormFollowsTheEnvironment) {
  // If the variable is unset or holds some other text, either form passes. The form is compared
  // strictly only when one of the two known names was asked for.
  const char* asked = std::getenv("TERROVA_DISPATCH");
  const std::string form = TBinProg::DispatchForm();
  if (asked && (std::string(asked) == "switch" || std::string(asked) == "goto"))
    EXPECT_EQ(form, asked);
  else
    EXPECT_TRUE(form == "switch" || form == "goto") << form;
}

TEST(BinProg, OperationsOnIntegersWrapAndOthersUseVariants) {
  // Written as a subtraction because 2147483648 does not fit an int, so a plain -2147483648 would
  // be an expression of a wider type.
  const Integer kMin = -2147483647 - 1;
  // The Integer rows fix 32-bit behaviour. 65536 * 65536 is 2^32 and wraps to 0. Shift counts are
  // taken modulo 32, so 1 shl 33 is 1 shl 1 = 2. Shr fills with zeros, so -1 shr 28 leaves four
  // one bits, 15. Div rounds towards zero and mod takes the sign of the dividend: -7 div 2 = -3
  // and -7 mod 2 = -1. The lowest Integer div -1 yields itself again.
  struct Case {
    Integer Op;
    Variant X, Y, Expected;
  } cases[] = {
      {opAdd, Variant(2147483647), Variant(1), Variant(kMin)},
      {opSub, Variant(kMin), Variant(1), Variant(2147483647)},
      {opMul, Variant(65536), Variant(65536), Variant(0)},
      {opIntDiv, Variant(-7), Variant(2), Variant(-3)},
      {opIntDiv, Variant(7), Variant(-2), Variant(-3)},
      {opIntDiv, Variant(kMin), Variant(-1), Variant(kMin)},
      {opMod, Variant(-7), Variant(2), Variant(-1)},
      {opMod, Variant(7), Variant(-2), Variant(1)},
      {opShl, Variant(1), Variant(33), Variant(2)},
      {opShl, Variant(3), Variant(32), Variant(3)},
      {opShr, Variant(-1), Variant(28), Variant(15)},
      {opAnd, Variant(12), Variant(10), Variant(8)},
      {opOr, Variant(12), Variant(10), Variant(14)},
      {opXor, Variant(12), Variant(10), Variant(6)},
      {opNot, Variant(5), Variant(), Variant(-6)},
      {opNot, Variant(true), Variant(), Variant(false)},
      {opNeg, Variant(kMin), Variant(), Variant(kMin)},
      {opInc, Variant(2147483647), Variant(), Variant(kMin)},
      {opDec, Variant(kMin), Variant(), Variant(2147483647)},
      {opIncBy, Variant(5), Variant(-7), Variant(-2)},
      {opDecBy, Variant(5), Variant(7), Variant(-2)},
      {opAdd, Variant("ab"), Variant("cd"), Variant("abcd")},
      {opAdd, Variant(1), Variant(0.5), Variant(1.5)},
      {opDivide, Variant(7), Variant(2), Variant(3.5)},
      {opGT, Variant(3), Variant(2), Variant(true)},
      {opLE, Variant(3), Variant(2), Variant(false)},
      {opLT, Variant("a"), Variant("b"), Variant(true)},
      {opEQ, Variant(0), Variant(), Variant(false)},
      {opEQ, Variant(), Variant(), Variant(true)},
      {opEQ, Variant::Null(), Variant(0), Variant(true)},
      {opEQ, Variant("x"), Variant("x"), Variant(true)},
      {opNE, Variant(1), Variant(2), Variant(true)},
      {opSqr, Variant(3), Variant(), Variant(9.0)},
      {opSqrt, Variant(16), Variant(), Variant(4.0)},
  };
  for (const Case& c : cases) {
    for (bool constantForm : {false, true}) {
      const bool unary = c.Op == opNot || c.Op == opNeg || c.Op == opInc || c.Op == opDec || c.Op == opSqr ||
                         c.Op == opSqrt;
      // Not every operation is run in constant form: the unary ones have no second operand to
      // replace, and opDivide and the opcodes above opLT are left out as well.
      if (constantForm && (unary || c.Op == opDivide || c.Op > opLT)) continue;
      TAsm a;
      auto p = MainProgram(a, 2, [&] {
        a.Emit(opLoadConst, 0, a.Const(c.X));
        a.Emit(opLoadConst, 1, a.Const(c.Y));
        // The constant form has the plain opcode plus 2000, and its last operand is an index into
        // the constant pool instead of a frame slot. Both forms must give the same value of the
        // same kind, so each row is checked against one expected result.
        if (constantForm)
          a.Emit(2000 + c.Op, 0, a.Const(c.Y));
        else
          a.Emit(c.Op, 0, unary ? 0 : 1);
        // The operation leaves its result in slot 0, where the left operand was. It is copied to a
        // global because the test reads it after the main block has left its frame.
        a.Emit(opMove, G(0), 0);
      });
      p->RunMain();
      EXPECT_TRUE(SameValue(p->Global(0), c.Expected))
          << OpcodeName(c.Op) << (constantForm ? "C " : " ") << VarToStr(c.X) << ", " << VarToStr(c.Y) << " gave "
          << VarToStr(p->Global(0)) << " of kind " << p->Global(0).VType();
    }
  }
}

TEST(BinProg, CompareAndBranchRunsTheJumpOnlyWhenTheRelationHolds) {
  // G0 := 1 when the branch is taken, else 2. Integer items compare as Integers only for Integer values.
  struct Case {
    // A compare item decides whether the one item after it runs. For 1 < 2 the opJump at `j` runs
    // and reaches G0 := 1; for 2 < 1 it is skipped and G0 := 2 follows. The rows with 1.5 catch a
    // conversion to Integer: cut down to 1, 1.5 > 1 would become false and 1.5 <= 1 true.
    Integer Op;
    Variant X, Y;
    bool Taken;
  } cases[] = {
      {opIfLT, Variant(1), Variant(2), true},       {opIfLT, Variant(2), Variant(1), false},
      {opIfGE, Variant(-5), Variant(-5), true},     {opIfEQ, Variant(0), Variant(), false},
      {opIfNE, Variant("a"), Variant("b"), true},   {opIfIntGT, Variant(1.5), Variant(1), true},
      {opIfIntLE, Variant(1.5), Variant(1), false}, {opIfIntEQ, Variant(7), Variant(7), true},
      {opIfGTC, Variant(3), Variant(2.5), true},    {opIfLEC, Variant("b"), Variant("a"), false},
  };
  for (const Case& c : cases) {
    TAsm a;
    auto p = MainProgram(a, 2, [&] {
      a.Emit(opLoadConst, 0, a.Const(c.X));
      a.Emit(opLoadConst, 1, a.Const(c.Y));
      // The right side is encoded in three ways by opcode range: the opIfInt group carries the
      // number itself, opcodes from opIfGTC on carry a constant index, and the rest name a frame
      // slot.
      if (c.Op >= opIfIntGT && c.Op <= opIfIntGE)
        a.Emit(c.Op, 0, c.Y.AsInteger());
      else if (c.Op >= opIfGTC)
        a.Emit(c.Op, 0, a.Const(c.Y));
      else
        a.Emit(c.Op, 0, 1);
      Integer j = a.Emit(opJump, 0);
      a.Emit(opLoadInt, G(0), 2);
      Integer out = a.Emit(opJump, 0);
      a.Patch(j, a.Here());
      a.Emit(opLoadInt, G(0), 1);
      a.Patch(out, a.Here());
    });
    p->RunMain();
    EXPECT_EQ(p->Global(0).AsInteger(), c.Taken ? 1 : 2) << OpcodeName(c.Op) << " " << VarToStr(c.X);
  }
}

TEST(BinProg, ConditionalJumpsOnBooleans) {
  // opJumpIfFalse converts; 43 and 44 jump only on a Boolean.
  struct Case {
    Integer Op;
    Variant X;
    bool Jumps;
  } cases[] = {
      {opJumpIfFalse, Variant(false), true},     {opJumpIfFalse, Variant(0), true},
      {opJumpIfFalse, Variant(true), false},     {opJumpIfTrue, Variant(true), true},
      {opJumpIfTrue, Variant(1), false},         {opJumpIfFalseBool, Variant(false), true},
      {opJumpIfFalseBool, Variant(0), false},
  };
  for (const Case& c : cases) {
    TAsm a;
    auto p = MainProgram(a, 1, [&] {
      a.Emit(opLoadConst, 0, a.Const(c.X));
      // G0 is set to 1 before the jump and overwritten with 2 only if execution falls through, so
      // 1 means that the jump was taken.
      a.Emit(opLoadInt, G(0), 1);
      // The first operand is the slot tested, so the target sits in the second one and is filled
      // in with PatchB, not Patch.
      Integer j = a.Emit(c.Op, 0, 0);
      a.Emit(opLoadInt, G(0), 2);
      a.PatchB(j, a.Here());
    });
    p->RunMain();
    EXPECT_EQ(p->Global(0).AsInteger(), c.Jumps ? 1 : 2) << OpcodeName(c.Op) << " " << VarToStr(c.X);
  }
}

// ---- indexes and arrays -------------------------------------------------------------------------

TEST(BinProg, IndexesOnStringsArraysAndObjects) {
  RegisterFakeUnit();
  TAsm a;
  auto p = MainProgram(a, 8, [&] {
    a.Emit(opLoadConst, 0, a.Const(Variant("abc")));
    a.Emit(opLoadInt, 1, 2);
    // Slot 1 is both index and result: it goes in as 2 and comes out as 'b', since strings count
    // from 1. That is why the index is loaded again before the write below.
    a.Emit(opIndex, 1, 0);  // L1 := 'abc'[2]
    a.Emit(opMove, G(0), 1);
    a.Emit(opLoadConst, 2, a.Const(Variant("Q")));
    a.Emit(opLoadInt, 1, 1);
    a.Emit(opSetIndex, 1, 0);  // L0[1] := 'Q'
    // The value to store does not fit into the two operands of opSetIndex, so a data item after it
    // names the slot that holds it.
    a.Data({2});
    a.Emit(opMove, G(1), 0);
    a.Emit(opCreateArray, 3, 2);  // L3 := array[1..2, 0..1]
    // One low and high bound per dimension, in order: 1..2 and then 0..1, which makes 2 * 2 = 4
    // elements.
    a.Data({1, 2, 0, 1});
    a.Emit(opLoadInt, 4, 2);
    a.Emit(opLoadInt, 5, 1);
    a.Emit(opLoadInt, 6, 42);
    // The first operand is the number of dimensions and the second the array. The data lists the
    // index slots and then the value slot. The matching read has no value slot and puts its result
    // into the first index slot, so slot 4 turns from index 2 into 42.
    a.Emit(opSetIndexN, 2, 3);  // L3[2, 1] := 42
    a.Data({4, 5, 6});
    a.Emit(opIndexN, 2, 3);  // L4 := L3[2, 1]
    a.Data({4, 5});
    a.Emit(opMove, G(2), 4);
    a.Emit(opNewArray, 7, 2);  // [L1, L6]
    // Filling one element takes two items: this one has the zero-based position and the value's
    // slot, and the opNop behind it carries the slot of the array. They must stay together.
    a.Emit(opSetArrayItem, 0, 1);
    a.Emit(opNop, 7);
    a.Emit(opSetArrayItem, 1, 6);
    a.Emit(opNop, 7);
    a.Emit(opMove, G(3), 7);
    a.Emit(opLoadInt, 5, 2);
    a.Emit(opIndex, 5, G(4));  // the default property of a host object: Items[2]
    a.Emit(opMove, G(5), 5);
  });
  TShape shape(nullptr);
  IDispatch* d = nullptr;
  ObjectToDispatch(&shape, d);
  p->Global(4) = Variant(d);
  // The global now holds its own reference, so the test gives up the one it got from
  // ObjectToDispatch.
  d->Release();
  p->RunMain();
  EXPECT_EQ(p->Global(0).AsString(), "b");
  EXPECT_EQ(p->Global(1).AsString(), "Qbc");
  EXPECT_EQ(p->Global(2).AsInteger(), 42);
  EXPECT_EQ(VarArrayHighBound(p->Global(3), 1), 1);
  EXPECT_EQ(VarArrayGet(p->Global(3), {0}).AsInteger(), 1);
  EXPECT_EQ(VarArrayGet(p->Global(3), {1}).AsInteger(), 42);
  EXPECT_EQ(p->Global(5).AsInteger(), 30);
  // `shape` is declared after `p` and is therefore destroyed first. Clearing the global here drops
  // the program's reference while the object still exists.
  p->Global(4).Clear();
}

// A copy of an array into a temporary keeps the array's value of that moment,
// also where the temporary is read again or a jump skips the copy.
TEST(BinProg, ACopiedArrayKeepsItsValueForLaterReads) {
  TAsm a;
  auto p = MainProgram(a, 8, [&] {
    a.Emit(opCreateArray, 0, 1);  // L0 := array[0..1]
    a.Data({0, 1});
    a.Emit(opLoadInt, 5, 1);
    a.Emit(opLoadInt, 6, 0);
    a.Emit(opSetIndex, 6, 0);  // L0[0] := 1
    a.Data({5});
    a.Emit(opLoadInt, G(0), 0);
    a.Emit(opLoadInt, 7, 0);
    // The copy runs once, on the first pass, when L0[0] is 1. Both passes read it, so G0 becomes 0
    // * 10 + 1 = 1 and then 1 * 10 + 1 = 11. If L3 followed the later write of 7 to L0, the second
    // pass would give 17.
    a.Emit(opMove, 3, 0);  // L3 := L0
    const Integer again = a.Emit(opLoadInt, 4, 0);
    a.Emit(opIndexN, 1, 3);  // L4 := L3[0]
    a.Data({4});
    a.Emit(opMulC, G(0), a.Const(Variant(Integer(10))));
    a.Emit(opAdd, G(0), 4);  // G0 := G0 * 10 + L4
    a.Emit(opLoadInt, 5, 7);
    a.Emit(opSetIndex, 6, 0);  // L0[0] := 7
    a.Data({5});
    a.Emit(opInc, 7);
    a.Emit(opIfIntLT, 7, 2);  // the second pass skips the copy
    a.Emit(opJump, again);
    // The same check without a loop: L2 is taken while L0[0] is 7, and L0[0] becomes 9 between two
    // reads of L2. Both reads must give 7. Slot 6 still holds the index 0 when opIndex replaces it
    // with the element.
    a.Emit(opMove, 2, 0);  // L2 := L0
    a.Emit(opLoadInt, 1, 0);
    a.Emit(opIndex, 1, 2);  // L1 := L2[0]
    a.Emit(opMove, G(1), 1);
    a.Emit(opLoadInt, 5, 9);
    a.Emit(opSetIndex, 6, 0);  // L0[0] := 9
    a.Data({5});
    a.Emit(opIndex, 6, 2);  // L6 := L2[0]: the copy is read again
    a.Emit(opMove, G(2), 6);
  });
  p->RunMain();
  EXPECT_EQ(p->Global(0).AsInteger(), 11);
  EXPECT_EQ(p->Global(1).AsInteger(), 7);
  EXPECT_EQ(p->Global(2).AsInteger(), 7);
}

TEST(BinProg, StringIndexOutsideTheTextIsARangeError) {
  // The valid positions of 'abc' are 1 to 3, so 0 and 4 are the nearest misses on either side.
  // Reads and writes must fail alike.
  for (Integer index : {0, 4}) {
    for (bool write : {false, true}) {
      TAsm a;
      auto p = MainProgram(a, 3, [&] {
        a.Emit(opLoadConst, 0, a.Const(Variant("abc")));
        a.Emit(opLoadInt, 1, index);
        if (write) {
          a.Emit(opSetIndex, 1, 0);
          a.Data({2});
        } else {
          a.Emit(opIndex, 1, 0);
        }
      });
      try {
        p->RunMain();
        ADD_FAILURE() << "no error at " << index;
      } catch (const ERangeError& e) {
        EXPECT_EQ(e.Message, "Range check error");
      }
    }
  }
}

// ---- routines, frames and the host's calls ----------------------------------------------------------

namespace {
// function Sum(a, var b, c = 10): a + b + c, and b := b * 2.
struct TSumProgram {
  TAsm a;
  TIdentList idents;
  // Set by Load, which has to run before a test passes it to CallRoutine.
  Integer entry = 0;
  std::unique_ptr<TBinProg> Load(TDelphiRunner* runner = nullptr) {
    Integer g = a.Emit(opGoto, 0);
    entry = a.Here();
    Integer id = idents.AddItem("Sum", entry);
    TIdentListItem& it = idents.Item(id);
    it.Kind = 2;
    it.Params = {{"a", 0}, {"b", 1}, {"c", 0}};
    // Defaults holds constant pool indexes, here one entry that serves the last parameter. The
    // script call below pushes all three arguments; the default comes into play when the host
    // passes fewer.
    it.Defaults = {a.Const(Variant(10))};
    a.Emit(opEnter, 1, id);
    // Arguments lie below the frame in the order they were pushed: c is slot -1, b is -2, a is -3,
    // and the result place, pushed before them, is -4. R(2) goes through the reference in slot -2
    // to the caller's variable instead of using the slot itself.
    a.Emit(opMove, 0, -3);      // L0 := a
    a.Emit(opAdd, 0, R(2));     // + b
    a.Emit(opAdd, 0, -1);       // + c
    a.Emit(opMove, -4, 0);      // Result
    // Adding 0 leaves the value alone but makes one more constant-form item read and write through
    // the reference. The caller's variable then goes from 5 to 10 by the multiplication.
    a.Emit(opAddC, R(2), a.Const(Variant(0)));
    a.Emit(opMulC, R(2), a.Const(Variant(2)));
    a.Emit(opReturn);
    a.Patch(g, a.Here());
    a.Emit(opEnter, 1, -1);
    a.Emit(opLoadInt, G(1), 5);
    // A function call needs its result place pushed before the arguments. The call takes the three
    // arguments off again, and opPopValue then fetches the result from that place: 1 + 5 + 100 =
    // 106.
    a.Emit(opPushEmpty);
    a.Emit(opPushConst, a.Const(Variant(1)));
    a.Emit(opPushRef, G(1));
    a.Emit(opPushConst, a.Const(Variant(100)));
    a.Emit(opCallScript, entry);
    a.Emit(opPopValue, 0);
    a.Emit(opMove, G(0), 0);
    a.Emit(opLeave);
    a.Init([&] { a.Emit(opLoadConst, G(2), a.Const(Variant("init"))); });
    return a.Load(runner, &idents);
  }
};
}  // namespace

TEST(BinProg, ScriptCallsPassValuesAndReferences) {
  TSumProgram s;
  auto p = s.Load();
  p->RunMain();
  EXPECT_EQ(p->Global(0).AsInteger(), 106);
  EXPECT_EQ(p->Global(1).AsInteger(), 10);
  EXPECT_EQ(p->StackSize(), 0);
  EXPECT_EQ(p->GetThreadVars().FrameStack.size(), 0u);
}

TEST(BinProg, HostCallsGetDefaultsAndRunTheInitializationFirst) {
  TSumProgram s;
  auto p = s.Load();
  EXPECT_FALSE(p->Initialized());
  Variant b(Integer(7));
  Variant args[2] = {Variant::ByRef(&b), Variant(Integer(3))};  // Sum(3, b), last first
  Variant result;
  // Two arguments for three parameters: a = 3, b refers to 7 and c takes its default, so the
  // result is 3 + 7 + 10 = 20 and b is doubled to 14. The main block never runs here, yet the
  // initialization does, as G2 shows.
  p->CallRoutine(s.entry, 2, args, &s.idents.Item(0), &result);
  EXPECT_EQ(result.AsInteger(), 20);
  EXPECT_EQ(b.AsInteger(), 14);
  EXPECT_EQ(p->Global(2).AsString(), "init");
  EXPECT_TRUE(p->Initialized());
  EXPECT_EQ(p->StackSize(), 0);
}

TEST(BinProg, RecursionKeepsFramesApart) {
  // function Fact(n): if n <= 1 then Result := 1 else Result := n * Fact(n - 1)
  TAsm a;
  TIdentList idents;
  Integer g = a.Emit(opGoto, 0);
  Integer entry = a.Here();
  Integer id = idents.AddItem("Fact", entry);
  idents.Item(id).Kind = 2;
  idents.Item(id).Params = {{"n", 0}};
  a.Emit(opEnter, 2, id);
  // n is slot -1 and the result place -2. The jump to the recursive part runs only for n > 1;
  // otherwise Result := 1 returns at once.
  a.Emit(opIfIntGT, -1, 1);
  Integer rec = a.Emit(opJump, 0);
  a.Emit(opLoadInt, -2, 1);
  a.Emit(opReturn);
  a.Patch(rec, a.Here());
  a.Emit(opPushEmpty);
  a.Emit(opMove, 0, -1);
  a.Emit(opDec, 0);
  a.Emit(opPushValue, 0);
  a.Emit(opCallScript, entry);
  a.Emit(opPopValue, 1);
  // After the inner call returns, slot -1 must still be this frame's own n. A frame mixed up with
  // the inner one would multiply by the wrong number, and 10! = 3628800 would not come out.
  a.Emit(opMul, 1, -1);
  a.Emit(opMove, -2, 1);
  a.Emit(opReturn);
  a.Patch(g, a.Here());
  a.Emit(opEnter, 0, -1);
  a.Emit(opLeave);
  auto p = a.Load(nullptr, &idents);
  Variant arg(Integer(10)), result;
  p->CallRoutine(entry, 1, &arg, &idents.Item(0), &result);
  EXPECT_EQ(result.AsInteger(), 3628800);
}

TEST(BinProg, CallStackNamesListTheNamedRoutinesInnermostLast) {
  // main -> Outer -> (an unnamed block) -> Inner -> host: the host sees Outer, Inner.
  TAsm a;
  TIdentList idents;
  Integer g = a.Emit(opGoto, 0);
  // The routines are emitted innermost first, because each opCallScript needs the entry of a
  // callee that already has its item number.
  Integer inner = a.Here();
  Integer innerId = idents.AddItem("Inner", inner);
  a.Emit(opEnter, 1, innerId);
  a.Call(opCallNamed, 0, "Host", {});
  a.Emit(opPopObject);
  a.Emit(opReturn);
  Integer block = a.Here();
  a.Emit(opEnter, 0, -1);
  a.Emit(opCallScript, inner);
  a.Emit(opReturn);
  Integer outer = a.Here();
  a.Emit(opEnter, 1, idents.AddItem("Outer", outer));
  a.Emit(opCallScript, block);
  a.Emit(opReturn);
  a.Patch(g, a.Here());
  a.Emit(opEnter, 0, -1);
  a.Emit(opCallScript, outer);
  a.Emit(opLeave);
  TDelphiRunner runner(nullptr);
  auto p = a.Load(&runner, &idents);
  auto* host = new THostObject;
  std::vector<AnsiString> names;
  size_t calls = 0;
  host->Members["Host"] = [&](Integer, Variant*, Variant&) {
    names = p->CallStackNames();
    calls = p->GetThreadVars().ReturnStack.size();
  };
  runner.AddItem("", true, host);
  p->RunMain();
  EXPECT_EQ(names, (std::vector<AnsiString>{"Outer", "Inner"}));
  // The return stack counts the unnamed block too, so it has three entries while the host runs,
  // although only two names are listed.
  EXPECT_EQ(calls, 3u);
  EXPECT_TRUE(p->CallStackNames().empty());
  runner.ClearItems();
}

// Dropping n places clears every one, whatever mix of plain and managed values they hold.
TEST(BinProgValueStack, DropClearsEveryPlace) {
  auto* object = new THostObject;
  IDispatch* d = object;
  // The test's own reference keeps the object alive through the loops. After each DropN the count
  // must be back at 1; a higher one means that a dropped place still holds the object.
  d->AddRef();
  for (Integer n = 1; n <= 9; ++n) {
    for (Integer at = 0; at < n; ++at) {
      TBinProgValueStack s;
      s.Push(Variant(Integer(-1)));  // stays
      // The object goes to place `at` and to its mirror image, Integers to the rest. For n = 5 and
      // at = 1, places 1 and 3 hold the object and 0, 2 and 4 do not. In the middle of an odd n
      // the two positions coincide.
      for (Integer i = 0; i < n; ++i) s.Push(i == at || i == n - 1 - at ? Variant(d) : Variant(i));
      s.DropN(n);
      EXPECT_EQ(s.Count(), 1);
      EXPECT_EQ(object->RefCount(), 1) << n << " " << at;
      // Looks above Count on purpose: the places that were dropped must be Empty, not merely out
      // of use. Place 0 holds the -1 that was pushed first and has to survive.
      for (Integer i = 1; i <= n; ++i) EXPECT_TRUE(s.Data()[i].IsEmpty()) << n << " " << at << " " << i;
      EXPECT_EQ(s.Data()[0].AsInteger(), -1);
    }
  }
  TBinProgValueStack s;
  EXPECT_THROW(s.DropN(1), Exception);
  d->Release();
}

// A freed stack serves the thread's next one: whatever it held, within its
// first pages or beyond, and whether popped or freed with it, the next
// stack's places are Empty.
TEST(BinProgValueStack, AFreedStackComesBackEmpty) {
  for (Integer n : {3, 5000, 300000}) {
    {
      std::vector<std::unique_ptr<TBinProgValueStack>> held;  // several kept at once
      for (int k = 0; k < 6; ++k) {
        held.push_back(std::make_unique<TBinProgValueStack>());
        // Strings and Doubles alternate, so both managed and plain values are left behind. Half of
        // them are popped and the rest go with the stack: for n = 3 one place is dropped and two
        // are still filled when `held` is destroyed at the end of the inner block.
        for (Integer i = 0; i < n; ++i) held.back()->Push(i % 2 ? Variant(AnsiString("text")) : Variant(Double(i)));
        held.back()->DropN(n / 2);
      }
    }
    TBinProgValueStack again[6];
    for (int k = 0; k < 6; ++k) {
      // SetCount makes n places visible without pushing anything, so what they show is what the
      // stack's memory holds.
      again[k].SetCount(n);
      Integer notEmpty = 0;
      for (Integer i = 0; i < n; ++i) notEmpty += !again[k].Data()[i].IsEmpty();
      EXPECT_EQ(notEmpty, 0) << n << " " << k;
    }
  }
}

// The return and frame stacks: entries survive growth and a move; CutTo only shrinks.
TEST(BinProgStack, GrowsMovesAndCuts) {
  TBinProgStack<Integer> s;
  EXPECT_TRUE(s.empty());
  for (Integer i = 0; i < 1000; ++i) s.push_back(i);
  ASSERT_EQ(s.size(), 1000u);
  TBinProgStack<Integer> t = std::move(s);
  EXPECT_TRUE(s.empty());
  s.push_back(7);  // a moved-from stack is usable
  EXPECT_EQ(s.back(), 7);
  // Cutting to more than the present size must not grow the stack. The cut to 10 then keeps the
  // oldest entries 0 to 9, whose sum is 45, and one pop leaves 8 on top.
  t.CutTo(2000);
  EXPECT_EQ(t.size(), 1000u);
  t.CutTo(10);
  ASSERT_EQ(t.size(), 10u);
  Integer sum = 0;
  for (Integer v : t) sum += v;
  EXPECT_EQ(sum, 45);
  t.pop_back();
  EXPECT_EQ(t.back(), 8);
}

TEST(BinProg, NestedHostCallKeepsTheOuterRun) {
  // The main block calls a host member inside a try block; the host calls a
  // script function back; the outer run goes on with its stacks intact.
  TAsm a;
  TIdentList idents;
  Integer g = a.Emit(opGoto, 0);
  Integer entry = a.Here();
  Integer id = idents.AddItem("Twice", entry);
  idents.Item(id).Kind = 2;
  idents.Item(id).Params = {{"x", 0}};
  a.Emit(opEnter, 0, id);
  a.Emit(opMove, -2, -1);
  a.Emit(opAdd, -2, -1);
  a.Emit(opReturn);
  a.Patch(g, a.Here());
  a.Emit(opEnter, 2, -1);
  Integer t = a.Emit(opTry, 0, 1);
  a.Emit(opLoadInt, 1, 21);
  a.Call(opCallNamed, 0, "Host", {1});
  a.Emit(opPopObject);
  a.Emit(opMove, G(0), 0);
  a.Emit(opEndTry);
  Integer e = a.Emit(opGoto, 0);
  a.Patch(t, a.Here());
  // The handler writes -1, so the 42 expected in G0 also proves that no exception was raised on
  // the way.
  a.Emit(opLoadInt, G(0), -1);
  a.Patch(e, a.Here());
  a.Emit(opLeave);
  TDelphiRunner runner(nullptr);
  auto p = a.Load(&runner, &idents);
  auto* host = new THostObject;
  Integer innerTryDepth = -1;
  host->Members["Host"] = [&](Integer argc, Variant* args, Variant& r) {
    ASSERT_EQ(argc, 1);
    // Enters the interpreter a second time on the same thread while the outer run waits inside its
    // host call. `args` is passed on as received, and the function's result, 21 + 21 = 42, becomes
    // the host member's result.
    p->CallRoutine(entry, 1, args, &idents.Item(0), &r);
    innerTryDepth = Integer(p->GetThreadVars().TryStack.size());
  };
  runner.AddItem("", true, host);
  p->RunMain();
  EXPECT_EQ(p->GetThreadVars().ExceptionMessage, "");
  EXPECT_EQ(p->Global(0).AsInteger(), 42);
  EXPECT_EQ(innerTryDepth, 1);  // the outer try block is back after the inner call
  EXPECT_EQ(p->StackSize(), 0);
  runner.ClearItems();
}

// ---- exceptions and try blocks -------------------------------------------------------------------------

TEST(BinProg, DivisionByZeroIsCaughtAndMessageReadable) {
  TAsm a;
  auto p = MainProgram(a, 3, [&] {
    // opTry takes the handler's item and then the kind: 1 for except, 0 for finally. On the normal
    // path opEndTry closes the block and a goto passes over the handler.
    Integer t = a.Emit(opTry, 0, 1);
    a.Emit(opLoadInt, 0, 7);
    a.Emit(opLoadInt, 1, 0);
    a.Emit(opIntDiv, 0, 1);
    a.Emit(opEndTry);
    Integer e = a.Emit(opGoto, 0);
    a.Patch(t, a.Here());
    a.Emit(opCallNamed0, 2, a.Name("ExceptionMessage"));
    a.Emit(opPopObject);
    a.Emit(opMove, G(0), 2);
    a.Patch(e, a.Here());
  });
  p->RunMain();
  EXPECT_EQ(p->Global(0).AsString(), "Division by zero");
  // A caught error leaves no error item behind: -1 stands for none.
  EXPECT_EQ(p->ErrorItem(), -1);
}

TEST(BinProg, FinallyRunsOnExitBreakAndGoto) {
  // G0 collects a trace of the parts that ran.
  auto note = [](TAsm& a, const char* s) { a.Emit(opAddC, G(0), a.Const(Variant(s))); };
  enum Way { kFallThrough, kGoto, kExitRoutine, kRaise };
  struct Case {
    Way way;
    const char* expected;
  } cases[] = {
      {kFallThrough, "bfa"},
      {kGoto, "BFOa"},  // out of two finally blocks: inner first, then the outer one
      {kExitRoutine, "BFO"},
      {kRaise, "BFOx"},
  };
  for (const Case& c : cases) {
    TAsm a;
    TIdentList idents;
    Integer g = a.Emit(opGoto, 0);
    Integer entry = a.Here();
    Integer id = idents.AddItem("P", entry);
    idents.Item(id).Kind = 1;
    a.Emit(opEnter, 0, id);
    // Each finally part begins at its patched item with opEndTry and ends with opEndFinally.
    // Leaving both blocks early has to run both parts before the transfer goes through. For the
    // goto that gives B, F, O and then a at its target; the return never reaches a, and the raise
    // ends at x in the main block's handler.
    Integer t1 = a.Emit(opTry, 0, 0);    // outer finally
    Integer t2 = a.Emit(opTry, 0, 0);    // inner finally
    std::vector<Integer> toEnd;
    if (c.way == kFallThrough) {
      note(a, "b");
    } else {
      note(a, "B");
      if (c.way == kGoto) toEnd.push_back(a.Emit(opGoto, 0));
      if (c.way == kExitRoutine) a.Emit(opReturn);
      if (c.way == kRaise) {
        a.Emit(opLoadConst, G(1), a.Const(Variant("boom")));
        a.Emit(opRaise, G(1));
      }
    }
    // Only a body that ends normally runs this item. A goto, return or raise out of the body
    // enters the finally part at the patched item right after it, so the pending transfer is still
    // there for opEndFinally to carry on with.
    a.Emit(opClearPending);
    a.Patch(t2, a.Here());
    a.Emit(opEndTry);
    note(a, c.way == kFallThrough ? "f" : "F");
    a.Emit(opEndFinally);
    a.Emit(opClearPending);
    a.Patch(t1, a.Here());
    a.Emit(opEndTry);
    if (c.way != kFallThrough) note(a, "O");
    a.Emit(opEndFinally);
    // The target lies behind both finally parts, so this one goto leaves two try blocks at once.
    for (Integer j : toEnd) a.Patch(j, a.Here());
    note(a, "a");
    a.Emit(opReturn);
    a.Patch(g, a.Here());
    a.Emit(opEnter, 0, -1);
    Integer t = a.Emit(opTry, 0, 1);
    a.Emit(opCallScript, entry);
    a.Emit(opEndTry);
    Integer e = a.Emit(opGoto, 0);
    a.Patch(t, a.Here());
    note(a, "x");
    a.Patch(e, a.Here());
    a.Emit(opLeave);
    auto p = a.Load(nullptr, &idents);
    p->Global(0) = Variant("");
    p->RunMain();
    EXPECT_EQ(p->Global(0).AsString(), c.expected) << Integer(c.way);
    EXPECT_EQ(p->StackSize(), 0);
    EXPECT_TRUE(p->GetThreadVars().TryStack.empty());
  }
}

TEST(BinProg, BareRaiseReRaisesTheHandledException) {
  // try try raise('first') except raise end except G0 := ExceptionMessage end
  TAsm a;
  auto p = MainProgram(a, 2, [&] {
    Integer outer = a.Emit(opTry, 0, 1);
    Integer inner = a.Emit(opTry, 0, 1);
    a.Emit(opLoadConst, 0, a.Const(Variant("first")));
    a.Emit(opRaise, 0);
    a.Emit(opEndTry);
    Integer e1 = a.Emit(opGoto, 0);
    a.Patch(inner, a.Here());
    // The operand -1 does not name a slot here: it asks for the exception being handled to be
    // raised again. The outer handler must then still see the first message.
    a.Emit(opRaise, -1);
    a.Patch(e1, a.Here());
    a.Emit(opEndTry);
    Integer e2 = a.Emit(opGoto, 0);
    a.Patch(outer, a.Here());
    a.Emit(opCallNamed0, 1, a.Name("ExceptionMessage"));
    a.Emit(opPopObject);
    a.Emit(opMove, G(0), 1);
    a.Patch(e2, a.Here());
  });
  p->RunMain();
  EXPECT_EQ(p->Global(0).AsString(), "first");
}

TEST(BinProg, AnUncaughtExceptionRestoresTheStacksAndKeepsTheErrorItem) {
  RegisterFakeUnit();
  TShape shape(nullptr);
  IDispatch* d = nullptr;
  ObjectToDispatch(&shape, d);
  TAsm a;
  TIdentList idents;
  Integer g = a.Emit(opGoto, 0);
  Integer entry = a.Here();
  Integer id = idents.AddItem("F", entry);
  idents.Item(id).Kind = 2;
  a.Emit(opEnter, 3, id);
  // With no parameters the result place is slot -1. CallRoutine hands this 5 out even though it
  // throws afterwards.
  a.Emit(opLoadInt, -1, 5);  // the result is set before the failure
  // The next three items leave an entry on the with stack, the dispatch stack and the value stack.
  // The failure comes before they are taken off, so the unwinding has to do it.
  a.Emit(opWithPush, G(0));
  a.Emit(opPushObject, G(0));
  a.Emit(opPushValue, 0);
  a.Line = 7;
  Integer bad = a.Emit(opIntDiv, 0, 1);  // Empty div Empty
  a.Line = 0;
  a.Emit(opReturn);
  a.Patch(g, a.Here());
  a.Emit(opEnter, 0, -1);
  a.Emit(opLeave);
  auto p = a.Load(nullptr, &idents);
  p->Global(0) = Variant(d);
  d->Release();
  Variant result;
  EXPECT_THROW(p->CallRoutine(entry, 0, nullptr, &idents.Item(0), &result), Exception);
  EXPECT_EQ(result.AsInteger(), 5);
  TBinProgThreadVars& tv = p->GetThreadVars();
  EXPECT_EQ(p->StackSize(), 0);
  EXPECT_TRUE(tv.FrameStack.empty());
  EXPECT_TRUE(tv.DispatchStack.empty());
  EXPECT_TRUE(tv.WithStack.empty());
  EXPECT_EQ(p->ErrorItem(), bad);
  EXPECT_EQ(p->ItemLine(p->ErrorItem()), 7);
  p->Global(0).Clear();
}

TEST(BinProg, ACaughtExceptionCutsTheStacksToTheTryBlock) {
  TAsm a;
  TIdentList idents;
  Integer g = a.Emit(opGoto, 0);
  Integer entry = a.Here();
  Integer id = idents.AddItem("Inner.Deep", entry);
  idents.Item(id).Kind = 1;
  a.Emit(opEnter, 2, id);
  // The callee leaves this with entry open when it raises. The handler is in the caller, so the
  // with stack has to be cut back to its depth at the opTry there.
  a.Emit(opWithPush, G(0));
  a.Emit(opRaise, G(1));
  a.Emit(opReturn);
  a.Patch(g, a.Here());
  a.Emit(opEnter, 0, -1);
  Integer t = a.Emit(opTry, 0, 1);
  a.Emit(opCallScript, entry);
  a.Emit(opEndTry);
  a.Patch(t, a.Here());
  a.Emit(opCallNamed0, G(2), a.Name("ExceptionMessage"));  // the handler
  a.Emit(opPopObject);
  a.Emit(opLeave);
  auto p = a.Load(nullptr, &idents);
  p->Global(1) = Variant("deep");
  std::vector<AnsiString> names;
  p->StatementChecks = true;  // names are kept either way
  p->RunMain();
  EXPECT_EQ(p->Global(2).AsString(), "deep");
  EXPECT_TRUE(p->GetThreadVars().WithStack.empty());
  EXPECT_TRUE(p->CallStackNames().empty());
}

TEST(BinProg, FrameSlotsOutsideTheStackAreErrors) {
  // Each program names a slot its frame does not hold, however it got there:
  // a range error, never a read or write outside the stack.
  struct Case {
    const char* what;
    std::function<std::unique_ptr<TBinProg>(TAsm&, TIdentList&)> build;
  } cases[] = {
      {"beyond the frame",
       [](TAsm& a, TIdentList&) { return MainProgram(a, 1, [&] { a.Emit(opLoadInt, 40, 1); }); }},
      {"below the stack", [](TAsm& a, TIdentList&) { return MainProgram(a, 2, [&] { a.Emit(opMove, 0, -5); }); }},
      {"a reference below the stack",
       [](TAsm& a, TIdentList&) { return MainProgram(a, 2, [&] { a.Emit(opMove, 0, R(4)); }); }},
      {"after a pop below the frame",
       [](TAsm& a, TIdentList&) {
         return MainProgram(a, 2, [&] {
           a.Emit(opLoadInt, 2, 7);
           a.Emit(opPopValue, 0);
           a.Emit(opLoadInt, 2, 8);
         });
       }},
      {"after a call that dropped the caller's slots",  // three parameters, one pushed
       [](TAsm& a, TIdentList& idents) {
         // Returning drops as many arguments as the callee declares. With three declared and one
         // pushed, two of the caller's own places go too, and the later access must be refused
         // instead of writing above the stack.
         return CallWithOneArgument(a, idents, 1, 3, [&] { a.Emit(opLoadInt, 2, 9); });
       }},
      {"a result popped into the caller's own slot",  // a function's result place never pushed
       [](TAsm& a, TIdentList& idents) {
         return CallWithOneArgument(a, idents, 2, 1, [&] { a.Emit(opPopValue, 0); });
       }},
      {"a jump into a routine from outside",
       [](TAsm& a, TIdentList&) {
         return MainProgram(a, 0, [&] {
           // The jump lands behind the second opEnter, so that frame is never made and the move
           // works on the main block's frame, which has no slots.
           Integer into = a.Emit(opJump, 0);
           a.Emit(opLeave);
           a.Emit(opEnter, 1, -1);
           a.Patch(into, a.Here());
           a.Emit(opMove, 0, -3);
         });
       }},
  };
  for (const Case& c : cases) {
    TAsm a;
    TIdentList idents;
    auto p = c.build(a, idents);
    try {
      p->RunMain();
      ADD_FAILURE() << c.what << ": no error";
    } catch (const ERangeError& e) {
      // Every row must end in the same error whichever way the slot went out of reach, and the
      // stack has to be empty afterwards all the same.
      EXPECT_EQ(e.Message, "Frame slot out of range") << c.what;
    }
    EXPECT_EQ(p->StackSize(), 0) << c.what;
  }
}

// ---- late-bound calls --------------------------------------------------------------------------------

TEST(BinProg, LateBoundCallsReachHostObjects) {
  RegisterFakeUnit();
  TShape form(nullptr);
  form.SetName("Form");
  IDispatch* d = nullptr;
  ObjectToDispatch(&form, d);
  TDelphiRunner runner(nullptr);
  runner.AddItem("Form", false, d);
  runner.AddItem("", true, EmptyWrapperDispatch());
  d->Release();
  TAsm a;
  auto p = MainProgram(a, 8, [&] {
    a.Emit(opLoadInt, 0, 2);
    a.Emit(opLoadInt, 1, 3);
    // The named lookup leaves its object on the dispatch stack, the member call works on that
    // object, and a single opPopObject closes the pair. One pop too few would show in the
    // DispatchStack check at the end.
    a.Emit(opCallNamed0, 2, a.Name("Form"));       // Form.Add(2, 3)
    a.Call(opCallMember, 3, "Add", {0, 1});
    a.Emit(opPopObject);
    a.Emit(opMove, G(0), 3);
    a.Emit(opLoadInt, 4, 21);                      // Form.Twice(G1) by reference
    a.Emit(opMove, G(1), 4);
    // Slot 5 gets a reference to G1 and not its value, so the member can write back: G1 goes from
    // 21 to 42.
    a.Emit(opMakeRef, 5, G(1));
    a.Emit(opCallNamed0, 2, a.Name("Form"));
    a.Call(opCallMember, 3, "Twice", {5});
    a.Emit(opPopObject);
    a.Emit(opCallNamed0, 2, a.Name("Form"));       // Form.Color := 9
    a.Emit(opLoadInt, 6, 9);
    // The first operand is the member's name and the second the number of values, whose slots
    // follow as data.
    a.Emit(opSetMember, a.Name("Color"), 1);
    a.Data({6});
    a.Emit(opPopObject);
    // Slot 2 still holds Form from the lookup above. While it is on the with stack, the plain name
    // Describe is found on it without naming the object.
    a.Emit(opWithPush, 2);                          // with Form do G2 := Describe
    a.Emit(opCallNamed0, 7, a.Name("Describe"));
    a.Emit(opPopObject);
    a.Emit(opWithPop);
    a.Emit(opMove, G(2), 7);
    a.Emit(opLoadInt, 6, 4);                        // a registered routine through the global item
    a.Call(opCallNamed, 7, "Scale", {6});
    a.Emit(opPopObject);
    a.Emit(opMove, G(3), 7);
  }, &runner);
  p->RunMain();
  EXPECT_EQ(p->Global(0).AsInteger(), 5);
  EXPECT_EQ(p->Global(1).AsInteger(), 42);
  EXPECT_EQ(form.GetColor(), 9);
  EXPECT_EQ(p->Global(2).AsString(), "shape");
  EXPECT_EQ(p->Global(3).AsInteger(), 8);
  EXPECT_TRUE(p->GetThreadVars().DispatchStack.empty());
  runner.ClearItems();
}

TEST(BinProg, UnknownNamesAreReportedAtTheirItem) {
  TDelphiRunner runner(nullptr);
  AnsiString reported;
  struct THandler {
    AnsiString* Out;
    void On(TObject*, const EXCEPINFO& info, Integer, Integer, bool& handled) {
      *Out = terrova::AnsiFromWide(info.bstrDescription);
      // Marking the error as handled lets RunMain return normally instead of throwing. The error
      // item is still kept, unlike after an exception caught by the script.
      handled = true;
    }
  } handler{&reported};
  runner.ErrorHandler = TScriptErrorHandler::Bind<&THandler::On>(&handler);
  TAsm a;
  Integer at = -1;
  auto p = MainProgram(a, 1, [&] {
    a.Line = 3;
    at = a.Emit(opCallNamed0, 0, a.Name("Nowhere"));
    a.Emit(opPopObject);
  }, &runner);
  p->RunMain();
  EXPECT_EQ(reported, "Undeclared identifier: 'Nowhere'");
  EXPECT_EQ(p->ErrorItem(), at);
}

// ---- threads, stops and tracing --------------------------------------------------------------------------

TEST(BinProg, SecondThreadRunsOnItsOwnState) {
  TSumProgram s;
  auto p = s.Load();
  Integer during = -1, after = -1, nested = -1;
  std::thread worker([&] {
    // The second EnterThread finds the state made by the first and only raises its use count to 2.
    // It therefore takes two LeaveThread calls before the state is gone and the count is 0.
    TBinProgThreadVars& mine = p->EnterThread();
    p->EnterThread();
    nested = mine.UseCount;
    during = p->ThreadStateCount();
    Variant b(Integer(1));
    Variant args[2] = {Variant::ByRef(&b), Variant(Integer(1))};
    Variant result;
    p->CallRoutine(s.entry, 2, args, &s.idents.Item(0), &result);
    // Sum(1, b) with b = 1 and the default c gives 1 + 1 + 10 = 12.
    EXPECT_EQ(result.AsInteger(), 12);
    EXPECT_EQ(&p->GetThreadVars(), &mine);
    p->LeaveThread();
    p->LeaveThread();
    after = p->ThreadStateCount();
  });
  // The counters written by the worker may be read only after the join, which also keeps the
  // captured locals alive long enough.
  worker.join();
  EXPECT_EQ(nested, 2);
  EXPECT_EQ(during, 1);
  EXPECT_EQ(after, 0);
  EXPECT_EQ(&p->GetThreadVars(), &p->GetThreadVars());
}

TEST(BinProg, AStopParksTheRunAndALaterRunGoesOn) {
  // The host asks for a stop during a call inside a routine; the run parks
  // with its frames; RunMain goes on from the next item; Reset discards.
  TAsm a;
  TIdentList idents;
  Integer g = a.Emit(opGoto, 0);
  Integer entry = a.Here();
  Integer id = idents.AddItem("Work", entry);
  idents.Item(id).Kind = 1;
  a.Emit(opEnter, 2, id);
  // The local is set before the pause and copied to G0 only after it. While parked, slot 0 must
  // therefore show 11 and G0 must still be Empty.
  a.Emit(opLoadInt, 0, 11);
  a.Emit(opCallNamed0, 1, a.Name("Pause"));
  a.Emit(opPopObject);
  a.Emit(opMove, G(0), 0);
  a.Emit(opReturn);
  a.Patch(g, a.Here());
  a.Emit(opEnter, 0, -1);
  a.Emit(opCallScript, entry);
  a.Emit(opLoadInt, G(1), 1);
  a.Emit(opLeave);
  TDelphiRunner runner(nullptr);
  auto p = a.Load(&runner, &idents);
  auto* host = new THostObject;
  host->Members["Pause"] = [&](Integer, Variant*, Variant&) { p->StopRequested = true; };
  runner.AddItem("", true, host);
  for (bool resume : {true, false}) {
    p->Global(0).Clear();
    p->Global(1).Clear();
    p->RunMain();
    EXPECT_TRUE(p->IsParked());
    EXPECT_TRUE(p->Global(0).IsEmpty());
    EXPECT_EQ(p->CallStackNames(), std::vector<AnsiString>{"Work"});
    EXPECT_EQ(p->SlotAddress(0)->AsInteger(), 11);  // a local of the parked frame
    if (resume) {
      // On a parked program RunMain continues after the Pause call instead of starting again, so
      // Pause is not called twice and the run reaches its end. Reset drops the parked frames, and
      // G1 is never set.
      p->RunMain();
      EXPECT_EQ(p->Global(0).AsInteger(), 11);
      EXPECT_EQ(p->Global(1).AsInteger(), 1);
    } else {
      p->Reset();
      EXPECT_TRUE(p->Global(1).IsEmpty());
    }
    EXPECT_FALSE(p->IsParked());
    EXPECT_EQ(p->StackSize(), 0);
    EXPECT_TRUE(p->GetThreadVars().FrameStack.empty());
  }
  p->RunMain();  // parks again; a stop order discards it
  p->Stop();
  EXPECT_FALSE(p->IsParked());
  runner.ClearItems();
}

TEST(BinProg, TraceStopsAtEachNewLineAndAtJumpsBack) {
  TAsm a;
  std::vector<Integer> items;
  Integer g = a.Emit(opGoto, 0);
  a.Patch(g, a.Here());
  a.Line = 1;
  a.Emit(opEnter, 1, -1);
  a.Emit(opLoadInt, 0, 0);
  a.Line = 2;
  Integer loop = a.Emit(opInc, 0);
  a.Emit(opIfIntLT, 0, 2);
  a.Emit(opJump, loop);
  a.Line = 3;
  a.Emit(opMove, G(0), 0);
  a.Emit(opLeave);
  auto p = a.Load();
  // The first TraceInto starts the run and each later one goes on to the next stop. CurrentItem is
  // the item that would run next. Items 3 to 5 are the loop: slot 0 becomes 1 and the jump back
  // runs, then it becomes 2 and the jump is skipped.
  p->TraceInto();
  while (p->IsParked()) {
    items.push_back(p->CurrentItem());
    p->TraceInto();
  }
  // Each stop comes after the first item of a statement: item 0 (line 0), the
  // items after opEnter (line 1) and opInc (line 2, twice: once more after the jump back), opMove (line 3).
  EXPECT_EQ(items, (std::vector<Integer>{1, 2, 4, 4, 7}));
  EXPECT_EQ(p->Global(0).AsInteger(), 2);
}

// ---- loading --------------------------------------------------------------------------------------

TEST(BinProg, BadImagesAreRefused) {
  struct Case {
    const char* what;
    std::function<void(TAsm&)> build;
  } cases[] = {
      {"unknown opcode", [](TAsm& a) { a.Emit(77); }},
      {"constant index", [](TAsm& a) { a.Emit(opLoadConst, 0, 3); }},
      {"name index", [](TAsm& a) { a.Emit(opCallNamed0, 0, 1); }},
      {"name index in data", [](TAsm& a) {
         // opCallMember uses its first operand for the result slot, so the name index is the first
         // data item. Index 5 is refused because the image has no names.
         a.Emit(opCallMember, 0, 1);
         a.Data({5, 0});
       }},
      {"name index of a put", [](TAsm& a) {
         a.Emit(opSetMember, 7, 1);
         a.Data({0});
       }},
      {"global index", [](TAsm& a) { a.Emit(opLoadInt, G(5), 1); }},
      {"jump beyond", [](TAsm& a) { a.Emit(opJump, 99); }},
      {"jump into data", [](TAsm& a) {
         // Counted from the opEnter at item 0, this jump is item 1, opSetIndex is 2 and its data
         // is 3. The target is inside the image but is not an instruction.
         a.Emit(opJump, 3);
         a.Emit(opSetIndex, 0, 0);
         a.Data({0});
       }},
      {"far frame slot", [](TAsm& a) { a.Emit(opLoadInt, -kRefSlotBase, 1); }},
      {"frame size", [](TAsm& a) { a.Emit(opEnter, -1, -1); }},
      {"try kind", [](TAsm& a) { a.Emit(opTry, 0, 3); }},
      {"branch over data", [](TAsm& a) {
         // A compare item skips exactly one item when its relation fails. The call behind it has
         // data items, so the skip would land in them and run data as code.
         a.Emit(opIfLT, 0, 0);
         a.Call(opCallNamed, 0, "x", {0});
       }},
      {"reference into a global", [](TAsm& a) { a.Emit(opMakeRef, G(0), 0); }},
      {"data past the end", [](TAsm& a) { a.Emit(opCallNamed, 0, 4); }},
      {"set member without value", [](TAsm& a) { a.Emit(opSetMember, a.Name("x"), 0); }},
  };
  for (const Case& c : cases) {
    TAsm a;
    // One global makes G(0) valid, so the row that uses it fails for its own reason, while G(5) is
    // out of range.
    a.Img.GlobalCount = 1;
    a.Emit(opEnter, 0, -1);
    c.build(a);
    a.Emit(opLeave);
    a.Init([] {});
    try {
      // Load itself must refuse the image, before any item has run, and with one message for all
      // these faults.
      a.Load();
      ADD_FAILURE() << c.what << " was loaded";
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Message, "Invalid stream format") << c.what;
    }
  }
}

TEST(BinProg, KeepsTheImageBytes) {
  TAsm a;
  auto p = MainProgram(a, 0, [] {});
  TMemoryStream out;
  p->WriteImage(out);
  // The program writes back the very bytes that the assembler produced, not an equivalent
  // encoding.
  EXPECT_EQ(AnsiString(out.Bytes()), a.Bytes());
  EXPECT_EQ(p->Image().Items.size(), a.Img.Items.size());
}

// ---- support routines -----------------------------------------------------------------------------------

TEST(ProgSupport, VariantSameFollowsTheScriptRules) {
  RegisterFakeUnit();
  TShape shape(nullptr);
  IDispatch* d1 = nullptr;
  ObjectToDispatch(&shape, d1);
  IDispatch* d2 = nullptr;
  ObjectToTempDispatch(&shape, d2);  // another wrapper of the same object
  struct Case {
    Variant A, B;
    bool Same;
  } cases[] = {
      {Variant(d1), Variant(d2), true},
      {Variant(d1), Variant(0), false},
      {Variant(static_cast<IDispatch*>(nullptr)), Variant(0), true},
      {Variant::Null(), Variant(0), true},
      {Variant(), Variant(), true},
      {Variant(), Variant(0), false},
      {Variant(0), Variant(), false},
      {Variant("ab"), Variant("ab"), true},
      {Variant(SmallInt(3)), Variant(3), true},
      {Variant(2.0), Variant(2), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VariantSame(c.A, c.B), c.Same) << VarToStr(c.A) << " / " << VarToStr(c.B);
    Variant r;
    // The last argument turns the comparison into "not equal", so the result must be the opposite
    // of VariantSame in each row.
    CompareVariants(r, c.A, c.B, true);
    EXPECT_EQ(r.AsBoolean(), !c.Same);
  }
  d1->Release();
  d2->Release();
}

TEST(ProgSupport, NamedMembersAndArrays) {
  RegisterFakeUnit();
  TDelphiRunner runner(nullptr);
  runner.AddItem("", true, EmptyWrapperDispatch());
  Variant result;
  // Starts as true so that the false expected below has to come from the call.
  bool found = true;
  HRESULT status = S_OK;
  EXCEPINFO info;
  FindNamedMember(&runner, "NoSuchThing", nullptr, result, found, status, &info, 3, 0);
  EXPECT_FALSE(found);
  EXPECT_TRUE(result.IsEmpty());
  Variant arg(Integer(5));
  FindNamedMember(&runner, "Scale", &arg, result, found, status, &info, 3, 1);
  EXPECT_TRUE(found);
  EXPECT_EQ(result.AsInteger(), 10);
  AnsiString text;
  // A member that does not exist is reported by the return value alone; the error text stays
  // empty.
  EXPECT_FALSE(CallDispatchMemberEx(EmptyWrapperDispatch(), "Missing", 0, text, result, nullptr));
  EXPECT_EQ(text, "");
  NewVariantArray(result, 3);
  EXPECT_EQ(VarArrayLowBound(result, 1), 0);
  EXPECT_EQ(VarArrayHighBound(result, 1), 2);
  runner.ClearItems();
}

namespace {
// A host object that asks its program to stop when its last reference goes.
class TStopWhenFreed : public THostObject {
 public:
  // Keeps a reference to the test's pointer variable, not a copy of the pointer. The variable must
  // name a live program when the last reference goes.
  explicit TStopWhenFreed(TBinProg*& prog) : fProg(prog) {}
  ~TStopWhenFreed() override { fProg->StopRequested = true; }

 private:
  TBinProg*& fProg;
};
}  // namespace

// After a stop request no item builds or copies an array: the run parks at the first.
TEST(BinProg, ArrayBuildingWaitsForNoStopRequest) {
  TAsm a;
  TDelphiRunner runner(nullptr);
  TBinProg* prog = nullptr;
  auto* host = new THostObject;
  host->Members["Make"] = [&](Integer, Variant*, Variant& result) {
    auto* s = new TStopWhenFreed(prog);
    result = Variant(static_cast<IDispatch*>(s));
  };
  runner.AddItem("", true, host);
  struct Case {
    const char* Name;
    std::function<void()> Items;
    Integer Global;
  } cases[] = {
      {"new array", [&] { a.Emit(opNewArray, G(0), 5); }, 0},
      {"declared array",
       [&] {
         a.Emit(opCreateArray, G(1), 1);
         a.Data({0, 999});
       },
       1},
      {"write to a shared array",
       [&] {
         a.Emit(opLoadInt, 2, 0);
         a.Emit(opSetIndex, 2, G(2));  // G2[0] := 0 copies the array the test also holds
         a.Data({2});
       },
       2},
  };
  for (const Case& c : cases) {
    // The Items lambdas captured `a` by reference, so the assembler is replaced in place and each
    // row starts from an empty image.
    a = TAsm();
    auto p = MainProgram(
        a, 4,
        [&] {
          a.Emit(opCallNamed0, 1, a.Name("Make"));
          a.Emit(opPopObject);
          // The stop request comes from a destructor inside a plain load item, not from a host
          // call. The array item right behind it must notice the request before it does its work.
          a.Emit(opLoadInt, 1, 0);  // the last reference goes: stop
          c.Items();
          a.Emit(opLoadInt, G(4), 1);
        },
        &runner);
    prog = p.get();
    const Integer bounds[] = {0, 99};
    // After the assignment below, the test and G2 share one array, so the script's write would
    // have to copy it first. An unchanged RawArray pointer shows that the copy was not made before
    // parking.
    Variant shared = VarArrayCreate(bounds, varVariant);
    p->Global(2) = shared;
    p->RunMain();
    EXPECT_TRUE(p->IsParked()) << c.Name;
    EXPECT_TRUE(p->Global(4).IsEmpty()) << c.Name;
    if (c.Global < 2) {
      EXPECT_TRUE(p->Global(c.Global).IsEmpty()) << c.Name;
    } else {
      EXPECT_EQ(p->Global(2).RawArray(), shared.RawArray()) << c.Name;  // not copied
    }
    // The parked item was put off, not skipped: on resuming it does its work, and the marker in G4
    // is set after it.
    p->RunMain();  // goes on from there
    EXPECT_EQ(p->Global(4).AsInteger(), 1) << c.Name;
    EXPECT_FALSE(p->Global(c.Global).IsEmpty()) << c.Name;
  }
  runner.ClearItems();
}

TEST(BinProg, ArraysOfAProgramHaveASizeCap) {
  TAsm a;
  auto p = MainProgram(a, 2, [&] {
    a.Emit(opNewArray, G(0), 2);
    a.Emit(opNewArray, G(1), 3);
  });
  // The cap applies to the elements of one array: 2 is still allowed and 3 is refused. The message
  // counts 3 and not 5, so the arrays are not added up. The first array stays in G0 and the
  // refused one leaves G1 Empty.
  p->MaxArrayItems = 2;
  try {
    p->RunMain();
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Error creating variant or safe array: 3 items, at most 2");
  }
  EXPECT_EQ(VarArrayHighBound(p->Global(0), 1), 1);
  EXPECT_TRUE(p->Global(1).IsEmpty());

  TAsm b;
  auto q = MainProgram(b, 2, [&] {
    b.Emit(opCreateArray, G(0), 2);
    b.Data({1, 5, 0, 1});  // 10 items
    b.Emit(opCreateArray, G(1), 2);
    b.Data({0, 5, 0, 1});  // 12 items
  });
  // The count is the product over the dimensions: 1..5 by 0..1 is 5 * 2 = 10, just within the cap,
  // and 0..5 by 0..1 is 6 * 2 = 12, which is refused.
  q->MaxArrayItems = 10;
  try {
    q->RunMain();
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message.find("Error creating variant or safe array: 12 items, at most 10"), AnsiString::npos)
        << e.Message;
  }
  EXPECT_FALSE(q->Global(0).IsEmpty());
  EXPECT_TRUE(q->Global(1).IsEmpty());
  EXPECT_EQ(TBinProg::kMaxArrayItems, 1 << 20);
}

// The decoder: checks every operand of a program image once and turns its
// items into the decoded form the interpreter runs, then specializes and
// fuses common items (the image itself stays as written).
#include <algorithm>
#include <utility>

#include "QuillBinProg.h"
#include "QuillBinProgOps.h"

using namespace quillexec;

namespace {

// Opcodes whose operation needs nothing beyond the operands the opcode table gives.
constexpr std::pair<TOpcode, TXOp> kPlain[] = {
    {opNop, xNop}, {opText, xNop}, {opCauseBreak, xNop}, {opJumpIfFalse, xJumpIfFalse},
    {opJumpIfTrue, xJumpIfTrue}, {opJumpIfFalseBool, xJumpIfFalseBool}, {opLoadConst, xLoadConst},
    {opMove, xMove}, {opIncBy, xAdd}, {opDecBy, xSub}, {opIndex, xIndex}, {opReturn, xReturn},
    {opPushObject, xPushObject}, {opWithPush, xWithPush}, {opNeg, xNeg}, {opInc, xInc}, {opDec, xDec},
    {opPushValue, xPushValue}, {opPopValue, xPopValue}, {opPushRef, xPushRef}, {opEvaluate, xEvaluate},
    {opUseUnit, xUseUnit}, {opUnloadUnit, xUnloadUnit}, {opLn, xLn}, {opArcTan, xArcTan}, {opSqr, xSqr},
    {opSqrt, xSqrt}, {opGoto, xGoto}, {opJump, xJump}, {opCallScript, xCallScript}, {opLoadInt, xLoadInt},
    {opLoadBool, xLoadBool}, {opLeave, xLeave}, {opPopObject, xPopObject}, {opEndFinally, xEndFinally},
    {opClearPending, xClearPending}, {opEndTry, xEndTry}, {opWithPop, xWithPop}, {opPushEmpty, xPushEmpty},
    {opRaise, xRaise}, {opPushConst, xPushConst}};

// The opcode table's rows, for the checks at compile time.
constexpr TOpcodeInfo kOpcodeRows[] = {
#define QUILL_OP_ROW(num, name, k1, k2, data) {num, #name, k1, k2, data},
    QUILL_OPCODES(QUILL_OP_ROW)
#undef QUILL_OP_ROW
};

// An operand of an opcode fits the operand of the operation it becomes as
// written when both have one kind, a constant becomes a slot operand (whose
// kind is then kConst), or the operation does not read it.
constexpr bool Fits(TOperandKind from, TOperandKind to) {
  return from == to || to == okNone || (from == okConst && to == okSlot);
}
constexpr bool PlainOperationsFit() {
  for (const auto& [from, to] : kPlain)
    for (const TOpcodeInfo& row : kOpcodeRows)
      if (row.Number == from) {
        const TXOpInfo& x = XOpInfo(to);
        if (!Fits(row.Kind1, x.KindA) || !Fits(row.Kind2, x.KindB) || row.Data != x.Data) return false;
      }
  return true;
}
static_assert(PlainOperationsFit(), "an opcode in kPlain does not fit the operands of its operation");

}  // namespace

void TBinProg::Decode(const TIdentList* identifiers) {
  const std::vector<TPCodeItem>& items = fImage.Items;
  const Integer k = Integer(items.size());
  std::vector<char> isStart(size_t(k) + 1, 0);
  isStart[size_t(k)] = 1;
  for (Integer i = 0; i < k; i += 1 + DataItemCount(InlineDataWords(items[size_t(i)]))) isStart[size_t(i)] = 1;
  if (fImage.InitEntry < 0 || fImage.InitEntry >= k || !isStart[size_t(fImage.InitEntry)]) BadImage();

  auto slot = [&](Integer s) -> TOperand {
    if (s >= kGlobalSlotBase) {
      if (Int64(s) - kGlobalSlotBase >= fImage.GlobalCount) BadImage();
      return {kGlobal, s - kGlobalSlotBase};
    }
    if (s > kRefSlotBase) return {kRef, s - kRefSlotBase};
    if (s == kRefSlotBase || s <= -kRefSlotBase) BadImage();
    return {kFrame, s};
  };
  auto target = [&](Integer t) {
    if (t < 0 || t > k || !isStart[size_t(t)]) BadImage();
    return t;
  };
  auto nameIndex = [&](Integer n) {
    if (n < 0 || size_t(n) >= fImage.Names.size()) BadImage();
    return n;
  };
  auto intConst = [&](Integer v) {
    fConsts.push_back(Variant(v));
    return Integer(fConsts.size() - 1);
  };

  fCode.assign(size_t(k) + 1, TDecoded{});
  for (Integer i = 0; i <= k; ++i) {
    TDecoded& d = fCode[size_t(i)];
    d.KA = d.KB = kNoOperand;
    if (!isStart[size_t(i)]) d.Op = xData;
  }
  fCode[size_t(k)].Op = xEnd;

  for (Integer i = 0; i < k; i += 1 + DataItemCount(InlineDataWords(items[size_t(i)]))) {
    const TPCodeItem& it = items[size_t(i)];
    const TOpcodeInfo* info = FindOpcode(it.Opcode);
    if (!info) BadImage();
    TDecoded& d = fCode[size_t(i)];
    d.Next = 1 + DataItemCount(InlineDataWords(it));
    // Op1 and Op2 by their kinds in the opcode table: slots and constants go
    // to (KA, A) and (KB, B), a jump target also to C; any other operand
    // stays as written and is no slot.
    auto operand = [&](TOperandKind kind, Integer v, Byte& toKind, Integer& to) {
      to = v;
      switch (kind) {
        case okSlot:
        case okSlotOpt:
          if (kind == okSlotOpt && v == -1) break;
          {
            const TOperand o = slot(v);
            toKind = o.Kind;
            to = o.Value;
          }
          break;
        case okConst: toKind = kConst; break;
        case okName: nameIndex(v); break;
        case okItem: d.C = target(v); break;
        case okNone:
        case okImm:
        case okIdent: break;
      }
    };
    operand(info->Kind1, it.Op1, d.KA, d.A);
    operand(info->Kind2, it.Op2, d.KB, d.B);
    // The inline data by the opcode table's kinds: slots and names checked,
    // bounds as written. The operation keeps it in fData from C on.
    if (info->Data != idNone) {
      d.C = Integer(fData.size());
      const Integer words = InlineDataWords(it);
      for (Integer w = 0; w < words; ++w) {
        const Integer v = DataWord(items.data(), i, w);
        switch (DataWordKind(info->Data, w)) {
          case okSlot: fData.push_back(slot(v)); break;
          case okName: fData.push_back({kNoOperand, nameIndex(v)}); break;
          default: fData.push_back({kNoOperand, v}); break;
        }
      }
    }
    auto branchOk = [&] {
      if (i + 2 > k || !isStart[size_t(i + 2)]) BadImage();
    };
    // The decoded operation of a range of opcodes in the order of a range of operations.
    auto inRange = [&](TOpcode first, TXOp to) { d.Op = TXOp(to + (it.Opcode - first)); };
    switch (TOpcode(it.Opcode)) {
      case opAdd: case opSub: case opMul: case opIntDiv: case opMod: case opShl: case opShr: case opNot:
      case opOr: case opXor: case opAnd: case opDivide: case opGE: case opEQ: case opLE: case opNE: case opGT:
      case opLT:
        inRange(opAdd, xAdd);
        break;
      case opAddC: case opSubC: case opMulC: case opIntDivC: case opModC: case opShlC: case opShrC: case opNotC:
      case opOrC: case opXorC: case opAndC:
        inRange(opAddC, xAdd);
        break;
      case opGEC: case opEQC: case opLEC: case opNEC: case opGTC: case opLTC: inRange(opGEC, xGE); break;
      case opIfGT: case opIfLT: case opIfNE: case opIfEQ: case opIfLE: case opIfGE:
        inRange(opIfGT, xIfGT);
        branchOk();
        break;
      case opIfGTC: case opIfLTC: case opIfNEC: case opIfEQC: case opIfLEC: case opIfGEC:
        inRange(opIfGTC, xIfGT);
        branchOk();
        break;
      case opIfIntGT: case opIfIntLT: case opIfIntNE: case opIfIntEQ: case opIfIntLE: case opIfIntGE:
        inRange(opIfIntGT, xIfGT);
        d.KB = kConst;  // the immediate becomes a constant
        d.B = intConst(it.Op2);
        branchOk();
        break;
      case opNop: case opText: case opCauseBreak: case opJumpIfFalse: case opJumpIfTrue: case opJumpIfFalseBool:
      case opLoadConst: case opMove: case opIncBy: case opDecBy: case opIndex: case opReturn: case opPushObject:
      case opWithPush: case opNeg: case opInc: case opDec: case opPushValue: case opPopValue: case opPushRef:
      case opEvaluate: case opUseUnit: case opUnloadUnit: case opLn: case opArcTan: case opSqr: case opSqrt:
      case opGoto: case opJump: case opCallScript: case opLoadInt: case opLoadBool: case opLeave: case opPopObject:
      case opEndFinally: case opClearPending: case opEndTry: case opWithPop: case opPushEmpty: case opRaise:
      case opPushConst:
        for (const auto& [from, to] : kPlain)
          if (from == it.Opcode) d.Op = to;
        break;
      case opMakeRef:
        d.Op = xMakeRef;
        if (d.KA != kFrame) BadImage();  // a reference lives only in a frame
        break;
      case opEnter:
        if (it.Op1 < 0 || it.Op1 >= kRefSlotBase || it.Op2 < -1) BadImage();
        if (identifiers && it.Op2 >= identifiers->Count()) BadImage();
        d.Op = xEnter;
        d.C = FrameDrop(d.A, d.B);
        if (d.B >= Integer(fRoutines.size())) d.B = -1;  // no routine known by that index
        break;
      case opNewArray:
        if (it.Op2 < 0 || it.Op2 > k) BadImage();
        d.Op = xNewArray;
        d.C = it.Op2;
        break;
      case opSetArrayItem:
        d.Op = xSetArrayItem;
        d.C = Integer(fData.size());
        fData.push_back(slot(items[size_t(i + 1)].Op1));
        break;
      case opCallNamed:
      case opCallMember:
      case opCallNamed0:
      case opCallMember0:
        d.Op = it.Opcode == opCallNamed || it.Opcode == opCallNamed0 ? xCallNamed : xCallMember;
        d.Site = fSiteCount++;
        if (it.Opcode == opCallNamed0 || it.Opcode == opCallMember0) {  // the name alone, as the data of a call
          d.B = 0;
          d.C = Integer(fData.size());
          fData.push_back({kNoOperand, it.Op2});
        }
        break;
      case opSetMember:
        if (it.Op2 < 1) BadImage();
        d.Op = xSetMember;
        d.Site = fSiteCount++;
        break;
      case opTry:
        if (it.Op1 >= k || (it.Op2 != tryFinally && it.Op2 != tryExcept && it.Op2 != tryHandler)) BadImage();
        d.Op = xTry;
        if (it.Op2 != tryExcept) target(it.Op1 + 1);  // a finally part starts after the handler item
        break;
      case opIndexN:
      case opSetIndexN:
        if (it.Op1 < 1) BadImage();
        d.Op = it.Opcode == opIndexN ? xIndexN : xSetIndexN;
        break;
      case opSetIndex: d.Op = xSetIndex; break;
      case opCreateArray: d.Op = xCreateArray; break;
      case opCallExternal: d.Op = xCallExternal; break;
    }
  }
  // A routine whose entry is no opEnter would run in its caller's frame: the
  // caller's temporaries must then stay plain copies.
  std::vector<Integer> plainEntries;
  if (identifiers)
    for (Integer i = 0; i < identifiers->Count(); ++i) {
      const TIdentListItem& r = identifiers->Item(i);
      if (r.IsRoutine() && r.Value != 0 && !IsFrameEntry(r.Value)) {
        fPlainMoves = true;
        if (IsEntryItem(r.Value)) plainEntries.push_back(r.Value);
      }
    }
  Specialize(plainEntries, identifiers != nullptr);
  FuseCallResults();
}

namespace {

// Calls f(kind, value) for every slot operand of a decoded item: its A and B
// where its row lets them be slots and their kinds say they are, then the
// slots of its inline data (a non-const item and data give f references it
// may change).
template <class D, class Data, class F> void ForEachSlot(D& d, Data& data, F f) {
  auto isSlot = [](Byte kind) { return kind == kFrame || kind == kGlobal || kind == kRef || kind == kCheckedFrame; };
  const TXOpInfo& op = XOpInfo(d.Op);
  if (MayBeSlot(op.KindA) && isSlot(d.KA)) f(d.KA, d.A);
  if (MayBeSlot(op.KindB) && isSlot(d.KB)) f(d.KB, d.B);
  const Integer n = DataWordCount(op.Data, d.A, d.B);  // names and bounds are no slots
  for (Integer w = d.C; w < d.C + n; ++w)
    if (isSlot(data[size_t(w)].Kind)) f(data[size_t(w)].Kind, data[size_t(w)].Value);
}

// Items that only compute into frame slots: they call nothing and write no
// variable outside their own slot.
bool IsLocalStep(TXOp op) {
  return (op >= xAdd && op <= xLT) || op == xMove || op == xLoadConst || op == xLoadInt || op == xLoadBool ||
         op == xNeg || op == xInc || op == xDec;
}

// Calls f(from, to) for every place an item of the base form (before
// Specialize) can jump to; to may be the end item.
template <class F> void ForEachJump(const std::vector<TBinProg::TDecoded>& code, F f) {
  const Integer k = Integer(code.size()) - 1;
  for (Integer i = 0; i < k; i += code[size_t(i)].Next) {
    const TBinProg::TDecoded& d = code[size_t(i)];
    const TXOpInfo& op = XOpInfo(d.Op);
    if (IsItem(op.KindA) || IsItem(op.KindB)) f(i, d.C);  // a jump, a call or a try block's handler
    if (d.Op == xTry) {
      f(i, d.A + 1);
    } else if (d.Op >= xIfGT && d.Op <= xIfGE) {  // the skip past the jump that follows
      f(i, i + 2);
    }
  }
}

}  // namespace

// A routine's frame is private when no routine reaches past its parameters
// into its caller's frame, no jump enters the routine from elsewhere past its
// opEnter, and no reference is made to a slot below its frame: its
// temporaries are then seen only by the items of its code that name them.
void TBinProg::ForEachPrivateFrame(
    const std::function<void(Integer, Integer, const std::vector<Integer>&, const std::vector<char>&)>& f) const {
  const Integer k = Integer(fCode.size()) - 1;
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
  auto land = [&](Integer from, Integer to) {
    if (to < 0 || to > k) return;
    isTarget[size_t(to)] = 1;
    if (to == k) return;  // the end item only ends the run
    if (region[size_t(to)] == region[size_t(from)] || (fCode[size_t(to)].Op == xEnter)) return;
    if (region[size_t(from)] >= 0) unsafe[size_t(region[size_t(from)])] = 1;
    if (region[size_t(to)] >= 0) unsafe[size_t(region[size_t(to)])] = 1;
  };
  ForEachJump(fCode, land);
  bool reaching = fCode[size_t(fImage.InitEntry)].Op != xEnter;
  for (Integer i = 0; i < k; i += fCode[size_t(i)].Next) {
    const TDecoded& d = fCode[size_t(i)];
    if (d.Op == xMakeRef && d.A < 0 && region[size_t(i)] >= 0) unsafe[size_t(region[size_t(i)])] = 1;
    // Code before the first routine runs in whatever frame is current.
    const Integer reach = region[size_t(i)] < 0 ? -1 : paramCount(region[size_t(i)]) + 1;
    ForEachSlot(d, fData, [&](Byte kind, Integer v) {
      if ((kind == kFrame && (v < -reach || reach < 0)) || (kind == kRef && v > reach)) reaching = true;
    });
  }
  if (reaching) return;
  std::vector<Integer> mentions;
  for (Integer start = 0; start < k; start += fCode[size_t(start)].Next) {
    const TDecoded& enter = fCode[size_t(start)];
    if (enter.Op != xEnter || unsafe[size_t(start)] || enter.A <= 0) continue;
    Integer end = start + enter.Next;
    while (end < k && region[size_t(end)] == start) end += fCode[size_t(end)].Next;
    mentions.assign(size_t(enter.A) + 1, 0);
    for (Integer i = start; i < end; i += fCode[size_t(i)].Next)
      ForEachSlot(fCode[size_t(i)], fData, [&](Byte kind, Integer v) {
        if ((kind == kFrame || kind == kCheckedFrame) && v >= 0 && v <= enter.A) ++mentions[size_t(v)];
      });
    f(start, end, mentions, isTarget);
  }
}

// An indexed read of a variable is compiled as a copy of the variable into a
// temporary and the read on the temporary; the copy shares the array, so the
// next write to the variable would copy all of it. Where nothing else can see
// the temporary, the copy becomes a reference to the variable: the read then
// sees the same value, and the array stays unshared. Nothing else sees it
// when the routine's frame is private, its code names the temporary only in
// the copy and the read, no jump lands between them, and the items between
// only compute into other slots of the frame.
void TBinProg::FuseIndexReads() {
  ForEachPrivateFrame([&](Integer start, Integer end, const std::vector<Integer>& mentions,
                          const std::vector<char>& isTarget) {
    const Integer top = fCode[size_t(start)].A;
    for (Integer i = start; i < end; i += fCode[size_t(i)].Next) {
      TDecoded& m = fCode[size_t(i)];
      const Integer t = m.A;
      if (m.Op != xMove || m.KA != kFrame || t < 0 || t > top || mentions[size_t(t)] != 2) continue;
      if (m.KB == kFrame && m.B == t) continue;
      Integer j = i + m.Next;
      for (Integer steps = 0; j < end && !isTarget[size_t(j)] && steps < 16; ++steps, j += fCode[size_t(j)].Next) {
        const TDecoded& s = fCode[size_t(j)];
        if (!IsLocalStep(s.Op) || s.KA != kFrame || s.A < 0 || (m.KB == kFrame && s.A == m.B)) break;
      }
      if (j >= end || isTarget[size_t(j)]) continue;
      const TDecoded& r = fCode[size_t(j)];
      if ((r.Op == xIndex || r.Op == xIndexN) && r.KB == kFrame && r.B == t) m.Op = xMoveRef;
    }
  });
}

// `x := x + e` with e no simple operand is compiled as t := x, the items of
// e into other slots, t := t op e, x := t. Where the frame is private, t is
// named by those three items only, no jump lands after the first of them and
// the items between only compute into frame slots other than x and t, the
// step reads x itself and writes x in place (skipping the copy back), and
// the first copy is not made: nothing reads t. When the step fails, or
// statement checks are on, the items run as written. Only where every
// routine entry is known and an opEnter: code that runs in its caller's frame
// could read t.
void TBinProg::FoldCopies(bool entriesKnown) {
  if (!entriesKnown || fPlainMoves.load(std::memory_order_relaxed)) return;
  // {step, its folded form on a frame slot, on a constant}
  static constexpr TXOp kFolded[][3] = {
      {xAdd, xAddFFX, xAddFKX}, {xSub, xSubFFX, xSubFKX}, {xMul, xMulFFX, xMulFKX}, {xDivide, xDivideFFX, xDivideFKX}};
  auto frameMove = [](const TDecoded& d) { return d.Op == xMove && d.KA == kFrame && d.KB == kFrame; };
  ForEachPrivateFrame([&](Integer start, Integer end, const std::vector<Integer>& mentions,
                          const std::vector<char>& isTarget) {
    const Integer top = fCode[size_t(start)].A;
    for (Integer i = start; i < end; i += fCode[size_t(i)].Next) {
      TDecoded& m = fCode[size_t(i)];
      const Integer t = m.A, x = m.B;
      if (!frameMove(m) || t < 0 || t > top || t == x || mentions[size_t(t)] != 3) continue;
      Integer j = i + m.Next;
      for (Integer steps = 0; j < end && !isTarget[size_t(j)] && steps < 16; ++steps, j += fCode[size_t(j)].Next) {
        const TDecoded& s = fCode[size_t(j)];
        if (!IsLocalStep(s.Op) || s.KA != kFrame || s.A == x || s.A == t) break;
      }
      if (j + 1 >= end || isTarget[size_t(j)] || isTarget[size_t(j + 1)]) continue;
      TDecoded& step = fCode[size_t(j)];
      const TDecoded& back = fCode[size_t(j + 1)];
      if (step.KA != kFrame || step.A != t || !(step.KB == kFrame || step.KB == kConst)) continue;
      if (!frameMove(back) || back.A != x || back.B != t) continue;
      for (const auto& forms : kFolded)
        if (step.Op == forms[0]) {
          step.Op = step.KB == kFrame ? forms[1] : forms[2];
          m.Op = xCopyFolded;
        }
    }
  });
}

// `Host.Add(i, 1)`: a named call without arguments puts the runner's object
// on the object stack (one reference) for the member call that follows its
// arguments. Where no jump lands in between and the items between only
// compute into frame slots other than the object's (so nothing runs that
// could drop or take the object), the member call borrows it instead.
void TBinProg::LendNamedItems() {
  const Integer k = Integer(fCode.size()) - 1;
  std::vector<char> isTarget(size_t(k) + 2, 0);
  ForEachJump(fCode, [&](Integer, Integer to) {
    if (to >= 0 && to <= k) isTarget[size_t(to)] = 1;
  });
  for (Integer i = 0; i < k; i += fCode[size_t(i)].Next) {
    TDecoded& d = fCode[size_t(i)];
    if (d.Op != xCallNamed || d.B != 0 || d.KA != kFrame) continue;
    Integer j = i + d.Next;
    for (Integer steps = 0; j < k && !isTarget[size_t(j)] && steps < 16; ++steps, j += fCode[size_t(j)].Next) {
      const TDecoded& s = fCode[size_t(j)];
      if (!(IsLocalStep(s.Op) || s.Op == xMakeRef || s.Op == xMoveRef) || s.KA != kFrame || s.A == d.A) break;
    }
    if (j < k && !isTarget[size_t(j)] && fCode[size_t(j)].Op == xCallMember) d.Op = xCallNamedLent;
  }
}

// `n := Host.Add(i, 1)`: a member call (or a named call) whose result the
// next item pops and the item after copies into a frame slot runs the three
// at once (the pop and the copy keep their own forms for jumps to them).
void TBinProg::FuseCallResults() {
  const Integer k = Integer(fCode.size()) - 1;
  for (Integer i = 0; i < k; i += fCode[size_t(i)].Next) {
    TDecoded& d = fCode[size_t(i)];
    if ((d.Op != xCallMember && d.Op != xCallNamed) || d.KA != kFrame) continue;
    const Integer pop = i + d.Next;
    if (pop + 1 >= k || fCode[size_t(pop)].Op != xPopObject) continue;
    const TDecoded& move = fCode[size_t(pop + 1)];
    if (move.Op == xMoveFF && move.B == d.A) d.Op = d.Op == xCallMember ? xCallMemberM : xCallNamedM;
  }
}

// The slot checks: code that runs only in the frame its routine's opEnter
// made, and names no slot above that frame, reads its frame slots unchecked.
// The interpreter checks its lowest slot (a parameter) at the entry and its
// whole range where the frame may have changed under it (a return into it, a
// pop). That code is a routine's that no jump from elsewhere enters past its
// opEnter and that no host call enters there; all other code keeps
// kCheckedFrame slots, checked at each use.
void TBinProg::CheckFrames(const std::vector<Integer>& plainEntries) {
  const Integer k = Integer(fCode.size()) - 1;
  std::vector<Integer> region(size_t(k) + 1, -1);  // the routine's Enter item, per item
  for (Integer i = 0, cur = -1; i < k; i += fCode[size_t(i)].Next) {
    if (fCode[size_t(i)].Op == xEnter) cur = i;
    region[size_t(i)] = cur;
  }
  std::vector<char> checked(size_t(k) + 1, 0);  // by Enter item
  ForEachJump(fCode, [&](Integer from, Integer to) {
    if (to < 0 || to >= k || fCode[size_t(to)].Op == xEnter) return;
    const Integer r = region[size_t(to)];
    if (r >= 0 && r != region[size_t(from)]) checked[size_t(r)] = 1;
  });
  for (Integer e : plainEntries)
    if (region[size_t(e)] >= 0) checked[size_t(region[size_t(e)])] = 1;
  std::vector<TSlotRange> ranges(size_t(k) + 1, TSlotRange{0, -1});  // by Enter item
  for (Integer i = 0; i < k; i += fCode[size_t(i)].Next) {
    const Integer r = region[size_t(i)];
    if (r < 0) continue;
    TSlotRange& range = ranges[size_t(r)];
    ForEachSlot(std::as_const(fCode[size_t(i)]), std::as_const(fData), [&](Byte kind, Integer v) {
      if (kind != kFrame && kind != kRef) return;
      const Integer slot = kind == kFrame ? v : -v;  // a reference's holder is below the frame
      range.Low = std::min(range.Low, slot);
      range.High = std::max(range.High, slot);
    });
  }
  for (Integer start = 0; start < k; start += fCode[size_t(start)].Next) {
    const TDecoded& enter = fCode[size_t(start)];
    if (enter.Op != xEnter) continue;
    const Integer size = enter.A > 0 ? enter.A + 1 : 0;  // what EnterFrame makes
    if (ranges[size_t(start)].High >= size) checked[size_t(start)] = 1;
  }
  // A routine without try blocks whose frame only its own code uses: its
  // gotos pass no finally part.
  std::vector<char> tries(size_t(k) + 1, 0);  // by Enter item
  for (Integer i = 0; i < k; i += fCode[size_t(i)].Next)
    if (fCode[size_t(i)].Op == xTry && region[size_t(i)] >= 0) tries[size_t(region[size_t(i)])] = 1;
  fFrameRanges.assign(size_t(k) + 1, TSlotRange{0, kNoSlots});
  for (Integer i = 0; i < k; i += fCode[size_t(i)].Next) {
    const Integer r = region[size_t(i)];
    TDecoded& d = fCode[size_t(i)];
    if (r >= 0 && !checked[size_t(r)]) {
      fFrameRanges[size_t(i)] = ranges[size_t(r)];
      if (d.Op == xGoto && !tries[size_t(r)]) d.Op = xJump;
    } else {
      ForEachSlot(d, fData, [](Byte& kind, Integer&) {
        if (kind == kFrame) kind = kCheckedFrame;
      });
      if (d.Op == xMoveRef) d.Op = xMove;  // its handler reads unchecked slots
    }
    const TSlotRange& range = fFrameRanges[size_t(i)];
    if (d.Op == xEnter) d.Site = range.Low;
    if (d.Op == xCallScript) {  // checked on the return to the item after the call
      d.A = range.Low;
      d.B = range.High;
    }
    if (d.Op == xPopValue) d.B = range.High;  // checked after the pop
  }
}

void TBinProg::Specialize(const std::vector<Integer>& plainEntries, bool entriesKnown) {
  FuseIndexReads();
  LendNamedItems();
  CheckFrames(plainEntries);
  FoldCopies(entriesKnown);
  const size_t k = fCode.size() - 1;
  auto fk = [](const TDecoded& d, TXOp ff, TXOp fkOp) -> TXOp {
    if (d.KA != kFrame) return d.Op;
    return d.KB == kFrame ? ff : d.KB == kConst ? fkOp : d.Op;
  };
  // Frame-slot forms: {operation, with both operands (or its only slot) in the
  // frame, with a frame slot and a constant}.
  static constexpr TXOp kFrameForms[][3] = {
      {xAdd, xAddFF, xAddFK},       {xSub, xSubFF, xSubFK}, {xMul, xMulFF, xMulFK}, {xDivide, xDivideFF, xDivideFK},
      {xMove, xMoveFF, xMove},      {xInc, xIncF, xIncF},   {xDec, xDecF, xDecF},
      {xLoadInt, xLoadIntF, xLoadIntF}, {xJumpIfFalse, xJumpIfFalseF, xJumpIfFalseF}};
  for (size_t i = 0; i < k; i += size_t(fCode[i].Next)) {
    TDecoded& d = fCode[i];
    if (d.KA != kFrame) continue;
    if (d.Op >= xIfGT && d.Op <= xIfGE) {  // fused with the jump that follows
      if (fCode[i + 1].Op == xJump) {
        const TXOp base = TXOp(xIfGTFFJ + 2 * (d.Op - xIfGT));
        d.Op = fk(d, base, TXOp(base + 1));
      }
      continue;
    }
    for (const auto& forms : kFrameForms)
      if (d.Op == forms[0]) {
        const bool oneSlot = d.KB == kNoOperand;  // no second operand, or one that is no slot
        d.Op = oneSlot ? forms[1] : fk(d, forms[1], forms[2]);
        break;
      }
  }
  // A for loop's step: opInc (opDec) of the control variable, then its test.
  for (size_t i = 0; i < k; i += size_t(fCode[i].Next)) {
    TDecoded& d = fCode[i];
    const TDecoded& t = fCode[i + 1];
    if (d.Op == xIncF && (t.Op == xIfLEFFJ || t.Op == xIfLEFKJ) && t.A == d.A)
      d.Op = t.Op == xIfLEFFJ ? xIncIfLEFFJ : xIncIfLEFKJ;
    else if (d.Op == xDecF && (t.Op == xIfGEFFJ || t.Op == xIfGEFKJ) && t.A == d.A)
      d.Op = t.Op == xIfGEFFJ ? xDecIfGEFFJ : xDecIfGEFKJ;
  }
  // Pairs of items that one handler runs (each item keeps its own form for
  // jumps to it; the handler of a pair decides on the first item's own op
  // codes, read before this pass changes them).
  static constexpr std::pair<TXOp, TXOp> kStepPairs[] = {
      {xAddFF, xMAddFF}, {xAddFK, xMAddFK}, {xSubFF, xMSubFF}, {xSubFK, xMSubFK},
      {xMulFF, xMMulFF}, {xMulFK, xMMulFK}, {xIncF, xMIncF},   {xDecF, xMDecF}};
  static constexpr std::pair<TXOp, TXOp> kDoublePairs[] = {{xMAddFK, xMAddFD}, {xMSubFK, xMSubFD}, {xMMulFK, xMMulFD}};
  static constexpr std::pair<TXOp, TXOp> kCopyPairs[] = {{xAddFF, xAddFFM}, {xAddFK, xAddFKM},
                                                                 {xSubFF, xSubFFM}, {xSubFK, xSubFKM},
                                                                 {xMulFF, xMulFFM}, {xMulFK, xMulFKM}};
  for (size_t i = 0; i < k; i += size_t(fCode[i].Next)) {
    TDecoded& d = fCode[i];
    const TDecoded& t = fCode[i + 1];
    const bool otherY = t.KB == kConst || (t.KB == kFrame && t.B != d.A);  // y is not t itself
    if (d.Op == xMoveFF && t.A == d.A) {
      // t := b, then t := t op y
      for (const auto& [from, to] : kStepPairs)
        if (t.Op == from && (otherY || from == xIncF || from == xDecF)) d.Op = to;
      if (t.KB == kConst && size_t(t.B) < fConsts.size() && fConsts[size_t(t.B)].VType() == varDouble)
        for (const auto& [from, to] : kDoublePairs)
          if (d.Op == from) d.Op = to;
      // t := b, then t := (t rel y), then a jump when t is False
      if (t.Op >= xGE && t.Op <= xLT && otherY && i + 2 < k) {
        const TDecoded& j = fCode[i + 2];
        if (j.Op == xJumpIfFalseF && j.A == d.A) d.Op = TXOp(xMGEJ + (t.Op - xGE));
      }
      // t := b, then the push of t
      if (t.Op == xPushValue && t.KA == kFrame) d.Op = xMovePush;
    } else if (t.Op == xMoveFF && t.B == d.A) {
      for (const auto& [from, to] : kCopyPairs)
        if (d.Op == from) d.Op = to;
    } else if (d.Op == xCallScript && fCode[size_t(d.C)].Op == xEnter) {
      d.Op = xCallEnter;
    } else if (d.Op == xMoveRef && t.Op == xMoveFF && t.A != d.A && t.B != d.A && i + 2 < k) {
      // t := ref V, u := x, u := t[u]
      const TDecoded& r = fCode[i + 2];
      const bool readsU = r.Op == xIndexN ? r.A == 1 && fData[size_t(r.C)].Kind == kFrame && fData[size_t(r.C)].Value == t.A
                                          : r.Op == xIndex && r.KA == kFrame && r.A == t.A;
      if (readsU && r.KB == kFrame && r.B == d.A) d.Op = xMoveRefIndex;
    }
  }
  // A comparison into a frame slot followed by the jump when that slot is False.
  for (size_t i = 0; i < k; i += size_t(fCode[i].Next)) {
    TDecoded& d = fCode[i];
    const TDecoded& j = fCode[i + 1];
    if (d.Op >= xGE && d.Op <= xLT && d.KA == kFrame && (d.KB == kFrame || d.KB == kConst) &&
        j.Op == xJumpIfFalseF && j.A == d.A)
      d.Op = TXOp(xGEJ + (d.Op - xGE));
  }
  // A product or quotient into u, then the folded step x := x + u (or x - u).
  static constexpr TXOp kIntoFolded[][3] = {{xMulFF, xMulFFAddX, xMulFFSubX},
                                            {xMulFK, xMulFKAddX, xMulFKSubX},
                                            {xDivideFF, xDivideFFAddX, xDivideFFSubX},
                                            {xDivideFK, xDivideFKAddX, xDivideFKSubX}};
  for (size_t i = 0; i < k; i += size_t(fCode[i].Next)) {
    TDecoded& d = fCode[i];
    const TDecoded& t = fCode[i + 1];
    if ((t.Op != xAddFFX && t.Op != xSubFFX) || t.B != d.A || t.A == d.A) continue;
    for (const auto& forms : kIntoFolded)
      if (d.Op == forms[0]) d.Op = t.Op == xAddFFX ? forms[1] : forms[2];
  }
  // A jump without statement checks goes past the folded copies at its target.
  for (size_t i = 0; i < k; i += size_t(fCode[i].Next)) {
    TDecoded& d = fCode[i];
    if (d.Op != xJump) continue;
    d.Site = d.C;
    while (fCode[size_t(d.Site)].Op == xCopyFolded) d.Site += fCode[size_t(d.Site)].Next;
  }
  // A step on a frame slot followed by a plain jump (the end of a while loop's body).
  static constexpr std::pair<TXOp, TXOp> kJumpPairs[] = {
      {xIncF, xIncFJ}, {xDecF, xDecFJ}, {xAddFK, xAddFKJ}, {xSubFK, xSubFKJ}};
  for (size_t i = 0; i < k; i += size_t(fCode[i].Next)) {
    TDecoded& d = fCode[i];
    if (fCode[i + 1].Op != xJump) continue;
    for (const auto& [from, to] : kJumpPairs)
      if (d.Op == from) d.Op = to;
  }
}

bool TBinProg::IsEntryItem(Integer item) const {
  return item >= 0 && size_t(item) < fCode.size() && fCode[size_t(item)].Op != xData;
}

bool TBinProg::IsFrameEntry(Integer item) const { return IsEntryItem(item) && fCode[size_t(item)].Op == xEnter; }


// The decoder: checks every operand of a program image once and turns its
// items into the decoded form the interpreter runs, then specializes and
// fuses common items (the image itself stays as written).
#include <utility>

#include "QuillBinProg.h"
#include "QuillBinProgOps.h"

using namespace quillexec;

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
  for (Integer i = 0; i < k; ++i)
    if (!isStart[size_t(i)]) fCode[size_t(i)].Op = xData;
  fCode[size_t(k)].Op = xEnd;

  for (Integer i = 0; i < k; i += 1 + DataItemCount(InlineDataWords(items[size_t(i)]))) {
    const TPCodeItem& it = items[size_t(i)];
    TDecoded& d = fCode[size_t(i)];
    d.Next = 1 + DataItemCount(InlineDataWords(it));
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
      d.C = Integer(fData.size());
      for (Integer w = from; w < words; ++w) fData.push_back(slot(DataWord(items.data(), i, w)));
    };
    auto branchOk = [&] {
      if (i + 2 > k || !isStart[size_t(i + 2)]) BadImage();
    };
    const Integer op = it.Opcode;
    if (op >= opAdd && op <= opLT) {  // 1 .. 18
      d.Op = TXOp(xAdd + (op - opAdd));
      setA(it.Op1);
      if (op != opNot) setB(it.Op2);
    } else if (op >= opIfGT && op <= opIfGE) {
      d.Op = TXOp(xIfGT + (op - opIfGT));
      setA(it.Op1);
      setB(it.Op2);
      branchOk();
    } else if (op >= opIfIntGT && op <= opIfIntGE) {
      d.Op = TXOp(xIfGT + (op - opIfIntGT));
      setA(it.Op1);
      setConstB(intConst(it.Op2));
      branchOk();
    } else if (op >= opAddC && op <= opAndC) {
      d.Op = TXOp(xAdd + (op - opAddC));
      setA(it.Op1);
      setConstB(it.Op2);
    } else if (op >= opGEC && op <= opLTC) {
      d.Op = TXOp(xGE + (op - opGEC));
      setA(it.Op1);
      setConstB(it.Op2);
    } else if (op >= opIfGTC && op <= opIfGEC) {
      d.Op = TXOp(xIfGT + (op - opIfGTC));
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
          d.Op = op == opMove ? xMove : op == opIncBy ? xAdd : op == opDecBy ? xSub : op == opIndex ? xIndex : xMakeRef;
          setA(it.Op1);
          setB(it.Op2);
          if (op == opMakeRef && d.KA != kFrame) BadImage();  // a reference lives only in a frame
          break;
        case opReturn: d.Op = xReturn; break;
        case opEnter:
          if (it.Op1 < 0 || it.Op1 >= kRefSlotBase || it.Op2 < -1) BadImage();
          if (identifiers && it.Op2 >= identifiers->Count()) BadImage();
          d.Op = xEnter;
          d.A = it.Op1;
          d.B = it.Op2;
          d.C = FrameDrop(d.A, d.B);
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
          d.A = it.Op1;
          setB(it.Op2);
          d.C = Integer(fData.size());
          fData.push_back(slot(items[size_t(i + 1)].Op1));
          break;
        case opCallNamed:
        case opCallMember:
        case opCallNamed0:
        case opCallMember0: {
          const bool none = op == opCallNamed0 || op == opCallMember0;
          d.Op = op == opCallNamed || op == opCallNamed0 ? xCallNamed : xCallMember;
          d.Site = fSiteCount++;
          setA(it.Op1);
          d.B = none ? 0 : it.Op2;
          d.C = Integer(fData.size());
          fData.push_back({kNoOperand, nameIndex(none ? it.Op2 : DataWord(items.data(), i, 0))});
          if (!none)
            for (Integer w = 1; w <= it.Op2; ++w) fData.push_back(slot(DataWord(items.data(), i, w)));
          break;
        }
        case opSetMember:
          if (it.Op2 < 1) BadImage();
          d.Op = xSetMember;
          d.Site = fSiteCount++;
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
      const TIdentListItem& r = identifiers->Item(i);
      if (r.IsRoutine() && r.Value != 0 && !IsFrameEntry(r.Value)) fPlainMoves = true;
    }
  Specialize();
}

namespace {

// Calls f(kind, value) for every slot operand of a base decoded item.
template <class F> void ForEachSlot(const TBinProg::TDecoded& d, const std::vector<TBinProg::TOperand>& data, F f) {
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
    case xCallNamed: case xCallNamedLent: case xCallMember: a(); inData(d.C + 1, d.B); break;
    case xSetMember: inData(d.C, d.B); break;
    case xSetArrayItem: b(); inData(d.C, 1); break;
    case xIndexN: b(); inData(d.C, d.A); break;
    case xSetIndexN: b(); inData(d.C, d.A + 1); break;
    case xSetIndex: a(); b(); inData(d.C, 1); break;
    case xIncF: case xDecF: case xLoadIntF: case xJumpIfFalseF:
      a();
      break;
    case xCallEnter: break;
    // two operands: arithmetic, comparisons, branches, copies, indexed reads, references and their fused forms
    case xAdd: case xSub: case xMul: case xIntDiv: case xMod: case xShl: case xShr: case xOr: case xXor:
    case xAnd: case xDivide: case xGE: case xEQ: case xLE: case xNE: case xGT: case xLT: case xIfGT:
    case xIfLT: case xIfNE: case xIfEQ: case xIfLE: case xIfGE: case xLoadConst: case xMove: case xIndex:
    case xMakeRef: case xAddFF: case xAddFK: case xSubFF: case xSubFK: case xMulFF: case xMulFK:
    case xMoveFF: case xIfGTFFJ: case xIfGTFKJ: case xIfLTFFJ: case xIfLTFKJ: case xIfNEFFJ: case xIfNEFKJ:
    case xIfEQFFJ: case xIfEQFKJ: case xIfLEFFJ: case xIfLEFKJ: case xIfGEFFJ: case xIfGEFKJ:
    case xIncIfLEFFJ: case xIncIfLEFKJ: case xDecIfGEFFJ: case xDecIfGEFKJ: case xMoveRef: case xMAddFF:
    case xMAddFK: case xMSubFF: case xMSubFK: case xMMulFF: case xMMulFK: case xMIncF: case xMDecF:
    case xAddFFM: case xAddFKM: case xSubFFM: case xSubFKM: case xMulFFM: case xMulFKM: case xMGEJ:
    case xMEQJ: case xMLEJ: case xMNEJ: case xMGTJ: case xMLTJ:
      a();
      b();
      break;
  }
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
    if (d.Op == xJumpIfFalse || d.Op == xJumpIfTrue || d.Op == xJumpIfFalseBool || d.Op == xGoto ||
        d.Op == xJump || d.Op == xCallScript) {
      f(i, d.C);
    } else if (d.Op == xTry) {
      f(i, d.A);
      f(i, d.A + 1);
    } else if (d.Op >= xIfGT && d.Op <= xIfGE) {  // the skip past the jump that follows
      f(i, i + 2);
    }
  }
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
        if (kind == kFrame && v >= 0 && v <= enter.A) ++mentions[size_t(v)];
      });
    for (Integer i = start; i < end; i += fCode[size_t(i)].Next) {
      TDecoded& m = fCode[size_t(i)];
      const Integer t = m.A;
      if (m.Op != xMove || m.KA != kFrame || t < 0 || t > enter.A || mentions[size_t(t)] != 2) continue;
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
  }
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

void TBinProg::Specialize() {
  FuseIndexReads();
  LendNamedItems();
  const size_t k = fCode.size() - 1;
  auto fk = [](const TDecoded& d, TXOp ff, TXOp fkOp) -> TXOp {
    if (d.KA != kFrame) return d.Op;
    return d.KB == kFrame ? ff : d.KB == kConst ? fkOp : d.Op;
  };
  for (size_t i = 0; i < k; i += size_t(fCode[i].Next)) {
    TDecoded& d = fCode[i];
    switch (d.Op) {
      case xAdd: d.Op = fk(d, xAddFF, xAddFK); break;
      case xSub: d.Op = fk(d, xSubFF, xSubFK); break;
      case xMul: d.Op = fk(d, xMulFF, xMulFK); break;
      case xInc: d.Op = d.KA == kFrame ? TXOp(xIncF) : d.Op; break;
      case xDec: d.Op = d.KA == kFrame ? TXOp(xDecF) : d.Op; break;
      case xMove: d.Op = d.KA == kFrame && d.KB == kFrame ? TXOp(xMoveFF) : d.Op; break;
      case xLoadInt: d.Op = d.KA == kFrame ? TXOp(xLoadIntF) : d.Op; break;
      case xJumpIfFalse: d.Op = d.KA == kFrame ? TXOp(xJumpIfFalseF) : d.Op; break;
      case xIfGT:
      case xIfLT:
      case xIfNE:
      case xIfEQ:
      case xIfLE:
      case xIfGE:
        if (fCode[i + 1].Op == xJump) {
          const TXOp base = TXOp(xIfGTFFJ + 2 * (d.Op - xIfGT));
          d.Op = fk(d, base, TXOp(base + 1));
        }
        break;
      default: break;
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
      // t := b, then t := (t rel y), then a jump when t is False
      if (t.Op >= xGE && t.Op <= xLT && otherY && i + 2 < k) {
        const TDecoded& j = fCode[i + 2];
        if (j.Op == xJumpIfFalseF && j.A == d.A) d.Op = TXOp(xMGEJ + (t.Op - xGE));
      }
    } else if (t.Op == xMoveFF && t.B == d.A) {
      for (const auto& [from, to] : kCopyPairs)
        if (d.Op == from) d.Op = to;
    } else if (d.Op == xCallScript && fCode[size_t(d.C)].Op == xEnter) {
      d.Op = xCallEnter;
    }
  }
}

bool TBinProg::IsEntryItem(Integer item) const {
  return item >= 0 && size_t(item) < fCode.size() && fCode[size_t(item)].Op != xData;
}

bool TBinProg::IsFrameEntry(Integer item) const { return IsEntryItem(item) && fCode[size_t(item)].Op == xEnter; }


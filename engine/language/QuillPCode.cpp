/*
 * Looks up instructions in a table expanded from QUILL_OPCODES, works out how many inline data
 * words follow one and what each holds, and evaluates the math instructions. InlineDataWords finds
 * an item's entry and passes its operands to DataWordCount; DataWord reads a single word from the
 * items behind the instruction.
 */
#include "QuillPCode.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "RtlConsts.h"
#include "SysUtils.h"

namespace {
constexpr TOpcodeInfo kOpcodes[] = {
#define QUILL_OP_INFO(num, name, k1, k2, data) {num, #name, k1, k2, data},
    QUILL_OPCODES(QUILL_OP_INFO)
#undef QUILL_OP_INFO
};
}  // namespace

const TOpcodeInfo* FindOpcode(Integer opcode) {
  // The table is in ascending order.
  auto it = std::lower_bound(std::begin(kOpcodes), std::end(kOpcodes), opcode,
                             [](const TOpcodeInfo& e, Integer v) { return e.Number < v; });
  // The search stops at the next higher number, so 72 lands on opLn (79) and must still be
  // rejected.
  return it != std::end(kOpcodes) && it->Number == opcode ? it : nullptr;
}

AnsiString OpcodeName(Integer opcode) {
  const TOpcodeInfo* info = FindOpcode(opcode);
  return info ? AnsiString(info->Name) : "op?" + IntToStr(opcode);
}

Integer InlineDataWords(const TPCodeItem& item) {
  const TOpcodeInfo* info = FindOpcode(item.Opcode);
  return info ? DataWordCount(info->Data, item.Op1, item.Op2) : 0;
}

Integer DataWordCount(TInlineData data, Integer op1, Integer op2) {
  // 64 bits, so that doubling or adding 1 cannot overflow before the range check.
  Int64 n = 0;
  switch (data) {
    case idNone: return 0;
    case idSlot: n = 1; break;
    case idSlotsOp1: n = op1; break;
    case idSlotsOp1Plus1: n = 1 + Int64(op1); break;
    case idSlotsOp2: n = op2; break;
    case idNameSlotsOp2: n = 1 + Int64(op2); break;
    case idBoundsOp2: n = 2 * Int64(op2); break;
  }
  return n < 0 || n > 0x3FFFFFFF ? -1 : Integer(n);
}

TOperandKind DataWordKind(TInlineData data, Integer word) {
  if (data == idBoundsOp2) return okImm;
  return data == idNameSlotsOp2 && word == 0 ? okName : okSlot;
}

Integer DataWord(const TPCodeItem* items, Integer at, Integer word) {
  // Word 4 of the instruction at 10 is Op1 of item 12: 10 + 1 + 4 / 3, remainder 1.
  const TPCodeItem& d = items[at + 1 + word / 3];
  switch (word % 3) {
    case 0: return d.Opcode;
    case 1: return d.Op1;
    default: return d.Op2;
  }
}

Double MathOperation(Integer opcode, Double x) {
  switch (opcode) {
    case opSqr: {
      const Double r = x * x;
      // An infinite x is no overflow and returns infinity.
      if (std::isinf(r) && std::isfinite(x)) throw EOverflow(RtlConsts::SOverflow);
      return r;
    }
    case opSqrt:
      if (x < 0) throw EInvalidOp(RtlConsts::SInvalidOp);
      return std::sqrt(x);
    case opLn:
      if (x == 0) throw EZeroDivide(RtlConsts::SZeroDivide);
      if (x < 0) throw EInvalidOp(RtlConsts::SInvalidOp);
      return std::log(x);
    default: return std::atan(x);
  }
}

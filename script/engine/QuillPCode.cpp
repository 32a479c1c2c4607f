/*
 * Describes p-code items: looks up an opcode's entry and name, counts and reads the data words
 * stored after an item, and computes the math opcodes. Data words are packed three to an item, so
 * a reader takes the count from InlineDataWords and must rule out -1 before calling DataWord.
 */
#include "QuillPCode.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "RtlConsts.h"
#include "SysUtils.h"

namespace {
constexpr TOpcodeInfo kOpcodes[] = {
#define QUILL_OP_INFO(num, name, k1, k2) {num, #name, k1, k2},
    QUILL_OPCODES(QUILL_OP_INFO)
#undef QUILL_OP_INFO
};
}  // namespace

const TOpcodeInfo* FindOpcode(Integer opcode) {
  // The table is in ascending order.
  auto it = std::lower_bound(std::begin(kOpcodes), std::end(kOpcodes), opcode,
                             [](const TOpcodeInfo& e, Integer v) { return e.Number < v; });
  // The search may stop at a larger number, so equality is tested too.
  return it != std::end(kOpcodes) && it->Number == opcode ? it : nullptr;
}

AnsiString OpcodeName(Integer opcode) {
  const TOpcodeInfo* info = FindOpcode(opcode);
  return info ? AnsiString(info->Name) : "op?" + IntToStr(opcode);
}

// Sums in Int64 so a huge operand cannot wrap; a negative or too large count gives -1.
Integer InlineDataWords(const TPCodeItem& item) {
  Int64 n = 0;
  switch (item.Opcode) {
    case opCallNamed:
    case opCallMember: n = 1 + Int64(item.Op2); break;
    case opSetMember:
    case opCallExternal: n = item.Op2; break;
    case opIndexN: n = item.Op1; break;
    case opSetIndex: n = 1; break;
    case opSetIndexN: n = 1 + Int64(item.Op1); break;
    case opCreateArray: n = 2 * Int64(item.Op2); break;
    default: return 0;
  }
  return n < 0 || n > 0x3FFFFFFF ? -1 : Integer(n);
}

// Word 4 of the item at 10 is Op1 of item 12 (10 + 1 + 4 / 3, remainder 1). Bounds are the
// caller's duty.
Integer DataWord(const TPCodeItem* items, Integer at, Integer word) {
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
      // An infinite x passes through; only a finite one can overflow.
      if (std::isinf(r) && std::isfinite(x)) throw EOverflow(RtlConsts::SOverflow);
      return r;
    }
    case opSqrt:
      if (x < 0) throw EInvalidOp(RtlConsts::SInvalidOp);
      return std::sqrt(x);
    case opLn:
      if (x <= 0) throw EInvalidOp(RtlConsts::SInvalidOp);
      return std::log(x);
    // Any other opcode also lands here and gets the arctangent.
    default: return std::atan(x);
  }
}

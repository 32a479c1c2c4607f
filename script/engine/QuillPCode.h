// The p-code instruction set: one table of opcodes, names and operand kinds
// from which the enum, the names and the operand checks are generated.
#pragma once

#include "System.h"

// Operand kinds.
enum TOperandKind : Byte {
  okNone,      // unused (written 0)
  okSlot,      // a value slot
  okSlotOpt,   // a value slot, or -1 for none
  okConst,     // constant table index
  okName,      // name table index
  okItem,      // item index (jump or call target)
  okImm,       // plain integer
  okIdent,     // identifier index or -1
};

// X(number, name, kind of Op1, kind of Op2)
#define QUILL_OPCODES(X)                          \
  X(0, opNop, okNone, okNone)                     \
  X(1, opAdd, okSlot, okSlot)                     \
  X(2, opSub, okSlot, okSlot)                     \
  X(3, opMul, okSlot, okSlot)                     \
  X(4, opIntDiv, okSlot, okSlot)                  \
  X(5, opMod, okSlot, okSlot)                     \
  X(6, opShl, okSlot, okSlot)                     \
  X(7, opShr, okSlot, okSlot)                     \
  X(8, opNot, okSlot, okNone)                     \
  X(9, opOr, okSlot, okSlot)                      \
  X(10, opXor, okSlot, okSlot)                    \
  X(11, opAnd, okSlot, okSlot)                    \
  X(12, opDivide, okSlot, okSlot)                 \
  X(13, opGE, okSlot, okSlot)                     \
  X(14, opEQ, okSlot, okSlot)                     \
  X(15, opLE, okSlot, okSlot)                     \
  X(16, opNE, okSlot, okSlot)                     \
  X(17, opGT, okSlot, okSlot)                     \
  X(18, opLT, okSlot, okSlot)                     \
  X(19, opIfGT, okSlot, okSlot)                   \
  X(20, opIfLT, okSlot, okSlot)                   \
  X(21, opIfNE, okSlot, okSlot)                   \
  X(22, opIfEQ, okSlot, okSlot)                   \
  X(23, opIfLE, okSlot, okSlot)                   \
  X(24, opIfGE, okSlot, okSlot)                   \
  X(25, opJumpIfFalse, okSlot, okItem)            \
  X(26, opLoadConst, okSlot, okConst)             \
  X(27, opMove, okSlot, okSlot)                   \
  X(28, opReturn, okNone, okNone)                 \
  X(29, opEnter, okImm, okIdent)                  \
  X(30, opNewArray, okSlot, okImm)                \
  X(31, opSetArrayItem, okImm, okSlot)            \
  X(32, opCallNamed, okSlot, okImm)               \
  X(33, opCallNamed0, okSlot, okName)             \
  X(34, opCallMember, okSlot, okImm)              \
  X(35, opCallMember0, okSlot, okName)            \
  X(36, opSetMember, okName, okImm)               \
  X(37, opPushObject, okSlot, okNone)             \
  X(38, opTry, okItem, okImm)                     \
  X(39, opIndex, okSlot, okSlot)                  \
  X(40, opIndexN, okImm, okSlot)                  \
  X(41, opSetIndex, okSlot, okSlot)               \
  X(42, opSetIndexN, okImm, okSlot)               \
  X(43, opJumpIfTrue, okSlot, okItem)             \
  X(44, opJumpIfFalseBool, okSlot, okItem)        \
  X(45, opMakeRef, okSlot, okSlot)                \
  X(46, opNeg, okSlot, okNone)                    \
  X(47, opGoto, okItem, okNone)                   \
  X(48, opJump, okItem, okNone)                   \
  X(49, opLoadInt, okSlot, okImm)                 \
  X(50, opLoadBool, okSlot, okImm)                \
  X(51, opLeave, okNone, okNone)                  \
  X(52, opInc, okSlot, okNone)                    \
  X(53, opDec, okSlot, okNone)                    \
  X(54, opCallScript, okItem, okNone)             \
  X(55, opPopObject, okNone, okNone)              \
  X(56, opEndFinally, okNone, okNone)             \
  X(57, opClearPending, okNone, okNone)           \
  X(58, opEndTry, okNone, okNone)                 \
  X(59, opRaise, okSlotOpt, okNone)               \
  X(60, opWithPush, okSlot, okNone)               \
  X(61, opWithPop, okNone, okNone)                \
  X(62, opPushEmpty, okNone, okNone)              \
  X(63, opPushValue, okSlot, okNone)              \
  X(64, opPopValue, okSlot, okNone)               \
  X(65, opPushRef, okSlot, okNone)                \
  X(66, opPushConst, okConst, okNone)             \
  X(67, opText, okName, okNone)                   \
  X(68, opEvaluate, okSlot, okNone)               \
  X(69, opUseUnit, okSlot, okNone)                \
  X(70, opUnloadUnit, okSlot, okNone)             \
  X(71, opCauseBreak, okNone, okNone)             \
  X(79, opLn, okSlot, okNone)                     \
  X(80, opArcTan, okSlot, okNone)                 \
  X(81, opSqr, okSlot, okNone)                    \
  X(82, opSqrt, okSlot, okNone)                   \
  X(83, opCreateArray, okSlot, okImm)             \
  X(84, opIncBy, okSlot, okSlot)                  \
  X(85, opDecBy, okSlot, okSlot)                  \
  X(86, opCallExternal, okSlot, okImm)            \
  X(1019, opIfIntGT, okSlot, okImm)               \
  X(1020, opIfIntLT, okSlot, okImm)               \
  X(1021, opIfIntNE, okSlot, okImm)               \
  X(1022, opIfIntEQ, okSlot, okImm)               \
  X(1023, opIfIntLE, okSlot, okImm)               \
  X(1024, opIfIntGE, okSlot, okImm)               \
  X(2001, opAddC, okSlot, okConst)                \
  X(2002, opSubC, okSlot, okConst)                \
  X(2003, opMulC, okSlot, okConst)                \
  X(2004, opIntDivC, okSlot, okConst)             \
  X(2005, opModC, okSlot, okConst)                \
  X(2006, opShlC, okSlot, okConst)                \
  X(2007, opShrC, okSlot, okConst)                \
  X(2008, opNotC, okSlot, okConst)                \
  X(2009, opOrC, okSlot, okConst)                 \
  X(2010, opXorC, okSlot, okConst)                \
  X(2011, opAndC, okSlot, okConst)                \
  X(2013, opGEC, okSlot, okConst)                 \
  X(2014, opEQC, okSlot, okConst)                 \
  X(2015, opLEC, okSlot, okConst)                 \
  X(2016, opNEC, okSlot, okConst)                 \
  X(2017, opGTC, okSlot, okConst)                 \
  X(2018, opLTC, okSlot, okConst)                 \
  X(2019, opIfGTC, okSlot, okConst)               \
  X(2020, opIfLTC, okSlot, okConst)               \
  X(2021, opIfNEC, okSlot, okConst)               \
  X(2022, opIfEQC, okSlot, okConst)               \
  X(2023, opIfLEC, okSlot, okConst)               \
  X(2024, opIfGEC, okSlot, okConst)

enum TOpcode : Integer {
#define QUILL_OP_ENUM(num, name, k1, k2) name = num,
  QUILL_OPCODES(QUILL_OP_ENUM)
#undef QUILL_OP_ENUM
};

// Slot encoding.
constexpr Integer kRefSlotBase = 0x100000;     // + k (k from 1): by-reference parameter k
constexpr Integer kGlobalSlotBase = 0x200000;  // + n: global variable n

struct TOpcodeInfo {
  Integer Number;
  const char* Name;
  TOperandKind Kind1;
  TOperandKind Kind2;
};

// The entry of an opcode, or nullptr for a number that is no instruction.
const TOpcodeInfo* FindOpcode(Integer opcode);
// "opAdd" ...; "op?<n>" for an unknown number.
AnsiString OpcodeName(Integer opcode);

// opTry's second operand: the kind of block it opens.
enum TTryKind : Integer { tryFinally = 0, tryExcept = 1 };

// The value of opSqr, opSqrt, opLn or opArcTan of x (the compiler's folds and
// the interpreter share it): "Invalid floating point operation" outside the
// domain, "Floating point overflow" for a finite x whose square is too large.
Double MathOperation(Integer opcode, Double x);

// One p-code item as stored and executed.
struct TPCodeItem {
  Integer Op1 = 0;
  Integer Op2 = 0;
  Integer Opcode = 0;
  Integer Line = 0;
  Integer Char = 0;
  friend bool operator==(const TPCodeItem&, const TPCodeItem&) = default;
};

// Number of inline data words following the instruction `item` (the
// instructions that read Op1 of the next item count as one ordinary item:
// 0 here, the caller treats it as code). -1 when the count is negative.
Integer InlineDataWords(const TPCodeItem& item);
// The data words in the items after index `at` (3 per item: Opcode, Op1, Op2).
Integer DataWord(const TPCodeItem* items, Integer at, Integer word);
inline Integer DataItemCount(Integer words) { return (words + 2) / 3; }

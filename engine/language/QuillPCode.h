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

// What follows an instruction as inline data (3 words an item: Opcode, Op1,
// Op2), counted from its operands.
enum TInlineData : Byte {
  idNone,           // nothing
  idSlot,           // one slot
  idSlotsOp1,       // Op1 slots
  idSlotsOp1Plus1,  // Op1 + 1 slots
  idSlotsOp2,       // Op2 slots
  idNameSlotsOp2,   // a name table index, then Op2 slots
  idBoundsOp2,      // Op2 pairs of array bounds
};

// X(number, name, kind of Op1, kind of Op2, inline data)
#define QUILL_OPCODES(X)                                 \
  X(0, opNop, okNone, okNone, idNone)                    \
  X(1, opAdd, okSlot, okSlot, idNone)                    \
  X(2, opSub, okSlot, okSlot, idNone)                    \
  X(3, opMul, okSlot, okSlot, idNone)                    \
  X(4, opIntDiv, okSlot, okSlot, idNone)                 \
  X(5, opMod, okSlot, okSlot, idNone)                    \
  X(6, opShl, okSlot, okSlot, idNone)                    \
  X(7, opShr, okSlot, okSlot, idNone)                    \
  X(8, opNot, okSlot, okNone, idNone)                    \
  X(9, opOr, okSlot, okSlot, idNone)                     \
  X(10, opXor, okSlot, okSlot, idNone)                   \
  X(11, opAnd, okSlot, okSlot, idNone)                   \
  X(12, opDivide, okSlot, okSlot, idNone)                \
  X(13, opGE, okSlot, okSlot, idNone)                    \
  X(14, opEQ, okSlot, okSlot, idNone)                    \
  X(15, opLE, okSlot, okSlot, idNone)                    \
  X(16, opNE, okSlot, okSlot, idNone)                    \
  X(17, opGT, okSlot, okSlot, idNone)                    \
  X(18, opLT, okSlot, okSlot, idNone)                    \
  X(19, opIfGT, okSlot, okSlot, idNone)                  \
  X(20, opIfLT, okSlot, okSlot, idNone)                  \
  X(21, opIfNE, okSlot, okSlot, idNone)                  \
  X(22, opIfEQ, okSlot, okSlot, idNone)                  \
  X(23, opIfLE, okSlot, okSlot, idNone)                  \
  X(24, opIfGE, okSlot, okSlot, idNone)                  \
  X(25, opJumpIfFalse, okSlot, okItem, idNone)           \
  X(26, opLoadConst, okSlot, okConst, idNone)            \
  X(27, opMove, okSlot, okSlot, idNone)                  \
  X(28, opReturn, okNone, okNone, idNone)                \
  X(29, opEnter, okImm, okIdent, idNone)                 \
  X(30, opNewArray, okSlot, okImm, idNone)               \
  X(31, opSetArrayItem, okImm, okSlot, idNone)           \
  X(32, opCallNamed, okSlot, okImm, idNameSlotsOp2)      \
  X(33, opCallNamed0, okSlot, okName, idNone)            \
  X(34, opCallMember, okSlot, okImm, idNameSlotsOp2)     \
  X(35, opCallMember0, okSlot, okName, idNone)           \
  X(36, opSetMember, okName, okImm, idSlotsOp2)          \
  X(37, opPushObject, okSlot, okNone, idNone)            \
  X(38, opTry, okItem, okImm, idNone)                    \
  X(39, opIndex, okSlot, okSlot, idNone)                 \
  X(40, opIndexN, okImm, okSlot, idSlotsOp1)             \
  X(41, opSetIndex, okSlot, okSlot, idSlot)              \
  X(42, opSetIndexN, okImm, okSlot, idSlotsOp1Plus1)     \
  X(43, opJumpIfTrue, okSlot, okItem, idNone)            \
  X(44, opJumpIfFalseBool, okSlot, okItem, idNone)       \
  X(45, opMakeRef, okSlot, okSlot, idNone)               \
  X(46, opNeg, okSlot, okNone, idNone)                   \
  X(47, opGoto, okItem, okNone, idNone)                  \
  X(48, opJump, okItem, okNone, idNone)                  \
  X(49, opLoadInt, okSlot, okImm, idNone)                \
  X(50, opLoadBool, okSlot, okImm, idNone)               \
  X(51, opLeave, okNone, okNone, idNone)                 \
  X(52, opInc, okSlot, okNone, idNone)                   \
  X(53, opDec, okSlot, okNone, idNone)                   \
  X(54, opCallScript, okItem, okNone, idNone)            \
  X(55, opPopObject, okNone, okNone, idNone)             \
  X(56, opEndFinally, okNone, okNone, idNone)            \
  X(57, opClearPending, okNone, okNone, idNone)          \
  X(58, opEndTry, okNone, okNone, idNone)                \
  X(59, opRaise, okSlotOpt, okNone, idNone)              \
  X(60, opWithPush, okSlot, okNone, idNone)              \
  X(61, opWithPop, okNone, okNone, idNone)               \
  X(62, opPushEmpty, okNone, okNone, idNone)             \
  X(63, opPushValue, okSlot, okNone, idNone)             \
  X(64, opPopValue, okSlot, okNone, idNone)              \
  X(65, opPushRef, okSlot, okNone, idNone)               \
  X(66, opPushConst, okConst, okNone, idNone)            \
  X(67, opText, okName, okNone, idNone)                  \
  X(68, opEvaluate, okSlot, okNone, idNone)              \
  X(69, opUseUnit, okSlot, okNone, idNone)               \
  X(70, opUnloadUnit, okSlot, okNone, idNone)            \
  X(71, opCauseBreak, okNone, okNone, idNone)            \
  X(79, opLn, okSlot, okNone, idNone)                    \
  X(80, opArcTan, okSlot, okNone, idNone)                \
  X(81, opSqr, okSlot, okNone, idNone)                   \
  X(82, opSqrt, okSlot, okNone, idNone)                  \
  X(83, opCreateArray, okSlot, okImm, idBoundsOp2)       \
  X(84, opIncBy, okSlot, okSlot, idNone)                 \
  X(85, opDecBy, okSlot, okSlot, idNone)                 \
  X(86, opCallExternal, okSlot, okImm, idSlotsOp2)       \
  X(1019, opIfIntGT, okSlot, okImm, idNone)              \
  X(1020, opIfIntLT, okSlot, okImm, idNone)              \
  X(1021, opIfIntNE, okSlot, okImm, idNone)              \
  X(1022, opIfIntEQ, okSlot, okImm, idNone)              \
  X(1023, opIfIntLE, okSlot, okImm, idNone)              \
  X(1024, opIfIntGE, okSlot, okImm, idNone)              \
  X(2001, opAddC, okSlot, okConst, idNone)               \
  X(2002, opSubC, okSlot, okConst, idNone)               \
  X(2003, opMulC, okSlot, okConst, idNone)               \
  X(2004, opIntDivC, okSlot, okConst, idNone)            \
  X(2005, opModC, okSlot, okConst, idNone)               \
  X(2006, opShlC, okSlot, okConst, idNone)               \
  X(2007, opShrC, okSlot, okConst, idNone)               \
  X(2008, opNotC, okSlot, okConst, idNone)               \
  X(2009, opOrC, okSlot, okConst, idNone)                \
  X(2010, opXorC, okSlot, okConst, idNone)               \
  X(2011, opAndC, okSlot, okConst, idNone)               \
  X(2013, opGEC, okSlot, okConst, idNone)                \
  X(2014, opEQC, okSlot, okConst, idNone)                \
  X(2015, opLEC, okSlot, okConst, idNone)                \
  X(2016, opNEC, okSlot, okConst, idNone)                \
  X(2017, opGTC, okSlot, okConst, idNone)                \
  X(2018, opLTC, okSlot, okConst, idNone)                \
  X(2019, opIfGTC, okSlot, okConst, idNone)              \
  X(2020, opIfLTC, okSlot, okConst, idNone)              \
  X(2021, opIfNEC, okSlot, okConst, idNone)              \
  X(2022, opIfEQC, okSlot, okConst, idNone)              \
  X(2023, opIfLEC, okSlot, okConst, idNone)              \
  X(2024, opIfGEC, okSlot, okConst, idNone)

enum TOpcode : Integer {
#define QUILL_OP_ENUM(num, name, k1, k2, data) name = num,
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
  TInlineData Data;
};

// The entry of an opcode, or nullptr for a number that is no instruction.
const TOpcodeInfo* FindOpcode(Integer opcode);
// "opAdd" ...; "op?<n>" for an unknown number.
AnsiString OpcodeName(Integer opcode);

// opTry's second operand: the kind of block it opens. A handler block is the
// finally block around an except part: while it is open the exception caught
// is the one being handled.
enum TTryKind : Integer { tryFinally = 0, tryExcept = 1, tryHandler = 2 };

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

// Number of inline data words following the instruction `item`, by its
// opcode's inline data (the instructions that read Op1 of the next item count
// as one ordinary item: 0 here, the caller treats it as code; so does a number
// that is no instruction). -1 when the count is negative or too large.
Integer InlineDataWords(const TPCodeItem& item);
// The words of that inline data for operands op1 and op2; -1 as above.
Integer DataWordCount(TInlineData data, Integer op1, Integer op2);
// What data word `word` of an instruction with that inline data is: okName,
// okSlot, or okImm for a bound.
TOperandKind DataWordKind(TInlineData data, Integer word);
// The data words in the items after index `at` (3 per item: Opcode, Op1, Op2).
Integer DataWord(const TPCodeItem* items, Integer at, Integer word);
inline Integer DataItemCount(Integer words) { return (words + 2) / 3; }

// The decoded form of a program: its operations and operand kinds, shared by
// the decoder (QuillBinProgDecode.cpp) and the interpreter (QuillBinProgExec.cpp).
#pragma once

#include <cstdint>

#include "QuillProgram.h"
#include "SysUtils.h"

namespace quillexec {

// Operand kinds of the decoded form. A kFrame slot is read unchecked: its
// routine's frame was checked to hold it (TBinProg::CheckFrames); a
// kCheckedFrame slot is checked against the value stack at each use.
enum : Byte { kFrame, kGlobal, kRef, kConst, kNoOperand, kCheckedFrame };

// The slot range of code that names no frame slot.
inline constexpr Integer kNoSlots = -(1 << 30);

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
  /* a named object whose member the next call takes, with only local steps between: lent to that call */     \
  X(CallNamedLent)                                                                                            \
  /* a host call, the pop of its result and the copy of the result into a frame slot */                      \
  X(CallMemberM) X(CallNamedM)                                                                                \
  /* pairs run by one handler: a copy and the step on it (M...), a step and the copy of its result (...M), */ \
  /* a call and the routine's opEnter */                                                                      \
  X(MAddFF) X(MAddFK) X(MSubFF) X(MSubFK) X(MMulFF) X(MMulFK) X(MIncF) X(MDecF)                                \
  X(AddFFM) X(AddFKM) X(SubFFM) X(SubFKM) X(MulFFM) X(MulFKM) X(CallEnter)                                  \
  /* a copy, a comparison on it and the conditional jump on the result */                                    \
  X(MGEJ) X(MEQJ) X(MLEJ) X(MNEJ) X(MGTJ) X(MLTJ)                                                            \
  /* a comparison into a frame slot and the jump when it is False */                                        \
  X(GEJ) X(EQJ) X(LEJ) X(NEJ) X(GTJ) X(LTJ)                                                                  \
  /* t := ref V, u := x, then the read u := t[u]: the read of V[x] */                                       \
  X(MoveRefIndex)                                                                                             \
  /* a copy and the push of the copied value */                                                              \
  X(MovePush)                                                                                                 \
  /* "/" on frame slots (and a constant) */                                                                 \
  X(DivideFF) X(DivideFK)                                                                                     \
  /* t := x, ..., t := t op y, x := t with t named by nothing else: x := x op y (CopyFolded: the first copy) */ \
  X(CopyFolded) X(AddFFX) X(AddFKX) X(SubFFX) X(SubFKX) X(MulFFX) X(MulFKX) X(DivideFFX) X(DivideFKX)         \
  /* a product or quotient and the folded step that adds it to x (takes it from x) */                        \
  X(MulFFAddX) X(MulFKAddX) X(DivideFFAddX) X(DivideFKAddX) X(MulFFSubX) X(MulFKSubX) X(DivideFFSubX)          \
  X(DivideFKSubX)                                                                                               \
  /* a copy and the step on it with a Double constant */                                                     \
  X(MAddFD) X(MSubFD) X(MMulFD)                                                                               \
  /* a step on a frame slot and the plain jump after it */                                                   \
  X(IncFJ) X(DecFJ) X(AddFKJ) X(SubFKJ)

enum TXOp : uint16_t {
#define QUILL_XOP_ENUM(n) x##n,
  QUILL_XOPS(QUILL_XOP_ENUM)
#undef QUILL_XOP_ENUM
};

[[noreturn]] inline void BadImage() { throw EReadError(SInvalidStreamFormat); }

}  // namespace quillexec

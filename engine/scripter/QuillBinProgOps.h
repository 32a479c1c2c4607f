// The decoded form of a program: its operations and operand kinds, shared by
// the decoder (QuillBinProgDecode.cpp) and the interpreter (QuillBinProgExec.cpp).
#pragma once

#include <cstdint>

#include "QuillPCode.h"
#include "QuillProgram.h"
#include "SysUtils.h"

namespace quillexec {

// Operand kinds of the decoded form. A kFrame slot is read unchecked: its
// routine's frame was checked to hold it (TBinProg::CheckFrames); a
// kCheckedFrame slot is checked against the value stack at each use.
enum : Byte { kFrame, kGlobal, kRef, kConst, kNoOperand, kCheckedFrame };

// The slot range of code that names no frame slot.
inline constexpr Integer kNoSlots = -(1 << 30);

// The decoded operations, one row each: X(name, kind of A, kind of B, inline
// data, meaning). In the meanings a and b are the values at A and B. Kinds
// are those of the opcode table, for the decoded fields: okSlot is a slot or a
// constant, as KA or KB says (kConst); the inline data is kept in fData from
// C on, counted from A and B as the opcode table counts it from Op1 and Op2.
// Constant forms share the handler of their slot form (the second operand is
// a constant), and so do the Integer compare-and-branch items (their
// immediate becomes a constant).
#define QUILL_XOPS(X)                                                                                                  \
  X(Nop, okNone, okNone, idNone, "nothing (also opText and opCauseBreak)")                                             \
  X(Add, okSlot, okSlot, idNone, "a := a + b (also opIncBy)")                                                          \
  X(Sub, okSlot, okSlot, idNone, "a := a - b (also opDecBy)")                                                          \
  X(Mul, okSlot, okSlot, idNone, "a := a * b")                                                                         \
  X(IntDiv, okSlot, okSlot, idNone, "a := a div b")                                                                    \
  X(Mod, okSlot, okSlot, idNone, "a := a mod b")                                                                       \
  X(Shl, okSlot, okSlot, idNone, "a := a shl b")                                                                       \
  X(Shr, okSlot, okSlot, idNone, "a := a shr b")                                                                       \
  X(Not, okSlot, okSlot, idNone, "a := not a (b unused)")                                                              \
  X(Or, okSlot, okSlot, idNone, "a := a or b")                                                                         \
  X(Xor, okSlot, okSlot, idNone, "a := a xor b")                                                                       \
  X(And, okSlot, okSlot, idNone, "a := a and b")                                                                       \
  X(Divide, okSlot, okSlot, idNone, "a := a / b")                                                                      \
  X(GE, okSlot, okSlot, idNone, "a := a >= b")                                                                         \
  X(EQ, okSlot, okSlot, idNone, "a := a = b")                                                                          \
  X(LE, okSlot, okSlot, idNone, "a := a <= b")                                                                         \
  X(NE, okSlot, okSlot, idNone, "a := a <> b")                                                                         \
  X(GT, okSlot, okSlot, idNone, "a := a > b")                                                                          \
  X(LT, okSlot, okSlot, idNone, "a := a < b")                                                                          \
  X(IfGT, okSlot, okSlot, idNone, "a > b: the next item (a jump) runs, else the one after it")                         \
  X(IfLT, okSlot, okSlot, idNone, "a < b: the next item runs, else the one after it")                                  \
  X(IfNE, okSlot, okSlot, idNone, "a <> b: the next item runs, else the one after it")                                 \
  X(IfEQ, okSlot, okSlot, idNone, "a = b: the next item runs, else the one after it")                                  \
  X(IfLE, okSlot, okSlot, idNone, "a <= b: the next item runs, else the one after it")                                 \
  X(IfGE, okSlot, okSlot, idNone, "a >= b: the next item runs, else the one after it")                                 \
  X(JumpIfFalse, okSlot, okItem, idNone, "to item C when a is False")                                                  \
  X(LoadConst, okSlot, okConst, idNone, "a := constant b")                                                             \
  X(Move, okSlot, okSlot, idNone, "a := b")                                                                            \
  X(Return, okNone, okNone, idNone, "back to the caller, through the finally parts open in the routine")               \
  X(Enter, okImm, okIdent, idNone, "a routine's frame of A + 1 slots (B: the routine, C: the places its leave drops)") \
  X(NewArray, okSlot, okImm, idNone, "a := an array of C items")                                                       \
  X(SetArrayItem, okImm, okSlot, idSlot, "item A of the array in the data slot := b")                                  \
  X(CallNamed, okSlot, okImm, idNameSlotsOp2,                                                                          \
    "a := the named item or routine (data: the name, then B arguments), pushed")                                       \
  X(CallMember, okSlot, okImm, idNameSlotsOp2,                                                                         \
    "a := the member of the object on top (data: the name, then B arguments), pushed")                                 \
  X(SetMember, okName, okImm, idSlotsOp2,                                                                              \
    "member A of the object on top := the last of B data slots (the others: its arguments)")                           \
  X(PushObject, okSlot, okNone, idNone, "push a on the object stack")                                                  \
  X(Try, okItem, okImm, idNone, "open a try block with its handler item A (B: finally or except)")                     \
  X(Index, okSlot, okSlot, idNone, "a := b[a]")                                                                        \
  X(IndexN, okImm, okSlot, idSlotsOp1, "the first of A data slots := b[the A data slots]")                             \
  X(SetIndex, okSlot, okSlot, idSlot, "b[a] := the data slot")                                                         \
  X(SetIndexN, okImm, okSlot, idSlotsOp1Plus1, "b[the first A data slots] := the last data slot")                      \
  X(JumpIfTrue, okSlot, okItem, idNone, "to item C when a is True")                                                    \
  X(JumpIfFalseBool, okSlot, okItem, idNone, "to item C when a is the Boolean False")                                  \
  X(MakeRef, okSlot, okSlot, idNone, "a := a reference to b (a is a frame slot)")                                      \
  X(Neg, okSlot, okNone, idNone, "a := -a")                                                                            \
  X(Goto, okItem, okNone, idNone, "to item C, through the finally parts it leaves")                                    \
  X(Jump, okItem, okNone, idNone, "to item C (Site: past the folded copies there)")                                    \
  X(LoadInt, okSlot, okImm, idNone, "a := the Integer B")                                                              \
  X(LoadBool, okSlot, okImm, idNone, "a := the Boolean B <> 0")                                                        \
  X(Leave, okNone, okNone, idNone, "leave the frame and end the run")                                                  \
  X(Inc, okSlot, okNone, idNone, "a := a + 1")                                                                         \
  X(Dec, okSlot, okNone, idNone, "a := a - 1")                                                                         \
  X(CallScript, okItem, okNone, idNone,                                                                                \
    "call the routine at item C (after the frame check: A .. B, its caller's slots)")                                  \
  X(PopObject, okNone, okNone, idNone, "drop the top of the object stack")                                             \
  X(EndFinally, okNone, okNone, idNone, "end of a finally part: the pending jump, return or exception goes on")        \
  X(ClearPending, okNone, okNone, idNone, "forget the pending jump, return or exception")                              \
  X(EndTry, okNone, okNone, idNone, "close the innermost try block")                                                   \
  X(Raise, okSlotOpt, okNone, idNone, "raise a as an exception's text, or the current exception again")                \
  X(WithPush, okSlot, okNone, idNone, "push a on the with stack")                                                      \
  X(WithPop, okNone, okNone, idNone, "drop the top of the with stack")                                                 \
  X(PushEmpty, okNone, okNone, idNone, "push Empty on the value stack")                                                \
  X(PushValue, okSlot, okNone, idNone, "push the value of a on the value stack")                                       \
  X(PopValue, okSlot, okNone, idNone, "a := the popped top of the value stack (B: the routine's highest slot)")        \
  X(PushRef, okSlot, okNone, idNone, "push a reference to a on the value stack")                                       \
  X(PushConst, okConst, okNone, idNone, "push constant a on the value stack")                                          \
  X(Evaluate, okSlot, okNone, idNone, "a := the value of the expression text in a")                                    \
  X(UseUnit, okSlot, okNone, idNone, "load the unit named by a")                                                       \
  X(UnloadUnit, okSlot, okNone, idNone, "unload the unit named by a")                                                  \
  X(Ln, okSlot, okNone, idNone, "a := Ln(a)")                                                                          \
  X(ArcTan, okSlot, okNone, idNone, "a := ArcTan(a)")                                                                  \
  X(Sqr, okSlot, okNone, idNone, "a := Sqr(a)")                                                                        \
  X(Sqrt, okSlot, okNone, idNone, "a := Sqrt(a)")                                                                      \
  X(CreateArray, okSlot, okImm, idBoundsOp2, "a := an array of B dimensions (data: their bounds)")                     \
  X(CallExternal, okSlot, okImm, idSlotsOp2,                                                                           \
    "call the external routine in a with B argument slots, then push its result")                                      \
  X(Data, okNone, okNone, idNone, "inline data of the item before (never runs)")                                       \
  X(End, okNone, okNone, idNone, "the end of the code")                                                                \
  /* forms for frame (F) and constant (K) operands; J: fused with the jump that follows */                             \
  X(AddFF, okSlot, okSlot, idNone, "Add on frame slots")                                                               \
  X(AddFK, okSlot, okConst, idNone, "Add of a constant to a frame slot")                                               \
  X(SubFF, okSlot, okSlot, idNone, "Sub on frame slots")                                                               \
  X(SubFK, okSlot, okConst, idNone, "Sub of a constant from a frame slot")                                             \
  X(MulFF, okSlot, okSlot, idNone, "Mul on frame slots")                                                               \
  X(MulFK, okSlot, okConst, idNone, "Mul of a frame slot by a constant")                                               \
  X(IncF, okSlot, okNone, idNone, "Inc of a frame slot")                                                               \
  X(DecF, okSlot, okNone, idNone, "Dec of a frame slot")                                                               \
  X(MoveFF, okSlot, okSlot, idNone, "Move between frame slots")                                                        \
  X(LoadIntF, okSlot, okImm, idNone, "LoadInt into a frame slot")                                                      \
  X(JumpIfFalseF, okSlot, okItem, idNone, "JumpIfFalse on a frame slot")                                               \
  X(IfGTFFJ, okSlot, okSlot, idNone, "IfGT on frame slots and its jump")                                               \
  X(IfGTFKJ, okSlot, okConst, idNone, "IfGT of a frame slot and a constant, and its jump")                             \
  X(IfLTFFJ, okSlot, okSlot, idNone, "IfLT on frame slots and its jump")                                               \
  X(IfLTFKJ, okSlot, okConst, idNone, "IfLT of a frame slot and a constant, and its jump")                             \
  X(IfNEFFJ, okSlot, okSlot, idNone, "IfNE on frame slots and its jump")                                               \
  X(IfNEFKJ, okSlot, okConst, idNone, "IfNE of a frame slot and a constant, and its jump")                             \
  X(IfEQFFJ, okSlot, okSlot, idNone, "IfEQ on frame slots and its jump")                                               \
  X(IfEQFKJ, okSlot, okConst, idNone, "IfEQ of a frame slot and a constant, and its jump")                             \
  X(IfLEFFJ, okSlot, okSlot, idNone, "IfLE on frame slots and its jump")                                               \
  X(IfLEFKJ, okSlot, okConst, idNone, "IfLE of a frame slot and a constant, and its jump")                             \
  X(IfGEFFJ, okSlot, okSlot, idNone, "IfGE on frame slots and its jump")                                               \
  X(IfGEFKJ, okSlot, okConst, idNone, "IfGE of a frame slot and a constant, and its jump")                             \
  X(IncIfLEFFJ, okSlot, okNone, idNone, "a for loop's Inc, then the IfLEFFJ after it")                                 \
  X(IncIfLEFKJ, okSlot, okNone, idNone, "a for loop's Inc, then the IfLEFKJ after it")                                 \
  X(DecIfGEFFJ, okSlot, okNone, idNone, "a for loop's Dec, then the IfGEFFJ after it")                                 \
  X(DecIfGEFKJ, okSlot, okNone, idNone, "a for loop's Dec, then the IfGEFKJ after it")                                 \
  /* a copy that only an indexed read of the copy uses: a reference instead */                                         \
  X(MoveRef, okSlot, okSlot, idNone, "a := a reference to b (a copy with statement checks)")                           \
  /* a named object whose member the next call takes, with only local steps between: lent to that call */              \
  X(CallNamedLent, okSlot, okImm, idNameSlotsOp2, "CallNamed whose object the next member call borrows")               \
  /* a host call, the pop of its result and the copy of the result into a frame slot */                                \
  X(CallMemberM, okSlot, okImm, idNameSlotsOp2, "CallMember, the pop and the copy of a after it")                      \
  X(CallNamedM, okSlot, okImm, idNameSlotsOp2, "CallNamed, the pop and the copy of a after it")                        \
  /* pairs run by one handler: a copy and the step on it (M...), a step and the copy of its result (...M), */          \
  /* a call and the routine's opEnter */                                                                               \
  X(MAddFF, okSlot, okSlot, idNone, "MoveFF, then the AddFF on its copy")                                              \
  X(MAddFK, okSlot, okSlot, idNone, "MoveFF, then the AddFK on its copy")                                              \
  X(MSubFF, okSlot, okSlot, idNone, "MoveFF, then the SubFF on its copy")                                              \
  X(MSubFK, okSlot, okSlot, idNone, "MoveFF, then the SubFK on its copy")                                              \
  X(MMulFF, okSlot, okSlot, idNone, "MoveFF, then the MulFF on its copy")                                              \
  X(MMulFK, okSlot, okSlot, idNone, "MoveFF, then the MulFK on its copy")                                              \
  X(MIncF, okSlot, okSlot, idNone, "MoveFF, then the IncF of its copy")                                                \
  X(MDecF, okSlot, okSlot, idNone, "MoveFF, then the DecF of its copy")                                                \
  X(AddFFM, okSlot, okSlot, idNone, "AddFF, then the MoveFF of its result")                                            \
  X(AddFKM, okSlot, okConst, idNone, "AddFK, then the MoveFF of its result")                                           \
  X(SubFFM, okSlot, okSlot, idNone, "SubFF, then the MoveFF of its result")                                            \
  X(SubFKM, okSlot, okConst, idNone, "SubFK, then the MoveFF of its result")                                           \
  X(MulFFM, okSlot, okSlot, idNone, "MulFF, then the MoveFF of its result")                                            \
  X(MulFKM, okSlot, okConst, idNone, "MulFK, then the MoveFF of its result")                                           \
  X(CallEnter, okItem, okNone, idNone, "CallScript and the opEnter at its target")                                     \
  /* a copy, a comparison on it and the conditional jump on the result */                                              \
  X(MGEJ, okSlot, okSlot, idNone, "MoveFF, then GE on the copy and JumpIfFalseF on the result")                        \
  X(MEQJ, okSlot, okSlot, idNone, "MoveFF, then EQ on the copy and JumpIfFalseF on the result")                        \
  X(MLEJ, okSlot, okSlot, idNone, "MoveFF, then LE on the copy and JumpIfFalseF on the result")                        \
  X(MNEJ, okSlot, okSlot, idNone, "MoveFF, then NE on the copy and JumpIfFalseF on the result")                        \
  X(MGTJ, okSlot, okSlot, idNone, "MoveFF, then GT on the copy and JumpIfFalseF on the result")                        \
  X(MLTJ, okSlot, okSlot, idNone, "MoveFF, then LT on the copy and JumpIfFalseF on the result")                        \
  /* a comparison into a frame slot and the jump when it is False */                                                   \
  X(GEJ, okSlot, okSlot, idNone, "GE into a frame slot and the JumpIfFalseF on it")                                    \
  X(EQJ, okSlot, okSlot, idNone, "EQ into a frame slot and the JumpIfFalseF on it")                                    \
  X(LEJ, okSlot, okSlot, idNone, "LE into a frame slot and the JumpIfFalseF on it")                                    \
  X(NEJ, okSlot, okSlot, idNone, "NE into a frame slot and the JumpIfFalseF on it")                                    \
  X(GTJ, okSlot, okSlot, idNone, "GT into a frame slot and the JumpIfFalseF on it")                                    \
  X(LTJ, okSlot, okSlot, idNone, "LT into a frame slot and the JumpIfFalseF on it")                                    \
  /* t := ref V, u := x, then the read u := t[u]: the read of V[x] */                                                  \
  X(MoveRefIndex, okSlot, okSlot, idNone, "MoveRef, the MoveFF after it and the Index of the two")                     \
  /* a copy and the push of the copied value */                                                                        \
  X(MovePush, okSlot, okSlot, idNone, "MoveFF, then the PushValue of its copy")                                        \
  /* "/" on frame slots (and a constant) */                                                                            \
  X(DivideFF, okSlot, okSlot, idNone, "Divide on frame slots")                                                         \
  X(DivideFK, okSlot, okConst, idNone, "Divide of a frame slot by a constant")                                         \
  /* t := x, ..., t := t op y, x := t with t named by nothing else: x := x op y (CopyFolded: the first copy) */        \
  X(CopyFolded, okSlot, okSlot, idNone, "t := x, made only with statement checks")                                     \
  X(AddFFX, okSlot, okSlot, idNone, "x := x + b in place of t := t + b, x := t")                                       \
  X(AddFKX, okSlot, okConst, idNone, "x := x + constant b in place of t := t + b, x := t")                             \
  X(SubFFX, okSlot, okSlot, idNone, "x := x - b in place of t := t - b, x := t")                                       \
  X(SubFKX, okSlot, okConst, idNone, "x := x - constant b in place of t := t - b, x := t")                             \
  X(MulFFX, okSlot, okSlot, idNone, "x := x * b in place of t := t * b, x := t")                                       \
  X(MulFKX, okSlot, okConst, idNone, "x := x * constant b in place of t := t * b, x := t")                             \
  X(DivideFFX, okSlot, okSlot, idNone, "x := x / b in place of t := t / b, x := t")                                    \
  X(DivideFKX, okSlot, okConst, idNone, "x := x / constant b in place of t := t / b, x := t")                          \
  /* a product or quotient and the folded step that adds it to x (takes it from x) */                                  \
  X(MulFFAddX, okSlot, okSlot, idNone, "MulFF into u, then AddFFX of u")                                               \
  X(MulFKAddX, okSlot, okConst, idNone, "MulFK into u, then AddFFX of u")                                              \
  X(DivideFFAddX, okSlot, okSlot, idNone, "DivideFF into u, then AddFFX of u")                                         \
  X(DivideFKAddX, okSlot, okConst, idNone, "DivideFK into u, then AddFFX of u")                                        \
  X(MulFFSubX, okSlot, okSlot, idNone, "MulFF into u, then SubFFX of u")                                               \
  X(MulFKSubX, okSlot, okConst, idNone, "MulFK into u, then SubFFX of u")                                              \
  X(DivideFFSubX, okSlot, okSlot, idNone, "DivideFF into u, then SubFFX of u")                                         \
  X(DivideFKSubX, okSlot, okConst, idNone, "DivideFK into u, then SubFFX of u")                                        \
  /* a copy and the step on it with a Double constant */                                                               \
  X(MAddFD, okSlot, okSlot, idNone, "MAddFK with a Double constant")                                                   \
  X(MSubFD, okSlot, okSlot, idNone, "MSubFK with a Double constant")                                                   \
  X(MMulFD, okSlot, okSlot, idNone, "MMulFK with a Double constant")                                                   \
  /* a step on a frame slot and the plain jump after it */                                                             \
  X(IncFJ, okSlot, okNone, idNone, "IncF, then the Jump after it")                                                     \
  X(DecFJ, okSlot, okNone, idNone, "DecF, then the Jump after it")                                                     \
  X(AddFKJ, okSlot, okConst, idNone, "AddFK, then the Jump after it")                                                  \
  X(SubFKJ, okSlot, okConst, idNone, "SubFK, then the Jump after it")

// The value of an operation is the position of its row in QUILL_XOPS, counted from 0: xNop is 0,
// xAdd 1, xSub 2, xEnd 75 and xAddFF 76. The same number indexes kXOpInfo, so the two must keep
// coming from one list. The enum is unscoped, so its names land directly in quillexec and a value
// converts to an index without a cast. Because the underlying type is fixed, a TXOp variable can
// hold any 16-bit number, also one that has no row; a value cast from a plain integer is therefore
// not proof of a known operation.
enum TXOp : uint16_t {
// Takes the name of a row and drops the other four arguments through the "...", so a change to
// kinds or meanings leaves the enum as it is. The paste with ## puts an x before the name: Move
// becomes xMove, IfGTFKJ becomes xIfGTFKJ. An argument next to ## is not macro-expanded first, so
// a row name that some header also defines as a macro is still pasted letter by letter. The comma
// at the end separates the enumerators, and the one left after the last row is allowed in an enum.
#define QUILL_XOP_ENUM(n, ...) x##n,
  QUILL_XOPS(QUILL_XOP_ENUM)
#undef QUILL_XOP_ENUM
};

// What holds for an operation wherever it occurs; whether a slot operand of one particular item is
// a frame slot, a global or a constant is not known here but from the KA and KB of that item. The
// rows are built by position, as {a, b, data, meaning}, so the order of the fields has to match
// the braces in QUILL_XOP_INFO. KindA and KindB have the same type: swapping them would still
// compile and would silently describe every operation whose kinds differ the wrong way round,
// JumpIfFalse (okSlot, okItem) for one.
struct TXOpInfo {
  // Tells how the A of an item is to be read before anything is done with it. With okSlot it leads
  // to a value, by way of KA; with okImm it is the number itself, as in Enter, where A = 4 asks
  // for a frame of 5 slots; with okItem the target is to be taken from C, as in Jump, Try and
  // CallScript. Raise has okSlotOpt because its operand may be absent, which means raising the
  // current exception again. PushConst is a row where A itself is a constant, so MayBeSlot is
  // false for it.
  TOperandKind KindA;
  // The same for B, judged by the first step of a fused operation. AddFK and AddFKM have okConst,
  // as they start with the Add and its constant. MAddFK has okSlot although a constant takes part:
  // it starts with the copy, whose source is B, and the constant belongs to the second step. Code
  // that walks over operands must go by this field and not by the letters in the name. Not has
  // okSlot too, so its B is described as an operand even though its value plays no part in the
  // result.
  TOperandKind KindB;
  // Says whether data follows the operation and which operand counts it; the length itself is
  // known only together with the A or B of the item. For CallNamed with B = 2 the data is the name
  // and two argument slots. For IndexN with A = 2 it is two slots, and for SetIndexN with A = 2 it
  // is three: two indexes and then the value to store. SetMember with B = 3 has two arguments
  // followed by the value. The fused calls, such as CallMemberM, keep the data kind of the call
  // they start with.
  TInlineData Data;
  // A text for people; nothing in this header decides by it, so rewording it changes no behaviour
  // here. It points to a string literal, which lives as long as the program: it needs no copy and
  // must not be freed. Each row supplies one, so it is not null for an entry of kXOpInfo. The case
  // of the letters matters when reading it: in LoadInt, "a := the Integer B" stores the number B
  // itself, whereas in Move, "a := b" stores the value found at B. Commas in the text are harmless
  // to the macros, being inside the quotes.
  const char* Meaning;
};

// Expands the same list in the same order as TXOp, so entry number op describes op: JumpIfFalse is
// the 26th row, xJumpIfFalse is 25, and kXOpInfo[25] is its {okSlot, okItem, idNone, ...}. Its
// length follows from the rows, so a new row needs no count changed here. Unlike the enum macro,
// this one names its five parameters, so a row with too few or too many arguments stops the build
// here. As an inline constexpr variable it is one object for the whole program and is filled
// before any run-time initialisation could read it.
inline constexpr TXOpInfo kXOpInfo[] = {
#define QUILL_XOP_INFO(n, a, b, data, meaning) {a, b, data, meaning},
    QUILL_XOPS(QUILL_XOP_INFO)
#undef QUILL_XOP_INFO
};

// A plain array access with no range check: op must be the value of a row, from xNop to the
// xSubFKJ of the last one. A number that comes from elsewhere has to be compared with the length
// of the table before it is turned into a TXOp and passed here. The reference is to the table
// itself, so it stays valid for the whole run. The kinds it yields feed the two tests below: for
// xLoadConst, MayBeSlot is true for KindA (okSlot) and false for KindB (okConst). Being constexpr,
// it also works in a static_assert.
constexpr const TXOpInfo& XOpInfo(TXOp op) { return kXOpInfo[op]; }

// A or B of an operation with that kind may be a slot (its KA or KB says which, or kConst).
constexpr bool MayBeSlot(TOperandKind kind) { return kind == okSlot || kind == okSlotOpt; }
// A or B names the item in C.
constexpr bool IsItem(TOperandKind kind) { return kind == okItem; }

// The common exit for an image that cannot be accepted: callers get an EReadError with one fixed
// message, which tells neither the place nor the operation concerned. It leaves by exception, so
// locals of the callers are destroyed on the way out, but changes already made to longer-lived
// objects stay unless the caller undoes them. Because of [[noreturn]] the compiler may drop
// whatever follows a call and accepts a function that ends in one without a return value; a
// version that could return would make that undefined behaviour. It is inline because the header
// is included in several sources.
[[noreturn]] inline void BadImage() { throw EReadError(SInvalidStreamFormat); }

}  // namespace quillexec

// Statements and expressions of the script compiler.
#include <cmath>

#include "QuillCompilerImpl.h"
#include "QuillRunner.h"
#include "QuillScript.h"
#include "QuillScripter.h"
#include "SysUtils.h"

using TImpl = THalCompiler::TImpl;
using namespace terrova;

namespace {
// Tells whether Op1 of an instruction can simply be pointed at another slot, which is what
// Assignment wants to do. Instructions trailed by inline data are refused, and so is
// opSetArrayItem, whose first operand is an element index in the code ArrayConstructor emits.
bool IsSlotInstruction(const TPCodeItem& it) {
  const TOpcodeInfo* info = FindOpcode(it.Opcode);
  return info && info->Kind1 == okSlot && InlineDataWords(it) == 0 && it.Opcode != opSetArrayItem;
}

// The second range holds the forms that compare with a constant; Binary forms those codes by
// adding 2000 to the plain operator.
bool IsComparison(Integer op) { return (op >= opGE && op <= opLT) || (op >= opGEC && op <= opLTC); }

// The compare-and-branch that skips its jump when the comparison holds.
Integer NegatedBranch(Integer cmp) {
  // The variant with a constant operand stays one with a constant operand: opLTC gives opIfGEC,
  // while plain opLT gives opIfGE. Op2 can therefore be carried over unchanged, be it a slot or a
  // constant index.
  const bool c = cmp > 2000;
  switch (c ? cmp - 2000 : cmp) {
    case opGE: return c ? opIfLTC : opIfLT;
    case opEQ: return c ? opIfNEC : opIfNE;
    case opLE: return c ? opIfGTC : opIfGT;
    case opNE: return c ? opIfEQC : opIfEQ;
    case opGT: return c ? opIfLEC : opIfLE;
    default: return c ? opIfGEC : opIfGE;
  }
}

// An Integer constant 1: adding it is a step by one. A real 1.0 is not: an
// Integer plus 1.0 gives a Double.
bool IsIntegerOne(const Variant& v) {
  return (v.VType() == varSmallint || v.VType() == varInteger) && v.AsInteger() == 1;
}

// x / c is x * (1 / c) exactly only when c is a power of two of a binary type.
bool ExactReciprocal(const Variant& v) {
  switch (v.VType()) {
    case varSmallint:
    case varInteger:
    case varSingle:
    case varDouble:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64: break;
    default: return false;
  }
  const double d = v.AsDouble();
  int exponent = 0;
  // frexp scales the magnitude into [0.5, 1), so exactly 0.5 means a power of two: 8 gives 0.5 and
  // passes, 49 gives 0.765625 and fails, and 0 gives 0 and fails before the division. The isnormal
  // test drops divisors whose reciprocal would overflow or lose bits as a subnormal.
  return std::isfinite(d) && std::fabs(std::frexp(d, &exponent)) == 0.5 && std::isnormal(1 / d);
}

bool IsZero(const Variant& v) {
  try {
    return VarIsNumeric(v) && v.AsDouble() == 0;
  } catch (const Exception&) {
    return false;
  }
}
}  // namespace

// ---- statements ------------------------------------------------------------------------------

void TImpl::StatementList(std::initializer_list<Integer> terminators) {
  auto atEnd = [&] { return Is(tcEnd) || IsAnyOf(terminators); };
  while (!atEnd()) {
    // False means that no separator is due: a label or an Out line may be followed directly by the
    // next statement.
    if (!Statement()) continue;
    if (Is(Sym(';'))) {
      Next();
      continue;
    }
    if (atEnd() || Is(rwEnd) || Is(rwUntil) || Is(Sym(':'))) break;
    Expected(";");
  }
}

// Compiles one statement and returns whether a separator has to follow it. On success the current
// token is the first one after the statement; the semicolon itself is left to StatementList or to
// the enclosing construct.
bool TImpl::Statement() {
  TDepthGuard guard(*this);
  switch (Tok.Code) {
    case rwBegin:
      Next();
      StatementList({rwEnd});
      Expect(rwEnd, "End");
      return true;
    case rwIf: IfStatement(); return true;
    case rwWhile: WhileStatement(); return true;
    case rwRepeat: RepeatStatement(); return true;
    case rwFor: ForStatement(); return true;
    case rwCase: CaseStatement(); return true;
    case rwTry: TryStatement(); return true;
    case rwWith: WithStatement(); return true;
    case rwRaise:
      Next();
      if (Is(Sym('('))) {
        Next();
        TExprValue e = Expression();
        Expect(Sym(')'), ")");
        Materialize(e);
        Emit(opRaise, e.Slot);
      } else {
        // Slot -1 marks a raise without an operand.
        Emit(opRaise, -1);
      }
      return true;
    case rwExit:
      Next();
      Emit(opReturn);
      return true;
    case rwBreak:
      // BreakLabel and ContinueLabel are negative outside a loop; inside one they are set through
      // TLoopLabels.
      if (BreakLabel < 0) Error("Break outside of loop");
      Next();
      EmitJump(opGoto, BreakLabel);
      return true;
    case rwContinue:
      if (ContinueLabel < 0) Error("Continue outside of loop");
      Next();
      EmitJump(opGoto, ContinueLabel);
      return true;
    case rwGoto: {
      Next();
      if (!Is(tcIdent)) Expected("Label name");
      Integer l = T.LabelNames.FindValue(Tok.Text);
      if (l < 0) Error(Format("Label \"%s\" not defined", Tok.Text));
      // The jump may go forward, to a label whose position is not set yet, so the reference is
      // recorded here and the position comes from SetLabelHere in IdentStatement.
      MarkReferenced(l);
      EmitJump(opGoto, l);
      Next();
      return true;
    }
    case rwOut: OutStatement(); return false;
    // An empty statement: the token is left in place, so "if a then else b" and a semicolon right
    // before End both work.
    case Sym(';'):
    case rwEnd:
    case rwElse:
    case rwUntil:
    case rwExcept:
    case rwFinally:
    case tcEnd: return true;
    case tcIdent: return IdentStatement();
    default: Error(Format("Unknown identifier: \"%s\"", Tok.Raw));
  }
}

// Consumes the name of a declared script variable and returns its slot. The slot is the variable
// itself, not a copy, so instructions given it change the variable.
Integer TImpl::VariableName() {
  if (!Is(tcIdent)) Expected("Variable name");
  Integer id;
  if (!Resolve(Tok.Text, id) || Ident(id).Kind != ikVariable) Error(Format("Variable \"%s\" not defined", Tok.Text));
  Next();
  return Ident(id).Value;
}

// Tries the meanings of a leading name in a fixed order: label, declared variable or routine,
// built-in, class cast, and at last a name to be looked up by the runner. A script declaration
// thus hides a built-in such as Inc.
bool TImpl::IdentStatement() {
  const AnsiString name = Tok.Text;
  Integer label = T.LabelNames.FindValue(name);
  // The assignment sign arrives as two tokens, ':' and '='. Looking two tokens ahead keeps "x :=
  // 1" from being taken for a label x.
  if (label >= 0 && Peek().Code == Sym(':') && PeekTwo().Code != Sym('=')) {
    SetLabelHere(label);
    Next();
    Next();
    return false;
  }
  Integer id;
  if (Resolve(name, id)) {
    if (Ident(id).Kind == ikVariable) {
      Integer slot = Ident(id).Value;
      Next();
      VarStatement(slot);
    } else {
      TExprValue r = CallRoutine(id);
      // A function result may be carried on, as in "F(1).Name := 2"; otherwise its slot is left
      // unused. A procedure has no result slot to continue from.
      if (!r.IsConst && r.Slot >= 0 && (Is(Sym('.')) || Is(Sym('[')))) PostfixStatement(r.Slot);
    }
    return true;
  }
  struct TBuiltin {
    const char* Name;
    Integer Op;
  };
  static const TBuiltin kOnExpr[] = {{"Evaluate", opEvaluate}, {"UseUnit", opUseUnit}, {"UnloadUnit", opUnloadUnit}};
  for (const TBuiltin& b : kOnExpr)
    if (SameText(name, b.Name)) {
      OperandOperation(b.Op);
      return true;
    }
  if (SameText(name, "CauseBreak")) {
    Next();
    Emit(opCauseBreak);
    return true;
  }
  const bool inc = SameText(name, "Inc");
  if (inc || SameText(name, "Dec")) {
    Next();
    Expect(Sym('('), "(");
    Integer v = VariableName();
    if (Is(Sym(','))) {
      Next();
      TExprValue n = Expression();
      Materialize(n);
      Emit(inc ? opIncBy : opDecBy, v, n.Slot);
    } else {
      Emit(inc ? opInc : opDec, v);
    }
    Expect(Sym(')'), ")");
    return true;
  }
  if (TExprValue e; ClassCast(name, e)) {
    PostfixStatement(e.Slot);
    return true;
  }
  bool put = false;
  // Designator handles a call as well as an assignment to the last name in the chain, so neither
  // its result nor the put flag matters here.
  Designator(false, put);
  return true;
}

// Entered with the variable's name already consumed; the next token decides. A variable standing
// alone is no statement.
void TImpl::VarStatement(Integer slot) {
  if (Is(Sym(':'))) Assignment(slot);
  else if (Is(Sym('[')) || Is(Sym('.'))) PostfixStatement(slot);
  else if (Is(Sym('('))) CallThroughValue(slot);
  else Expected(":");
}

// Compiles the right side into a temporary and then tries to drop the final copy. Two shapes of
// code allow this; anything else ends with a move from the temporary into v.
void TImpl::Assignment(Integer v) {
  Assign();
  const Integer start = ItemCount();
  TExprValue e = Expression();
  Materialize(e);
  const Integer n = ItemCount() - start;
  // The whole right side is one load or move into the temporary, as in "v := 5", so it can write
  // straight to v.
  if (n == 1) {
    TPCodeItem& it = Item(start);
    if ((it.Opcode == opLoadConst || it.Opcode == opMove || it.Opcode == opLoadInt) && it.Op1 == e.Slot) {
      it.Op1 = v;
      GiveBack(e.Slot);
      return;
    }
  }
  // Covers "v := v op x". For "i := i - 5" the code is a move of i into t and a subtraction on t;
  // the subtraction is pointed at i and the move removed. The move has to copy v itself: in "v :=
  // a + v", writing a to v first would destroy the right operand.
  if (n == 2) {
    const TPCodeItem& mv = Item(start);
    TPCodeItem& op = Item(start + 1);
    if (mv.Opcode == opMove && mv.Op1 == e.Slot && mv.Op2 == v && op.Op1 == e.Slot && IsSlotInstruction(op)) {
      op.Op1 = v;
      RemoveItem(start);
      GiveBack(e.Slot);
      return;
    }
  }
  Emit(opMove, v, e.Slot);
}

// Compiles indexes separated by commas into one slot each and consumes the closing token. There is
// at least one entry, which callers rely on when they reuse idx[0] for the result.
std::vector<Integer> TImpl::IndexList() {
  std::vector<Integer> slots;
  for (;;) {
    TExprValue e = Expression();
    Materialize(e);
    slots.push_back(e.Slot);
    if (!Is(Sym(','))) break;
    Next();
  }
  Next();  // the closer, unchecked
  return slots;
}

// Walks the suffixes after a value used as a statement. In "a[i][j] := x" the first pass reads
// a[i] into a temporary and the second stores into that element; a dot hands the rest of the chain
// to Designator.
void TImpl::PostfixStatement(Integer cur) {
  for (;;) {
    if (Is(Sym('['))) {
      Next();
      std::vector<Integer> idx = IndexList();
      const Integer n = Integer(idx.size());
      if (Is(Sym(':')) && Peek().Code == Sym('=')) {
        Assign();
        TExprValue e = Expression();
        Materialize(e);
        StartData();
        if (n == 1) {
          Emit(opSetIndex, idx[0], cur);
        } else {
          Emit(opSetIndexN, n, cur);
          for (Integer i : idx) EmitData(i);
        }
        EmitData(e.Slot);
        return;
      }
      Integer t = NewSlot();
      Emit(opMove, t, cur);
      if (n == 1) {
        Emit(opIndex, idx[0], t);
      } else {
        Emit(opIndexN, n, t);
        StartData();
        for (Integer i : idx) EmitData(i);
      }
      // The element read replaces the first index in its slot, and that slot becomes the base for
      // the next suffix.
      cur = idx[0];
    } else if (Is(Sym('.'))) {
      Next();
      Emit(opPushObject, cur);
      bool put = false;
      Designator(true, put);
      return;
    } else {
      return;
    }
  }
}

// Compiles one argument and returns its slot. A bare variable yields a single opMove, which is
// turned into opMakeRef; a computed argument such as x + 1 takes more instructions and stays a
// plain value.
Integer TImpl::CallArgument() {
  const Integer start = ItemCount();
  TExprValue a = Expression();
  Materialize(a);
  if (ItemCount() == start + 1 && Item(start).Opcode == opMove && Item(start).Op1 == a.Slot)
    Item(start).Opcode = opMakeRef;
  return a.Slot;
}

// Calls the external routine held in a slot, with '(' as the current token. The opPushEmpty before
// the arguments pairs with the opPopValue after the call, so a result slot is filled even where a
// statement ignores it.
Integer TImpl::CallThroughValue(Integer slot) {
  Emit(opPushEmpty);
  Next();
  std::vector<Integer> args;
  while (!Is(Sym(')'))) {
    args.push_back(CallArgument());
    if (!Is(Sym(','))) break;
    Next();
  }
  Expect(Sym(')'), ")");
  Emit(opCallExternal, slot, Integer(args.size()));
  StartData();
  for (Integer a : args) EmitData(a);
  const Integer r = NewSlot();
  Emit(opPopValue, r);
  return r;
}

void TImpl::IfStatement() {
  Next();
  const Integer start = ItemCount();
  const Integer counterBefore = T.SlotCounter;
  TExprValue c = Expression();
  Materialize(c);
  Integer l = NewLabel();
  // A condition of the form "a < b" compiles to a move of a into t and a comparison on t. Those
  // two items are rewritten in place as opIfGE a, b and a jump to l: the jump runs when a >= b and
  // is skipped when a < b. Longer conditions keep their value in a slot and use opJumpIfFalse.
  if (ItemCount() == start + 2 && Item(start).Opcode == opMove && Item(start).Op1 == c.Slot &&
      Item(start + 1).Op1 == c.Slot && IsComparison(Item(start + 1).Opcode)) {
    TPCodeItem& br = Item(start);
    br.Opcode = NegatedBranch(Item(start + 1).Opcode);
    // The source of the move is saved to Op1 before Op2 is overwritten, and the comparison is read
    // completely before MakeJump replaces it.
    br.Op1 = br.Op2;
    br.Op2 = Item(start + 1).Op2;
    MakeJump(start + 1, opJump, l);
    // The rewritten pair reads the operands directly, so the temporaries taken for the condition
    // can be handed out again.
    T.SlotCounter = counterBefore;
  } else {
    // The last argument tells which operand holds the label: the second here, the first for opTry.
    EmitLabelOp(opJumpIfFalse, c.Slot, l, 2);
  }
  Expect(rwThen, "Then");
  Statement();
  // An inner if has already taken its own Else by the time control returns here, so an Else
  // belongs to the nearest open if.
  if (Is(rwElse)) {
    Integer e = NewLabel();
    EmitJump(opJump, e);
    SetLabelHere(l);
    Next();
    Statement();
    // From here l is the end of the whole statement, so the single SetLabelHere below serves both
    // forms.
    l = e;
  } else if (!IsAnyOf({Sym(';'), rwEnd, tcEnd, rwUntil, rwExcept, rwFinally})) {
    Expected("Else");
  }
  SetLabelHere(l);
}

void TImpl::LoopBody(Integer breakLabel, Integer continueLabel) {
  TLoopLabels loop(*this, breakLabel, continueLabel);
  Statement();
}

// The condition is compiled after label c, so both the jump at the end of the body and Continue
// evaluate it again.
void TImpl::WhileStatement() {
  Next();
  Integer c = NewLabel();
  SetLabelHere(c);
  Integer b = NewLabel();
  TExprValue e = Expression();
  Materialize(e);
  EmitLabelOp(opJumpIfFalse, e.Slot, b, 2);
  Expect(rwDo, "Do");
  LoopBody(b, c);
  EmitJump(opGoto, c);
  SetLabelHere(b);
}

void TImpl::RepeatStatement() {
  Next();
  Integer top = NewLabel();
  SetLabelHere(top);
  Integer c = NewLabel(), b = NewLabel();
  {
    TLoopLabels loop(*this, b, c);
    StatementList({rwUntil});
  }
  Expect(rwUntil, "Until");
  // Continue lands before the condition, not at the top of the body, so it can still end the loop.
  SetLabelHere(c);
  TExprValue e = Expression();
  Materialize(e);
  EmitLabelOp(opJumpIfFalse, e.Slot, top, 2);
  SetLabelHere(b);
}

// Assigns the start value, evaluates the limit once, then enters at the test below the body. "for
// i := 5 to 1" therefore runs no pass, and "for i := 1 to 3" runs three and leaves i at 4. A limit
// held in a variable is copied first, so changing that variable in the body does not move the
// limit.
void TImpl::ForStatement() {
  Next();
  const Integer v = VariableName();
  Assignment(v);
  const bool up = Is(rwTo);
  if (!up && !Is(rwDownto)) EitherExpected("TO", "DOWNTO");
  Next();
  const Integer start = ItemCount();
  TExprValue lim = Expression();
  Materialize(lim);
  bool immediate = false;
  Integer k = 0;
  // A limit that is a single integer load is put into the test instruction itself, and its load
  // and slot are dropped.
  if (ItemCount() == start + 1 && Item(start).Opcode == opLoadInt && Item(start).Op1 == lim.Slot) {
    k = Item(start).Op2;
    RemoveItem(start);
    GiveBack(lim.Slot);
    immediate = true;
  }
  Expect(rwDo, "Do");
  Integer test = NewLabel(), body = NewLabel(), cont = NewLabel(), brk = NewLabel();
  EmitJump(opGoto, test);
  SetLabelHere(body);
  LoopBody(brk, cont);
  // Continue must still step the variable; jumping straight to the test would repeat the same
  // value.
  SetLabelHere(cont);
  Emit(up ? opInc : opDec, v);
  SetLabelHere(test);
  if (immediate) Emit(up ? opIfIntLE : opIfIntGE, v, k);
  else Emit(up ? opIfLE : opIfGE, v, lim.Slot);
  EmitJump(opJump, body);
  SetLabelHere(brk);
}

// Evaluates the selector once and tests the arms in source order, so the first match wins when
// labels overlap. With no match, control falls into the Else part or reaches the end.
void TImpl::CaseStatement() {
  Next();
  TExprValue sel = Expression();
  Materialize(sel);
  const Integer s = sel.Slot;
  Expect(rwOf, "OF");
  const Integer end = NewLabel();
  auto caseLabel = [&] {
    // While the flag is set, Designator does not read a ':' and '=' after a name as an assignment,
    // since here the colon ends the label list.
    InCaseLabel = true;
    TExprValue v = Expression();
    InCaseLabel = false;
    if (!v.IsConst) Error("Constant expression expected");
    return v.Const;
  };
  while (!Is(rwEnd) && !Is(rwElse) && !Is(tcEnd)) {
    const Integer arm = NewLabel(), next = NewLabel();
    Integer pendingRange = -1;
    for (;;) {
      Variant lo = caseLabel();
      Integer rangeNext = -1;
      if (Is(Sym('.')) && Peek().Code == Sym('.')) {
        Next();
        Next();
        Variant hi = caseLabel();
        bool bad = false;
        try {
          // Comparing bounds of unlike types may throw; that is reported as a compile error.
          bad = VarLt(hi, lo);
        } catch (const Exception& e) {
          Error(e.Message);
        }
        if (bad) Error("Low bound exceeds high bound");
        // A value below the low bound skips the rest of this range's tests. For "2..5, 9:",
        // selector 1 jumps to rangeNext, which is placed before the test for 9; selector 4 passes
        // the low test and reaches the arm through the high one.
        rangeNext = NewLabel();
        Emit(opIfLTC, s, AddConst(lo));
        EmitJump(opJump, rangeNext);
        Emit(opIfLEC, s, AddConst(hi));
        EmitJump(opJump, arm);
      }
      Emit(opIfEQC, s, AddConst(lo));
      EmitJump(opJump, arm);
      if (Is(Sym(','))) {
        Next();
        if (rangeNext >= 0) SetLabelHere(rangeNext);
        continue;
      }
      if (!Is(Sym(':'))) EitherExpected(",", ":");
      Next();
      // A range at the end of the list has no further label to go to, so its exit is placed after
      // the arm, together with next.
      pendingRange = rangeNext;
      break;
    }
    EmitJump(opJump, next);
    SetLabelHere(arm);
    Statement();
    EmitJump(opJump, end);
    if (Is(Sym(';'))) Next();
    SetLabelHere(next);
    if (pendingRange >= 0) SetLabelHere(pendingRange);
  }
  if (Is(rwElse)) {
    Next();
    StatementList({rwEnd});
  }
  Expect(rwEnd, "END");
  SetLabelHere(end);
}

void TImpl::TryStatement() {
  Next();
  const Integer h = NewLabel();
  // Which kind of block this is becomes known only at Except or Finally, so it starts as
  // tryFinally and is patched below. The index stays valid because the removals made while
  // compiling the body start at items emitted later.
  const Integer tryItem = EmitLabelOp(opTry, h, tryFinally, 1);
  StatementList({rwExcept, rwFinally, rwEnd});
  if (Is(rwExcept)) {
    Item(tryItem).Op2 = tryExcept;
    Next();
    const Integer e = NewLabel();
    Emit(opEndTry);
    // A body that ends normally jumps over the except part; h is the entry for the handler.
    EmitJump(opGoto, e);
    SetLabelHere(h);
    // The except part runs inside a handler block, which it leaves however it ends.
    const Integer g = NewLabel();
    EmitLabelOp(opTry, g, tryHandler, 1);
    StatementList({rwEnd});
    Expect(rwEnd, "End");
    // Normal completion runs through opClearPending, whereas an entry at g bypasses it, so the
    // pending state is still there for opEndFinally. The Finally branch and WithStatement arrange
    // their labels the same way.
    Emit(opClearPending);
    SetLabelHere(g);
    Emit(opEndTry);
    Emit(opEndFinally);
    SetLabelHere(e);
  } else if (Is(rwFinally)) {
    Next();
    Emit(opClearPending);
    SetLabelHere(h);
    Emit(opEndTry);
    StatementList({rwEnd});
    Expect(rwEnd, "End");
    Emit(opEndFinally);
  } else {
    Expected("EXCEPT or FINALLY");
  }
}

// Pushes the listed objects in order, each before the next expression is evaluated, and wraps the
// body in a finally block so that the same number of pops runs however the body is left.
void TImpl::WithStatement() {
  Next();
  Integer pushed = 0;
  for (;;) {
    TExprValue e = Expression();
    Materialize(e);
    Emit(opWithPush, e.Slot);
    ++pushed;
    if (!Is(Sym(','))) break;
    Next();
  }
  Expect(rwDo, "Do");
  const Integer h = NewLabel();
  EmitLabelOp(opTry, h, tryFinally, 1);
  Statement();
  Emit(opClearPending);
  SetLabelHere(h);
  Emit(opEndTry);
  for (Integer i = 0; i < pushed; ++i) Emit(opWithPop);
  Emit(opEndFinally);
}

// Takes the raw text after the keyword up to the end of the line as an opText instruction. Out
// must still be the current token, because a Next beforehand would scan the start of that text as
// script.
void TImpl::OutStatement() {
  const char* p = P->ScanPos;
  const char* s = p;
  while (*p && (static_cast<unsigned char>(*p) >= 32 || *p == '\t')) ++p;
  // Scanning resumes at the control character or terminating zero that stopped the loop. Tabs
  // belong to the text, and the unsigned cast above keeps bytes from 128 up in it too.
  P->ScanPos = p;
  Emit(opText, AddName(AnsiString(s, size_t(p - s))));
  Next();
}

// ---- expressions ------------------------------------------------------------------------------

TExprValue TImpl::Expression() {
  TDepthGuard guard(*this);
  TExprValue left = SimpleExpression();
  Integer op = -1;
  if (Is(Sym('='))) {
    op = opEQ;
  } else if (Is(Sym('<'))) {
    TCompilerToken n = Peek();
    op = n.Code == Sym('=') ? opLE : n.Code == Sym('>') ? opNE : opLT;
    // Steps over the first of two characters, so that the shared Next below consumes the last one
    // in either case.
    if (op != opLT) Next();
  } else if (Is(Sym('>'))) {
    if (Peek().Code == Sym('=')) {
      op = opGE;
      Next();
    } else {
      op = opGT;
    }
  }
  if (op < 0) return left;
  Next();
  return Binary(op, std::move(left), [this] { return SimpleExpression(); });
}

// Operators of equal rank group to the left: 10 - 3 - 2 is (10 - 3) - 2, or 5. The right operand
// goes to Binary as a callable, because Binary may have to emit a jump before that operand's code.
TExprValue TImpl::SimpleExpression() {
  TExprValue v = Term();
  for (;;) {
    Integer op;
    if (Is(Sym('+'))) op = opAdd;
    else if (Is(Sym('-'))) op = opSub;
    else if (Is(rwOr)) op = opOr;
    else if (Is(rwXor)) op = opXor;
    else return v;
    Next();
    v = Binary(op, std::move(v), [this] { return Term(); });
  }
}

TExprValue TImpl::Term() {
  TExprValue v = Factor();
  for (;;) {
    Integer op;
    switch (Tok.Code) {
      case Sym('*'): op = opMul; break;
      case Sym('/'): op = opDivide; break;
      case rwDiv: op = opIntDiv; break;
      case rwMod: op = opMod; break;
      case rwAnd: op = opAnd; break;
      case rwShl: op = opShl; break;
      case rwShr: op = opShr; break;
      default: return v;
    }
    Next();
    v = Binary(op, std::move(v), [this] { return Factor(); });
  }
}

// Computes an operation on two constants at compile time. An exception from the variant routine
// becomes a compile error instead of a failure at run time.
TExprValue TImpl::Fold(Integer op, const Variant& a, const Variant& b) {
  try {
    switch (op) {
      case opAdd: return TExprValue::Constant(VarAdd(a, b));
      case opSub: return TExprValue::Constant(VarSub(a, b));
      case opMul: return TExprValue::Constant(VarMul(a, b));
      case opIntDiv: return TExprValue::Constant(VarIntDiv(a, b));
      case opMod: return TExprValue::Constant(VarMod(a, b));
      case opShl: return TExprValue::Constant(VarShl(a, b));
      case opShr: return TExprValue::Constant(VarShr(a, b));
      case opOr: return TExprValue::Constant(VarOr(a, b));
      case opXor: return TExprValue::Constant(VarXor(a, b));
      case opAnd: return TExprValue::Constant(VarAnd(a, b));
      case opDivide: return TExprValue::Constant(VarDivide(a, b));
      // Just less, less-or-equal and equal are used, so a >= b is computed as b <= a, and a > b as
      // b < a.
      case opGE: return TExprValue::Constant(Variant(VarLe(b, a)));
      case opEQ: return TExprValue::Constant(Variant(VarEq(a, b)));
      case opLE: return TExprValue::Constant(Variant(VarLe(a, b)));
      case opNE: return TExprValue::Constant(Variant(!VarEq(a, b)));
      case opGT: return TExprValue::Constant(Variant(VarLt(b, a)));
      default: return TExprValue::Constant(Variant(VarLt(a, b)));
    }
  } catch (const Exception& e) {
    Error(e.Message);
  }
}

// Compiles "left op right" and leaves the result in the left operand's slot, overwriting it. That
// slot must therefore be a temporary; IdentFactor ensures this by copying variables. Constants
// carry no code until they are needed, which lets whole constant subexpressions fold.
template <class F> TExprValue TImpl::Binary(Integer op, TExprValue left, F&& right) {
  Integer shortLabel = -1;
  // Short circuit: in "(a > 0) or F(x)" a true left side jumps past the call, and its slot already
  // holds the result. A constant left side gets no jump, so the fold below never leaves a label
  // without a position.
  if ((op == opOr || op == opAnd) && !left.IsConst) {
    shortLabel = NewLabel();
    EmitLabelOp(op == opOr ? opJumpIfTrue : opJumpIfFalseBool, left.Slot, shortLabel, 2);
  }
  const Integer start = ItemCount();
  TExprValue r = right();
  if (left.IsConst && r.IsConst) return Fold(op, left.Const, r.Const);
  if (r.IsConst) {
    if (op == opDivide) {
      if (IsZero(r.Const)) Error("Division by zero");
      if (!ExactReciprocal(r.Const)) {  // 49 / 49 must give 1
        Materialize(r);
        Emit(op, left.Slot, r.Slot);
        if (shortLabel >= 0) SetLabelHere(shortLabel);
        return left;
      }
      Variant recip;
      try {
        recip = VarDivide(Variant(Integer(1)), r.Const);
      } catch (const Exception& e) {
        Error(e.Message);
      }
      // Division by an exact power of two becomes a multiplication: x / 8 is x * 0.125.
      Emit(opMulC, left.Slot, AddConst(recip));
    } else if (op == opAdd && IsIntegerOne(r.Const)) {
      Emit(opInc, left.Slot);
    } else {
      Emit(2000 + op, left.Slot, AddConst(r.Const));
    }
  } else {
    Integer b = r.Slot;
    // A right operand that is just a variable is read from its own slot: in "a * b" the copy of b
    // is dropped and the multiplication uses b directly. The count starts after any short-circuit
    // jump, so it covers the right operand alone.
    if (ItemCount() == start + 1 && Item(start).Opcode == opMove && Item(start).Op1 == b) {
      b = Item(start).Op2;
      RemoveItem(start);
      GiveBack(r.Slot);
    }
    // For "10 - x" the constant is loaded here, after the right operand. Loading it earlier, among
    // the counted items, would defeat the test above.
    if (left.IsConst) Materialize(left);
    Emit(op, left.Slot, b);
  }
  if (shortLabel >= 0) SetLabelHere(shortLabel);
  return left;
}

// Applies to the next factor alone, so "-a * b" is (-a) * b. A constant is folded; otherwise the
// operator changes the operand's temporary slot in place.
TExprValue TImpl::UnaryFactor(Variant (*fold)(const Variant&), Integer op) {
  Next();
  TExprValue f = Factor();
  if (f.IsConst) {
    try {
      return TExprValue::Constant(fold(f.Const));
    } catch (const Exception& e) {
      Error(e.Message);
    }
  }
  Emit(op, f.Slot);
  return f;
}

TExprValue TImpl::Factor() {
  TDepthGuard guard(*this);
  switch (Tok.Code) {
    case rwNil: Next(); return TExprValue::Constant(Variant(Integer(0)));
    case rwNot: return UnaryFactor(&VarNot, opNot);
    case Sym('#'): {
      Next();
      if (!Is(tcInteger)) Error("String constant declaration error");
      // The low byte of the number is the character, so #321 gives the same as #65.
      Variant v(AnsiString(1, char(Tok.IntValue & 0xFF)));
      Next();
      return TExprValue::Constant(v);
    }
    case Sym('('): {
      Next();
      TExprValue v = Expression();
      if (!Is(Sym(')')) && !Is(Sym(']'))) Expected(")");
      Next();
      return v;
    }
    case Sym('+'): Next(); return Factor();
    case Sym('-'): return UnaryFactor(&VarNeg, opNeg);
    case Sym('['): return ArrayConstructor();
    case tcString: {
      Variant v(Tok.Text);
      Next();
      return TExprValue::Constant(v);
    }
    case tcInteger: {
      Variant v(Tok.IntValue);
      Next();
      return TExprValue::Constant(v);
    }
    case tcReal: {
      Variant v(Double(Tok.RealValue));
      Next();
      return TExprValue::Constant(v);
    }
    case tcIdent: return IdentFactor();
    default: ExpectedFound("Expression", Tok.Raw);
  }
}

// Elements are evaluated into their own slots first, because opNewArray needs their count. An
// empty list is rejected.
TExprValue TImpl::ArrayConstructor() {
  Next();
  const Integer r = NewSlot();
  if (Is(Sym(']'))) ExpectedFound("Expression", "]");
  std::vector<Integer> elems;
  for (;;) {
    TExprValue e = Expression();
    Materialize(e);
    elems.push_back(e.Slot);
    if (Is(Sym(']'))) break;
    if (!Is(Sym(','))) {
      if (Is(tcEnd)) ExpectedFound("]", Tok.Raw);
      Expected("Comma");
    }
    Next();
  }
  Next();
  Emit(opNewArray, r, Integer(elems.size()));
  for (size_t k = 0; k < elems.size(); ++k) {
    Emit(opSetArrayItem, Integer(k), elems[k]);
    // The item after each opSetArrayItem carries the array's slot, since index and element already
    // fill both operands.
    Emit(opNop, r, 0);
  }
  return TExprValue::InSlot(r);
}

// Resolves a name within an expression. True and False come before script declarations and cannot
// be hidden by them; the other built-in names come after, and an unknown name ends up in
// Designator.
TExprValue TImpl::IdentFactor() {
  const AnsiString name = Tok.Text;
  if (SameText(name, "True") || SameText(name, "False")) {
    bool b = SameText(name, "True");
    Next();
    return TExprValue::Constant(Variant(b));
  }
  Integer id;
  if (Resolve(name, id)) {
    const TIdentListItem& item = Ident(id);
    if (item.Kind == ikVariable) {
      // The copy protects the variable, since operators write into their left operand. Binary,
      // Assignment and IfStatement remove it again where it is not needed.
      Integer t = NewSlot();
      Emit(opMove, t, item.Value);
      Next();
      // A variable holding an external routine is called through its value.
      if (Is(Sym('('))) t = CallThroughValue(t);
      return Postfix(TExprValue::InSlot(t));
    }
    if (item.Kind == ikProcedure) Error("Invalid procedure usage");
    return Postfix(CallRoutine(id));
  }
  Integer dc = DeclConsts.Find(name);
  if (dc >= 0) {
    Variant v = DeclConsts.Value(dc);
    Next();
    // A declared constant stays a constant so that it can fold; indexing it requires a slot.
    if (!Is(Sym('['))) return TExprValue::Constant(v);
    Integer s = NewSlot();
    Emit(opLoadConst, s, AddConst(v));
    return Postfix(TExprValue::InSlot(s));
  }
  if (SameText(name, "Unassigned")) {
    Next();
    return TExprValue::Constant(Variant());
  }
  if (TRegisteredConstInfo* rc = FindRegisteredConst(std::string_view(name))) {
    Variant v = rc->Value;
    Next();
    return TExprValue::Constant(v);
  }
  struct TMath {
    const char* Name;
    Integer Op;
  };
  static const TMath kMath[] = {{"Sqr", opSqr}, {"Sqrt", opSqrt}, {"Ln", opLn}, {"ArcTan", opArcTan}};
  for (const TMath& m : kMath)
    if (SameText(name, m.Name)) {
      Next();
      TExprValue a = Expression();
      if (a.IsConst) {
        try {
          Double x = a.Const.AsDouble();
          return TExprValue::Constant(Variant(MathOperation(m.Op, x)));
        } catch (const Exception& e) {
          Error(e.Message);
        }
      }
      Emit(m.Op, a.Slot);
      return a;
    }
  if (SameText(name, "Evaluate")) return OperandOperation(opEvaluate);
  if (TExprValue e; ClassCast(name, e)) return Postfix(e);
  bool put = false;
  return Designator(false, put);
}

TExprValue TImpl::OperandOperation(Integer op) {
  Next();
  TExprValue e = Expression();
  Materialize(e);
  Emit(op, e.Slot);
  return e;
}

// Accepts "ClassName(expression)" and yields the inner value; no instruction is emitted for the
// cast itself. On false no token has been consumed, so the caller can try other meanings of the
// name.
bool TImpl::ClassCast(const AnsiString& name, TExprValue& value) {
  if (!IsRegisteredClassName(std::string_view(name)) || Peek().Code != Sym('(')) return false;
  Next();
  Next();
  value = Expression();
  Expect(Sym(')'), ")");
  Materialize(value);
  return true;
}

// Applies member and index suffixes to a value being read. Each step produces a new value that the
// next suffix works on, and a constant is moved into a slot before its first suffix.
TExprValue TImpl::Postfix(TExprValue v) {
  for (;;) {
    if (Is(Sym('.'))) {
      Materialize(v);
      Next();
      Emit(opPushObject, v.Slot);
      bool put = false;
      v = Designator(true, put);
    } else if (Is(Sym('['))) {
      Materialize(v);
      Next();
      std::vector<Integer> idx = IndexList();
      Emit(opIndexN, Integer(idx.size()), v.Slot);
      StartData();
      for (Integer i : idx) EmitData(i);
      v = TExprValue::InSlot(idx[0]);
    } else {
      return v;
    }
  }
}

// Emits a call to a script routine: an empty cell for the result if it is a function, the
// arguments from left to right, the call, and then a pop of the result into a new slot.
TExprValue TImpl::CallRoutine(Integer routine) {
  Next();
  const bool isFunction = Ident(routine).Kind == ikFunction;
  if (isFunction) Emit(opPushEmpty);
  const Integer n = Integer(Ident(routine).Params.size());
  // Default values belong to the last parameters. With three parameters and one default this is 2,
  // so parameter 2 uses Defaults[0] and the first two arguments are required.
  const Integer firstDefault = n - Integer(Ident(routine).Defaults.size());
  auto pushDefaults = [&](Integer from) {
    for (Integer i = from; i < n; ++i) Emit(opPushConst, Ident(routine).Defaults[size_t(i - firstDefault)]);
  };
  if (n > 0) {
    if (Is(Sym('('))) {
      Next();
      for (Integer i = 0; i < n; ++i) {
        // A closing parenthesis is accepted early once the required arguments have been read; the
        // remaining parameters get their defaults.
        if (Is(Sym(')')) && i >= firstDefault) {
          pushDefaults(i);
          break;
        }
        if (i > 0) {
          if (!Is(Sym(','))) Expected("Comma");
          Next();
        }
        // A var parameter takes a plain variable, whose own slot is passed; an expression is
        // rejected by VariableName.
        if (Ident(routine).Params[size_t(i)].second == ppVar) {
          Emit(opPushRef, VariableName());
        } else {
          TExprValue a = Expression();
          Materialize(a);
          Emit(opPushValue, a.Slot);
        }
      }
      Expect(Sym(')'), ")");
    } else {
      if (firstDefault > 0) Error("Bad parameters count");
      pushDefaults(0);
    }
  } else if (Is(Sym('('))) {
    Next();
    Expect(Sym(')'), ")");
  }
  EmitJump(opCallScript, Ident(routine).Value);
  if (!isFunction) return TExprValue();
  Integer r = NewSlot();
  Emit(opPopValue, r);
  return TExprValue::InSlot(r);
}

// Compiles a chain such as "A.B(1).C" with its optional assignment. With memberStart the caller
// has already emitted opPushObject and consumed the dot; without it the first name is looked up on
// its own. wasPut reports an assignment, which ends the chain and yields no value.
TExprValue TImpl::Designator(bool memberStart, bool& wasPut) {
  wasPut = false;
  // The check is made if the runner asks for it, and covers the first name alone; names after a
  // dot are not checked here.
  if (!memberStart && Runner && Runner->IdentifierCheck) {
    std::string_view n(Tok.Text);
    const bool userVar = Runner->Scripter && Runner->Scripter->GetUserVarID(Tok.Text) >= 0;
    if (!userVar && !IsRegisteredName(n) && !Runner->HasItem(n)) Error(Format("Unknown identifier: \"%s\"", Tok.Text));
  }
  bool first = !memberStart;
  Integer result = -1;
  for (;;) {
    // Reserved words are allowed, so a member may be named like a keyword.
    if (!Is(tcIdent) && !IsReserved()) ExpectedFound("Identifier", Tok.Raw);
    const Integer name = AddName(Tok.Raw);
    Next();
    std::vector<Integer> args;
    if (Is(Sym('(')) || Is(Sym('['))) {
      const Integer closer = Is(Sym('(')) ? Sym(')') : Sym(']');
      Next();
      if (!Is(closer)) {
        for (;;) {
          args.push_back(CallArgument());
          if (Is(Sym(','))) {
            Next();
            continue;
          }
          if (Is(closer)) break;
          if (Is(Sym(')')) || Is(Sym(']'))) Expected(closer == Sym(')') ? ")" : "]");
          EitherExpected(")", "]");
        }
      }
      Next();
    }
    const Integer n = Integer(args.size());
    if (!InCaseLabel && Is(Sym(':')) && Peek().Code == Sym('=')) {
      Assign();
      TExprValue v = Expression();
      Materialize(v);
      // The new value follows the indexes as one more argument: "Cells[1, 2] := 5" gives a count
      // of 3, with two index slots and then the value slot.
      Emit(opSetMember, name, n + 1);
      StartData();
      for (Integer a : args) EmitData(a);
      EmitData(v.Slot);
      wasPut = true;
      break;
    }
    result = NewSlot();
    if (n > 0) {
      Emit(first ? opCallNamed : opCallMember, result, n);
      StartData();
      EmitData(name);
      for (Integer a : args) EmitData(a);
    } else {
      // Without arguments the name fits in the second operand, so no inline data is needed.
      Emit(first ? opCallNamed0 : opCallMember0, result, name);
    }
    first = false;
    if (!Is(Sym('.'))) break;
    Next();
  }
  // One pop closes the chain, however many links it had.
  Emit(opPopObject);
  return wasPut ? TExprValue() : TExprValue::InSlot(result);
}

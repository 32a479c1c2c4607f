// Inside of the script compiler, shared by its source files.
#pragma once

#include <initializer_list>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>

#include "QuillCompiler.h"
#include "QuillParser.h"

// Token codes of the compiler: reserved words keep their word id.
enum : Integer {
  tcSymbol = 1024,  // + character code
  tcIdent = 1280,
  tcString = 1281,
  tcInteger = 1282,
  tcReal = 1283,
  tcEnd = 1284,
};
constexpr Integer Sym(char c) { return tcSymbol + Integer(static_cast<unsigned char>(c)); }

struct TCompilerToken {
  Integer Code = tcEnd;
  Integer IntValue = 0;
  Extended RealValue = 0;
  AnsiString Text;  // identifier or literal value
  AnsiString Raw;   // the characters of the token
};

// An expression: a compile-time constant or a slot holding the value.
struct TExprValue {
  bool IsConst = false;
  Variant Const;
  Integer Slot = -1;
  static TExprValue Constant(const Variant& v) {
    TExprValue e;
    e.IsConst = true;
    e.Const = v;
    return e;
  }
  static TExprValue InSlot(Integer s) {
    TExprValue e;
    e.Slot = s;
    return e;
  }
};

struct THalCompiler::TImpl {
  TImpl(THalCompiler& owner, TScriptRunner* runner, const AnsiString& source, TStream* output);

  THalCompiler& Owner;
  TScriptRunner* Runner;
  AnsiString Prefix;
  TCompilerTables T;
  TStream* Output;
  std::vector<AnsiString> Names;
  std::unordered_map<AnsiString, Integer> NameIndex;   // upper-cased name -> index
  std::unordered_map<AnsiString, Integer> IdentIndex;  // upper-cased full name -> first index
  AnsiString Source;
  std::unique_ptr<TZJIncludeParser> P;
  TCompilerToken Tok;
  Integer DataPos = 0;
  TDeclConstList DeclConsts;
  std::vector<std::pair<Integer, Integer>> RoutineFixups;  // identifier, opEnter item
  std::vector<std::pair<Integer, Byte>> OperandFixups;     // item, operand (1 or 2)
  std::vector<Integer> JumpList;
  std::vector<Integer> SetLabels;  // in the order they were set
  std::vector<Integer> Deferred;  // identifiers of arrays to create
  std::set<AnsiString> ClassScopes;  // upper-cased "C."
  Integer GlobalCount = 0;
  Integer InitEntry = 0;
  bool TopLevel = true;
  bool InCaseLabel = false;
  Integer BreakLabel = -1;
  Integer ContinueLabel = -1;
  Integer Depth = 0;
  TProgramImage Image;

  // ---- errors
  [[noreturn]] void Error(const AnsiString& message);
  [[noreturn]] void Expected(const AnsiString& what);  // "%s expected"
  [[noreturn]] void ExpectedFound(const AnsiString& what, const AnsiString& found);
  [[noreturn]] void EitherExpected(const AnsiString& a, const AnsiString& b);
  struct TDepthGuard {
    explicit TDepthGuard(TImpl& c);
    ~TDepthGuard() { --fC.Depth; }
    TImpl& fC;
  };
  // Break and Continue jump to a loop's labels while one lives (-1: no loop).
  struct TLoopLabels {
    TLoopLabels(TImpl& c, Integer breakLabel, Integer continueLabel)
        : fC(c),
          fBreak(std::exchange(c.BreakLabel, breakLabel)),
          fContinue(std::exchange(c.ContinueLabel, continueLabel)) {}
    ~TLoopLabels() {
      fC.BreakLabel = fBreak;
      fC.ContinueLabel = fContinue;
    }
    TLoopLabels(const TLoopLabels&) = delete;
    TLoopLabels& operator=(const TLoopLabels&) = delete;
    TImpl& fC;
    const Integer fBreak, fContinue;
  };

  // ---- tokens
  void ReadToken(TCompilerToken& t, bool check);
  void Next() { ReadToken(Tok, true); }
  TCompilerToken Peek();
  TCompilerToken PeekTwo();
  bool Is(Integer code) const { return Tok.Code == code; }
  bool IsReserved() const { return Tok.Code >= 0 && Tok.Code < rwCount; }
  bool IsAnyOf(std::initializer_list<Integer> codes) const;
  void Expect(Integer code, const AnsiString& what);  // checks the current token, then reads on
  void Assign();  // ":" "="

  // ---- emission
  Integer Emit(Integer opcode, Integer op1 = 0, Integer op2 = 0);
  void EmitData(Integer word);
  void StartData() { DataPos = 0; }
  Integer EmitLabelOp(Integer opcode, Integer op1, Integer op2, Byte labelOperand);
  Integer EmitJump(Integer opcode, Integer label) { return EmitLabelOp(opcode, label, 0, 1); }
  void MakeJump(Integer item, Integer opcode, Integer label);  // rewrites an item as a jump
  void RemoveItem(Integer index);
  TPCodeItem& Item(Integer i) { return T.Items[size_t(i)]; }
  Integer ItemCount() const { return Integer(T.Items.size()); }
  Integer NewSlot() { return T.SlotCounter++; }
  void GiveBack(Integer slot) {
    if (slot == T.SlotCounter - 1) --T.SlotCounter;
  }
  Integer AddConst(const Variant& v);
  Integer AddName(const AnsiString& text);
  Integer LoadConstant(const Variant& v);
  void Materialize(TExprValue& e);
  Integer NewLabel();
  Integer DeclareLabel();
  void MarkReferenced(Integer label) { T.Labels[size_t(label)].Referenced = true; }
  void SetLabelHere(Integer label);

  // ---- identifiers
  TIdentListItem& Ident(Integer i) { return T.Identifiers.Item(i); }
  Integer FindIdent(const AnsiString& fullName) const;
  Integer AddIdentFull(const AnsiString& fullName, Integer value);
  Integer Declare(const AnsiString& name, Integer value);
  Integer AddIdent(const AnsiString& name, Integer value) { return AddIdentFull(Prefix + name, value); }
  bool Resolve(const AnsiString& name, Integer& index);
  Integer VariableSlot();  // allocates the slot of a new variable

  // ---- declarations and driver
  void CompileUnit();
  void Declarations();
  void ConstSection();
  void LabelSection();
  void VarSection(bool declare);
  void TypeSection();
  void ClassDeclaration();
  Integer RoutineHeading(AnsiString* writtenName = nullptr);
  void ParamList(Integer routine, bool declare, const AnsiString& routineName);
  void RoutineBody(Integer routine, const AnsiString& name);
  void EmitDeferredArrays(size_t from);
  void MainBlock();
  void Link();
  void ThreadJumps();
  void CheckLabels();
  Integer ConstBound();

  // ---- statements
  bool Statement();  // false when no separator is read after it
  void StatementList(std::initializer_list<Integer> terminators);
  bool IdentStatement();
  void VarStatement(Integer slot);
  void Assignment(Integer slot);
  void PostfixStatement(Integer slot);
  Integer CallThroughValue(Integer slot);  // the result's slot
  Integer CallArgument();  // a plain variable goes by reference
  void IfStatement();
  // A loop's body statement: Break jumps to breakLabel, Continue to continueLabel.
  void LoopBody(Integer breakLabel, Integer continueLabel);
  void WhileStatement();
  void RepeatStatement();
  void ForStatement();
  void CaseStatement();
  void TryStatement();
  void WithStatement();
  void OutStatement();
  Integer VariableName();  // a script variable's slot (var arguments, for, Inc)

  // ---- expressions
  TExprValue Expression();
  TExprValue SimpleExpression();
  TExprValue Term();
  TExprValue Factor();
  TExprValue UnaryFactor(Variant (*fold)(const Variant&), Integer op);  // not / minus
  TExprValue IdentFactor();
  // A built-in that works on one value (`Evaluate(x)`): the value in a slot, the operation on it.
  TExprValue OperandOperation(Integer op);
  // A cast to a registered class, `TClass(x)`: the value in a slot; false (nothing read) for another name.
  bool ClassCast(const AnsiString& name, TExprValue& value);
  template <class F> TExprValue Binary(Integer op, TExprValue left, F&& right);
  TExprValue Fold(Integer op, const Variant& a, const Variant& b);
  TExprValue Postfix(TExprValue v);
  TExprValue ArrayConstructor();
  TExprValue CallRoutine(Integer routine);
  TExprValue Designator(bool memberStart, bool& wasPut);
  std::vector<Integer> IndexList();  // after "[": the index slots; the closer is read unchecked
  TExprValue ConstExpression();      // "Constant expression expected" unless constant
};

AnsiString UpperKey(const AnsiString& s);

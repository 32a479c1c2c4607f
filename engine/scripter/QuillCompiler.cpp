/*
 * Compiles Pascal-like source to p-code in one pass over the tokens, emitting code while
 * declarations and statements are read. Jump targets and routine entries are label numbers at
 * first, because their positions aren't known yet. CompileUnit fills the tables, Link turns labels
 * into item positions, and ThreadJumps then shortens jumps, which works only on positions. Names
 * are stored with their scope as a dotted prefix, so Prefix, SlotCounter and TopLevel together
 * describe the routine being compiled and must be restored when it ends. Every error leaves
 * through a call that doesn't return.
 */
#include "QuillCompiler.h"

#include <algorithm>
#include <cmath>

#include "ClassesCore.h"
#include "QuillCompilerImpl.h"
#include "QuillRunner.h"
#include "SysUtils.h"
#include "TypInfo.h"

TR_CLASS_IMPL(THalCompiler) {}

AnsiString UpperKey(const AnsiString& s) { return UpperCase(s); }

// ---- declared constants -------------------------------------------------------------

namespace {
bool NameLess(const std::pair<AnsiString, Variant>& e, std::string_view name) {
  return CompareText(e.first, AnsiString(name)) < 0;
}
}  // namespace

TDeclConstList::TDeclConstList() { Add("pi", Variant(Double(3.1415926535897932385L))); }

Integer TDeclConstList::Find(std::string_view name) const {
  auto it = std::lower_bound(fItems.begin(), fItems.end(), name, NameLess);
  // lower_bound gives the place where the name would belong, not a match: with only "pi" in the
  // list, "a" lands on index 0, and the comparison turns that into -1.
  return it != fItems.end() && SameText(it->first, AnsiString(name)) ? Integer(it - fItems.begin()) : -1;
}

void TDeclConstList::Add(const AnsiString& name, const Variant& value) {
  auto it = std::lower_bound(fItems.begin(), fItems.end(), std::string_view(name), NameLess);
  if (it != fItems.end() && SameText(it->first, name)) return;
  // Inserting at the found place keeps the list sorted, which the binary search in Find relies on.
  fItems.insert(it, {name, value});
}

void TDeclConstList::GetValue(std::string_view name, Variant& value) const { value = GetValue(name); }

Variant TDeclConstList::GetValue(std::string_view name) const {
  Integer i = Find(name);
  return i < 0 ? Variant() : fItems[size_t(i)].second;
}

// ---- the compiler object ---------------------------------------------------------------

THalCompiler::THalCompiler(TScriptRunner* runner, const AnsiString& source, TStream* output)
    : fImpl(std::make_unique<TImpl>(*this, runner, source, output)) {}

THalCompiler::~THalCompiler() = default;

std::unique_ptr<THalCompiler> THalCompiler::CreateFromStream(TStream& s, TScriptRunner* runner) {
  auto c = std::make_unique<THalCompiler>(runner, AnsiString(), nullptr);
  c->fImpl->T = ReadCompilerHeader(s);
  auto& ids = c->fImpl->T.Identifiers;
  // The name index is rebuilt from the table. Of two equal names emplace keeps the first, the same
  // rule AddIdentFull follows.
  for (Integer i = 0; i < ids.Count(); ++i) c->fImpl->IdentIndex.emplace(UpperKey(ids.Name(i)), i);
  return c;
}

void THalCompiler::Compile() {
  TImpl& c = *fImpl;
  // The order is fixed: linking needs every label set, threading needs linked positions, and the
  // image must be copied after both have changed the items.
  c.CompileUnit();
  c.Link();
  c.ThreadJumps();
  c.CheckLabels();
  c.Image.Constants = c.T.Constants;
  c.Image.Names = c.Names;
  c.Image.Items = c.T.Items;
  c.Image.GlobalCount = c.GlobalCount;
  c.Image.InitEntry = c.InitEntry;
  // Writing comes last, so an error in any earlier step leaves the output untouched.
  if (c.Output) WriteProgramImage(*c.Output, c.Image);
}

void THalCompiler::WriteHeader(TStream& s) { WriteCompilerHeader(s, fImpl->T); }
TCompilerTables& THalCompiler::Tables() { return fImpl->T; }
TDeclConstList& THalCompiler::DeclConsts() { return fImpl->DeclConsts; }
TScriptRunner* THalCompiler::Runner() const { return fImpl->Runner; }
const TProgramImage& THalCompiler::Image() const { return fImpl->Image; }
Integer THalCompiler::GlobalCount() const { return fImpl->GlobalCount; }
Integer THalCompiler::InitEntry() const { return fImpl->InitEntry; }
Integer THalCompiler::FindIdentifier(const AnsiString& fullName) const { return fImpl->FindIdent(fullName); }

using TImpl = THalCompiler::TImpl;

TImpl::TImpl(THalCompiler& owner, TScriptRunner* runner, const AnsiString& source, TStream* output)
    : Owner(owner), Runner(runner), Output(output), Source(source) {}

// ---- errors -------------------------------------------------------------------------------

void TImpl::Error(const AnsiString& message) {
  // There is no parser before CompileUnit creates one; such an error reports line and column 0.
  Integer line = P ? P->LineNo : 0;
  Integer col = P && P->ScanPos && P->LineStart ? P->SourceColumn() : 0;
  CompileError(&Owner, Runner, message, line, col);
}

void TImpl::Expected(const AnsiString& what) { Error(Format("%s expected", what)); }

void TImpl::ExpectedFound(const AnsiString& what, const AnsiString& found) {
  Error(Format("\"%s\" expected but \"%s\" found", what, found));
}

void TImpl::EitherExpected(const AnsiString& a, const AnsiString& b) {
  Error(Format("\"%s\" or  \"%s\" expected", a, b));
}

TImpl::TDepthGuard::TDepthGuard(TImpl& c) : fC(c) {
  if (++c.Depth > kMaxCompilerNesting) {
    // A constructor that throws gets no destructor call, so the count is taken back here before
    // Error leaves.
    --c.Depth;
    c.Error(SNestingTooDeep);
  }
}

// ---- tokens ---------------------------------------------------------------------------------

namespace {
bool ParseIntegerText(const AnsiString& raw, Integer& value) {
  uint64_t v = 0;
  size_t i = 0;
  bool hex = !raw.empty() && raw[0] == '$';
  if (hex) i = 1;
  if (i >= raw.size()) return false;
  for (; i < raw.size(); ++i) {
    char ch = raw[i];
    unsigned d;
    if (ch >= '0' && ch <= '9')
      d = unsigned(ch - '0');
    else if (hex && ch >= 'a' && ch <= 'f')
      d = unsigned(ch - 'a' + 10);
    else if (hex && ch >= 'A' && ch <= 'F')
      d = unsigned(ch - 'A' + 10);
    else
      return false;
    v = v * (hex ? 16 : 10) + d;
    // Checking after each digit keeps v below 2^32 before the next multiplication, so the 64-bit
    // sum can't overflow however long the literal is.
    if (v > 0xFFFFFFFFull) return false;
  }
  // The upper half of the range wraps to negative values: $FFFFFFFF and 4294967295 both give -1.
  value = Integer(uint32_t(v));
  return true;
}
}  // namespace

// Lookahead passes check as false: a malformed literal is reported when Next reads it for real,
// not while peeking.
void TImpl::ReadToken(TCompilerToken& t, bool check) {
  Integer kind = P->NextNonComment();
  t.Raw = kind == ttEnd ? AnsiString() : AnsiString(P->TokenText());
  t.Text = t.Raw;
  t.IntValue = 0;
  t.RealValue = 0;
  switch (kind) {
    case ttEnd: t.Code = tcEnd; break;
    case ttString:
      t.Code = tcString;
      t.Text = P->TokenString();
      if (check && P->OpenString) Error("Unterminated string");
      break;
    case ttIdentifier: t.Code = tcIdent; break;
    case ttInteger:
      t.Code = tcInteger;
      if (!ParseIntegerText(t.Raw, t.IntValue) && check) Error("Invalid constant");
      break;
    case ttReal:
      t.Code = tcReal;
      try {
        t.RealValue = ParseScriptFloat(t.Raw);
      } catch (const Exception&) {
        if (check) Error("Invalid constant");
      }
      break;
    case ttReservedWord:
      // The tokenizer reserves these two words, but here they count as identifiers, so a script
      // may use them as names.
      t.Code = P->WordId == rwRead || P->WordId == rwWrite ? tcIdent : P->WordId;
      break;
    // A symbol is coded by its first character alone, which is why Assign expects ":=" as two
    // tokens.
    default: t.Code = t.Raw.empty() ? tcSymbol : Sym(t.Raw[0]); break;
  }
}

// The parser's place is saved and put back around the read, and the result goes into a local
// token, so Tok stays the current one.
TCompilerToken TImpl::Peek() {
  TCompilerToken t;
  P->AddToken();
  ReadToken(t, false);
  P->RestoreToken();
  return t;
}

TCompilerToken TImpl::PeekTwo() {
  TCompilerToken t;
  P->AddToken();
  ReadToken(t, false);
  ReadToken(t, false);
  P->RestoreToken();
  return t;
}

bool TImpl::IsAnyOf(std::initializer_list<Integer> codes) const {
  return std::find(codes.begin(), codes.end(), Tok.Code) != codes.end();
}

void TImpl::Expect(Integer code, const AnsiString& what) {
  if (Tok.Code != code) Expected(what);
  Next();
}

void TImpl::Assign() {
  Expect(Sym(':'), ":");
  Expect(Sym('='), "=");
}

// ---- emission -------------------------------------------------------------------------------

Integer TImpl::Emit(Integer opcode, Integer op1, Integer op2) {
  TPCodeItem it;
  it.Opcode = opcode;
  it.Op1 = op1;
  it.Op2 = op2;
  it.Line = P ? P->LineNo : 0;
  it.Char = P && P->ScanPos && P->LineStart ? P->SourceColumn() : 0;
  T.Items.push_back(it);
  return ItemCount() - 1;
}

// Packs data words three to an item, in Opcode, Op1 and Op2. The words 1, 10, 0, 5 become the
// items (1, 10, 0) and (5, 0, 0). StartData must come before the first word, or it would land
// inside the previous item.
void TImpl::EmitData(Integer word) {
  switch (DataPos) {
    case 0: Emit(word, 0, 0); break;
    case 1: T.Items.back().Op1 = word; break;
    default: T.Items.back().Op2 = word; break;
  }
  DataPos = (DataPos + 1) % 3;
}

Integer TImpl::EmitLabelOp(Integer opcode, Integer op1, Integer op2, Byte labelOperand) {
  Integer i = Emit(opcode, op1, op2);
  // Until Link runs, this operand holds a label number; the fixup records which of the two
  // operands to translate.
  OperandFixups.emplace_back(i, labelOperand);
  // Other label operations, such as conditional ones, stay off the list and are not threaded.
  if (opcode == opGoto || opcode == opJump) JumpList.push_back(i);
  return i;
}

void TImpl::MakeJump(Integer item, Integer opcode, Integer label) {
  TPCodeItem& it = Item(item);
  it.Opcode = opcode;
  it.Op1 = label;
  it.Op2 = 0;
  // The item must not already have a fixup on its first operand: Link would translate it twice and
  // take a position for a label number.
  OperandFixups.emplace_back(item, 1);
  JumpList.push_back(item);
}

// Fixups of the removed item itself are not dropped, so it must be one that has none.
void TImpl::RemoveItem(Integer index) {
  T.Items.erase(T.Items.begin() + index);
  // Removals happen at the end of the code: only the entries recorded last
  // can point behind the removed item (each list grows in item order).
  auto shiftTail = [index](auto& list, auto&& field) {
    for (auto it = list.rbegin(); it != list.rend() && field(*it) > index; ++it) --field(*it);
  };
  shiftTail(OperandFixups, [](std::pair<Integer, Byte>& f) -> Integer& { return f.first; });
  shiftTail(RoutineFixups, [](std::pair<Integer, Integer>& f) -> Integer& { return f.second; });
  shiftTail(JumpList, [](Integer& j) -> Integer& { return j; });
  // A label set just behind the removed item moves with the code: when item 9, the last one, goes,
  // a label at 10 moves to 9, where the next item will be emitted.
  shiftTail(SetLabels, [this](Integer& l) -> Integer& { return T.Labels[size_t(l)].Position; });
}

Integer TImpl::AddConst(const Variant& v) {
  T.Constants.push_back(v);
  return Integer(T.Constants.size()) - 1;
}

Integer TImpl::AddName(const AnsiString& text) {
  // The key ignores case, so a repeated name gets its first index and the first spelling is the
  // one kept.
  auto [it, added] = NameIndex.emplace(UpperKey(text), Integer(Names.size()));
  if (added) Names.push_back(text);
  return it->second;
}

Integer TImpl::LoadConstant(const Variant& value) {
  const Variant& v = value.Deref();
  Integer s = NewSlot();
  switch (v.VType()) {
    case varSmallint:
    case varInteger: Emit(opLoadInt, s, v.AsInteger()); return s;
    case varInt64: Emit(opLoadInt, s, Integer(uint32_t(uint64_t(v.RawInt64())))); return s;
    case varSingle:
    case varDouble: {
      Double d = v.AsDouble();
      // Whole numbers that fit are loaded as integers: 3.0 becomes an opLoadInt of 3, while 2.5,
      // infinities and NaN go to the constant table. The range test also keeps the cast below from
      // overflowing.
      if (std::isfinite(d) && d == std::trunc(d) && d >= -2147483647.0 && d <= 2147483647.0) {
        Emit(opLoadInt, s, Integer(d));
        return s;
      }
      break;
    }
    case varBoolean: Emit(opLoadBool, s, v.AsBoolean() ? -1 : 0); return s;
    default: break;
  }
  Emit(opLoadConst, s, AddConst(v));
  return s;
}

void TImpl::Materialize(TExprValue& e) {
  // Constants stay unloaded as long as possible so that they can still be folded; code is emitted
  // only once a slot is needed. A second call does nothing.
  if (!e.IsConst) return;
  e.Slot = LoadConstant(e.Const);
  e.IsConst = false;
  e.Const.Clear();
}

Integer TImpl::NewLabel() {
  // This label starts out referenced, so CheckLabels insists that it gets set. One from
  // DeclareLabel may stay unset as long as nothing refers to it.
  T.Labels.push_back(TIDLabelItem{0, true, false});
  return Integer(T.Labels.size()) - 1;
}

Integer TImpl::DeclareLabel() {
  T.Labels.push_back(TIDLabelItem{0, false, false});
  return Integer(T.Labels.size()) - 1;
}

void TImpl::SetLabelHere(Integer label) {
  TIDLabelItem& l = T.Labels[size_t(label)];
  // Setting a label again moves it. Its old entry is removed and a new one appended, which keeps
  // SetLabels in order of position, as RemoveItem needs.
  if (l.Set) SetLabels.erase(std::find(SetLabels.begin(), SetLabels.end(), label));
  l.Position = ItemCount();
  l.Set = true;
  SetLabels.push_back(label);
}

// ---- identifiers ----------------------------------------------------------------------------

Integer TImpl::FindIdent(const AnsiString& fullName) const {
  auto it = IdentIndex.find(UpperKey(fullName));
  return it == IdentIndex.end() ? -1 : it->second;
}

Integer TImpl::AddIdentFull(const AnsiString& fullName, Integer value) {
  Integer i = T.Identifiers.AddItem(fullName, value);
  // For a repeated full name the index keeps pointing at the first identifier, though the table
  // gets a second entry.
  IdentIndex.emplace(UpperKey(fullName), i);
  return i;
}

Integer TImpl::Declare(const AnsiString& name, Integer value) {
  // Only the current scope is checked, so a local variable may hide a global one of the same name.
  if (FindIdent(Prefix + name) >= 0) Error(Format("Identifier redeclared: '%s'", name));
  return AddIdent(name, value);
}

namespace {
Integer DotCount(const AnsiString& s) { return Integer(std::count(s.begin(), s.end(), '.')); }

// "A.B." -> "A."; "A." -> "".
AnsiString CutLevel(const AnsiString& p) {
  if (p.size() < 2) return AnsiString();
  // The search starts before the trailing dot, which would otherwise be found first.
  size_t dot = p.rfind('.', p.size() - 2);
  return dot == AnsiString::npos ? AnsiString() : p.substr(0, dot + 1);
}
}  // namespace

// Looks for the name in the current scope, then in each enclosing one, and last among the globals.
// It returns false with index -1 when the name is nowhere.
bool TImpl::Resolve(const AnsiString& name, Integer& index) {
  AnsiString p = Prefix;
  for (;;) {
    index = FindIdent(p + name);
    if (p.empty()) return index >= 0;
    if (index >= 0) break;
    p = CutLevel(p);
  }
  // A hit between the innermost scope and the globals is allowed only in a class. From "C.Run."
  // the field "C.X" is reachable, but from "Outer.Inner." the local "Outer.X" is an error.
  if (DotCount(p) == DotCount(Prefix) || ClassScopes.count(UpperKey(p))) return true;
  Error("Can't access top level variable");
}

Integer TImpl::VariableSlot() {
  if (TopLevel) {
    ++T.SlotCounter;
    return kGlobalSlotBase + GlobalCount++;
  }
  Integer s = T.SlotCounter;
  // Stepping by two keeps GiveBack from freeing a variable's slot: with the counter at 4 the
  // variable gets 4 and the counter becomes 6, while GiveBack accepts only slot 5.
  T.SlotCounter += 2;
  return s;
}

// ---- the compile driver ---------------------------------------------------------------------

void TImpl::CompileUnit() {
  P = std::make_unique<TZJIncludeParser>();
  if (Runner) P->FileName = Runner->SourceFileName;
  P->Defines.Add("ZAZIZIDA");
  P->SetSource(Source.c_str());
  T.Items.reserve(Source.size() / 4 + 16);
  GlobalCount = 0;
  TopLevel = true;
  Integer mainLabel = NewLabel();
  // Item 0 jumps over the routines, whose code is emitted while the declarations are read, to the
  // main block.
  EmitJump(opGoto, mainLabel);
  Next();
  if (Is(rwProgram) || Is(rwUnit)) {
    Next();
    if (!Is(tcIdent)) Expected("Program name");
    Next();
    Expect(Sym(';'), ";");
  }
  // The main block is the identifier with the empty name. Its own label is never set, so Link
  // gives it position 0, the jump above.
  Integer mainIdent = AddIdentFull(AnsiString(), DeclareLabel());
  Ident(mainIdent).Kind = ikProcedure;
  Declarations();
  SetLabelHere(mainLabel);
  Integer enter = Emit(opEnter, 0, 0);
  MainBlock();
  // The frame size is known only after the body has used its slots, so opEnter is emitted first
  // and filled in here. The -1 marks a frame without a routine.
  Item(enter).Op1 = T.SlotCounter + 1;
  Item(enter).Op2 = -1;
  Emit(opLeave);
  // A second entry point follows the main block and creates the global arrays. Only those are
  // still deferred, since each routine body emits and drops its own.
  InitEntry = ItemCount();
  Emit(opEnter, 0, 0);
  EmitDeferredArrays(0);
  Emit(opLeave);
}

void TImpl::EmitDeferredArrays(size_t from) {
  for (size_t i = from; i < Deferred.size(); ++i) {
    const TIdentListItem& id = Ident(Deferred[i]);
    // For array[1..3, 0..4] the bounds are 1, 3, 0, 4: the second operand is 2 dimensions, and two
    // data items follow.
    Emit(opCreateArray, id.Value, Integer(id.Bounds.size() / 2));
    StartData();
    for (Integer b : id.Bounds) EmitData(b);
  }
  // Entries before the mark belong to an enclosing scope and stay for its own call.
  Deferred.resize(from);
}

void TImpl::Declarations() {
  while (!Is(tcEnd) && !Is(rwBegin) && !Is(rwEnd)) {
    // Stray semicolons and tokens that aren't reserved words are skipped here without an error.
    if (Is(Sym(';')) || !IsReserved()) {
      Next();
      continue;
    }
    switch (Tok.Code) {
      case rwConst:
      case rwResourcestring: Next(); ConstSection(); break;
      case rwProcedure:
      case rwFunction: {
        AnsiString name;
        Integer r = RoutineHeading(&name);
        RoutineBody(r, name);
        break;
      }
      case rwInterface:
      case rwImplementation: Next(); break;
      case rwLabel: Next(); LabelSection(); break;
      case rwVar:
      case rwThreadvar:
        Next();
        VarSection(true);
        break;
      case rwType: Next(); TypeSection(); break;
      // Unit names are checked for form and then dropped; nothing is loaded for them.
      case rwUses:
        Next();
        for (;;) {
          if (!Is(tcIdent)) Expected("Program name");
          Next();
          if (!Is(Sym(','))) break;
          Next();
        }
        break;
      default: P->Error("Error in declaration block");
    }
  }
}

TExprValue TImpl::ConstExpression() {
  TExprValue v = Expression();
  if (!v.IsConst) Error("Constant expression expected");
  return v;
}

void TImpl::ConstSection() {
  while (Is(tcIdent)) {
    AnsiString name = Tok.Text;
    Next();
    if (Is(Sym(':'))) Error("Typed constants aren't supported");
    if (!Is(Sym('='))) Expected("=");
    Next();
    TExprValue v = ConstExpression();
    // Constants take neither a slot nor a scope prefix: one declared inside a routine goes into
    // the same list as one at the top level.
    DeclConsts.Add(name, v.Const);
    while (Is(Sym(';'))) Next();
  }
}

void TImpl::LabelSection() {
  for (;;) {
    if (!Is(tcIdent)) Expected("Label name");
    // Label names are stored without a scope prefix, so this check also finds labels of other
    // routines.
    if (T.LabelNames.Find(Tok.Text) >= 0) Error(Format("Label \"%s\" already defined", Tok.Text));
    T.LabelNames.AddItem(Tok.Text, DeclareLabel());
    Next();
    if (Is(Sym(','))) {
      Next();
      continue;
    }
    if (Is(Sym(';'))) {
      Next();
      return;
    }
    EitherExpected("','", "';'");
  }
}

Integer TImpl::ConstBound() {
  TExprValue v = ConstExpression();
  try {
    return v.Const.AsInteger();
  } catch (const Exception&) {
    Error("Ordinal type expected");
  }
}

// With declare false the section is only parsed: no slots are taken and no names are added.
void TImpl::VarSection(bool declare) {
  if (!Is(tcIdent)) Expected("Variable name");
  while (Is(tcIdent)) {
    std::vector<AnsiString> names;
    for (;;) {
      if (!Is(tcIdent)) Expected("Variable name");
      names.push_back(Tok.Text);
      Next();
      if (!Is(Sym(','))) break;
      Next();
    }
    std::vector<Integer> bounds;
    if (Is(Sym(':'))) {
      Next();
      if (Is(rwArray)) {
        Next();
        if (!Is(Sym('['))) ExpectedFound("[", Tok.Raw);
        Next();
        for (;;) {
          Integer lo = ConstBound();
          // The range sign arrives as two "." tokens, so the second is checked by peeking before
          // both are read.
          if (!Is(Sym('.')) || Peek().Code != Sym('.')) ExpectedFound("..", Tok.Raw);
          Next();
          Next();
          Integer hi = ConstBound();
          if (hi < lo) P->Error("Low bound exceeds high bound");
          bounds.push_back(lo);
          bounds.push_back(hi);
          if (!Is(Sym(','))) break;
          Next();
        }
        if (!Is(Sym(']'))) ExpectedFound("]", Tok.Raw);
        Next();
        // The element type is read as a single token and ignored, as is a plain variable's type
        // below.
        if (Is(rwOf)) {
          Next();
          Next();
        }
      } else {
        Next();
      }
    }
    if (!Is(Sym(';'))) Expected(";");
    Next();
    if (!declare) continue;
    for (const AnsiString& n : names) {
      // A name the runner already has gets no script variable, so it isn't hidden by a
      // declaration.
      if (Runner && Runner->HasItem(n)) continue;
      Integer id = Declare(n, VariableSlot());
      if (!bounds.empty()) {
        // All names of one declaration share the bounds, but each gets its own array, created when
        // its scope is entered.
        Ident(id).Bounds = bounds;
        Deferred.push_back(id);
      }
    }
  }
}

void TImpl::TypeSection() {
  if (!Is(tcIdent)) P->ErrorFmt("\"%s\" expected but \"%s\" found", AnsiString("Identifier"), Tok.Raw);
  while (Is(tcIdent)) {
    ClassDeclaration();
    while (Is(Sym(';'))) Next();
  }
}

void TImpl::ClassDeclaration() {
  AnsiString name = Tok.Text;
  Next();
  if (!Is(Sym('='))) Error(Format("\"%s\" declaration  error", name));
  Next();
  if (!Is(rwClass) && !Is(rwRecord)) Error("Only class declarations allowed");
  Next();
  AnsiString saved = Prefix;
  Prefix += name + ".";
  // Registering the scope is what lets Resolve reach the fields from inside the methods.
  ClassScopes.insert(UpperKey(Prefix));
  if (Is(Sym('('))) {
    Next();
    if (!Is(tcIdent)) Expected("Parent name");
    Next();
    Expect(Sym(')'), ")");
  }
  // Fields ahead of the first visibility word are parsed but not declared. Any of the four words,
  // private included, switches declaring on.
  bool visible = false;
  while (!Is(rwEnd) && !Is(tcEnd)) {
    switch (Tok.Code) {
      case rwConstructor:
      case rwDestructor:
      case rwFunction:
      case rwProcedure: RoutineHeading(); break;
      case rwPrivate:
      case rwProtected:
      case rwPublic:
      case rwPublished:
        visible = true;
        Next();
        break;
      case rwProperty: P->Error("Properties are not supported");
      case tcIdent: VarSection(visible); break;
      default: Next(); break;
    }
  }
  Prefix = saved;
  if (Is(rwEnd)) Next();
}

Integer TImpl::RoutineHeading(AnsiString* writtenName) {
  bool isFunction = Is(rwFunction);
  Next();
  if (!Is(tcIdent)) Expected("Program name");
  AnsiString name = Tok.Text;
  Next();
  while (Is(Sym('.'))) {
    Next();
    if (!Is(tcIdent)) Expected("Program name");
    name += "." + Tok.Text;
    Next();
  }
  if (writtenName) *writtenName = name;
  Integer r;
  // A heading met again, after a forward or a class declaration, reuses the first identifier; its
  // parameters are parsed once more but not stored.
  bool isNew = !Resolve(name, r);
  if (!isNew && Ident(r).Kind == ikVariable) Error(Format("Identifier redeclared: '%s'", name));
  // Until Link runs, a routine's Value is its entry label, so calls can be emitted before the body
  // exists.
  if (isNew) r = AddIdent(name, DeclareLabel());
  if (Is(Sym('('))) ParamList(r, isNew, name);
  Integer n = Integer(Ident(r).Params.size());
  if (isNew) {
    if (isFunction) {
      Expect(Sym(':'), ":");
      Next();
      Ident(r).Kind = ikFunction;
      // The result lies one slot below the parameters: with two of them at -2 and -1, it is at -3.
      AddIdent(name + ".RESULT", -(n + 1));
    } else {
      if (Is(Sym(':'))) Error("Procedure can't have a result type");
      Ident(r).Kind = ikProcedure;
    }
  } else if (Is(Sym(':'))) {
    Next();
    Next();
  }
  Expect(Sym(';'), ";");
  // These directives are accepted and have no effect. "forward" is not among them, because
  // RoutineBody must see it.
  while (IsAnyOf({rwAbstract, rwCdecl, rwDynamic, rwMessage, rwOverload, rwOverride, rwPascal, rwRegister,
                  rwReintroduce, rwSafecall, rwStdcall, rwVirtual})) {
    Next();
    Expect(Sym(';'), ";");
  }
  return r;
}

void TImpl::ParamList(Integer routine, bool declare, const AnsiString& routineName) {
  AnsiString saved = Prefix;
  Prefix += routineName + ".";
  Next();
  std::vector<std::pair<Integer, Integer>> declared;  // identifier, passing kind
  std::vector<std::pair<AnsiString, Integer>> params;
  std::vector<Integer> defaults;
  bool hadDefault = false;
  while (!Is(Sym(')')) && !Is(tcEnd)) {
    Integer kind = ppValue;
    if (Is(rwVar) || Is(rwOut)) {
      kind = ppVar;
      Next();
    } else if (Is(rwConst)) {
      kind = ppConst;
      Next();
    }
    std::vector<AnsiString> group;
    for (;;) {
      if (!Is(tcIdent)) ExpectedFound("':', ')' or ','", Tok.Raw);
      group.push_back(Tok.Text);
      Next();
      if (kind == ppVar && Is(Sym('='))) P->ErrorFmt("Default parameter '%s' must be by value or const", group.front());
      if (!IsAnyOf({Sym(':'), Sym(')'), Sym(','), Sym(';')})) ExpectedFound("':', ')' or ','", Tok.Raw);
      if (!Is(Sym(','))) break;
      Next();
    }
    bool groupDefault = false;
    if (Is(Sym(':'))) {
      Next();
      Next();
      if (Is(Sym('='))) {
        if (kind == ppVar) P->ErrorFmt("Default parameter '%s' must be by value or const", group.front());
        Next();
        TExprValue v = ConstExpression();
        // Each name of the group gets its own entry, so Defaults lines up with the last
        // parameters: with three parameters and one default, entry 0 belongs to the third.
        for (size_t i = 0; i < group.size(); ++i) defaults.push_back(AddConst(v.Const));
        groupDefault = true;
      }
    }
    if (hadDefault && !groupDefault) Error(Format("Default value required for '%s'", group.back()));
    hadDefault = hadDefault || groupDefault;
    for (const AnsiString& g : group) {
      params.emplace_back(g, kind);
      // The slot is 0 for now: it counts back from the end of the list, whose length isn't known
      // yet.
      if (declare) declared.emplace_back(AddIdent(g, 0), kind);
    }
    if (Is(Sym(';'))) {
      Next();
      continue;
    }
    if (!Is(Sym(')'))) ExpectedFound("':', ')' or ','", Tok.Raw);
  }
  Expect(Sym(')'), ")");
  Prefix = saved;
  if (!declare) return;
  TIdentListItem& item = Ident(routine);
  item.Params = params;
  item.Defaults = defaults;
  const Integer n = Integer(declared.size());
  // With two parameters, a first one passed by value gets slot -2 and the second -1; a first one
  // passed as var gets kRefSlotBase + 2.
  for (Integer i = 0; i < n; ++i)
    Ident(declared[size_t(i)].first).Value =
        declared[size_t(i)].second == ppVar ? kRefSlotBase + (n - i) : i - n;
}

void TImpl::RoutineBody(Integer routine, const AnsiString& name) {
  // The entry label stays unset here; if no body follows, Link reports the routine.
  if (Is(rwForward)) {
    Next();
    Expect(Sym(';'), ";");
    return;
  }
  TDepthGuard guard(*this);
  const Integer savedCounter = T.SlotCounter;
  const AnsiString savedPrefix = Prefix;
  const bool savedTop = TopLevel;
  // Break and Continue inside the body must not reach a loop outside it; the old labels return
  // when this object goes.
  TLoopLabels noLoop(*this, -1, -1);
  const size_t deferredMark = Deferred.size();
  T.SlotCounter = 0;
  Prefix += name + ".";
  TopLevel = false;
  while (Is(Sym(';'))) Next();
  if (Is(tcEnd)) Error("Unexpected end of file");
  if (!IsReserved()) Error("Unknown directive:" + Tok.Raw);
  // Nested routines emit their code here, ahead of this one's opEnter, so the entry label can be
  // set only afterwards.
  Declarations();
  TopLevel = savedTop;
  const Integer entry = Ident(routine).Value;
  SetLabelHere(entry);
  MarkReferenced(entry);
  Integer enter = Emit(opEnter, 0, 0);
  // Local arrays are created right behind opEnter, on every call, and before any statement can use
  // them.
  EmitDeferredArrays(deferredMark);
  RoutineFixups.emplace_back(routine, enter);
  MainBlock();
  if (Is(rwEnd)) Next();
  Expect(Sym(';'), ";");
  Prefix = savedPrefix;
  Item(enter).Op1 = T.SlotCounter;
  Item(enter).Op2 = routine;
  Emit(opReturn);
  T.SlotCounter = savedCounter;
}

void TImpl::MainBlock() {
  // A block may consist of a bare "end". The closing word is left unread for the caller.
  if (Is(rwEnd) || Is(tcEnd)) return;
  if (!Is(rwBegin)) Expected("begin");
  Next();
  StatementList({rwEnd});
  if (!Is(rwEnd)) Expected("End");
}

void TImpl::Link() {
  // A routine whose entry was never set would run item 0 (the main block).
  for (Integer i = 0; i < T.Identifiers.Count(); ++i) {
    const TIdentListItem& id = Ident(i);
    // This must run while Value is still a label number, before the last loop replaces it. The
    // main block is exempt through its empty name.
    if (id.IsRoutine() && !id.Name.empty() && !T.Labels[size_t(id.Value)].Set)
      Error(Format("Unsatisfied forward or external declaration: '%s'", id.Name));
  }
  for (const auto& [ident, enter] : RoutineFixups) Item(enter).Op2 = ident;
  for (const auto& [item, operand] : OperandFixups) {
    Integer& op = operand == 1 ? Item(item).Op1 : Item(item).Op2;
    // An unset label yields 0 here. CheckLabels rejects a referenced one later, still before the
    // image is written.
    op = T.Labels[size_t(op)].Position;
  }
  for (Integer i = 0; i < T.Identifiers.Count(); ++i) {
    TIdentListItem& id = Ident(i);
    if (id.IsRoutine()) id.Value = T.Labels[size_t(id.Value)].Position;
  }
}

// Shortens each listed jump by one hop: if item 5 jumps to 9 and item 9 is a goto to 20, item 5
// goes straight to 20. What stands at 20 is not looked at.
void TImpl::ThreadJumps() {
  const Integer count = ItemCount();
  for (Integer j : JumpList) {
    TPCodeItem& it = Item(j);
    if (it.Opcode != opGoto && it.Opcode != opJump) continue;
    const Integer target = it.Op1;
    // A label set after the last item has a position equal to the count, where there is nothing to
    // inspect.
    if (target < 0 || target >= count) continue;
    const TPCodeItem& to = Item(target);
    if (to.Opcode == opGoto || to.Opcode == opJump) {
      // A plain jump that lands on a goto must itself leave try blocks
      // through their finally parts.
      if (to.Opcode == opGoto) it.Opcode = opGoto;
      it.Op1 = to.Op1;
    } else if (to.Opcode == opReturn) {
      it.Opcode = opReturn;
      it.Op1 = 0;
    } else if (target == j + 1) {
      // The jump to the next item is blanked, not removed, because removing it would shift
      // positions that are already linked.
      it.Opcode = opNop;
      it.Op1 = 0;
    }
  }
}

void TImpl::CheckLabels() {
  for (const TIDLabelItem& l : T.Labels)
    if (l.Referenced && !l.Set) Error("Label declared and referenced, but not set");
}

/*
 * Computes a Pascal expression while reading it, without building a syntax tree. SetExpression
 * gives the scanner its text, and Evaluate starts a recursive descent in which Comparison,
 * SimpleExpression, Term and Factor each handle one level of precedence and return a Variant.
 * These methods decide by looking at fNext and move on with Take, so fNext must hold the next
 * unread token whenever one of them is entered. Identifier resolves names against constants,
 * script symbols and the runner's dispatch objects. Errors leave as exceptions from the place
 * where they are found.
 */
#include "QuillEval.h"

#include <algorithm>
#include <cstdint>

#include "QuillBinProg.h"
#include "QuillCompiler.h"
#include "QuillProgSupport.h"
#include "QuillRunner.h"
#include "QuillScript.h"
#include "TypInfo.h"

TR_CLASS_IMPL(TExprParser) {}

namespace {
constexpr Integer kMaxNesting = 200;
constexpr const char* SUnexpectedSymbol = "Unexpected symbol : ";
constexpr const char* SExpected = "%s expected";
constexpr const char* SCantEvaluate = "Can't evaluate : '%s'";

// Integer literals follow the compiler: up to 32 bits, those above MaxInt
// keep their low 32 bits ($FFFFFFFF is -1).
Variant IntegerLiteral(const AnsiString& text) {
  Int64 v = 0;
  // The range runs from INT32_MIN to UINT32_MAX: 2147483648 passes and wraps to -2147483648, while
  // 4294967296 throws.
  if (!TryStrToInt64(text, v) || v < INT32_MIN || v > Int64(UINT32_MAX)) throw Exception("Invalid constant");
  return Variant(Integer(Cardinal(UInt64(v))));
}

// Counts the nesting of the recursive descent; deep texts fail instead of
// exhausting the stack.
class TNestGuard {
 public:
  explicit TNestGuard(Integer& depth) : fDepth(depth) {
    if (++fDepth > kMaxNesting) {
      // A destructor does not run for an object whose constructor throws, so the count is taken
      // back here.
      --fDepth;
      throw Exception("Expression is nested too deeply");
    }
  }
  ~TNestGuard() { --fDepth; }
  TNestGuard(const TNestGuard&) = delete;
  TNestGuard& operator=(const TNestGuard&) = delete;

 private:
  Integer& fDepth;
};
}  // namespace

TExprParser::TExprParser(TObject* owner) : TCustomZJParser(owner) { InitPascalHandlers(); }
TExprParser::~TExprParser() = default;

void TExprParser::SetExpression(const AnsiString& text) {
  fText = text;
  ScanPos = nullptr;  // so that SetSource always takes the new text
  ScanState = ssCode;
  LineNo = 0;
  SetSource(fText.c_str());
}

void TExprParser::Evaluate(Variant& result) {
  fDepth = 0;
  // Loads the look-ahead, which the grammar methods read before their first Take.
  Peek();
  result = Comparison();
}

// ---- look-ahead --------------------------------------------------------------------------------
void TExprParser::Peek() {
  // The scan position is saved here and put back by RestoreToken, so looking ahead consumes
  // nothing.
  AddToken();
  auto read = [this](TLookToken& t) {
    t.Kind = NextNonComment();
    t.Text = AnsiString(TokenText());
    t.WordId = WordId;
  };
  read(fNext);
  // Nothing is read past the end of the text; the end token then fills both places.
  if (fNext.Kind == ttEnd)
    fAfter = fNext;
  else
    read(fAfter);
  RestoreToken();
}

void TExprParser::Take() {
  // Consumes the token already shown in fNext, then loads the one behind it. A caller that still
  // needs the old token must copy it first.
  NextNonComment();
  Peek();
}

void TExprParser::Expect(char ch) {
  if (!PeekSymbol(ch)) ErrorFmt(SExpected, AnsiString(1, ch));
  Take();
}

// ---- grammar -----------------------------------------------------------------------------------
Variant TExprParser::Comparison() {
  // At most one comparison is read: in a = b = c the second = is left unread.
  Variant left = SimpleExpression();
  if (PeekSymbol('=')) {
    Take();
    return Variant(terrova::VarEq(left, SimpleExpression()));
  }
  if (PeekSymbol('>')) {
    Take();
    // The scanner gives >= as two symbols. a >= b is computed as b <= a, and a > b as b < a; the
    // left side is still evaluated first, since its value is already in left.
    if (PeekSymbol('=')) {
      Take();
      return Variant(terrova::VarLe(SimpleExpression(), left));
    }
    return Variant(terrova::VarLt(SimpleExpression(), left));
  }
  if (PeekSymbol('<')) {
    Take();
    if (PeekSymbol('=')) {
      Take();
      return Variant(terrova::VarLe(left, SimpleExpression()));
    }
    if (PeekSymbol('>')) {
      Take();
      return Variant(!terrova::VarEq(left, SimpleExpression()));
    }
    return Variant(terrova::VarLt(left, SimpleExpression()));
  }
  return left;
}

Variant TExprParser::SimpleExpression() {
  Variant v = Term();
  // The loop groups operators of equal rank from the left: 10 - 3 - 2 gives 7, then 5.
  for (;;) {
    if (PeekSymbol('+')) {
      Take();
      v = v + Term();
    } else if (PeekSymbol('-')) {
      Take();
      v = v - Term();
    } else if (PeekWord(rwOr)) {
      Take();
      v = terrova::VarOr(v, Term());
    } else if (PeekWord(rwXor)) {
      Take();
      v = terrova::VarXor(v, Term());
    } else {
      return v;
    }
  }
}

Variant TExprParser::Term() {
  Variant v = Factor();
  for (;;) {
    using Op = Variant (*)(const Variant&, const Variant&);
    // As in Pascal, and ranks with *, so a = 1 and b = 2 starts as a = (1 and b) and needs
    // parentheses to mean two comparisons. Both operands are computed before the operator is
    // applied, so a false left side does not skip the right one.
    Op op = nullptr;
    if (PeekWord(rwShl)) op = terrova::VarShl;
    else if (PeekWord(rwShr)) op = terrova::VarShr;
    else if (PeekWord(rwAnd)) op = terrova::VarAnd;
    else if (PeekWord(rwDiv)) op = terrova::VarIntDiv;
    else if (PeekWord(rwMod)) op = terrova::VarMod;
    else if (PeekSymbol('*')) op = terrova::VarMul;
    else if (PeekSymbol('/')) op = terrova::VarDivide;
    else return v;
    Take();
    v = op(v, Factor());
  }
}

Variant TExprParser::Factor() {
  TNestGuard nest(fDepth);
  // A copy, because Take overwrites fNext while the text is still needed.
  const TLookToken t = fNext;
  Variant v;
  switch (t.Kind) {
    case ttString:
      Take();
      // A lone quote (an open literal at the end) stays as it is.
      v = Variant(t.Text.size() == 1 ? t.Text : TModuleParser::LiteralValue(t.Text));
      break;
    case ttInteger:
      Take();
      v = IntegerLiteral(t.Text);
      break;
    case ttReal:
      Take();
      v = Variant(Double(ParseScriptFloat(t.Text)));
      break;
    case ttReservedWord:
      if (t.WordId == rwNil) {
        Take();
        v = Variant(Integer(0));
      } else if (t.WordId == rwNot) {
        Take();
        // Binds to the next factor alone: not a = b compares (not a) with b. The unary signs below
        // work the same way.
        v = terrova::VarNot(Factor());
      } else {
        throw Exception(SUnexpectedSymbol + t.Text);
      }
      break;
    case ttSymbol:
      if (PeekSymbol('(')) {
        Take();
        v = Comparison();
        Expect(')');
      } else if (PeekSymbol('+')) {
        Take();
        v = Factor();
      } else if (PeekSymbol('-')) {
        Take();
        v = -Factor();
      } else {
        throw Exception(SUnexpectedSymbol + t.Text);
      }
      break;
    case ttIdentifier:
      Take();
      v = Identifier(t.Text);
      break;
    default:  // the end of the text
      throw Exception(SUnexpectedSymbol + t.Text);
  }
  // Repeats on the result, so a.b.c asks a for b and that value for c. In -a.b the inner Factor
  // takes the dot first, so the member is negated.
  while (PeekSymbol('.')) {
    Take();
    v = Member(v);
  }
  return v;
}

// The order of the lookups decides which meaning wins: script constants hide registered ones, both
// hide script variables and functions, and the runner's named objects come last.
Variant TExprParser::Identifier(const AnsiString& name) {
  if (SameText(name, "True")) return Variant(true);
  if (SameText(name, "False")) return Variant(false);
  if (Runner && Runner->Compiler) {
    const TDeclConstList& consts = Runner->Compiler->DeclConsts();
    const Integer i = consts.Find(name);
    if (i >= 0) return consts.Value(i);
  }
  if (TRegisteredConstInfo* c = FindRegisteredConst(name)) return c->Value;
  if (PeekSymbol('(') && FindRegisteredClass(name)) {  // a type cast leaves the value as it is
    Take();
    Variant v = Comparison();
    Expect(')');
    return v;
  }
  Variant result;
  // ScriptSymbol returns false only before it has read an argument list, so NamedItem can still
  // read the list from its start.
  if (ScriptSymbol(name, result)) return result;
  std::vector<Variant> args;
  if (NamedItem(name, args, result)) return result;
  throw Exception(Format("Undeclared identifier: '%s'", name));
}

bool TExprParser::ScriptSymbol(const AnsiString& name, Variant& result) {
  if (!Runner || !Runner->Compiler) return false;
  const TIdentList& idents = Runner->Compiler->Tables().Identifiers;
  TBinProg* program = Runner->Program.get();
  Integer index = -1;
  if (program) {
    // A local of the innermost routine hides a global of the same name.
    const std::vector<AnsiString> names = program->CallStackNames();
    // Locals are listed under their routine's name: x inside Calc is looked up as Calc.x, and as
    // plain x only if that fails.
    if (!names.empty()) index = idents.Find(names.back() + "." + name);
  }
  if (index < 0) index = idents.Find(name);
  if (index < 0) return false;
  const TIdentListItem& item = idents.Item(index);
  if (item.Kind == ikFunction) {
    std::vector<Variant> args;
    Arguments(args);
    // Trailing parameters with defaults may be left out, as in a script call.
    const size_t most = item.Params.size(), least = most - std::min(most, item.Defaults.size());
    if (args.size() < least || args.size() > most) throw Exception("Bad parameters count");
    if (!program) ErrorFmt(SCantEvaluate, name);
    program->CallRoutine(item.Value, Integer(args.size()), args.data(), &item, &result);
    return true;
  }
  if (item.Kind != ikVariable || !program) ErrorFmt(SCantEvaluate, name);
  const Variant* slot = program->SlotAddress(item.Value);
  if (!slot) ErrorFmt(SCantEvaluate, name);
  result = *slot;
  return true;
}

bool TExprParser::NamedItem(const AnsiString& name, std::vector<Variant>& args, Variant& result) {
  Arguments(args);
  if (!Runner) return false;
  auto search = [&](const std::vector<TScriptRunner::TRunnerItem>& items) {
    // Goes from the back, so later items win. An item matches by its own name, or else is asked
    // for a member of that name; an empty error text lets the search go on, a filled one ends it
    // with an exception.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      if (SameText(it->Name, name)) {
        result = Variant(it->Dispatch);
        return true;
      }
      AnsiString error;
      if (CallDispatchMemberEx(it->Dispatch, name, Integer(args.size()), error, result, args.data())) return true;
      if (!error.empty()) throw Exception(error);
    }
    return false;
  };
  return search(Runner->GlobalItems) || search(Runner->Items);
}

Variant TExprParser::Member(const Variant& object) {
  const Variant& target = object.Deref();
  if (target.VType() != varDispatch) Error("Object type required");
  // Reserved words are accepted after a dot, so a member named End can be reached.
  if (fNext.Kind != ttIdentifier && fNext.Kind != ttReservedWord) ErrorFmt(SExpected, AnsiString("Identifier"));
  const AnsiString name = fNext.Text;
  Take();
  std::vector<Variant> args;
  Arguments(args);
  AnsiString error;
  Variant result;
  if (CallDispatchMemberEx(target.RawDispatch(), name, Integer(args.size()), error, result, args.data()))
    return result;
  if (!error.empty()) throw Exception(error);
  throw Exception(name + ":" + Format("Property %s does not exist", name));
}

void TExprParser::Arguments(std::vector<Variant>& args) {
  args.clear();
  // Without a parenthesis no token is consumed, so f and f() both give an empty list.
  if (!PeekSymbol('(')) return;
  // With Factor's own guard, a nested call uses two of the kMaxNesting levels, while a
  // parenthesised group uses one.
  TNestGuard nest(fDepth);
  Take();
  if (!PeekSymbol(')')) {
    for (;;) {
      args.push_back(Comparison());
      if (!PeekSymbol(',')) break;
      Take();
    }
  }
  Expect(')');
  std::reverse(args.begin(), args.end());  // last argument first, as dispatch calls take them
}

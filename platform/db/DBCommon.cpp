/*
 * Turns filter text into an expression tree and evaluates that tree against the current values of
 * a dataset's fields. SetExprParams runs a one-token-lookahead parser whose methods call one
 * another in order of precedence, from OR down to single values, and keeps the resulting root
 * along with the options. Accepts and Evaluate then walk the tree through Eval, which reads fields
 * afresh on each call, so one parse serves many records. Logic is three-valued: Null travels up
 * through comparisons and operators, and Accepts finally treats it as a rejection. Malformed text
 * and mismatched types are both reported through DatabaseError, which does not return.
 */
#include "DBCommon.h"

#include <cctype>
#include <cmath>
#include <optional>

namespace terrova::db {

namespace {

constexpr const char* SExprTermination = "Filter expression incorrectly terminated";
constexpr const char* SExprNameError = "Unterminated field name";
constexpr const char* SExprStringError = "Unterminated string constant";
constexpr const char* SExprInvalidChar = "Invalid filter expression character: '%s'";
// The %s in the "expected but" messages is filled from Found(), which adds its own quotes, so
// these templates carry none around it.
constexpr const char* SExprNoRParen = "')' expected but %s found";
constexpr const char* SExprNoLParen = "'(' expected but %s found";
constexpr const char* SExprNoRParenOrComma = "')' or ',' expected but %s found";
constexpr const char* SExprExpected = "Expression expected but %s found";
constexpr const char* SExprBadNullTest = "NULL only allowed with '=' and '<>'";
constexpr const char* SExprEmptyInList = "IN predicate list may not be empty";
constexpr const char* SExprTypeMis = "Type mismatch in expression";
constexpr const char* SExprTooDeep = "Filter expression nested too deeply";
constexpr const char* SExprTooLong = "Filter expression too long";
constexpr const char* SExprUnknownFunc = "Unknown function '%s'";
constexpr const char* SExprArgCount = "Wrong number of arguments for '%s'";

// Words such as AND, LIKE or NULL have no token of their own. They arrive as tName and are told
// apart by Keyword at the places where the grammar allows them.
enum TTok {
  tEnd,
  tName,
  tString,
  tNumber,
  tLParen,
  tRParen,
  tComma,
  tEQ,
  tNE,
  tLT,
  tGT,
  tLE,
  tGE,
  tAdd,
  tSub,
  tMul,
  tDiv
};

using Node = std::unique_ptr<TExprNode>;

// A recursive-descent parser over the filter text. Depth counts nesting of
// the tree being built, so evaluation is bounded too.
class Parser {
 public:
  // Reads the first token straight away. Parse methods rely on this convention: on entry fTok is
  // the first token of their construct, and on return it is the first token they did not consume.
  Parser(TDataSet* ds, const AnsiString& text, TParserOptions opts) : fDS(ds), fText(text), fOpts(opts) { Next(); }

  Node Parse() {
    if (fTok == tEnd) return nullptr;  // an empty filter accepts every record
    Node n = Or(0);
    // Or stops at the first token it cannot use. Without this test, trailing text as in "A = 1 B"
    // would be silently ignored.
    if (fTok != tEnd) DatabaseError(SExprTermination);
    return n;
  }

 private:
  // Builds every node and sets its height to one more than its tallest operand. The heights must
  // be read before args is moved into the node. This limit catches trees that grow without
  // recursion: in 1 + 1 + 1 the loop in Sum adds a level for each operator while the parse depth
  // stays the same.
  Node Make(TExprNodeKind kind, TCANOperator op, std::vector<Node> args) {
    auto n = std::make_unique<TExprNode>();
    n->FKind = kind;
    n->FOperator = op;
    for (auto& a : args) n->FHeight = std::max(n->FHeight, a->FHeight + 1);
    if (n->FHeight > TExprParser::kMaxDepth) DatabaseError(SExprTooDeep);
    n->FArgs = std::move(args);
    return n;
  }
  // Limits the recursion of the parser itself, which Make cannot do because "((((" recurses before
  // any node exists. One pair of parentheses uses seven levels, since it passes from Or through
  // And, Not, Compare, Sum, Product and Factor back to Or.
  void Enter(Integer depth) const {
    if (depth > TExprParser::kMaxDepth) DatabaseError(SExprTooDeep);
  }

  // Matches without regard to case. A quoted name never counts as a keyword, so [null] or "not"
  // can still refer to a field.
  bool Keyword(const char* k) const { return fTok == tName && !fQuotedName && SameText(fTokText, k); }

  AnsiString Found() const { return fTok == tEnd ? AnsiString("nothing") : "'" + fTokText + "'"; }

  // a OR b OR c, a AND b AND c: one node over the whole run.
  Node Chain(Integer depth, const char* word, TCANOperator op, Node (Parser::*operand)(Integer)) {
    Enter(depth);
    Node n = (this->*operand)(depth + 1);
    if (!Keyword(word)) return n;
    std::vector<Node> args;
    args.push_back(std::move(n));
    while (Keyword(word)) {
      Next();
      args.push_back((this->*operand)(depth + 1));
    }
    return Make(enOperator, op, std::move(args));
  }
  Node Or(Integer depth) { return Chain(depth, "or", coOR, &Parser::And); }
  Node And(Integer depth) { return Chain(depth, "and", coAND, &Parser::Not); }
  // NOT binds more loosely than a comparison, so NOT A = 1 means NOT (A = 1). It calls itself for
  // repeated NOTs, and each one counts towards the depth limit.
  Node Not(Integer depth) {
    Enter(depth);
    if (Keyword("not")) {
      Next();
      return Unary(coNOT, Not(depth + 1));
    }
    return Compare(depth + 1);
  }
  static bool IsNullConst(const Node& n) { return n->FKind == enConst && VarIsNull(n->FData); }
  // Parses at most one comparison. In A < B < C the second '<' is left unread, and the caller
  // reports it as unexpected.
  Node Compare(Integer depth) {
    Enter(depth);
    Node left = Sum(depth + 1);
    if (Keyword("is")) {
      Next();
      bool negate = Keyword("not");
      if (negate) Next();
      if (!Keyword("null")) DatabaseError(Format("'NULL' expected but %s found", Found().c_str()));
      Next();
      return Unary(negate ? coNOTBLANK : coISBLANK, std::move(left));
    }
    bool negate = false;
    if (Keyword("not")) {  // NOT LIKE, NOT IN
      Next();
      negate = true;
      // Once NOT has been read after a value, only LIKE or IN may follow, so negate is never true
      // in the plain comparison branch below.
      if (!Keyword("like") && !Keyword("in")) DatabaseError(Format(SExprExpected, Found().c_str()));
    }
    Node n;
    if (Keyword("like")) {
      Next();
      Node pattern = Sum(depth + 1);
      n = Binary(coLIKE, std::move(left), std::move(pattern));
    } else if (Keyword("in")) {
      Next();
      if (fTok != tLParen) DatabaseError(Format(SExprNoLParen, Found().c_str()));
      Next();
      if (fTok == tRParen) DatabaseError(SExprEmptyInList);
      std::vector<Node> args;
      // The tested value goes in as argument 0 and the list follows from argument 1. Eval depends
      // on this layout.
      args.push_back(std::move(left));
      for (;;) {
        args.push_back(Sum(depth + 1));
        if (fTok == tComma) {
          Next();
          continue;
        }
        if (fTok != tRParen) DatabaseError(Format(SExprNoRParenOrComma, Found().c_str()));
        Next();
        break;
      }
      n = Make(enOperator, coIN, std::move(args));
    } else {
      TCANOperator op;
      switch (fTok) {
        case tEQ: op = coEQ; break;
        case tNE: op = coNE; break;
        case tLT: op = coLT; break;
        case tGT: op = coGT; break;
        case tLE: op = coLE; break;
        case tGE: op = coGE; break;
        // With no comparison operator the value stands alone, as a Boolean field does in "Active
        // AND Qty > 0".
        default: return left;
      }
      Next();
      Node right = Sum(depth + 1);
      // An ordinary comparison with Null gives Null and would accept no record, so A = NULL and
      // NULL = A become a blank test and A <> NULL its opposite. Ordering against NULL has no such
      // meaning and is refused.
      if (IsNullConst(left) || IsNullConst(right)) {
        if (op != coEQ && op != coNE) DatabaseError(SExprBadNullTest);
        return Unary(op == coEQ ? coISBLANK : coNOTBLANK, IsNullConst(left) ? std::move(right) : std::move(left));
      }
      CheckComparable(*left, *right);
      return Binary(op, std::move(left), std::move(right));
    }
    return negate ? Unary(coNOT, std::move(n)) : std::move(n);
  }
  // A field compared with a constant of another kind is refused when parsed.
  static bool TextField(TFieldType t) {
    return t == ftString || t == ftFixedChar || t == ftWideString || t == ftMemo || t == ftFmtMemo;
  }
  // Only a field against a constant is checked; two fields or a computed value pass through to
  // evaluation. A text field needs a string constant. A string against a non-text field is refused
  // only for Boolean, because it may still be read as a date or used as a prefix such as '1*' when
  // evaluated.
  static void CheckComparable(const TExprNode& a, const TExprNode& b) {
    const TExprNode* field = a.FKind == enField ? &a : b.FKind == enField ? &b : nullptr;
    const TExprNode* value = field == &a ? &b : &a;
    if (!field || value->FKind != enConst) return;
    const bool text = TextField(field->FField->DataType());
    if (text != VarIsStr(value->FData) && (text || !VarIsStr(value->FData) || field->FField->DataType() == ftBoolean))
      DatabaseError(SExprTypeMis);
  }
  Node Unary(TCANOperator op, Node a) {
    std::vector<Node> args;
    args.push_back(std::move(a));
    return Make(enOperator, op, std::move(args));
  }
  Node Binary(TCANOperator op, Node a, Node b) {
    std::vector<Node> args;
    args.push_back(std::move(a));
    args.push_back(std::move(b));
    return Make(enOperator, op, std::move(args));
  }
  // Looping, rather than recursing on the right, makes the operators group from the left: 10 - 4 -
  // 3 becomes (10 - 4) - 3, which is 3.
  Node Sum(Integer depth) {
    Enter(depth);
    Node n = Product(depth + 1);
    while (fTok == tAdd || fTok == tSub) {
      TCANOperator op = fTok == tAdd ? coADD : coSUB;
      Next();
      Node right = Product(depth + 1);
      n = Binary(op, std::move(n), std::move(right));
    }
    return n;
  }
  Node Product(Integer depth) {
    Enter(depth);
    Node n = Factor(depth + 1);
    while (fTok == tMul || fTok == tDiv) {
      TCANOperator op = fTok == tMul ? coMUL : coDIV;
      Next();
      Node right = Factor(depth + 1);
      n = Binary(op, std::move(n), std::move(right));
    }
    return n;
  }
  Node Const(Variant v) {
    Node n = Make(enConst, coNOTDEFINED, {});
    n->FData = std::move(v);
    return n;
  }
  // Parses one value. Unary minus applies to the next factor only, so -A * B is (-A) * B.
  Node Factor(Integer depth) {
    Enter(depth);
    switch (fTok) {
      case tLParen: {
        Next();
        Node n = Or(depth + 1);
        if (fTok != tRParen) DatabaseError(Format(SExprNoRParen, Found().c_str()));
        Next();
        return n;
      }
      case tSub: {
        Next();
        return Unary(coMINUS, Factor(depth + 1));
      }
      case tString: {
        // The token text is copied first because Next overwrites fTokText.
        AnsiString s = fTokText;
        Next();
        Node n = Const(Variant(s));
        // A trailing '*' marks a prefix match, which only = and <> honour. LIKE and IN treat the
        // star as an ordinary character.
        if (!s.empty() && s.back() == '*') n->FPartial = true;
        return n;
      }
      case tNumber: {
        AnsiString s = fTokText;
        Next();
        // Up to nine digits, at most 999999999, fit a 32-bit integer. Longer numbers, and those
        // with a point or exponent, become doubles.
        if (s.find_first_of(".eE") == AnsiString::npos && s.size() < 10) return Const(Variant(Integer(StrToInt(s))));
        double d = 0;
        TFormatSettings fs;
        // Filter text uses a point for decimals whatever the user's regional settings are. Next
        // accepts several points in a number, so text such as 1.2.3 is turned down here.
        fs.DecimalSeparator = '.';
        if (!TryStrToFloat(s, d, fs)) DatabaseError("Constant out of range");
        return Const(Variant(d));
      }
      case tName: {
        if (!fQuotedName) {
          if (Keyword("null")) {
            Next();
            return Const(Null());
          }
          if (Keyword("true") || Keyword("false")) {
            bool b = Keyword("true");
            Next();
            return Const(Variant(b));
          }
        }
        AnsiString name = fTokText;
        bool quoted = fQuotedName;
        Next();
        // A bracketed name is never a function. Without poExtSyntax the name is looked up as a
        // field even when a parenthesis follows.
        if (!quoted && fTok == tLParen && fOpts.Contains(poExtSyntax)) return Function(name, depth + 1);
        TField* f = fDS ? fDS->FindField(name) : nullptr;
        if (!f) DatabaseError(Format(terrova::dbconsts::SFieldNotFound, name.c_str()), fDS);
        Node n = Make(enField, coNOTDEFINED, {});
        // The node keeps the pointer to the field, not its value, so the field object has to stay
        // alive for as long as the tree is evaluated.
        n->FField = f;
        n->FData = Variant(name);
        return n;
      }
      default: DatabaseError(Format(SExprExpected, Found().c_str()));
    }
  }
  // Entered with fTok on the opening parenthesis. Arguments are full expressions parsed by Or, and
  // their number is checked only after the closing parenthesis has been read.
  Node Function(const AnsiString& name, Integer depth) {
    static const struct {
      const char* name;
      Integer minArgs, maxArgs;
    } kFuncs[] = {{"UPPER", 1, 1},     {"LOWER", 1, 1},  {"TRIM", 1, 1},    {"TRIMLEFT", 1, 1}, {"TRIMRIGHT", 1, 1},
                  {"SUBSTRING", 2, 3}, {"YEAR", 1, 1},   {"MONTH", 1, 1},   {"DAY", 1, 1},      {"HOUR", 1, 1},
                  {"MINUTE", 1, 1},    {"SECOND", 1, 1}, {"GETDATE", 0, 0}, {"DATE", 1, 1},     {"TIME", 1, 1}};
    const auto* fn =
        std::find_if(std::begin(kFuncs), std::end(kFuncs), [&](auto& f) { return SameText(f.name, name); });
    if (fn == std::end(kFuncs)) DatabaseError(Format(SExprUnknownFunc, name.c_str()));
    Next();  // (
    std::vector<Node> args;
    if (fTok != tRParen)
      for (;;) {
        args.push_back(Or(depth + 1));
        if (fTok == tComma) {
          Next();
          continue;
        }
        break;
      }
    if (fTok != tRParen) DatabaseError(Format(SExprNoRParenOrComma, Found().c_str()));
    Next();
    if (Integer(args.size()) < fn->minArgs || Integer(args.size()) > fn->maxArgs)
      DatabaseError(Format(SExprArgCount, fn->name));
    TCANOperator op = SameText(fn->name, "UPPER") ? coUPPER : SameText(fn->name, "LOWER") ? coLOWER : coFUNC2;
    Node n = Make(enFunc, op, std::move(args));
    // Stores the table's upper-case spelling rather than the user's. Eval compares names exactly,
    // so "upper(Name)" works only because of this.
    n->FData = Variant(AnsiString(fn->name));
    return n;
  }

  // The point is part of a name, so Orders.Id is one token. Bytes from 0x80 up are accepted so
  // that unquoted names may contain non-ASCII letters.
  static bool NameChar(char c) {
    return std::isalnum((unsigned char)c) || c == '_' || c == '.' || (unsigned char)c >= 0x80;
  }

  // Moves to the next token, leaving fPos just past it. At the end of the text it keeps giving
  // tEnd, so calling it again does no harm.
  void Next() {
    const size_t n = fText.size();
    while (fPos < n && (unsigned char)fText[fPos] <= ' ') ++fPos;
    fTokText.clear();
    fQuotedName = false;
    if (fPos >= n) {
      fTok = tEnd;
      return;
    }
    const char c = fText[fPos];
    auto one = [&](TTok t, size_t len = 1) {
      fTok = t;
      fTokText = fText.substr(fPos, len);
      fPos += len;
    };
    // Collects text up to the closing mark. Only the single quote can be escaped by doubling:
    // 'it''s' gives it's. In a bracketed or double-quoted name the first closing mark ends the
    // name.
    auto quoted = [&](char close, const char* error) {
      ++fPos;
      for (;;) {
        if (fPos >= n) DatabaseError(error);
        if (fText[fPos] == close) {
          if (close == '\'' && fPos + 1 < n && fText[fPos + 1] == '\'') {
            fTokText += '\'';
            fPos += 2;
            continue;
          }
          ++fPos;
          return;
        }
        fTokText += fText[fPos++];
      }
    };
    switch (c) {
      case '(': return one(tLParen);
      case ')': return one(tRParen);
      case ',': return one(tComma);
      case '=': return one(tEQ);
      case '+': return one(tAdd);
      case '-': return one(tSub);
      case '*': return one(tMul);
      case '/': return one(tDiv);
      case '<':
        if (fPos + 1 < n && fText[fPos + 1] == '>') return one(tNE, 2);
        if (fPos + 1 < n && fText[fPos + 1] == '=') return one(tLE, 2);
        return one(tLT);
      case '>':
        if (fPos + 1 < n && fText[fPos + 1] == '=') return one(tGE, 2);
        return one(tGT);
      case '\'':
        quoted('\'', SExprStringError);
        fTok = tString;
        return;
      case '[':
      case '"':
        quoted(c == '[' ? ']' : '"', SExprNameError);
        fTok = tName;
        fQuotedName = true;
        return;
      default: break;
    }
    // Tested before names because NameChar also accepts digits and points. A leading point starts
    // a number only when a digit follows, as in .5.
    if (std::isdigit((unsigned char)c) || (c == '.' && fPos + 1 < n && std::isdigit((unsigned char)fText[fPos + 1]))) {
      size_t start = fPos;
      while (fPos < n && (std::isdigit((unsigned char)fText[fPos]) || fText[fPos] == '.')) ++fPos;
      if (fPos < n && (fText[fPos] == 'e' || fText[fPos] == 'E')) {
        // An 'e' belongs to the number only if digits follow, after an optional sign. In "2e+x"
        // the position goes back, giving the number 2 and then a name starting at the 'e'.
        size_t save = fPos++;
        if (fPos < n && (fText[fPos] == '+' || fText[fPos] == '-')) ++fPos;
        if (fPos < n && std::isdigit((unsigned char)fText[fPos]))
          while (fPos < n && std::isdigit((unsigned char)fText[fPos])) ++fPos;
        else fPos = save;
      }
      fTok = tNumber;
      fTokText = fText.substr(start, fPos - start);
      return;
    }
    if (NameChar(c)) {
      size_t start = fPos;
      while (fPos < n && NameChar(fText[fPos])) ++fPos;
      fTok = tName;
      fTokText = fText.substr(start, fPos - start);
      return;
    }
    DatabaseError(Format(SExprInvalidChar, AnsiString(1, c).c_str()));
  }

  TDataSet* fDS;
  // A reference, not a copy: the text must outlive the parser. The tree itself does not refer to
  // it.
  const AnsiString& fText;
  TParserOptions fOpts;
  size_t fPos = 0;
  TTok fTok = tEnd;
  AnsiString fTokText;
  bool fQuotedName = false;
};

// ---- evaluation ---------------------------------------------------------------------------

bool IsDateLike(const Variant& v) { return VarType(v) == varDate; }

// The sign of a compared with b; nothing when either is Null.
std::optional<int> Compare(const Variant& a, const Variant& b, bool caseless) {
  if (VarIsNull(a) || VarIsNull(b) || VarIsEmpty(a) || VarIsEmpty(b)) return std::nullopt;
  if (VarIsStr(a) != VarIsStr(b) && VarType(a) != varDate && VarType(b) != varDate) DatabaseError(SExprTypeMis);
  if (VarIsStr(a) && VarIsStr(b)) {
    Integer r = caseless ? AnsiCompareText(VarToStr(a), VarToStr(b)) : AnsiCompareStr(VarToStr(a), VarToStr(b));
    return r < 0 ? -1 : r > 0 ? 1 : 0;
  }
  Variant x = a, y = b;
  try {
    if (IsDateLike(x) && VarIsStr(y)) y = Variant::FromDate(StrToDateTime(VarToStr(y)));
    if (IsDateLike(y) && VarIsStr(x)) x = Variant::FromDate(StrToDateTime(VarToStr(x)));
    switch (VarCompareValue(x, y)) {
      case vrEqual: return 0;
      case vrLessThan: return -1;
      case vrGreaterThan: return 1;
      case vrNotEqual: return 2;
    }
  } catch (const EDatabaseError&) {
    throw;
  } catch (const Exception&) {}
  DatabaseError(SExprTypeMis);
}

// SQL LIKE: '%' any run, '_' one character.
bool Like(const AnsiString& s, const AnsiString& p, bool caseless) {
  auto eq = [&](char a, char b) {
    return caseless ? std::tolower((unsigned char)a) == std::tolower((unsigned char)b) : a == b;
  };
  size_t si = 0, pi = 0, star = AnsiString::npos, mark = 0;
  while (si < s.size()) {
    // A '%' in the pattern must never match a literal '%' in the text here, or it would lose its
    // meaning as a wildcard.
    if (pi < p.size() && (p[pi] == '_' || (p[pi] != '%' && eq(p[pi], s[si])))) {
      ++si;
      ++pi;
    } else if (pi < p.size() && p[pi] == '%') {
      star = pi++;
      mark = si;
    } else if (star != AnsiString::npos) {
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '%') ++pi;
  return pi == p.size();
}

// Three-valued truth: Null stays Null.
std::optional<bool> Truth(const Variant& v) {
  if (VarIsNull(v) || VarIsEmpty(v)) return std::nullopt;
  if (VarType(v) == varBoolean) return v.AsBoolean();
  DatabaseError(SExprTypeMis);
}

}  // namespace

TExprParser::TExprParser(TDataSet* DataSet, const AnsiString& Text, TFilterOptions FilterOptions,
                         TParserOptions ParserOptions, const AnsiString& FieldName)
    : fDataSet(DataSet) {
  SetExprParams(Text, FilterOptions, ParserOptions, FieldName);
}

TExprParser::~TExprParser() = default;

void TExprParser::SetExprParams(const AnsiString& Text, TFilterOptions FilterOptions, TParserOptions ParserOptions,
                                const AnsiString&) {
  if (Text.size() > kMaxText) DatabaseError(SExprTooLong);
  Parser p(fDataSet, Text, ParserOptions);
  // Parses into a local first. If the parser throws, the previous tree and both option sets stay
  // in force together.
  auto root = p.Parse();
  fRoot = std::move(root);
  fFilterOptions = FilterOptions;
  fParserOptions = ParserOptions;
}

// A Null result rejects the record. With Age Null, both Age > 5 and NOT (Age > 5) therefore leave
// it out.
bool TExprParser::Accepts() const {
  if (!fRoot) return true;
  auto t = Truth(Eval(*fRoot));
  return t && *t;
}

Variant TExprParser::Evaluate() const { return fRoot ? Eval(*fRoot) : Variant(true); }

// Recursion here is bounded by the height limit applied in Make. Errors can still appear at this
// stage, since the types of field values and computed operands are known only now.
Variant TExprParser::Eval(const TExprNode& n) const {
  const bool caseless = fFilterOptions.Contains(foCaseInsensitive);
  // Operands are evaluated on demand, which lets AND, OR and IN stop early and skip the rest,
  // along with any error the rest would raise.
  auto arg = [&](size_t i) { return Eval(*n.FArgs[i]); };
  switch (n.FKind) {
    case enConst:
      if (n.FPartial) return Variant(VarToStr(n.FData));
      return n.FData;
    case enField: return n.FField->GetAsVariant();
    case enFunc: {
      std::vector<Variant> a;
      for (size_t i = 0; i < n.FArgs.size(); ++i) a.push_back(arg(i));
      const AnsiString fn = VarToStr(n.FData);
      if (fn == "GETDATE") return Variant::FromDate(Now());
      // A Null in any argument makes the result Null, before any conversion to text, number or
      // date is tried.
      for (auto& v : a)
        if (VarIsNull(v) || VarIsEmpty(v)) return Null();
      if (fn == "UPPER") return Variant(AnsiUpperCase(VarToStr(a[0])));
      if (fn == "LOWER") return Variant(AnsiLowerCase(VarToStr(a[0])));
      if (fn == "TRIM") return Variant(Trim(VarToStr(a[0])));
      if (fn == "TRIMLEFT") return Variant(TrimLeft(VarToStr(a[0])));
      if (fn == "TRIMRIGHT") return Variant(TrimRight(VarToStr(a[0])));
      if (fn == "SUBSTRING") {
        const AnsiString s = VarToStr(a[0]);
        // Positions count from 1 and lower starts are raised to 1. For 'abcdef' with start 5 and
        // length 10, min(10, 6 - 5 + 1) leaves 2 characters, "ef".
        Int64 from = std::max<Int64>(1, a[1].AsInt64());
        Int64 len = a.size() > 2 ? std::max<Int64>(0, a[2].AsInt64()) : Int64(s.size());
        // Must come before substr, which throws when the start lies beyond the end of the string.
        if (from > Int64(s.size())) return Variant(AnsiString());
        return Variant(s.substr(size_t(from - 1), size_t(std::min<Int64>(len, Int64(s.size()) - from + 1))));
      }
      const TDateTime dt = VarToDateTime(a[0]);
      // The whole part of a TDateTime is the day and the fraction is the time, so 2.75 splits into
      // 2 for DATE and 0.75 for TIME.
      if (fn == "DATE") return Variant::FromDate(std::trunc(dt));
      if (fn == "TIME") return Variant::FromDate(dt - std::trunc(dt));
      Word y, m, d, h, mi, s, ms;
      DecodeDate(dt, y, m, d);
      DecodeTime(dt, h, mi, s, ms);
      // The order must match names below, because the two arrays are paired by index.
      const Word parts[] = {y, m, d, h, mi, s};
      const char* names[] = {"YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND"};
      for (size_t i = 0; i < 6; ++i)
        if (fn == names[i]) return Variant(Integer(parts[i]));
      return Null();
    }
    case enOperator: break;
  }
  switch (n.FOperator) {
    case coAND: {
      bool null = false;
      for (size_t i = 0; i < n.FArgs.size(); ++i) {
        auto t = Truth(arg(i));
        // A false operand decides the result even after a Null: Null AND false is false, while
        // Null AND true is Null. So the loop only remembers a Null and carries on.
        if (t && !*t) return Variant(false);
        null |= !t;
      }
      return null ? Null() : Variant(true);
    }
    case coOR: {
      bool null = false;
      for (size_t i = 0; i < n.FArgs.size(); ++i) {
        auto t = Truth(arg(i));
        // The mirror of AND: one true operand wins over any Null, and Null OR false stays Null.
        if (t && *t) return Variant(true);
        null |= !t;
      }
      return null ? Null() : Variant(false);
    }
    case coNOT: {
      auto t = Truth(arg(0));
      return t ? Variant(!*t) : Null();
    }
    // The one test that never yields Null itself, which is what makes it usable for finding
    // missing values.
    case coISBLANK:
    case coNOTBLANK: {
      Variant v = arg(0);
      bool blank = VarIsNull(v) || VarIsEmpty(v);
      return Variant(n.FOperator == coISBLANK ? blank : !blank);
    }
    case coEQ:
    case coNE:
    case coLT:
    case coGT:
    case coLE:
    case coGE: {
      Variant a = arg(0), b = arg(1);
      std::optional<int> c;
      const TExprNode* partial = nullptr;
      // Prefix matching applies only to = and <>, and foNoPartialCompare turns it off, so that
      // 'Sm*' is compared with its star included. If both sides are marked, the right one is taken
      // as the pattern.
      if (!fFilterOptions.Contains(foNoPartialCompare) && (n.FOperator == coEQ || n.FOperator == coNE)) {
        if (n.FArgs[1]->FPartial) partial = n.FArgs[1].get();
        else if (n.FArgs[0]->FPartial) partial = n.FArgs[0].get();
      }
      if (partial) {
        const Variant& other = partial == n.FArgs[1].get() ? a : b;
        if (VarIsNull(other) || VarIsEmpty(other)) return Null();
        AnsiString prefix = VarToStr(partial->FData);
        // Removing the star is valid because FPartial is set only on strings that end with one.
        // The other value is then cut to the same length: "Smith" against 'Sm*' compares "Sm" with
        // "Sm". It is turned into text first, so the number 12 matches '1*'.
        prefix.pop_back();
        AnsiString s = VarToStr(other).substr(0, prefix.size());
        c = Compare(Variant(s), Variant(prefix), caseless);
      } else {
        c = Compare(a, b, caseless);
      }
      if (!c) return Null();
      switch (n.FOperator) {
        case coEQ: return Variant(*c == 0);
        case coNE: return Variant(*c != 0);
        // Tests for exact values, not for signs, because Compare may return 2. Such a pair
        // satisfies <> but none of the ordering operators.
        case coLT: return Variant(*c == -1);
        case coGT: return Variant(*c == 1);
        case coLE: return Variant(*c == -1 || *c == 0);
        default: return Variant(*c == 1 || *c == 0);
      }
    }
    case coLIKE: {
      Variant a = arg(0), b = arg(1);
      if (VarIsNull(a) || VarIsNull(b)) return Null();
      return Variant(Like(VarToStr(a), VarToStr(b), caseless));
    }
    case coIN: {
      Variant a = arg(0);
      if (VarIsNull(a) || VarIsEmpty(a)) return Null();
      bool null = false;
      for (size_t i = 1; i < n.FArgs.size(); ++i) {
        auto c = Compare(a, arg(i), caseless);
        if (c && *c == 0) return Variant(true);
        // A Null in the list leaves a miss undecided: 3 IN (1, NULL) is Null, and so is its NOT IN
        // form, while 1 IN (1, NULL) is true.
        null |= !c;
      }
      return null ? Null() : Variant(false);
    }
    case coMINUS: {
      Variant a = arg(0);
      return VarIsNull(a) ? Null() : -a;
    }
    case coADD:
    case coSUB:
    case coMUL:
    case coDIV: {
      Variant a = arg(0), b = arg(1);
      if (VarIsNull(a) || VarIsNull(b)) return Null();
      try {
        switch (n.FOperator) {
          case coADD: return a + b;
          case coSUB: return a - b;
          case coMUL: return a * b;
          default: return a / b;
        }
      } catch (const EDatabaseError&) {
        throw;
      } catch (const Exception& e) {
        DatabaseError(e.Message);
      }
    }
    default: return Null();
  }
}

}  // namespace terrova::db

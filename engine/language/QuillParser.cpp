/*
 * Turns script text into tokens by table lookup: ScanToken picks a handler by scanner state and
 * current character, and the handler moves ScanPos past the token and answers its kind. Reserved
 * words come from a hashed word index; parsers share it, and the handler tables, until one changes
 * its own. ScanState carries open comments and asm blocks over to the next token or line.
 * TStringsParser feeds lines through the same loop, GetColorData runs it over one text, and the
 * token stack lets callers look ahead and return.
 */
#include "QuillParser.h"

#include <charconv>

#include "QuillLastError.h"
#include "QuillSystem.h"
#include "SysUtilsOS.h"
#include "RtlConsts.h"
#include "TypInfo.h"


TR_CLASS_IMPL(TTokenData) {}
TR_CLASS_IMPL(TSimpleParser) {}
TR_CLASS_IMPL(TCustomZJParser) {}
TR_CLASS_IMPL(TStringsParser) {}
TR_CLASS_IMPL(TDelphiParser) {}

// The order must match the rw constants, because a word's id is its position in the sorted index:
// "and" is entry 2, as is rwAnd. A new word needs the same sorted place in both lists; a constant
// without a word would leave a null pointer at the end.
const char* const PascalReservedWords[rwCount] = {
    "absolute", "abstract", "and", "array", "as", "asm", "assembler", "automated", "begin", "break",
    "case", "cdecl", "class", "const", "constructor", "continue", "default", "deprecated", "destructor",
    "dispid", "dispinterface", "div", "do", "downto", "dynamic", "else", "end", "except", "exit",
    "export", "exports", "external", "far", "file", "finalization", "finally", "for", "forward",
    "function", "goto", "if", "implementation", "in", "index", "inherited", "initialization", "inline",
    "interface", "is", "label", "library", "message", "mod", "near", "nil", "nodefault", "not",
    "object", "of", "or", "out", "overload", "override", "packed", "pascal", "platform", "private",
    "procedure", "program", "property", "protected", "public", "published", "raise", "read",
    "readonly", "record", "register", "reintroduce", "repeat", "resident", "resourcestring",
    "safecall", "set", "shl", "shr", "stdcall", "stored", "string", "stringresource", "then",
    "threadvar", "to", "try", "type", "unit", "until", "uses", "var", "virtual", "while", "with",
    "write", "writeonly", "xor"};

namespace {

// Character classes of the scanner.
enum : uint8_t { ccLetter = 1, ccDigit = 2, ccHex = 4, ccPrintable = 8 };

constexpr std::array<uint8_t, 256> MakeClasses() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    uint8_t k = 0;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') k |= ccLetter;
    if (c >= '0' && c <= '9') k |= ccDigit | ccHex;
    if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) k |= ccHex;
    // NUL, CR and LF stay outside this class, so loops over printable characters stop at a line's
    // end without a length check. Bytes from 127 up are printable but not letters: they pass
    // inside strings and comments but end an identifier.
    if (c > 31 || c == 9) k |= ccPrintable;
    t[size_t(c)] = k;
  }
  return t;
}
constexpr std::array<uint8_t, 256> kClass = MakeClasses();

// Plain char may be signed, and the cast keeps bytes from 128 up from becoming negative indexes.
inline uint8_t Cls(const char* p) { return kClass[static_cast<unsigned char>(*p)]; }
inline bool IsIdentChar(const char* p) { return Cls(p) & (ccLetter | ccDigit); }
inline bool IsDigit(const char* p) { return Cls(p) & ccDigit; }
inline bool IsHex(const char* p) { return Cls(p) & ccHex; }
inline bool IsPrintable(const char* p) { return Cls(p) & ccPrintable; }
inline bool IsLetter(const char* p) { return Cls(p) & ccLetter; }

// Scans to ch: true with p at ch, false with p at the first unprintable character.
inline bool ScanToChar(const char*& p, char ch) {
  while (*p != ch) {
    if (!IsPrintable(p)) return false;
    ++p;
  }
  return true;
}

inline void SkipPrintable(const char*& p) {
  while (IsPrintable(p)) ++p;
}

// The exponent digits are optional, so "2E+" is taken whole as a real number.
void SkipExponent(const char*& p) {  // at E or e
  ++p;
  if (*p == '+' || *p == '-') ++p;
  while (IsDigit(p)) ++p;
}

// ---- handlers --------------------------------------------------------------------

Integer HSymbol(TCustomZJParser& p) {
  ++p.ScanPos;
  return ttSymbol;
}

// A CR LF or LF CR pair counts as one break. LineStart moves together with LineNo because columns
// are measured from it, and -1 makes ScanToken go on to the next token.
Integer HLineBreak(TCustomZJParser& p) {
  const char* s = p.ScanPos;
  char c = *s++;
  if ((c == '\r' && *s == '\n') || (c == '\n' && *s == '\r')) ++s;
  p.ScanPos = s;
  p.LineNo++;
  p.LineStart = s;
  return -1;
}

Integer HIdentifier(TCustomZJParser& p) { return p.ScanIdentifier(); }

Integer HHexNumber(TCustomZJParser& p) {
  const char* s = p.ScanPos + 1;
  while (IsHex(s)) ++s;
  p.ScanPos = s;
  return ttInteger;
}

Integer HNumber(TCustomZJParser& p) {
  const char* s = p.ScanPos + 1;
  while (IsDigit(s)) ++s;
  Integer kind = ttInteger;
  // The point belongs to the number only when a digit follows, which keeps ranges intact: "1..5"
  // gives the integer 1, two symbols and the integer 5, while "1.5" is one real.
  if (*s == '.' && IsDigit(s + 1)) {
    ++s;
    while (IsDigit(s)) ++s;
    if (*s == 'E' || *s == 'e') SkipExponent(s);
    kind = ttReal;
  } else if (*s == 'E' || *s == 'e') {
    SkipExponent(s);
    kind = ttReal;
  }
  p.ScanPos = s;
  return kind;
}

Integer HSlash(TCustomZJParser& p) {
  const char* s = p.ScanPos + 1;
  if (*s == '/') {
    SkipPrintable(s);
    p.ScanPos = s;
    return ttComment;
  }
  p.ScanPos = s;
  return ttSymbol;
}

Integer HParen(TCustomZJParser& p) {
  const char* s = p.ScanPos + 1;
  if (*s == '*') {
    p.ScanPos = s + 1;
    return p.ScanParenCommentRest();
  }
  p.ScanPos = s;
  return ttSymbol;
}

Integer HParenRest(TCustomZJParser& p) { return p.ScanParenCommentRest(); }
Integer HBrace(TCustomZJParser& p) { return p.ScanBraceComment(); }

Integer HCharCode(TCustomZJParser& p);

Integer HString(TCustomZJParser& p) {
  const char* s = p.ScanPos;
  bool found;
  // Each round steps over a quote and runs to the next one. A quote directly after the closing one
  // is a doubled quote, so 'it''s' takes two rounds and stays one token; the empty literal ''
  // takes one round.
  do {
    ++s;
    found = ScanToChar(s, '\'');
    if (found) ++s;
  } while (found && *s == '\'');
  p.OpenString = !found;
  p.ScanPos = s;
  // Quoted parts and character codes that touch form one literal: 'a'#13#10'b' is a single
  // ttString, read by HString and HCharCode calling each other.
  if (*s == '#') return HCharCode(p);
  return ttString;
}

Integer HCharCode(TCustomZJParser& p) {
  const char* s = p.ScanPos;
  for (;;) {
    ++s;  // over '#'
    if (*s == '$') {
      ++s;
      while (IsHex(s)) ++s;
    } else {
      while (IsDigit(s)) ++s;
    }
    if (*s == '#') continue;
    p.ScanPos = s;
    if (*s == '\'') return HString(p);
    return ttString;
  }
}

// ---- assembler states

Integer HAsmText(TCustomZJParser& p) {
  // Asm text is cut into runs without blanks. A run also stops before a comment or the closing
  // "end", and the state set there decides which handler gets the next character.
  const char* s = p.ScanPos;
  const bool cs = p.CaseSensitive();
  while (static_cast<unsigned char>(*s) > ' ') {
    char c = *s;
    if (c == 'e' || c == 'E') {
      bool isEnd = cs ? (s[1] == 'n' && s[2] == 'd' && c == 'e')
                      : ((s[1] == 'n' || s[1] == 'N') && (s[2] == 'd' || s[2] == 'D'));
      // The character before is read only past the line start, since s[-1] would otherwise lie
      // outside the line. With this test and the next, "@end", "append" and "ending" remain asm
      // text.
      if (isEnd && s > p.LineStart) {
        char b = s[-1];
        if (b == '$' || b == '@' || IsLetter(s - 1)) isEnd = false;
      }
      if (isEnd && IsIdentChar(s + 3)) isEnd = false;
      if (isEnd) {
        p.ScanState = ssCode;
        break;
      }
    } else if (c == '(' && s[1] == '*') {
      p.ScanState = ssAsmParenComment;
      break;
    } else if (c == '/' && s[1] == '/') {
      // The text before the comment is returned first: "ax,1//x" gives the asm text "ax,1", then
      // HAsmSlash reads "//x" and sets the state back to ssAsm.
      p.ScanState = ssAsmLineComment;
      break;
    } else if (c == '{') {
      p.ScanState = ssAsmBraceComment;
      break;
    }
    ++s;
  }
  if (s == p.ScanPos) return -1;  // "end" right here: scanned again as code
  p.ScanPos = s;
  return ttAsmText;
}

Integer HAsmSlash(TCustomZJParser& p) {
  Integer k = HSlash(p);
  p.ScanState = ssAsm;
  return k == ttSymbol ? ttAsmText : k;
}

Integer HAsmBrace(TCustomZJParser& p) {
  Integer k = p.ScanBraceComment();
  // The shared comment scanners leave only the plain code states behind, so these are mapped to
  // their asm counterparts. Without this, the rest of the block would be scanned as Pascal code
  // after the first comment.
  if (p.ScanState == ssCode) p.ScanState = ssAsm;
  else if (p.ScanState == ssBraceComment) p.ScanState = ssAsmBraceComment;
  return k;
}

Integer HAsmParen(TCustomZJParser& p) {
  Integer k = HParen(p);
  // A lone "(" leaves the scanner state untouched, so only the token kind has to change.
  if (k == ttSymbol) return ttAsmText;
  if (p.ScanState == ssCode) p.ScanState = ssAsm;
  else if (p.ScanState == ssParenComment) p.ScanState = ssAsmParenComment;
  return k;
}

Integer HAsmParenRest(TCustomZJParser& p) {
  Integer k = p.ScanParenCommentRest();
  if (p.ScanState == ssCode) p.ScanState = ssAsm;
  else if (p.ScanState == ssParenComment) p.ScanState = ssAsmParenComment;
  return k;
}

}  // namespace

// ---- TTokenData / TSimpleParser ---------------------------------------------------

void TTokenData::Undo(TCustomZJParser*) {}

TSimpleParser::TSimpleParser(TObject* owner) : fOwner(owner) {}
TSimpleParser::~TSimpleParser() = default;

void TSimpleParser::SetLineNo(Integer n) { LineNo = n; }

void TSimpleParser::DefaultColorData(const AnsiString& text, AnsiString& colorData) {
  colorData.assign(text.size(), '\0');
}

void TSimpleParser::Notification(TObject* component, TOperation operation) {
  if (operation == opRemove) Listeners.RemoveListener(component);
}

// ---- TCustomZJParser ------------------------------------------------------------

TCustomZJParser::TCustomZJParser(TObject* owner)
    : TSimpleParser(owner), fVocabulary(EmptyVocabulary()), fStateTables(std::make_shared<const TStateTables>()) {}

TCustomZJParser::~TCustomZJParser() {
  // Listeners hear that this tokenizer goes away.
  for (Integer i = Listeners.Count(); i-- > 0;) {
    // A notified listener may remove entries from this list, so the index is checked against the
    // current count before each use.
    if (i >= Listeners.Count()) continue;
    if (auto* sp = Cast<TSimpleParser>(Listeners.Items(i).Component)) sp->Notification(this, opRemove);
  }
}

TStringList* TCustomZJParser::ReservedWords() const {
  if (!fReservedWords) {
    auto words = std::make_unique<TStringList>();
    // The words of the shared index, in id order: editing starts from them.
    for (Integer i = 0; i < fVocabulary->Index.Count(); ++i) words->Add(fVocabulary->Index[i]);
    // OnChange is attached after the copy, so filling the list does not trigger a rebuild for each
    // word. From then on RebuildWordIndex takes its words from this list.
    words->OnChange = MakeMethod<&TCustomZJParser::ReservedWordsChanged>(const_cast<TCustomZJParser*>(this));
    fReservedWords = std::move(words);
  }
  return fReservedWords.get();
}

void TCustomZJParser::SetCaseSensitive(bool value) {
  if (terrova::StoreIfChanged(fCaseSensitive, value)) VocabularyChanged();
}

void TCustomZJParser::VocabularyChanged() {
  RebuildWordIndex();
  Listeners.Notify(this, 0, 0);
}

// Letters are folded to upper case even for case-sensitive parsers, so spellings that differ only
// in ASCII case share a bucket; LookupReservedWord checks the exact case later. For "as", h starts
// at 1, becomes (1 ^ 65) * 2 = 128, then (128 ^ 83) * 2 = 422, which gives bucket 211.
Integer TCustomZJParser::WordBucket(std::string_view text) {
  Cardinal h = Cardinal(text.size()) - 1;
  for (unsigned char c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
    h = (h ^ c) * 2u;
  }
  return Integer((h >> 1) & 255u);
}

// A null list gives an empty vocabulary, and blank entries are dropped after trimming.
std::shared_ptr<const TCustomZJParser::TVocabulary> TCustomZJParser::MakeVocabulary(TStrings* words) {
  auto v = std::make_shared<TVocabulary>();
  for (Integer i = 0; words && i < words->Count(); ++i) {
    AnsiString t = Trim(words->Get(i));
    if (!t.empty()) v->Index.Add(t);
  }
  // The buckets are filled in a second pass because ids are positions in the finished index, and
  // inserting into a sorted list can shift the words behind.
  for (Integer i = v->Index.Count(); i-- > 0;) v->Buckets[size_t(WordBucket(v->Index[i]))].Add(v->Index[i], i);
  return v;
}

// New parsers start with this object instead of a null pointer, so lookups need no check for a
// missing vocabulary.
const std::shared_ptr<const TCustomZJParser::TVocabulary>& TCustomZJParser::EmptyVocabulary() {
  static const std::shared_ptr<const TVocabulary> empty = MakeVocabulary(nullptr);
  return empty;
}

const std::shared_ptr<const TCustomZJParser::TVocabulary>& TCustomZJParser::PascalVocabulary() {
  static const std::shared_ptr<const TVocabulary> pascal = [] {
    TStringList words;
    LoadStrings(&words, PascalReservedWords, rwCount - 1);
    return MakeVocabulary(&words);
  }();
  return pascal;
}

void TCustomZJParser::RebuildWordIndex() {
  // Without an edited list the index stays what it is (case only changes the lookup).
  if (fReservedWords) fVocabulary = MakeVocabulary(fReservedWords.get());
}

void TCustomZJParser::Loaded() { RebuildWordIndex(); }

bool TCustomZJParser::LookupReservedWord(std::string_view text, Integer& id) const {
  if (text.empty()) return false;
  const auto& bucket = fVocabulary->Buckets[size_t(WordBucket(text))];
  Integer i;
  if (!bucket.Find(text, i)) return false;
  // The id is set before the exact-case test, so in case-sensitive mode the answer can be false
  // with a valid id. ScanIdentifier then returns ttIdentifier but still stores WordId, which is
  // why IsResWord tests the token kind as well.
  id = Integer(bucket.Data(i));
  return !fCaseSensitive || fVocabulary->Index[id] == text;
}

// Later calls override earlier ones for the same characters. A negative state is ignored, and a
// state beyond the table adds rows of null handlers, whose characters ScanToken skips.
void TCustomZJParser::SetHandler(Integer state, unsigned char first, unsigned char last, TScanHandler handler) {
  if (state < 0) return;
  const TStateTables& cur = *fStateTables;
  bool same = size_t(state) < cur.size();
  // The counter is wider than unsigned char because last may be 255, where a byte counter would
  // wrap to 0 and never end the loop. A call that changes nothing returns below without copying
  // the tables.
  for (unsigned c = first; same && c <= last; ++c) same = cur[size_t(state)][c] == handler;
  if (same) return;
  // Tables may be shared: a change works on a copy of this parser's own.
  auto own = std::make_shared<TStateTables>(cur);
  if (size_t(state) >= own->size()) own->resize(size_t(state) + 1, std::array<TScanHandler, 256>{});
  for (unsigned c = first; c <= last; ++c) (*own)[size_t(state)][c] = handler;
  fStateTables = std::move(own);
}

TScanHandler TCustomZJParser::Handler(Integer state, unsigned char ch) const {
  const TStateTables& t = *fStateTables;
  return state >= 0 && size_t(state) < t.size() ? t[size_t(state)][ch] : nullptr;
}

void TCustomZJParser::InitHandlers() {
  SetHandler(ssCode, '!', 255, &HSymbol);
  SetHandler(ssCode, '\r', &HLineBreak);
  SetHandler(ssCode, '\n', &HLineBreak);
}

const std::shared_ptr<const TCustomZJParser::TStateTables>& TCustomZJParser::PascalStateTables() {
  static const std::shared_ptr<const TStateTables> tables = [] {
    // A temporary parser collects the handlers, and the returned shared pointer keeps its tables
    // alive after it is gone.
    struct TBuilder : TCustomZJParser {
      TBuilder() {
        // The base handlers come first because they map everything from "!" up to HSymbol; the
        // calls below replace single characters and ranges of that.
        TCustomZJParser::InitHandlers();
        SetHandler(ssCode, '\'', &HString);
        SetHandler(ssCode, '{', &HBrace);
        // In comment states blanks have no handler, so the continuation token on a following line
        // starts at its first non-blank character.
        SetHandler(ssBraceComment, '!', 255, &HBrace);
        SetHandler(ssCode, 'A', 'Z', &HIdentifier);
        SetHandler(ssCode, '_', &HIdentifier);
        SetHandler(ssCode, 'a', 'z', &HIdentifier);
        SetHandler(ssCode, '$', &HHexNumber);
        SetHandler(ssCode, '0', '9', &HNumber);
        SetHandler(ssCode, '/', &HSlash);
        SetHandler(ssCode, '(', &HParen);
        SetHandler(ssCode, '#', &HCharCode);
        SetHandler(ssParenComment, '!', 255, &HParenRest);
        SetHandler(ssAsm, '!', 255, &HAsmText);
        SetHandler(ssAsm, '/', &HAsmSlash);
        SetHandler(ssAsmLineComment, '/', &HAsmSlash);
        SetHandler(ssAsm, '{', &HAsmBrace);
        SetHandler(ssAsmBraceComment, '!', 255, &HAsmBrace);
        SetHandler(ssAsm, '(', &HAsmParen);
        SetHandler(ssAsmParenComment, '!', 255, &HAsmParenRest);
        // Line breaks are counted in every state, inside asm blocks too.
        for (Integer s : {ssBraceComment, ssParenComment, ssAsm, ssAsmBraceComment, ssAsmLineComment,
                          ssAsmParenComment}) {
          SetHandler(s, '\r', &HLineBreak);
          SetHandler(s, '\n', &HLineBreak);
        }
      }
    };
    TBuilder b;
    return b.fStateTables;
  }();
  return tables;
}

void TCustomZJParser::InitPascalHandlers() {
  // The shared vocabulary and tables (they hold the base handlers too).
  fStateTables = PascalStateTables();
  if (fReservedWords) {
    LoadStrings(fReservedWords.get(), PascalReservedWords, rwCount - 1);
  } else {
    fVocabulary = PascalVocabulary();
    // With no edited list the rebuild does nothing here, but the listeners still have to hear of
    // the new words.
    VocabularyChanged();
  }
}

Integer TCustomZJParser::ScanIdentifier() {
  const char* s = ScanPos + 1;
  while (IsIdentChar(s)) ++s;
  std::string_view text(ScanPos, size_t(s - ScanPos));
  ScanPos = s;
  // The start value -1 shows whether the lookup set an id. For an unknown word WordId keeps its
  // former value, so it means nothing without the token kind.
  Integer id = -1;
  bool found = LookupReservedWord(text, id);
  if (id >= 0) WordId = id;
  // The state changes as soon as "asm" is read, so the very next character already goes to the asm
  // handlers.
  if (found && ScanState == ssCode && text.size() == 3 && terrova::SameTextAscii(text, "asm"))
    ScanState = ssAsm;
  return found ? ttReservedWord : ttIdentifier;
}

// Works from the opening brace and from any later point of an open comment. Without a closing
// brace it stops at the line's end and leaves ssBraceComment, so a long comment arrives as one
// ttComment token per non-blank line.
Integer TCustomZJParser::ScanPlainBraceComment() {
  const char* s = ScanPos;
  if (ScanToChar(s, '}')) {
    ++s;
    ScanState = ssCode;
  } else {
    ScanState = ssBraceComment;
  }
  ScanPos = s;
  return ttComment;
}

Integer TCustomZJParser::ScanBraceComment() { return ScanPlainBraceComment(); }

Integer TCustomZJParser::ScanParenCommentRest() {
  const char* s = ScanPos;
  for (;;) {
    if (!ScanToChar(s, '*')) {
      ScanState = ssParenComment;
      break;
    }
    // Only the star is passed before the test for ")". In "**)" the first star fails the test, the
    // second is found at once, and the comment closes.
    ++s;
    if (*s == ')') {
      ++s;
      ScanState = ssCode;
      break;
    }
  }
  ScanPos = s;
  return ttComment;
}

// The loop ends only if each handler that answers -1 has moved ScanPos or changed ScanState;
// HAsmText does the latter at "end". A NUL is not passed, so further calls keep answering ttEnd.
Integer TCustomZJParser::ScanToken() {
  for (;;) {
    const char* s = ScanPos;
    TokenStart = s;
    unsigned char c = static_cast<unsigned char>(*s);
    if (c == 0) return TokenKind = ttEnd;
    TScanHandler h = Handler(ScanState, c);
    if (!h) {
      ScanPos = s + 1;
      continue;
    }
    Integer r = h(*this);
    if (r != -1) return TokenKind = r;
  }
}

Integer TCustomZJParser::NextToken() { return ScanToken(); }

Integer TCustomZJParser::NextNonComment() {
  Integer k;
  do k = NextToken();
  while (k == ttComment);
  return k;
}

void TCustomZJParser::NextTokenString(AnsiString& s) {
  NextNonComment();
  s = TokenString();
}

void TCustomZJParser::NextTokenText(AnsiString& s) {
  NextToken();
  s = TokenString();
}

// The pushed item is unmarked and on top of the stack, so RestoreToken pops exactly that one and
// older entries stay. Unlike PeekNonCommentString, this may answer a comment.
void TCustomZJParser::PeekTokenString(AnsiString& s) {
  AddToken();
  NextTokenText(s);
  RestoreToken();
}

void TCustomZJParser::PeekNonCommentString(AnsiString& s) {
  AddToken();
  NextTokenString(s);
  RestoreToken();
}

AnsiString TCustomZJParser::TokenString() {
  if (!TokenStart || !ScanPos) return AnsiString();
  return AnsiString(TokenText());
}

bool TCustomZJParser::NextIsResWord(Integer id) {
  NextToken();
  return IsResWord(id);
}

bool TCustomZJParser::NextIsSymbol(char ch) {
  NextToken();
  return IsSymbol(ch);
}

// The current token counts too: if it already is the wanted word, nothing is read. False means the
// text ended first.
bool TCustomZJParser::SkipTo(Integer id) {
  while (TokenKind != ttEnd && !IsResWord(id)) NextToken();
  return TokenKind != ttEnd;
}

// Only the pointer is kept, so the text must outlive the scanning. LineNo and ScanState are left
// as they are, and passing the current ScanPos changes nothing, not even the token kind.
void TCustomZJParser::SetSource(const char* text) {
  if (text == ScanPos) return;
  ScanPos = LineStart = TokenStart = text;
  TokenKind = ttNone;
}

TTokenPoint TCustomZJParser::TokenPos() { return TTokenPoint{TokenColumn() + 1, LineNo + 1}; }

void TCustomZJParser::SetLine(Integer n) { LineNo = n; }

void TCustomZJParser::ReloadLine() {}

TTokenData* TCustomZJParser::NewTokenData() { return new TTokenData(); }

void TCustomZJParser::SaveState(TTokenData* item) {
  item->TokenKind = TokenKind;
  item->ScanState = ScanState;
  item->LineNo = LineNo;
  // Positions are stored as offsets because TStringsParser copies its line again on restore, and
  // the new copy may lie at another address.
  item->SourceOffset = Integer(ScanPos - LineStart);
  item->TokenOffset = Integer(TokenStart - LineStart);
  item->CondSkipMask = CondSkipMask;
  item->CondDepth = CondDepth;
  item->WordId = WordId;
  item->LineStart = LineStart;
}

void TCustomZJParser::RestoreState(TTokenData* item) {
  CondDepth = item->CondDepth;
  CondSkipMask = item->CondSkipMask;
  // LineNo must be set before ReloadLine, which picks the line by it. TokenKind and the two
  // positions follow afterwards, since SetSource and ReloadLine reset them.
  LineNo = item->LineNo;
  SetSource(item->LineStart);
  ReloadLine();
  ScanPos = LineStart + item->SourceOffset;
  TokenStart = LineStart + item->TokenOffset;
  TokenKind = item->TokenKind;
  ScanState = item->ScanState;
  WordId = item->WordId;
}

Integer TCustomZJParser::PushState(bool mark) {
  std::unique_ptr<TTokenData> item(NewTokenData());
  SaveState(item.get());
  item->Mark = mark;
  SavedStates.push_back(std::move(item));
  return Integer(SavedStates.size()) - 1;
}

Integer TCustomZJParser::AddToken() { return PushState(false); }
Integer TCustomZJParser::AddMarkToken() { return PushState(true); }

bool TCustomZJParser::PopToken() {
  if (SavedStates.empty()) Error("Token list is empty");
  std::unique_ptr<TTokenData> item = std::move(SavedStates.back());
  SavedStates.pop_back();
  // Undo runs first, so the saved position is applied on top of whatever it changes.
  item->Undo(this);
  RestoreState(item.get());
  return item->Mark;
}

// Marked items are dropped until an unmarked one has been restored or the stack is empty. With a
// plain item A below the marks B and C, all three are popped and the scanner stands where A was
// saved.
Integer TCustomZJParser::RestoreToken() {
  while (PopToken()) {
    if (SavedStates.empty()) break;
  }
  return TokenKind;
}

// A mark on top is popped and gives 1. Otherwise the nearest mark below is restored without
// popping anything and the answer is 0: with mark A under plain item B, the scanner returns to A
// and both items stay.
Integer TCustomZJParser::RestoreToMark() {
  if (SavedStates.empty()) Error("Token list is empty");
  if (SavedStates.back()->Mark) return PopToken() ? 1 : 0;
  for (size_t i = SavedStates.size() - 1; i-- > 0;) {
    if (SavedStates[i]->Mark) {
      RestoreState(SavedStates[i].get());
      return 0;
    }
  }
  Error("Token list is empty");
}

AnsiString TCustomZJParser::ErrorSuffix() { return AnsiString(); }

void TCustomZJParser::Error(const AnsiString& msg) {
  // Before a source is set there is no column to compute, so the error is reported at column 1 of
  // the current line.
  TTokenPoint pos = TokenStart && LineStart ? TokenPos() : TTokenPoint{1, LineNo + 1};
  AnsiString prefix;
  SystemErrorPrefix(prefix);
  AnsiString text = prefix + msg + ErrorSuffix();
  SetLastScriptError(1, text, pos.Y, pos.X);
  throw Exception(text);
}

Integer TCustomZJParser::GetColorData(const AnsiString& text, Integer startState, AnsiString& colorData) {
  // An empty line hands the state on unchanged, so a comment stays open across it. An empty
  // colorData skips the scan too, so callers pass a filled one, such as DefaultColorData makes.
  if (text.empty() || colorData.empty()) return startState;
  ScanState = startState;
  SetSource(text.c_str());
  if (colorData.size() != text.size()) colorData.resize(text.size(), '\0');
  const char* base = text.c_str();
  // ScanToken is used instead of NextToken, so TStringsParser does not move on to its next line
  // here. Characters between tokens keep their bytes: with the Pascal tables and a zeroed
  // colorData, "x := 1" gives 3 0 7 7 0 4.
  while (ScanToken() != ttEnd) {
    size_t at = size_t(TokenStart - base), n = size_t(ScanPos - TokenStart);
    if (at >= colorData.size()) break;
    n = std::min(n, colorData.size() - at);
    if (!OnGetColorData) {
      colorData.replace(at, n, n, char(TokenKind));
    } else {
      AnsiString tokenStr(TokenStart, n), data(n, char(TokenKind));
      DoGetColorData(TokenKind, tokenStr, data);
      colorData.replace(at, n, data);
    }
  }
  return ScanState;
}

void TCustomZJParser::DoGetColorData(Integer token, const AnsiString& tokenStr, AnsiString& colorData) {
  if (!OnGetColorData) return;
  OnGetColorData(this, token, tokenStr, colorData);
  // The event may change the length of its string; cutting or padding it back to the token's
  // length keeps the bytes behind it aligned with the text.
  colorData.resize(tokenStr.size(), char(token));
}

// ---- TStringsParser / TDelphiParser -------------------------------------------------

TStringsParser::TStringsParser(TObject* owner) : TCustomZJParser(owner) {}

void TStringsParser::SetLines(TStrings* lines) {
  // Setting the same list again does not rewind; call Reset to start over.
  if (lines == fLines) return;
  fLines = lines;
  Reset();
}

void TStringsParser::Reset() {
  LineNo = 0;
  ReloadLine();
  ScanState = ssCode;
  TokenKind = ttNone;
}

void TStringsParser::SetLine(Integer n) {
  // Moving to the line already loaded keeps the position within it, unless its text has changed in
  // the list.
  if (fLines && n == LineNo && n >= 0 && n < fLines->Count() && fLines->Get(n) == fCurrentLine) return;
  LineNo = n;
  ReloadLine();
}

void TStringsParser::ReloadLine() {
  // A line number outside the list loads an empty line, which scans as ttEnd. ScanState is not
  // touched, so comments and asm blocks continue on the next line.
  if (fLines && LineNo >= 0 && LineNo < fLines->Count()) fCurrentLine = fLines->Get(LineNo);
  else fCurrentLine.clear();
  // The copy may reuse its buffer, so the positions are set without comparing.
  ScanPos = LineStart = TokenStart = fCurrentLine.c_str();
  TokenKind = ttNone;
}

Integer TStringsParser::NextToken() {
  if (!fLines) Error("Strings are not specified");
  if (!ScanPos) ReloadLine();
  for (;;) {
    Integer r = ScanToken();
    if (r != ttEnd) return r;
    // With two lines, LineNo goes from 0 to 1 to 2, the empty line there gives ttEnd once more,
    // and this test ends the loop. LineNo then stays at Count for later calls.
    if (LineNo >= fLines->Count()) return ttEnd;
    ++LineNo;
    ReloadLine();
  }
}

TDelphiParser::TDelphiParser(TObject* owner) : TStringsParser(owner) { InitPascalHandlers(); }

// ---- numbers ------------------------------------------------------------------------

Extended ParseScriptFloat(const AnsiString& text) {
  AnsiString t = Trim(text);
  const char* b = t.data();
  const char* e = b + t.size();
  // std::from_chars takes a minus sign but no plus sign, so a leading plus is passed over first.
  if (b != e && *b == '+') ++b;
  long double v = 0;
  auto r = std::from_chars(b, e, v, std::chars_format::general);
  // The number must use up the whole trimmed text: "1.5x" stops at the x and raises, as do empty
  // text and values out of range. The message shows the text as it was passed in.
  if (b == e || r.ec != std::errc() || r.ptr != e || (b[0] == '-' && b + 1 == e))
    throw EConvertError(Format(RtlConsts::SInvalidFloat, text));
  return v;
}

// Nothing needs setting up here: the shared vocabularies and Pascal tables are function-local
// statics, built once on first use.
void InitQuillParser() {}
void DoneQuillParser() {}

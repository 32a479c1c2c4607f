// The preprocessor and the include-file parser.
#include <cstring>

#include "QuillParser.h"
#include "QuillRights.h"
#include "RtlConsts.h"
#include "SysUtilsOS.h"
#include "TypInfo.h"

using terrova::SameTextAscii;

TR_CLASS_IMPL(TModuleParser) {}
TR_CLASS_IMPL(TZJIncludeTokenData) {}
TR_CLASS_IMPL(TZJIncludeParser) {}

namespace {

// The order is that of the cd codes, because Directives stores each name's index here as its code;
// a new name needs the same place in both.
const char* const kDirectiveNames[cdCount] = {"DEFINE", "ELSE",  "ENDIF",   "I", "IF",       "IFDEF", "IFEND",
                                              "IFNDEF", "IFOPT", "INCLUDE", "R", "RESOURCE", "UNDEF"};
constexpr const char* kInvalidDirective = "Invalid compiler directive: \"%s\"";
constexpr const char* kNestedLevels = "Only %d nested levels of compiler directives are allowed";
constexpr const char* kFileNotFound = "File %S not found";
constexpr const char* kNestedIncludes = "Only %d nested levels of include files are allowed";
constexpr const char* kRecursiveInclude = "File %s includes itself";
// Ends the loop in IncludeFile when a handler keeps answering without setting done or naming a
// file that exists.
constexpr int kMaxNotFoundRetries = 16;

inline bool IsPathDelim(char c) { return c == '\\' || c == '/'; }

AnsiString SamePathKey(const AnsiString& path) { return terrova::NativePath(path); }

inline void SkipLineBlanks(const char*& p) {
  while (*p == ' ' || *p == '\t') ++p;
}

}  // namespace

// ---- TModuleParser ----------------------------------------------------------------

TModuleParser::TModuleParser(TObject* owner) : TCustomZJParser(owner) {
  // -1 means that no conditional is open; the first $IF or $IFDEF opens level 0.
  CondDepth = -1;
  Defines.Add("WIN32");
  Defines.Add("MSWINDOWS");
  InitPascalHandlers();
}

const terrova::quill::TSortedStrings& TModuleParser::Directives() {
  static const terrova::quill::TSortedStrings names = [] {
    terrova::quill::TSortedStrings n;
    for (Integer i = 0; i < cdCount; ++i) n.Add(kDirectiveNames[i], i);
    return n;
  }();
  return names;
}

// There is no evaluator for $IF expressions: two are matched here by their whole text, and any
// other is looked up whole in Defines, so an unknown one is false. With neither LINUX nor VER140
// defined, the NOT form yields true.
bool TModuleParser::IsDefined(const AnsiString& symbol) {
  if (SameTextAscii(symbol, "MSWINDOWS") || SameTextAscii(symbol, "WIN32") ||
      SameTextAscii(symbol, "ConditionalExpressions"))
    return true;
  if (SameTextAscii(symbol, "NOT (DEFINED(LINUX) AND DEFINED(VER140))"))
    return !(IsDefined("LINUX") && IsDefined("VER140"));
  if (SameTextAscii(symbol, "DEFINED(LINUX) AND DEFINED(VER140)")) return IsDefined("LINUX") && IsDefined("VER140");
  return Defines.Contains(symbol);
}

void TModuleParser::IncludeFile(AnsiString, bool) {}

// Skipped text is still scanned, so the directives in it keep CondDepth right; only its tokens are
// dropped. Testing the innermost level is enough, as OpenLevel marks a level inside a skipped one
// as skipped too. The end token passes through even with a skipped level still open.
Integer TModuleParser::NextToken() {
  Integer k;
  do k = TCustomZJParser::NextToken();
  while (k != ttEnd && CondDepth >= 0 && LevelSkipped(CondDepth));
  return k;
}

AnsiString TModuleParser::TokenString() {
  if (TokenKind == ttString) return LiteralValue(TokenText());
  return TCustomZJParser::TokenString();
}

// A quote switches between text and code parts, a doubled quote inside text stands for one, and #n
// or #$n outside text gives one byte: 'it''s'#33 becomes it's!
AnsiString TModuleParser::LiteralValue(std::string_view raw) {
  AnsiString v;
  v.reserve(raw.size());
  bool quoted = false;
  const size_t n = raw.size();
  auto digit = [](char c, int base) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (size_t i = 0; i < n; ++i) {
    char c = raw[i];
    if (c == '\'') {
      if (!quoted) {
        quoted = true;
      } else if (i + 1 < n && raw[i + 1] == '\'') {
        v += '\'';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '#' && !quoted) {
      int base = 10;
      size_t j = i + 1;
      if (j < n && raw[j] == '$') {
        base = 16;
        ++j;
      }
      if (j < n && digit(raw[j], base) >= 0) {
        // The mask holds the running code to one byte: #300 goes 3, 30, then 300 & 255 = 44, a
        // comma.
        unsigned code = 0;
        while (j < n && digit(raw[j], base) >= 0) code = (code * unsigned(base) + unsigned(digit(raw[j++], base))) & 255u;
        v += char(code);
        // The loop's own ++i then lands on the first character after the digits.
        i = j - 1;
      } else {
        v += c;
      }
    } else {
      v += c;
    }
  }
  return v;
}

Integer TModuleParser::ScanBraceComment() {
  // Reading a directive scans tokens and may meet another brace; fInDirective makes that one a
  // plain comment instead of a nested directive.
  if (fInDirective || (ScanState != ssCode && ScanState != ssAsm) || ScanPos[0] != '{' || ScanPos[1] != '$')
    return ScanPlainBraceComment();
  fInDirective = true;
  // Clears the flag on an exception too, since an error can leave HandleDirective midway.
  struct Reset {
    bool& f;
    ~Reset() { f = false; }
  } reset{fInDirective};
  return HandleDirective();
}

// Bit d of CondSkipMask tells whether level d is skipped. The limit is tested before CondDepth
// changes, so a refused level is not left open.
void TModuleParser::OpenLevel(Integer code, const char* argStart) {
  Integer depth = CondDepth + 1;
  if (depth >= MaxCondLevels) ErrorFmt(kNestedLevels, MaxCondLevels);
  CondDepth = depth;
  bool skip;
  // Inside a skipped level the condition is not even looked at.
  if (depth > 0 && LevelSkipped(depth - 1)) {
    skip = true;
  } else if (code == cdIfopt) {
    // The option is not looked up: the first branch of $IFOPT is the one read.
    skip = false;
  } else {
    // The condition runs to "}", "*)" or the end of the line.
    const char* e = argStart;
    while (*e && *e != '}' && !(e[0] == '*' && e[1] == ')') && (static_cast<unsigned char>(*e) > 31 || *e == '\t')) ++e;
    AnsiString cond = UpperCase(Trim(AnsiString(argStart, size_t(e - argStart))));
    bool defined = IsDefined(cond);
    skip = code == cdIfndef ? defined : !defined;
  }
  // Clearing matters as much as setting: $ENDIF only lowers CondDepth, so the bit of an earlier
  // block at this depth may still be set. Depth 1 uses mask 2.
  if (skip) CondSkipMask |= 1u << depth;
  else CondSkipMask &= ~(1u << depth);
}

// Reads the directive ahead as ordinary tokens, acts on it, then returns to the "{" and passes
// over the whole as a plain comment. Callers thus see a comment whatever the directive was, and an
// unknown name has no other effect.
Integer TModuleParser::HandleDirective() {
  AddToken();  // the state at the "{"
  SetSource(ScanPos + 2);
  ScanState = ssCode;
  SkipLineBlanks(ScanPos);
  Integer k = ScanToken();
  Integer code = -1;
  if (k == ttIdentifier || k == ttReservedWord) code = Directives().IndexOf(TokenText());
  if (code >= 0) {
    code = Integer(Directives().Data(code));
    SkipLineBlanks(ScanPos);
    ScanToken();  // the argument
    const char* argStart = TokenStart;
    const bool skipped = LevelSkipped(CondDepth);
    switch (code) {
      case cdDefine:
        if (!skipped) Defines.Add(TokenText());
        break;
      case cdUndef:
        if (!skipped) Defines.Remove(TokenText());
        break;
      case cdIf:
      case cdIfdef:
      case cdIfndef:
      case cdIfopt:
        OpenLevel(code, argStart);
        break;
      case cdElse:
        if (CondDepth < 0) ErrorFmt(kInvalidDirective, "$ELSE");
        // Flips this level between skipped and read, unless the enclosing level is skipped: there
        // both branches must stay skipped.
        if (!(CondDepth > 0 && LevelSkipped(CondDepth - 1))) CondSkipMask ^= 1u << CondDepth;
        break;
      case cdEndif:
      case cdIfend:
        if (CondDepth < 0) ErrorFmt(kInvalidDirective, AnsiString(code == cdEndif ? "$ENDIF" : "$IFEND"));
        CondDepth--;
        break;
      default: {  // I, INCLUDE, R, RESOURCE
        // Forms such as {$I+} and {$R-} are compiler switches, not file names.
        if (skipped || *argStart == '+' || *argStart == '-') break;
        const char* e = argStart;
        while (*e != '}' && (static_cast<unsigned char>(*e) > 31 || *e == '\t')) ++e;
        // Quotes are dropped and the first blank ends the name, so 'a.res' 'a.rc' gives a.res.
        AnsiString name;
        for (char c : Trim(AnsiString(argStart, size_t(e - argStart))))
          if (c != '\'') name += c;
        size_t blank = name.find(' ');
        if (blank != AnsiString::npos) name.resize(blank);
        // The comment is passed before the include is opened, so that the state LoadInclude saves
        // lies after the closing brace and the includer resumes there.
        RestoreToken();
        Integer kind = ScanPlainBraceComment();
        IncludeFile(name, code == cdI || code == cdInclude);
        return kind;
      }
    }
  }
  // RestoreToken brings back the state from before the directive, so the mask and depth just set
  // are kept aside and put back.
  const Cardinal mask = CondSkipMask;
  const Integer depth = CondDepth;
  RestoreToken();
  CondSkipMask = mask;
  CondDepth = depth;
  return ScanPlainBraceComment();
}

// ---- TZJIncludeTokenData --------------------------------------------------------------

void TZJIncludeTokenData::Undo(TCustomZJParser* parser) {
  auto* ip = static_cast<TZJIncludeParser*>(parser);
  // Newest first, as Buffers is a stack: kind 1 marks a finished include, whose buffer is opened
  // again, and kind 0 an opened one, whose buffer is dropped.
  for (size_t i = IncludeOps.size(); i-- > 0;) {
    Op& op = IncludeOps[i];
    if (op.Kind == 1) {
      if (op.Buffer) ip->Buffers.push_back(std::move(op.Buffer));
    } else if (!ip->Buffers.empty()) {
      ip->Buffers.pop_back();
    }
  }
  IncludeOps.clear();
}

// ---- TZJIncludeParser ---------------------------------------------------------------

TZJIncludeParser::TZJIncludeParser(TObject* owner) : TModuleParser(owner) {}

TZJIncludeParser::~TZJIncludeParser() {
  // Buffers still open, and those held by saved states, go with the parser.
  SavedStates.clear();
  Buffers.clear();
}

AnsiString TZJIncludeParser::GetFileName() { return FileName; }

void TZJIncludeParser::FileNotFound(AnsiString& name, bool& done) {
  if (!OnFileNotFound) ErrorFmt(kFileNotFound, name);
  OnFileNotFound(name, done);
}

// LoadInclude and EndInclude cast saved states to this type without a check, so the parser must
// create no other.
TTokenData* TZJIncludeParser::NewTokenData() { return new TZJIncludeTokenData(); }

bool TZJIncludeParser::IncludeFileExists(const AnsiString& path) { return !path.empty() && FileExists(path); }

AnsiString TZJIncludeParser::ReadIncludeFile(const AnsiString& path) {
  terrova::CheckFileRight(path, "including");
  return terrova::ReadFileBytes(path);
}

// Looks in the folder of GetFileName, then, for a name without a backslash, in the search folders,
// and last asks FileNotFound. That call takes the name by reference, so a handler can rewrite it
// for the next round or set done to go on without the file.
void TZJIncludeParser::IncludeFile(AnsiString name, bool isSource) {
  for (int tries = 0;; ++tries) {
    const AnsiString fn = GetFileName();
    if (TryCandidate(ExtractFilePath(fn) + name, isSource)) return;
    if (name.find('\\') == AnsiString::npos) {
      for (const auto& folder : SearchFolders) {
        AnsiString f = folder;
        if (!f.empty() && !IsPathDelim(f.back())) f += '\\';
        if (TryCandidate(f + name, isSource)) return;
      }
    }
    // A missing resource is passed over silently; only a missing source file is reported.
    if (!isSource) return;
    bool done = false;
    // The handler gets 16 calls; the 17th failed round raises the error.
    if (tries >= kMaxNotFoundRetries) ErrorFmt(kFileNotFound, name);
    FileNotFound(name, done);
    if (done) return;
  }
}

bool TZJIncludeParser::TryCandidate(const AnsiString& candidate, bool isSource) {
  const AnsiString fn = GetFileName();
  // A * stands for the main file's name: *.res with Unit1.pas gives Unit1.res.
  AnsiString path = candidate.find('*') != AnsiString::npos ? ChangeFileExt(fn, ExtractFileExt(candidate)) : candidate;
  if (!IncludeFileExists(path)) {
    // A default extension is tried only for a name that has none: Consts becomes Consts.pas as
    // source, Consts.res as a resource.
    if (!ExtractFileExt(candidate).empty()) return false;
    path += isSource ? ".pas" : ".res";
    if (!IncludeFileExists(path)) return false;
  }
  // The value tells source (1) from resource (0); a resource is listed but not loaded.
  if (!SameTextAscii(path, fn)) IncludedFiles.Add(UpperCase(path), isSource ? 1 : 0);
  if (isSource) LoadInclude(path);
  return true;
}

void TZJIncludeParser::LoadInclude(const AnsiString& path) {
  if (Integer(Buffers.size()) >= MaxIncludeLevels) ErrorFmt(kNestedIncludes, MaxIncludeLevels);
  const AnsiString key = SamePathKey(path);
  // Only the main file and the includes still open count, so a file may be included twice in a row
  // but not from within itself, even through others.
  bool cycle = !GetFileName().empty() && SamePathKey(GetFileName()) == key;
  for (const auto& b : Buffers) cycle = cycle || SamePathKey(b->Path) == key;
  if (cycle) ErrorFmt(kRecursiveInclude, path);
  AnsiString text;
  try {
    text = ReadIncludeFile(path);
  } catch (const Exception& e) {
    Error(e.Message);
  }
  // The scanner points straight into this text, so the buffer must live as long as the include or
  // a saved state leading back into it. Moving the buffer into Buffers leaves the text at its
  // address.
  auto buffer = std::make_unique<TIncludeBuffer>();
  buffer->Path = path;
  buffer->Text = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(buffer->Text.get(), text.data(), text.size());
  buffer->Text[text.size()] = '\0';
  AddMarkToken();  // the includer's state just after the directive
  SetLine(0);
  SetSource(buffer->Text.get());
  Buffers.push_back(std::move(buffer));
  // Recorded on the mark just pushed, so that undoing that state also drops the new buffer.
  static_cast<TZJIncludeTokenData*>(SavedStates.back().get())->IncludeOps.push_back({nullptr, 0});
}

// False when no include is open, by which NextToken knows the real end of the source.
bool TZJIncludeParser::EndInclude() {
  if (Buffers.empty()) return false;
  if (RestoreToMark() == 0) {
    // States pushed inside the include stay above the mark: the top one keeps
    // the finished buffer so that popping it can look back into the include.
    auto* top = static_cast<TZJIncludeTokenData*>(SavedStates.back().get());
    top->IncludeOps.push_back({std::move(Buffers.back()), 1});
    Buffers.pop_back();
  }
  return true;
}

// The end of an include is not passed on: scanning resumes in the includer, with one round per
// level when nested includes end together.
Integer TZJIncludeParser::NextToken() {
  for (;;) {
    Integer k = TModuleParser::NextToken();
    if (k != ttEnd || !EndInclude()) return k;
  }
}

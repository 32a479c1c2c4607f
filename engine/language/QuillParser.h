// The script tokenizer: a table-driven scanner over a NUL-terminated text, the
// token stack for look-ahead and back-tracking, line-wise colouring, and the
// preprocessor with conditional blocks and include files.
#pragma once

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "ClassesLists.h"
#include "SysUtils.h"
#include "QuillNotifier.h"
#include "QuillText.h"

class TCustomZJParser;

// Token kinds.
enum : Integer {
  ttNone = -1,
  ttEnd = 0,
  ttString = 1,
  ttComment = 2,
  ttIdentifier = 3,
  ttInteger = 4,
  ttReal = 5,
  ttReservedWord = 6,
  ttSymbol = 7,
  ttAsmText = 9,
};

// Reserved-word ids of the Pascal vocabulary (position in the sorted index).
enum : Integer {
  rwAbsolute, rwAbstract, rwAnd, rwArray, rwAs, rwAsm, rwAssembler, rwAutomated, rwBegin, rwBreak,
  rwCase, rwCdecl, rwClass, rwConst, rwConstructor, rwContinue, rwDefault, rwDeprecated, rwDestructor,
  rwDispid, rwDispinterface, rwDiv, rwDo, rwDownto, rwDynamic, rwElse, rwEnd, rwExcept, rwExit,
  rwExport, rwExports, rwExternal, rwFar, rwFile, rwFinalization, rwFinally, rwFor, rwForward,
  rwFunction, rwGoto, rwIf, rwImplementation, rwIn, rwIndex, rwInherited, rwInitialization, rwInline,
  rwInterface, rwIs, rwLabel, rwLibrary, rwMessage, rwMod, rwNear, rwNil, rwNodefault, rwNot,
  rwObject, rwOf, rwOr, rwOut, rwOverload, rwOverride, rwPacked, rwPascal, rwPlatform, rwPrivate,
  rwProcedure, rwProgram, rwProperty, rwProtected, rwPublic, rwPublished, rwRaise, rwRead,
  rwReadonly, rwRecord, rwRegister, rwReintroduce, rwRepeat, rwResident, rwResourcestring,
  rwSafecall, rwSet, rwShl, rwShr, rwStdcall, rwStored, rwString, rwStringresource, rwThen,
  rwThreadvar, rwTo, rwTry, rwType, rwUnit, rwUntil, rwUses, rwVar, rwVirtual, rwWhile, rwWith,
  rwWrite, rwWriteonly, rwXor,
  rwCount
};

// The 105 words of the Pascal vocabulary, in id order.
extern const char* const PascalReservedWords[rwCount];

// Scanner states.
enum : Integer {
  ssCode = 0,
  ssBraceComment = 1,
  ssParenComment = 2,
  ssAsm = 4,
  ssAsmBraceComment = 5,
  ssAsmLineComment = 6,
  ssAsmParenComment = 7,
};

// A scanner handler: called at the first character of a token with ScanPos
// there; answers the token kind, or -1 after a line break.
using TScanHandler = Integer (*)(TCustomZJParser& parser);

struct TTokenPoint {
  Integer X = 0;  // 1-based column
  Integer Y = 0;  // 1-based line
  friend bool operator==(const TTokenPoint&, const TTokenPoint&) = default;
};

// One saved scanner state of the token stack.
class TTokenData : public TObject {
  TR_CLASS(TTokenData, TObject)
  Integer TokenKind = ttNone;
  Integer ScanState = 0;
  Integer LineNo = 0;
  Integer SourceOffset = 0;  // ScanPos - LineStart
  Integer TokenOffset = 0;   // TokenStart - LineStart
  Cardinal CondSkipMask = 0;
  Integer CondDepth = -1;
  Integer WordId = 0;
  const char* LineStart = nullptr;
  bool Mark = false;  // saved by AddMarkToken

  virtual void Undo(TCustomZJParser* parser);
};

// What code editors talk to: line-wise colouring and vocabulary listeners.
class TSimpleParser : public TPersistent {
  TR_CLASS(TSimpleParser, TPersistent)
  explicit TSimpleParser(TObject* owner = nullptr);
  ~TSimpleParser() override;

  TNotifierList Listeners;  // told (this, 0, 0) when the vocabulary changes
  Integer LineNo = 0;       // 0-based current line

  TObject* Owner() const { return fOwner; }
  virtual void SetLineNo(Integer n);
  // Writes a kind byte per character of text; answers the scanner state at
  // the end of the line (to pass as startState for the next one).
  virtual Integer GetColorData(const AnsiString& text, Integer startState, AnsiString& colorData) = 0;
  virtual void DefaultColorData(const AnsiString& text, AnsiString& colorData);
  // A removed listener's entries are dropped.
  virtual void Notification(TObject* component, TOperation operation);

 private:
  TObject* fOwner;
};

using TGetColorDataEvent =
    terrova::Delegate<void(TObject* Sender, Integer Token, const AnsiString& TokenStr, AnsiString& ColorData)>;

class TCustomZJParser : public TSimpleParser {
  TR_CLASS(TCustomZJParser, TSimpleParser)
  explicit TCustomZJParser(TObject* owner = nullptr);
  ~TCustomZJParser() override;

  TGetColorDataEvent OnGetColorData;
  Cardinal CondSkipMask = 0;  // bit n: conditional level n is being skipped
  Integer CondDepth = -1;     // current conditional level, -1 outside any
  Integer ScanState = ssCode;
  std::vector<std::unique_ptr<TTokenData>> SavedStates;  // the token stack
  AnsiString Version;         // carried only
  bool OpenString = false;    // the last literal reached the end of its line open
  const char* TokenStart = nullptr;
  const char* ScanPos = nullptr;  // also the end of the current token
  Integer TokenKind = ttNone;
  const char* LineStart = nullptr;
  Integer WordId = 0;

  // ---- vocabulary
  // The editable word list, made on first use; any change rebuilds the index
  // and tells the listeners. Until then the index is shared.
  TStringList* ReservedWords() const;
  const terrova::quill::TSortedStrings& WordIndex() const { return fVocabulary->Index; }
  bool CaseSensitive() const { return fCaseSensitive; }
  void SetCaseSensitive(bool value);
  void VocabularyChanged();
  virtual void RebuildWordIndex();
  virtual void Loaded();

  // ---- handler tables
  void SetHandler(Integer state, unsigned char first, unsigned char last, TScanHandler handler);
  void SetHandler(Integer state, unsigned char ch, TScanHandler handler) { SetHandler(state, ch, ch, handler); }
  TScanHandler Handler(Integer state, unsigned char ch) const;
  virtual void InitHandlers();
  void InitPascalHandlers();

  // ---- reading tokens
  // The scanning loop itself (no skipping, no include handling).
  Integer ScanToken();
  virtual Integer NextToken();
  Integer NextNonComment();
  void NextTokenString(AnsiString& s);
  void NextTokenText(AnsiString& s);
  void PeekTokenString(AnsiString& s);
  void PeekNonCommentString(AnsiString& s);
  // The raw characters of the current token, without a copy.
  std::string_view TokenText() const { return std::string_view(TokenStart, size_t(ScanPos - TokenStart)); }
  virtual AnsiString TokenString();
  void TokenString(AnsiString& s) { s = TokenString(); }
  bool AtEnd() const { return TokenKind == ttEnd; }
  bool IsResWord(Integer id) const { return TokenKind == ttReservedWord && WordId == id; }
  bool NextIsResWord(Integer id);
  bool IsSymbol(char ch) const { return TokenKind == ttSymbol && TokenStart && *TokenStart == ch; }
  bool NextIsSymbol(char ch);
  bool SkipTo(Integer id);

  // ---- positions
  void SetSource(const char* text);
  Integer TokenColumn() const { return Integer(TokenStart - LineStart); }
  Integer SourceColumn() const { return Integer(ScanPos - LineStart); }
  virtual TTokenPoint TokenPos();
  virtual void SetLine(Integer n);
  virtual void ReloadLine();

  // ---- token stack
  Integer AddToken();
  Integer AddMarkToken();
  bool PopToken();
  Integer RestoreToken();
  Integer RestoreToMark();
  virtual void SaveState(TTokenData* item);
  virtual void RestoreState(TTokenData* item);
  virtual TTokenData* NewTokenData();  // an item of the token-data class

  // ---- errors: record the last error (1-based position) and raise Exception
  template <class... A> [[noreturn]] void ErrorFmt(const AnsiString& format, const A&... args) {
    Error(Format(format, args...));
  }
  [[noreturn]] void Error(const AnsiString& msg);
  virtual AnsiString ErrorSuffix();

  // ---- colouring
  Integer GetColorData(const AnsiString& text, Integer startState, AnsiString& colorData) override;
  virtual void DoGetColorData(Integer token, const AnsiString& tokenStr, AnsiString& colorData);

  // ---- scanning pieces the handlers share
  virtual Integer ScanBraceComment();
  Integer ScanPlainBraceComment();     // { ... } to the end of the line
  Integer ScanParenCommentRest();      // after "(*" or in state 2
  Integer ScanIdentifier();
  bool LookupReservedWord(std::string_view text, Integer& id) const;  // sets id when found
  static Integer WordBucket(std::string_view text);

 private:
  Integer PushState(bool mark);

  // A sorted word index with its hash buckets (data: the word's id).
  struct TVocabulary {
    terrova::quill::TSortedStrings Index;
    std::array<terrova::quill::TSortedStrings, 256> Buckets;
  };
  using TStateTables = std::vector<std::array<TScanHandler, 256>>;
  static std::shared_ptr<const TVocabulary> MakeVocabulary(TStrings* words);
  // Built once for the process: shared by every parser until it edits its own.
  static const std::shared_ptr<const TVocabulary>& EmptyVocabulary();
  static const std::shared_ptr<const TVocabulary>& PascalVocabulary();
  static const std::shared_ptr<const TStateTables>& PascalStateTables();

  void ReservedWordsChanged(TObject*) { VocabularyChanged(); }
  mutable std::unique_ptr<TStringList> fReservedWords;
  std::shared_ptr<const TVocabulary> fVocabulary;
  std::shared_ptr<const TStateTables> fStateTables;
  bool fCaseSensitive = false;
};

// Feeds the scanner line by line from a list of lines (not owned).
class TStringsParser : public TCustomZJParser {
  TR_CLASS(TStringsParser, TCustomZJParser)
  explicit TStringsParser(TObject* owner = nullptr);

  TStrings* Lines() const { return fLines; }
  void SetLines(TStrings* lines);
  void Reset();
  void SetSourcePos(Integer offset) { ScanPos = LineStart + offset; }
  const AnsiString& CurrentLine() const { return fCurrentLine; }

  void SetLine(Integer n) override;
  void ReloadLine() override;
  Integer NextToken() override;

 private:
  TStrings* fLines = nullptr;
  AnsiString fCurrentLine;
};

// The ready-made Pascal tokenizer over a list of lines.
class TDelphiParser : public TStringsParser {
  TR_CLASS(TDelphiParser, TStringsParser)
  explicit TDelphiParser(TObject* owner = nullptr);
};

// Text to float with "." as the decimal separator, whatever the process's
// settings; raises EConvertError for text that is not a number.
Extended ParseScriptFloat(const AnsiString& text);

// ---- preprocessor ----------------------------------------------------------------

// Directive codes: positions in the sorted directive list.
enum : Integer {
  cdDefine, cdElse, cdEndif, cdI, cdIf, cdIfdef, cdIfend, cdIfndef, cdIfopt, cdInclude, cdR, cdResource, cdUndef,
  cdCount
};

// The tokenizer with conditional compilation: handles {$...} directives while
// it scans and hides the tokens of skipped blocks.
class TModuleParser : public TCustomZJParser {
  TR_CLASS(TModuleParser, TCustomZJParser)
  static constexpr Integer MaxCondLevels = 32;

  explicit TModuleParser(TObject* owner = nullptr);

  terrova::quill::TSortedStrings Defines;     // holds WIN32 and MSWINDOWS from the start
  static const terrova::quill::TSortedStrings& Directives();  // the directive names; data = code

  virtual bool IsDefined(const AnsiString& symbol);
  virtual void IncludeFile(AnsiString name, bool isSource);
  bool LevelSkipped(Integer level) const {
    return level >= 0 && level < MaxCondLevels && ((CondSkipMask >> level) & 1u);
  }

  Integer ScanBraceComment() override;
  AnsiString TokenString() override;  // the value of a string literal
  Integer NextToken() override;

  // The value of a literal's raw text: quotes, doubled quotes, #nn and #$hh.
  static AnsiString LiteralValue(std::string_view raw);

 private:
  Integer HandleDirective();
  void OpenLevel(Integer code, const char* argStart);
  bool fInDirective = false;
};

// A whole file read for an include: its text (NUL-terminated) and its path.
struct TIncludeBuffer {
  AnsiString Path;
  std::unique_ptr<char[]> Text;
};

class TZJIncludeTokenData : public TTokenData {
  TR_CLASS(TZJIncludeTokenData, TTokenData)
  struct Op {
    std::unique_ptr<TIncludeBuffer> Buffer;  // kind 1: the finished include's buffer
    Byte Kind = 0;                           // 0 an include started, 1 one ended
  };
  std::vector<Op> IncludeOps;
  void Undo(TCustomZJParser* parser) override;
};

using TFileNotFoundEvent = terrova::Delegate<void(AnsiString& Name, bool& Done)>;

// The preprocessor with include files; looks ahead and back across file ends.
class TZJIncludeParser : public TModuleParser {
  TR_CLASS(TZJIncludeParser, TModuleParser)
  static constexpr Integer MaxIncludeLevels = 32;

  explicit TZJIncludeParser(TObject* owner = nullptr);
  ~TZJIncludeParser() override;

  AnsiString FileName;
  std::vector<AnsiString> SearchFolders;
  std::vector<std::unique_ptr<TIncludeBuffer>> Buffers;  // include texts being read
  terrova::quill::TSortedStrings IncludedFiles;          // upper-cased; data 1 source, 0 resource
  TFileNotFoundEvent OnFileNotFound;

  virtual AnsiString GetFileName();
  virtual void FileNotFound(AnsiString& name, bool& done);
  void IncludeFile(AnsiString name, bool isSource) override;
  Integer NextToken() override;
  TTokenData* NewTokenData() override;
  bool EndInclude();

  // The file system includes are read through (the disk here). Paths use "/".
  virtual bool IncludeFileExists(const AnsiString& path);
  virtual AnsiString ReadIncludeFile(const AnsiString& path);  // raises EFOpenError

 private:
  bool TryCandidate(const AnsiString& candidate, bool isSource);
  void LoadInclude(const AnsiString& path);
};

void InitQuillParser();
void DoneQuillParser();

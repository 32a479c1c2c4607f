/*
 * Finds, creates, renames and deletes methods in Pascal source held in a string list, extends its
 * uses clauses, and keeps a form's class in step with its components. The base designer supplies
 * the scans and edits, while subclasses say what a header, a block start and a block end look
 * like. The scans share one parser whose position is state: a search leaves it at the keyword or
 * name it found, and body scans go on from there. An edit makes that position stale, so the next
 * search has to begin with ResetParser. Lines count from 0, TokenPos columns from 1.
 */
#include "QuillCodeDesigners.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <tuple>
#include <vector>

#include "QuillSystem.h"
#include "QuillSystemComponents.h"
#include "QuillUses.h"
#include "RtlConsts.h"
#include "ScopeGuard.h"

TR_METHOD_TYPE(TShowSourceEvent, "Sender", "x", "y")
TR_METHOD_TYPE(TGetMethodCodeProc, "Sender", "MethodName", "MethodCode")

TR_CLASS_IMPL(TCodeDesigner) { c.prop("OnShowSource", &T::OnShowSource); }
TR_CLASS_IMPL(TStringsCodeDesigner) {
  c.prop("Link", &T::Link, &T::SetLink);
  c.prop("PropName", &T::PropName, &T::SetPropName);
  c.prop("OnGetMethodCode", &T::OnGetMethodCode);
  c.prop("Version", &T::Version).Stored(false);
}
TR_CLASS_IMPL(TUnitCodeDesigner) {}
TR_CLASS_IMPL(TDelphiCodeDesigner) {}


namespace {

// Raised by the base versions of the language hooks: a class that leaves one out can still be
// created and fails only when that hook is called.
[[noreturn]] void Abstract() { throw EAbstractError(RtlConsts::SAbstractError); }

bool IsBlank(const AnsiString& s) { return Trim(s).empty(); }

// Strict order by line, then column. Both positions must use the same column base, as TokenPos
// counts from 1 and FindBodyEnd from 0.
bool Before(const TSourcePos& a, const TSourcePos& b) { return a.Y < b.Y || (a.Y == b.Y && a.X < b.X); }

constexpr const char* kStandardUnits[] = {"Windows", "Messages", "SysUtils", "Classes",
                                          "Graphics", "Controls", "Forms", "Dialogs"};

bool IsPrivateLine(const AnsiString& u) { return u == "PRIVATE"; }
// Expects a trimmed, upper-cased line. Pascal wants the fields of a section before its methods, so
// the first method or the private section ends the place where a field may go.
bool IsFieldStop(const AnsiString& u) {
  return u == "PRIVATE" || u.rfind("FUNCTION", 0) == 0 || u.rfind("PROCEDURE", 0) == 0;
}

// One replacement of Old by New. Line is a 0-based index into the strings, unlike Column, and the
// edits of one batch all refer to the text as it was before the first of them.
struct TEdit {
  Integer Line;
  Integer Column;  // 1-based
  AnsiString Old;
  AnsiString New;
};

// Applies edits from the last position back, so earlier columns stay valid.
void ApplyEdits(TStrings* lines, std::vector<TEdit>& edits) {
  // Renaming Form1 to MainForm in "  Form1: TForm1;" edits columns 3 and 11. Column 11 goes first;
  // the other way round, the longer name would have pushed it to 14.
  std::sort(edits.begin(), edits.end(), [](const TEdit& a, const TEdit& b) {
    return std::tie(a.Line, a.Column) > std::tie(b.Line, b.Column);
  });
  for (const auto& e : edits) {
    if (e.Line < 0 || e.Line >= lines->Count()) continue;
    AnsiString line = lines->Get(e.Line);
    ReplaceAt(line, e.Column, e.Old, e.New);
    lines->Put(e.Line, line);
  }
}

}  // namespace

// ---- TCodeDesigner -------------------------------------------------------------------------

void TCodeDesigner::ShowSource(Integer x, Integer y) {
  if (OnShowSource) OnShowSource(this, x, y);
}

AnsiString TCodeDesigner::GetDelimiters() { return "/{}+-*():=,;><$.#[]^@&~|%'"; }

// ---- TStringsCodeDesigner ------------------------------------------------------------------

TStringsCodeDesigner::TStringsCodeDesigner(TComponent* AOwner) : TCodeDesigner(AOwner) {}

TStringsCodeDesigner::~TStringsCodeDesigner() = default;

// Creates the parser on first use and keeps it. Answers null when GetParserClass gives no class or
// one that is not a TStringsParser; ResetParser turns that into an error.
TStringsParser* TStringsCodeDesigner::SyntaxParser() {
  if (!fParser) {
    TClass cls = GetParserClass();
    if (!cls || !cls->InheritsFrom(TStringsParser::StaticClass())) return nullptr;
    fParser.reset(static_cast<TStringsParser*>(cls->CreateInstance(nullptr)));
  }
  return fParser.get();
}

// The link is not owned. FreeNotification makes a linked component report its removal, and the old
// link is signed off before the new one is stored. A link that is not a component gives no such
// notice, so it has to be cleared before it is freed.
void TStringsCodeDesigner::SetLink(TPersistent* value) {
  if (value == fLink) return;
  if (auto* old = Cast<TComponent>(fLink)) old->RemoveFreeNotification(this);
  fLink = value;
  if (auto* c = Cast<TComponent>(fLink)) c->FreeNotification(this);
  LinkChanged();
}

void TStringsCodeDesigner::SetPropName(const AnsiString& value) {
  if (terrova::StoreIfChanged(fPropName, value)) LinkChanged();
}

// Both setters end here, so Link and PropName can be set in either order. A PropName that names no
// class property leaves the current strings in place, while a class property that holds no
// TStrings clears them.
void TStringsCodeDesigner::LinkChanged() {
  if (!fLink) {
    SetStrings(nullptr);
    return;
  }
  PPropInfo prop = GetPropInfo(fLink, fPropName);
  if (!prop || prop->PropType->Kind != tkClass) return;
  SetStrings(Cast<TStrings>(GetObjectProp(fLink, prop)));
}

void TStringsCodeDesigner::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent && static_cast<TPersistent*>(AComponent) == fLink) {
    // Cleared first so that LinkChanged takes its nil branch and does not read a property of the
    // component that is going away.
    fLink = nullptr;
    LinkChanged();
  }
}

// Drops saved positions, hands the parser the current lines and rewinds it. Raises when there is
// no parser or no strings, which is why callers test fLines first.
void TStringsCodeDesigner::ResetParser() {
  TStringsParser* p = SyntaxParser();
  if (!p) Abstract();
  if (!fLines) throw Exception("Strings are not specified");
  p->SavedStates.clear();
  p->SetLines(fLines);
  p->Reset();
}

// Turns the parser's 0-based column into the 1-based one that edits use. Needs an existing parser,
// so ResetParser must have run before.
TSourcePos TStringsCodeDesigner::TokenPos() const {
  return TSourcePos{fParser->TokenColumn() + 1, fParser->LineNo};
}

// Jumps to a line without scanning those above it, so the scan state has to be set to plain code
// by hand. False when the line has no token of its own, as the parser then ends up on a later
// line.
bool TStringsCodeDesigner::FirstTokenOfLine(Integer line) {
  TStringsParser* p = fParser.get();
  p->SetLine(line);
  p->ReloadLine();
  p->ScanState = ssCode;
  p->NextNonComment();
  return !p->AtEnd() && p->LineNo == line;
}

bool TStringsCodeDesigner::SameName(const AnsiString& a, const AnsiString& b) { return SameText(a, b); }

void TStringsCodeDesigner::ReadMethodName(AnsiString& name) { fParser->NextTokenString(name); }

// Reads the name of the next header, then returns to its keyword. Callers depend on that:
// IsCompatibleMethod counts tokens from there, and FindHeaderFromHere reports the keyword's
// position.
bool TStringsCodeDesigner::NextHeader(AnsiString& name) {
  TStringsParser* p = fParser.get();
  while (p->NextToken() != ttEnd) {
    if (p->TokenKind != ttReservedWord || !IsMethodKeyword()) continue;
    p->AddToken();
    ReadMethodName(name);
    p->RestoreToken();
    return true;
  }
  return false;
}

// Goes on from the parser's present position, so a caller can skip part of the text first.
bool TStringsCodeDesigner::FindHeaderFromHere(const AnsiString& name, TSourcePos& pos) {
  AnsiString found;
  while (NextHeader(found))
    if (SameName(found, name)) {
      pos = TokenPos();
      return true;
    }
  return false;
}

bool TStringsCodeDesigner::FindMethodHeader(const AnsiString& name, TSourcePos& pos) {
  if (!fLines) return false;
  ResetParser();
  return FindHeaderFromHere(name, pos);
}

// Unlike FindMethodHeader, this leaves the parser at the name, and pos is the place where a rename
// writes.
bool TStringsCodeDesigner::FindMethodName(const AnsiString& name, TSourcePos& pos) {
  if (!FindMethodHeader(name, pos)) return false;
  fParser->NextNonComment();
  pos = TokenPos();
  return true;
}

// Counting plain blocks is enough to tell an empty body from a full one. Finding the real end
// needs the other openers too, since each has its own end: in "begin try A; finally B; end; end"
// the first end would otherwise pass for the last.
bool TStringsCodeDesigner::IsOpener(bool allOpeners) {
  if (IsBlockBegin()) return true;
  if (!allOpeners || fParser->TokenKind != ttReservedWord) return false;
  for (Integer id : {rwCase, rwTry, rwAsm, rwRecord, rwClass})
    if (fParser->IsResWord(id)) return true;
  return false;
}

// Scans from a header keyword or a method name to the end that closes the body, and leaves the
// parser there. pos gets the 0-based column just past that end, ready to serve as the end of a
// cut. On false, pos and empty are untouched.
bool TStringsCodeDesigner::FindBodyEnd(TSourcePos& pos, bool* empty, bool allOpeners) {
  TStringsParser* p = fParser.get();
  if (p->NextIsSymbol('('))
    while (p->NextToken() != ttEnd && !p->IsSymbol(')')) {
    }
  // Up to the body: local record types are passed over; another header, the
  // end of a declaration list or the next section means there is no body.
  while (!p->AtEnd() && !IsBlockBegin() && !p->IsResWord(rwAsm)) {
    if (p->TokenKind == ttReservedWord) {
      if (p->IsResWord(rwProcedure) || p->IsResWord(rwFunction) || p->IsResWord(rwConstructor) ||
          p->IsResWord(rwDestructor) || p->IsResWord(rwEnd) || p->IsResWord(rwImplementation))
        return false;
      // The record's own end would otherwise meet the test above and read as "no body". In "var R:
      // record A: Integer; end; begin" depth goes from 1 to 0 and the scan resumes at the ";".
      if (p->IsResWord(rwRecord)) {
        Integer depth = 1;
        while (depth > 0 && p->NextToken() != ttEnd) {
          if (p->IsResWord(rwRecord)) ++depth;
          else if (p->IsResWord(rwEnd)) --depth;
        }
      }
    }
    p->NextToken();
  }
  if (p->AtEnd()) return false;
  // depth starts at 1 for the opener just found, and count is the number of tokens read after it.
  // "begin end" gives count 1, an empty body; "begin A; end" gives 3. A 2 from IsBlockEnd means
  // the section ended with the block still open.
  Integer depth = 1, count = 0;
  for (;;) {
    if (p->NextToken() == ttEnd) return false;
    Integer e = IsBlockEnd();
    if (e == 2) return false;
    if (e != 0) --depth;
    else if (IsOpener(allOpeners)) ++depth;
    ++count;
    if (depth == 0) break;
  }
  if (empty) *empty = count == 1;
  pos = TSourcePos{p->SourceColumn(), p->LineNo};
  return true;
}

// False also when no body is found: a local procedure ahead of the begin stops the scan, so such a
// method is not taken for empty. The parser returns to where it was, so a deletion can follow from
// the same header.
bool TStringsCodeDesigner::IsBodyEmpty() {
  TSourcePos end;
  bool empty = false;
  fParser->AddToken();
  bool found = FindBodyEnd(end, &empty, false);
  fParser->RestoreToken();
  return found && empty;
}

// IsBodyEmpty starts from the name where FindMethodName left the parser, so nothing may move it in
// between.
Byte TStringsCodeDesigner::GetMethodState(const AnsiString& name) {
  TSourcePos pos;
  if (!FindMethodName(name, pos)) return msNoMethod;
  return IsBodyEmpty() ? msEmptyBody : msHasCode;
}

bool TStringsCodeDesigner::MethodExists(const AnsiString& name) {
  TSourcePos pos;
  return FindMethodName(name, pos);
}

void TStringsCodeDesigner::ShowMethod(const AnsiString& name) {
  TSourcePos pos;
  if (!FindMethodName(name, pos)) return;
  TSourcePos body;
  GetBodyPos(pos, body);
  ShowSource(body.X, body.Y);
}

void TStringsCodeDesigner::GetMethodCode(const AnsiString& name, const TTypeData*, TStrings* lines) {
  if (OnGetMethodCode) OnGetMethodCode(this, name, lines);
}

void TStringsCodeDesigner::CreateMethod(const AnsiString& name, const TTypeData* typeData) {
  if (!fLines) return;
  {
    fLines->BeginUpdate();
    // The guard ends the update at the inner brace, also when a handler raises, so the strings are
    // out of update mode before ShowSource runs.
    terrova::TScopeGuard end([this] { fLines->EndUpdate(); });
    if (fLines->Count() > 0 && !fLines->Get(fLines->Count() - 1).empty()) fLines->Add("");
    TStringList code;
    GetMethodCode(name, typeData, &code);
    for (Integer i = 0; i < code.Count(); ++i) fLines->Add(code[i]);
  }
  ShowSource(0, fLines->Count() - 2);
}

void TStringsCodeDesigner::RenameMethod(const AnsiString& oldName, const AnsiString& newName) {
  TSourcePos pos;
  if (!FindMethodName(oldName, pos) || pos.Y >= fLines->Count()) return;
  std::vector<TEdit> edits{{pos.Y, pos.X, oldName, newName}};
  ApplyEdits(fLines, edits);
}

// Cuts from the header keyword, where the parser must stand, to the end of the body. Other text on
// the first or last line is kept. After a cut the parser's position no longer fits the text.
bool TStringsCodeDesigner::DeleteMethodHere() {
  TStringsParser* p = fParser.get();
  const TSourcePos start{p->TokenColumn(), p->LineNo};
  TSourcePos end;
  p->AddToken();
  bool found = FindBodyEnd(end, nullptr, true);
  p->RestoreToken();
  if (!found || end.Y >= fLines->Count() || Before(end, start)) return false;
  if (start.Y == end.Y) {
    AnsiString line = fLines->Get(start.Y);
    // Both columns are 0-based and the end is exclusive, so their difference is the length to cut.
    line.erase(size_t(start.X), size_t(end.X - start.X));
    fLines->Put(start.Y, line);
    return true;
  }
  AnsiString first = fLines->Get(start.Y).substr(0, size_t(start.X));
  AnsiString lastLine = fLines->Get(end.Y);
  AnsiString last = size_t(end.X) < lastLine.size() ? lastLine.substr(size_t(end.X)) : AnsiString();
  fLines->BeginUpdate();
  terrova::TScopeGuard endUpdate([this] { fLines->EndUpdate(); });
  if (IsBlank(last)) fLines->Delete(end.Y);
  else fLines->Put(end.Y, last);
  for (Integer i = end.Y - 1; i > start.Y; --i) fLines->Delete(i);
  if (IsBlank(first)) fLines->Delete(start.Y);
  else fLines->Put(start.Y, first);
  return true;
}

void TStringsCodeDesigner::DeleteMethod(const AnsiString& name) {
  TSourcePos pos;
  if (FindMethodHeader(name, pos)) DeleteMethodHere();
}

// An empty method that cannot be cut is passed over. After a successful cut the search must stop,
// as the parser still stands in the old text.
bool TStringsCodeDesigner::DeleteFirstEmptyMethod() {
  TStringsParser* p = fParser.get();
  while (p->NextToken() != ttEnd) {
    if (p->TokenKind != ttReservedWord || !IsMethodKeyword() || !IsBodyEmpty()) continue;
    if (DeleteMethodHere()) return true;
  }
  return false;
}

void TStringsCodeDesigner::DeleteEmptyMethods() {
  if (!fLines) return;
  // Each pass removes text, so the passes end.
  for (;;) {
    ResetParser();
    if (!DeleteFirstEmptyMethod()) break;
  }
}

// Without typeData every header is listed. IsCompatibleMethod reads on from the header keyword and
// does not rewind, so the next search starts behind the parameters it has read.
void TStringsCodeDesigner::GetMethods(const TTypeData* typeData, TStrings* list) {
  if (!fLines || !list) return;
  ResetParser();
  AnsiString name;
  while (NextHeader(name))
    if (!typeData || IsCompatibleMethod(typeData)) list->Add(name);
}

bool TStringsCodeDesigner::IsValidIdent(const AnsiString& ident) {
  if (!::IsValidIdent(ident)) return false;
  Integer id;
  // With no parser only the general identifier rule applies; with one, reserved words are refused
  // as well.
  TStringsParser* p = SyntaxParser();
  return !p || !p->LookupReservedWord(ident, id);
}

bool TStringsCodeDesigner::IsMethodKeyword() { Abstract(); }
bool TStringsCodeDesigner::IsCompatibleMethod(const TTypeData*) { Abstract(); }
void TStringsCodeDesigner::GetBodyPos(const TSourcePos&, TSourcePos&) { Abstract(); }
void TStringsCodeDesigner::GetCommentPrefix(AnsiString&) { Abstract(); }
bool TStringsCodeDesigner::IsBlockBegin() { Abstract(); }
Integer TStringsCodeDesigner::IsBlockEnd() { Abstract(); }
AnsiString TStringsCodeDesigner::VarTypeName(Integer) { Abstract(); }

void TStringsCodeDesigner::GetUsesPrefix(AnsiString& prefix) {
  GetCommentPrefix(prefix);
  prefix += "USEUNIT ";
}

// Here units are named in comment lines, one to a line, with the prefix at the very start and in
// the same case. The name ends at the first character outside the accepted set: "Units\Foo.pas  x"
// after the prefix gives "Units\Foo.pas".
void TStringsCodeDesigner::GetUsesList(TStrings* list, bool) {
  if (list) list->Clear();
  if (!fLines || !list) return;
  AnsiString prefix;
  GetUsesPrefix(prefix);
  for (Integer i = 0; i < fLines->Count(); ++i) {
    const AnsiString& line = fLines->Get(i);
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    AnsiString rest = Trim(line.substr(prefix.size()));
    size_t n = 0;
    while (n < rest.size() && (std::isalnum(static_cast<unsigned char>(rest[n])) || std::strchr("_.:\\", rest[n])))
      ++n;
    list->Add(rest.substr(0, n));
  }
}

// Each unit is inserted at the top, so new ones end up in reverse order. Adding it to present as
// well keeps a name given twice from being inserted twice.
void TStringsCodeDesigner::AddUses(TStrings* units, bool inInterface) {
  if (!fLines || !units) return;
  TStringList present;
  GetUsesList(&present, inInterface);
  AnsiString prefix;
  GetUsesPrefix(prefix);
  for (Integer i = 0; i < units->Count(); ++i) {
    const AnsiString& u = units->Get(i);
    if (u.empty() || present.IndexOf(u) >= 0) continue;
    present.Add(u);
    fLines->Insert(0, prefix + " " + u);
  }
}

// ---- TUnitCodeDesigner -----------------------------------------------------------------------

TSourcePos TUnitCodeDesigner::FindResWord(Integer id) {
  // Searches from the top each time; an empty TSourcePos means that the word is not there.
  ResetParser();
  return fParser->SkipTo(id) ? TokenPos() : TSourcePos{};
}

// On success the parser stands at the uses word, where ReadUsesFrom takes over. For the interface,
// the first uses in the text counts if it comes before any implementation. With no interface word
// intf keeps its empty value, so the clause of a plain script is accepted too.
bool TUnitCodeDesigner::FindUsesClause(bool inInterface, TSourcePos& pos) {
  if (!fLines) return false;
  const TSourcePos none{};
  const TSourcePos intf = FindResWord(rwInterface);
  const TSourcePos impl = FindResWord(rwImplementation);
  ResetParser();
  if (!inInterface) {
    if (intf == none || impl == none) return false;
    // Starts from the implementation's own line; from the top, SkipTo would stop at the interface
    // clause.
    FirstTokenOfLine(impl.Y);
    if (!fParser->SkipTo(rwUses)) return false;
    pos = TokenPos();
    return true;
  }
  if (!fParser->SkipTo(rwUses)) return false;
  pos = TokenPos();
  return Before(intf, pos) && (impl == none || Before(pos, impl));
}

// From the "uses" token just read: the names up to the ";" (whose 0-based position goes to semicolon).
void TUnitCodeDesigner::ReadUsesFrom(TStrings* list, TSourcePos* semicolon) {
  TStringsParser* p = fParser.get();
  // Each token other than a comma counts as a name. Without a ";" the scan runs to the end of the
  // text and leaves the semicolon position as the caller set it.
  while (p->NextNonComment() != ttEnd) {
    if (p->IsSymbol(';')) {
      if (semicolon) *semicolon = TSourcePos{p->TokenColumn(), p->LineNo};
      return;
    }
    if (!p->IsSymbol(',') && list) list->Add(p->TokenString());
  }
}

void TUnitCodeDesigner::GetUsesList(TStrings* list, bool inInterface) {
  if (list) list->Clear();
  TSourcePos pos;
  if (FindUsesClause(inInterface, pos)) ReadUsesFrom(list, nullptr);
}

void TUnitCodeDesigner::AddUses(TStrings* units, bool inInterface) {
  if (!fLines || !units) return;
  // What is used already: the interface clause, and the clause being extended.
  TStringList present;
  // Find needs a sorted list, and dupIgnore lets the two clauses share a unit without an error.
  present.SetSorted(true);
  present.SetDuplicates(dupIgnore);
  TStringList names;
  GetUsesList(&names, true);
  present.AddStrings(&names);
  // A unit used in the interface is visible in the implementation too, and Pascal rejects naming
  // it in both, so both clauses count here.
  if (!inInterface) {
    GetUsesList(&names, false);
    present.AddStrings(&names);
  }
  std::vector<AnsiString> missing;
  for (Integer i = 0; i < units->Count(); ++i) {
    AnsiString u = Trim(units->Get(i));
    Integer at;
    if (u.empty() || present.Find(u, at)) continue;
    present.Add(u);
    missing.push_back(u);
  }
  if (missing.empty()) return;

  Integer line;
  AnsiString text, tail;
  TSourcePos pos;
  if (FindUsesClause(inInterface, pos)) {
    TSourcePos semicolon{-1, -1};
    ReadUsesFrom(nullptr, &semicolon);
    if (semicolon.Y < 0 || semicolon.Y >= fLines->Count()) return;  // no end to the clause
    line = semicolon.Y;
    const AnsiString old = fLines->Get(line);
    // Adding Dialogs to "uses Windows, Forms; // x" starts with "uses Windows, Forms,". The loop
    // makes it "uses Windows, Forms,Dialogs, ", its last comma becomes the ";", and the tail "//
    // x" goes behind.
    text = old.substr(0, size_t(semicolon.X)) + ",";
    // What followed the ";" on its line stays after the new end of the clause.
    tail = TrimLeft(old.substr(size_t(semicolon.X) + 1));
  } else {
    const TSourcePos kw = FindResWord(inInterface ? rwInterface : rwImplementation);
    // A new clause needs its section keyword with at least one line after it; otherwise the text
    // stays as it is.
    if (kw == TSourcePos{} || kw.Y >= fLines->Count() - 1) return;
    fLines->Insert(kw.Y + 1, "uses");
    fLines->Insert(kw.Y + 2, "");
    line = kw.Y + 2;
    text = "  ";
  }
  fLines->BeginUpdate();
  terrova::TScopeGuard endUpdate([this] { fLines->EndUpdate(); });
  for (const auto& name : missing) {
    // The 1 is for the comma: a text of 70 characters still takes a name of 9, which makes 80, but
    // wraps before one of 10.
    if (text.size() + name.size() + 1 > 80) {
      fLines->Put(line, text);
      fLines->Insert(++line, "");
      text = "  ";
    }
    text += name + ", ";
  }
  // missing is not empty here, so text holds at least one comma and rfind finds it.
  text[text.rfind(',')] = ';';
  fLines->Put(line, text + tail);
}

// Changes the unit heading alone, and only if it carries oldName, compared without regard to case.
void TUnitCodeDesigner::RenameUnit(const AnsiString& oldName, const AnsiString& newName) {
  if (!fLines || oldName == newName) return;
  ResetParser();
  if (!fParser->SkipTo(rwUnit)) return;
  fParser->NextNonComment();
  if (!SameText(fParser->TokenString(), oldName)) return;
  std::vector<TEdit> edits{{fParser->LineNo, fParser->TokenColumn() + 1, oldName, newName}};
  ApplyEdits(fLines, edits);
}

AnsiString TUnitCodeDesigner::UnitSourceText(const AnsiString& unitName, bool) {
  return Format("unit %s;\r\n\r\ninterface\r\n\r\nimplementation\r\n\r\nend.\r\n", unitName);
}

void TUnitCodeDesigner::CreateUnitSource(const AnsiString& unitName, bool standardTemplate) {
  if (fLines) fLines->SetText(UnitSourceText(unitName, standardTemplate));
}

// varType is the index into the table, so 11 gives WordBool. Entries without a type, such as 0 and
// 15, and values outside 0 to 31 give an empty string.
AnsiString TUnitCodeDesigner::VarTypeName(Integer varType) {
  static const char* const kNames[32] = {
      "",         "",         "Smallint", "Longint",  "Single",   "Double",   "Currency", "TDateTime",
      "PWideChar", "Pointer", "Integer",  "WordBool", "Variant",  "Pointer",  "PWideChar", "",
      "ShortInt", "Byte",     "Word",     "Cardinal", "Variant",  "Variant",  "Integer",  "Cardinal",
      "Variant",  "HResult",  "Pointer",  "Variant",  "Variant",  "Variant",  "PChar",    "PWideChar"};
  return varType >= 0 && varType < 32 ? AnsiString(kNames[varType]) : AnsiString();
}

// ---- TDelphiCodeDesigner ---------------------------------------------------------------------

AnsiString TDelphiCodeDesigner::FormClassName() const { return ModuleOwner ? "T" + ModuleOwner->Name() : AnsiString(); }

bool TDelphiCodeDesigner::IsMethodKeyword() {
  return fParser->IsResWord(rwProcedure) || fParser->IsResWord(rwFunction);
}

bool TDelphiCodeDesigner::IsBlockBegin() { return fParser->IsResWord(rwBegin); }

// "end" closes a block; the unit's "end." and the sections after the
// implementation never stand inside a body, so a scan stops there.
Integer TDelphiCodeDesigner::IsBlockEnd() {
  TStringsParser* p = fParser.get();
  if (p->TokenKind != ttReservedWord) return 0;
  if (p->IsResWord(rwInitialization) || p->IsResWord(rwFinalization) || p->IsResWord(rwImplementation)) return 2;
  if (!p->IsResWord(rwEnd)) return 0;
  // The look ahead for "." moves the parser, so the token is saved and restored: FindBodyEnd takes
  // the body's end from the column of this "end".
  p->AddToken();
  bool unitEnd = p->NextIsSymbol('.');
  p->RestoreToken();
  return unitEnd ? 2 : 1;
}

void TDelphiCodeDesigner::GetBodyPos(const TSourcePos& headerPos, TSourcePos& pos) {
  pos = TSourcePos{0, headerPos.Y + 2};
}

// With a form named Form1, "TForm1.Click" reads as Click. A method of another class,
// "TOther.Click", reads as TOther, so it is not mistaken for the form's own Click.
void TDelphiCodeDesigner::ReadMethodName(AnsiString& name) {
  TStringsParser* p = fParser.get();
  p->NextTokenString(name);
  if (ModuleOwner && SameText(name, FormClassName()) && p->NextIsSymbol('.')) p->NextTokenString(name);
}

bool TDelphiCodeDesigner::FindMethodHeader(const AnsiString& name, TSourcePos& pos) {
  if (!fLines) return false;
  ResetParser();
  // Skips the interface so that a declaration in the class is not taken for the method itself. A
  // text without an implementation part is searched from its top.
  if (!fParser->SkipTo(rwImplementation)) ResetParser();
  return FindHeaderFromHere(name, pos);
}

// Searches the whole text, but once the form class is found a header must be qualified, which
// passes over the declarations inside the class. pos is the name after the dot, not the class
// name.
bool TDelphiCodeDesigner::FindMethodName(const AnsiString& name, TSourcePos& pos) {
  if (!fLines) return false;
  TSourcePos classPos;
  const bool formClass = FindFormClass(classPos);
  ResetParser();
  TStringsParser* p = fParser.get();
  AnsiString found;
  while (NextHeader(found)) {
    if (!SameName(found, name)) continue;
    p->AddToken();
    p->NextNonComment();
    TSourcePos at = TokenPos();
    bool qualified = p->NextIsSymbol('.');
    if (qualified) {
      p->NextNonComment();
      at = TokenPos();
    }
    if (formClass && !qualified) {
      p->RestoreToken();
      continue;
    }
    // Stay at the name, for the body scans that follow.
    p->SavedStates.pop_back();
    pos = at;
    return true;
  }
  return false;
}

bool TDelphiCodeDesigner::FindBodyEnd(TSourcePos& pos, bool* empty, bool allOpeners) {
  if (!inherited::FindBodyEnd(pos, empty, allOpeners)) return false;
  TStringsParser* p = fParser.get();
  // Takes in the ";" after the final end, so that a deletion does not leave it behind. A body
  // without one is still accepted.
  if (p->NextNonComment() != ttEnd && p->IsSymbol(';')) pos = TSourcePos{p->SourceColumn(), p->LineNo};
  return true;
}

AnsiString TDelphiCodeDesigner::BuildMethodHeader(const AnsiString& name, const TTypeData* typeData,
                                                  bool withClassPrefix, bool typesOnly) const {
  // Without typeData the result is a procedure with no parameters. With typesOnly it is just the
  // parameter list, with "#" for each name, for IsCompatibleMethod to compare.
  const bool isFunction =
      typeData && (typeData->MethodKind == mkFunction || typeData->MethodKind == mkClassFunction);
  const Integer count = typeData ? typeData->ParamCount() : 0;
  AnsiString text;
  if (!typesOnly) {
    text = isFunction ? "function " : "procedure ";
    if (withClassPrefix && ModuleOwner && !ModuleOwner->Name().empty()) text += FormClassName() + ".";
    text += name;
    if (count != 0) text += "(";
  }
  std::vector<AnsiString> entries;
  TParamFlags prevFlags = 0;
  AnsiString prevType;
  for (Integer i = 0; i < count; ++i) {
    const TParamInfo& param = typeData->Params[size_t(i)];
    AnsiString paramName = typesOnly ? AnsiString("#") : param.Name;
    AnsiString type = param.Has(pfArray) ? "Array of " + param.TypeName : param.TypeName;
    // Neighbours with the same flags and type share an entry, so Sender: TObject, X: Integer and
    // Y: Integer become "Sender: TObject; X, Y: Integer". The added name goes in before the colon.
    if (i == 0 || param.Flags != prevFlags || !SameText(type, prevType)) {
      const char* modifier = param.Has(pfVar) ? "var " : param.Has(pfConst) ? "const " : param.Has(pfOut) ? "out " : "";
      entries.push_back(modifier + paramName + ": " + type);
    } else {
      AnsiString& entry = entries.back();
      entry.insert(entry.find(':'), ", " + paramName);
    }
    prevFlags = param.Flags;
    prevType = type;
  }
  AnsiString list;
  for (size_t i = 0; i < entries.size(); ++i) list += (i ? "; " : "") + entries[i];
  if (typesOnly) return list;
  text += list;
  if (count != 0) text += ")";
  if (isFunction) text += ": " + typeData->ResultType;
  return text + ";";
}

// Rebuilds the header's parameters in the "#" form and compares them without regard to case:
// "(Sender: TObject; var Key: Word)" becomes "#: TObject; var #: Word". Grouping counts, so "X:
// Integer; Y: Integer" does not match "#, #: Integer". A function's result type is not compared.
bool TDelphiCodeDesigner::IsCompatibleMethod(const TTypeData* typeData) {
  const AnsiString expected = BuildMethodHeader(AnsiString(), typeData, false, true);
  TStringsParser* p = fParser.get();
  p->NextNonComment();  // the class name
  // From the keyword the tokens run class, dot, name, "(", so an unqualified header or one without
  // parentheses fails the test below.
  for (int i = 0; i < 3; ++i) p->NextNonComment();
  if (!p->IsSymbol('(')) return false;
  AnsiString found;
  bool afterColon = false;
  while (p->NextNonComment() != ttEnd && !p->IsSymbol(')')) {
    if (afterColon) {
      found += p->TokenString();
      afterColon = false;
    } else if (p->TokenKind == ttReservedWord || p->IsSymbol(':') || p->IsSymbol(',') || p->IsSymbol(';')) {
      found += p->TokenString() + " ";
      afterColon = p->IsSymbol(':');
    } else {
      found += "#";
    }
  }
  return !p->AtEnd() && SameText(found, expected);
}

void TDelphiCodeDesigner::GetMethodCode(const AnsiString& name, const TTypeData* typeData, TStrings* lines) {
  lines->Add(BuildMethodHeader(name, typeData, true, false));
  lines->Add("begin");
  lines->Add("");
  lines->Add("end;");
  lines->Add("");
  // The OnGetMethodCode handler runs last and receives the lines built above, so it can extend or
  // change them.
  inherited::GetMethodCode(name, typeData, lines);
}

// Accepts only the form "TForm1 = class(Ancestor)". A forward "TForm1 = class;" and a class with
// several names in the parentheses are passed over. On success the parser is back at the class
// name.
bool TDelphiCodeDesigner::FindFormClass(TSourcePos& pos) {
  if (!ModuleOwner || !fLines) return false;
  ResetParser();
  TStringsParser* p = fParser.get();
  if (!p->SkipTo(rwInterface) || !p->SkipTo(rwType)) return false;
  const AnsiString name = FormClassName();
  while (p->NextToken() != ttEnd && !p->IsResWord(rwImplementation)) {
    if (p->TokenKind != ttIdentifier || !SameText(p->TokenString(), name)) continue;
    p->AddToken();
    TSourcePos at = TokenPos();
    bool ok = (p->NextNonComment(), p->IsSymbol('=')) && (p->NextNonComment(), p->IsResWord(rwClass)) &&
              (p->NextNonComment(), p->IsSymbol('(')) && p->NextNonComment() == ttIdentifier &&
              (p->NextNonComment(), p->IsSymbol(')'));
    p->RestoreToken();
    if (ok) {
      pos = at;
      return true;
    }
  }
  return false;
}

bool TDelphiCodeDesigner::FindClassBodyStart(TSourcePos& pos) {
  TSourcePos at;
  if (!FindFormClass(at)) return false;
  // Five tokens cover "= class ( Ancestor )"; the sixth is the first one of the class body.
  for (int i = 0; i < 6; ++i) fParser->NextNonComment();
  if (fParser->AtEnd()) return false;
  pos = TokenPos();
  return true;
}

// Compares whole lines, trimmed and in upper case, so match has to test for upper-case text. match
// sees a line before the END test does.
Integer TDelphiCodeDesigner::FindClassLine(bool (*match)(const AnsiString&)) {
  TSourcePos body;
  if (!FindClassBodyStart(body)) return -1;
  for (Integer i = body.Y; i < fLines->Count(); ++i) {
    AnsiString u = UpperCase(Trim(fLines->Get(i)));
    if (match(u)) return i;
    if (u == "END;" || u == "END") return -1;  // the end of the class
  }
  return -1;
}

AnsiString TDelphiCodeDesigner::FieldLine(TComponent* component, const AnsiString& name) const {
  AnsiString decl = ComponentDeclaration(component, name);
  return decl.empty() ? decl : "    " + decl + ";";
}

// Looks for the declaration under the component's present name, and only above the private line.
Integer TDelphiCodeDesigner::FindFieldLine(TComponent* component) {
  AnsiString field = Trim(FieldLine(component, component ? component->Name() : AnsiString()));
  TSourcePos body;
  if (field.empty() || !FindClassBodyStart(body)) return -1;
  for (Integer i = body.Y; i < fLines->Count(); ++i) {
    AnsiString t = Trim(fLines->Get(i));
    if (SameText(t, field)) return i;
    if (UpperCase(t) == "PRIVATE") return -1;
  }
  return -1;
}

void TDelphiCodeDesigner::AddComponent(TComponent* component, const AnsiString& name) {
  AnsiString field = FieldLine(component, name);
  if (field.empty()) return;
  // Puts the field after those already there. When the class ends before a private line or a
  // method turns up, nothing is added.
  Integer line = FindClassLine(&IsFieldStop);
  if (line >= 0) fLines->Insert(line, field);
}

void TDelphiCodeDesigner::RemoveComponent(TComponent* component) {
  Integer line = FindFieldLine(component);
  if (line >= 0) fLines->Delete(line);
}

// The form itself is renamed throughout the unit, any other component in its field line alone.
// Both ways search for the current name, so this must run before the component takes newName.
void TDelphiCodeDesigner::RenameComponent(TComponent* component, const AnsiString& newName) {
  if (component && component == ModuleOwner) {
    RenameModule(newName);
    return;
  }
  Integer line = FindFieldLine(component);
  AnsiString field = FieldLine(component, newName);
  if (line >= 0 && !field.empty()) fLines->Put(line, field);
}

// Gathers the places in three scans and edits once at the end, because an earlier edit would shift
// the positions still to be used. In class names X + 1 steps over the "T", so only the Form1 in
// TForm1 is replaced.
void TDelphiCodeDesigner::RenameModule(const AnsiString& newName) {
  if (!ModuleOwner || !fLines) return;
  const AnsiString oldName = ModuleOwner->Name();
  const AnsiString oldClass = FormClassName();
  if (oldName == newName) return;
  std::vector<TEdit> edits;
  TSourcePos pos;
  if (FindFormClass(pos)) edits.push_back({pos.Y, pos.X + 1, oldName, newName});
  // Variables of the form class in the interface part: Name: TName.
  TStringsParser* p = fParser.get();
  ResetParser();
  if (p->SkipTo(rwInterface)) {
    while (p->NextToken() != ttEnd && !p->IsResWord(rwImplementation)) {
      if (p->TokenKind != ttIdentifier || !SameText(p->TokenString(), oldName)) continue;
      TSourcePos var = TokenPos();
      p->AddToken();
      bool ok = p->NextNonComment() == ttSymbol && p->IsSymbol(':') && p->NextNonComment() == ttIdentifier &&
                SameText(p->TokenString(), oldClass);
      TSourcePos type = TokenPos();
      p->RestoreToken();
      if (!ok) continue;
      edits.push_back({var.Y, var.X, oldName, newName});
      edits.push_back({type.Y, type.X + 1, oldName, newName});
    }
  }
  // Headers qualified by the form class.
  ResetParser();
  while (p->NextToken() != ttEnd) {
    if (p->TokenKind != ttReservedWord || !IsMethodKeyword()) continue;
    p->AddToken();
    bool ok = p->NextNonComment() == ttIdentifier && SameText(p->TokenString(), oldClass);
    TSourcePos at = TokenPos();
    ok = ok && p->NextIsSymbol('.');
    p->RestoreToken();
    if (ok) edits.push_back({at.Y, at.X + 1, oldName, newName});
  }
  ApplyEdits(fLines, edits);
}

// Works by line: the keyword must be the line's first token, with the name on the same line. It
// does not stop at a match, so the last of several overloads wins.
bool TDelphiCodeDesigner::FindMethodDecl(const AnsiString& name, TSourcePos& pos) {
  TSourcePos body;
  if (!FindClassBodyStart(body)) return false;
  bool found = false;
  for (Integer i = body.Y; i < fLines->Count(); ++i) {
    if (!FirstTokenOfLine(i)) continue;
    if (fParser->IsResWord(rwPrivate)) break;
    if (fParser->TokenKind != ttReservedWord || !IsMethodKeyword()) continue;
    fParser->NextNonComment();
    if (fParser->LineNo == i && SameName(fParser->TokenString(), name)) {
      pos = TokenPos();
      found = true;
    }
  }
  return found;
}

void TDelphiCodeDesigner::RenameMethod(const AnsiString& oldName, const AnsiString& newName) {
  // The inherited call changes the implementation header; the declaration in the class is then
  // looked up afresh and changed separately.
  inherited::RenameMethod(oldName, newName);
  TSourcePos pos;
  if (!FindMethodDecl(oldName, pos)) return;
  std::vector<TEdit> edits{{pos.Y, pos.X, oldName, newName}};
  ApplyEdits(fLines, edits);
}

// The line of the closing "end.", or the line count when there is none, so that new code then goes
// to the end of the text.
Integer TDelphiCodeDesigner::FindUnitEndLine() {
  ResetParser();
  TStringsParser* p = fParser.get();
  while (p->NextToken() != ttEnd) {
    if (!p->IsResWord(rwEnd)) continue;
    Integer line = p->LineNo;
    p->AddToken();
    bool unitEnd = p->NextIsSymbol('.');
    p->RestoreToken();
    if (unitEnd) return line;
  }
  return fLines->Count();
}

// The declaration goes with the last implementation of its name (overloads keep it).
void TDelphiCodeDesigner::DeleteDeclarationOf(const AnsiString& name) {
  TSourcePos pos;
  if (FindMethodHeader(name, pos)) return;
  if (FindMethodDecl(name, pos)) fLines->Delete(pos.Y);
}

void TDelphiCodeDesigner::TidyBeforeUnitEnd() {
  Integer end = FindUnitEndLine();
  while (end >= 2 && end <= fLines->Count() && IsBlank(fLines->Get(end - 1)) && IsBlank(fLines->Get(end - 2))) {
    fLines->Delete(end - 1);
    --end;
  }
}

bool TDelphiCodeDesigner::DeleteMethodHere() {
  // The name has to be read before the cut, since DeleteDeclarationOf needs it when the header is
  // already gone.
  AnsiString name;
  fParser->AddToken();
  ReadMethodName(name);
  fParser->RestoreToken();
  if (!inherited::DeleteMethodHere()) return false;
  DeleteDeclarationOf(name);
  TidyBeforeUnitEnd();
  return true;
}

bool TDelphiCodeDesigner::DeleteFirstEmptyMethod() {
  // Begins at the implementation, so the method declarations of the class are not tried as bodies.
  if (!fParser->SkipTo(rwImplementation)) ResetParser();
  return inherited::DeleteFirstEmptyMethod();
}

void TDelphiCodeDesigner::CreateMethod(const AnsiString& name, const TTypeData* typeData) {
  if (!fLines) return;
  Integer endLine, count;
  {
    fLines->BeginUpdate();
    terrova::TScopeGuard end([this] { fLines->EndUpdate(); });
    // The declaration goes in before FindUnitEndLine runs, as the added line moves "end." down by
    // one. It lands just above the private line and is left out when the class has none.
    Integer decl = FindClassLine(&IsPrivateLine);
    if (decl >= 0) fLines->Insert(decl, "    " + BuildMethodHeader(name, typeData, false, false));
    endLine = FindUnitEndLine();
    TStringList code;
    GetMethodCode(name, typeData, &code);
    count = code.Count();
    if (endLine > 0 && endLine <= fLines->Count() && !fLines->Get(endLine - 1).empty()) fLines->Insert(endLine, "");
    for (Integer i = 0; i < count; ++i) fLines->Insert(endLine + i, code[i]);
  }
  ShowSource(0, endLine + count - 1);
}

// Writes a field for each component the form owns, and adds the unit of its class unless the list
// has it already in any case.
AnsiString TDelphiCodeDesigner::GenerateFormUnit(const AnsiString& unitName) {
  std::vector<AnsiString> units(std::begin(kStandardUnits), std::end(kStandardUnits));
  AnsiString fields;
  for (Integer i = 0; ModuleOwner && i < ModuleOwner->ComponentCount(); ++i) {
    TComponent* c = ModuleOwner->Components(i);
    fields += "    " + c->Name() + ": " + c->ClassName() + ";\r\n";
    AnsiString u = ClassUnitName(c);
    if (!u.empty() && std::none_of(units.begin(), units.end(), [&](const AnsiString& x) { return SameText(x, u); }))
      units.push_back(u);
  }
  // The standard units stay on one line; units added after them wrap past 60 columns.
  AnsiString uses;
  // width counts each name plus 2 for the separator. The eight standard units make 74, so the
  // first unit added after them starts a new line; from there a break comes once the line has
  // passed 60.
  Integer width = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    if (i > 0) uses += ", ";
    if (i >= std::size(kStandardUnits) && width > 60) {
      uses += "\r\n     ";
      width = 0;
    }
    uses += units[i];
    width += Integer(units[i].size()) + 2;
  }
  const AnsiString ownerName = ModuleOwner ? ModuleOwner->Name() : AnsiString();
  const AnsiString ownerClass = ModuleOwner ? ModuleOwner->ClassName() : AnsiString();
  return Format(
      "unit %s;\r\n\r\ninterface\r\n\r\nuses %s;\r\n\r\ntype\r\n  %s = class(%s)\r\n%s  private\r\n"
      "    {private declarations}\r\n  protected\r\n    {protected declarations}\r\n  public\r\n"
      "    {public declarations}\r\n  end;\r\n\r\nvar\r\n  %s: %s;\r\n\r\nimplementation\r\n\r\n{$R *.DFM}\r\n\r\nend.",
      unitName, uses, FormClassName(), ownerClass, fields, ownerName, FormClassName());
}

// Without a form the plain unit is used. With one, standardTemplate gives a class without fields,
// and otherwise the fields come from the form's components; in both the form's present class
// becomes the ancestor.
AnsiString TDelphiCodeDesigner::UnitSourceText(const AnsiString& unitName, bool standardTemplate) {
  if (!ModuleOwner) return inherited::UnitSourceText(unitName, standardTemplate);
  if (!standardTemplate) return GenerateFormUnit(unitName);
  const AnsiString name = ModuleOwner->Name();
  return Format(
      "unit %s;\r\n\r\ninterface\r\n\r\nuses\r\n  Windows, Messages, SysUtils, Classes, Graphics, Controls, Forms, "
      "Dialogs;\r\n\r\ntype\r\n  T%s = class(%s)\r\n  private\r\n    { Private declarations }\r\n  public\r\n"
      "    { Public declarations }\r\n  end;\r\n\r\nvar\r\n  %s: T%s;\r\n\r\nimplementation\r\n\r\n{$R *.DFM}\r\n\r\n"
      "end.\r\n",
      unitName, name, ModuleOwner->ClassName(), name, name);
}

// ---- registration ----------------------------------------------------------------------------

namespace {
// Both classes register under "pas"; apart from the class, the last argument alone tells them
// apart.
void RegisterDesigners() {
  RegisterCodeDesigner(TUnitCodeDesigner::StaticClass(), "pas", true);
  RegisterCodeDesigner(TDelphiCodeDesigner::StaticClass(), "pas", false);
}
}  // namespace

namespace {
// A script's uses clause as the Pascal unit designer reads it.
void DesignerUses(TStrings* script, TStrings* names) {
  // The designer serves a single read, so it has no owner and ends with the call. names is cleared
  // even when the script has no uses clause.
  TUnitCodeDesigner designer(nullptr);
  designer.SetStrings(script);
  designer.GetUsesList(names, true);
}
}  // namespace

void InitQuillCodeDesigners() {
  CallRegistrationProc(&RegisterDesigners);
  SetUsesReader(&DesignerUses);
}

// Takes back the reader that InitQuillCodeDesigners installed, so later uses lookups no longer
// call DesignerUses.
void DoneQuillCodeDesigners() { SetUsesReader(nullptr); }

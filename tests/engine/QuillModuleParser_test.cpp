/*
 * Runs short script texts through the parser classes and compares the tokens, error messages and
 * positions that come out. Conditionals decide which text yields tokens, and includes are stacked
 * as open buffers that feed the same token stream. AddToken and RestoreToken save and bring back a
 * position, even when an include has opened or closed in between.
 */
#include <gtest/gtest.h>

#include <map>

#include "QuillLastError.h"
#include "QuillParser.h"

namespace {

const std::string kData = std::string(TERROVA_TEST_DATA) + "/script/";

// The non-comment token texts, space-separated.
std::string Visible(TCustomZJParser& p, const std::string& text) {
  p.SetSource(text.c_str());
  std::string r;
  // The bound ends the test even if the parser never answers ttEnd.
  for (int guard = 0; guard < 10000; ++guard) {
    Integer k = p.NextToken();
    if (k == ttEnd) break;
    if (k == ttComment) continue;
    if (!r.empty()) r += ' ';
    r += p.TokenText();
  }
  return r;
}

std::string ErrorOf(TCustomZJParser& p, const std::string& text) {
  try {
    Visible(p, text);
  } catch (const Exception& e) {
    return e.Message;
  }
  return "no error";
}

// Include files from memory; counts the reads.
class TMemoryIncludeParser : public TZJIncludeParser {
 public:
  std::map<AnsiString, AnsiString> Files;
  bool IncludeFileExists(const AnsiString& path) override { return Files.count(path) > 0; }
  // at throws for an unknown path, so IncludeFileExists has to be asked first.
  AnsiString ReadIncludeFile(const AnsiString& path) override { return Files.at(path); }
};

}  // namespace

TEST(QuillPreprocessor, ConditionalBlocks) {
  struct Case {
    // $UNDEF doesn't remove WIN32, an $IF DEFINED(X) block stays hidden even once X is defined,
    // and $IFOPT R+ lets its text through. A directive needs $ right after the brace; a space
    // there, or the (* form, makes it a plain comment. In a hidden block a $DEFINE is ignored and
    // a missing include raises no error.
    const char* text;
    const char* visible;
  } cases[] = {
      {"{$DEFINE X}{$IFDEF X}a{$ELSE}b{$ENDIF}", "a"},
      {"{$DEFINE X}{$UNDEF X}{$IFDEF X}a{$ELSE}b{$ENDIF}", "b"},
      {"{$IFDEF WIN32}a{$ENDIF}{$IFDEF ZAZIZIDA}b{$ENDIF}{$IFDEF LINUX}c{$ENDIF}", "a b"},
      {"{$UNDEF WIN32}{$IFDEF WIN32}a{$ENDIF}", "a"},
      {"{$IFDEF mswindows}a{$ENDIF}{$ifdef conditionalexpressions}b{$endif}", "a b"},
      {"{$IFDEF NO}{$IFDEF Y}a{$ELSE}b{$ENDIF}c{$ELSE}d{$ENDIF}", "d"},
      {"{$IFDEF NO}{$DEFINE Z}{$ENDIF}{$IFDEF Z}z{$ENDIF}", ""},
      {"{$IF DEFINED(X)}a{$IFEND}{$DEFINE X}{$IF DEFINED(X)}b{$IFEND}", ""},
      {"{$DEFINE DEFINED(X)}{$IF DEFINED(X)}a{$IFEND}{$IFDEF DEFINED}b{$ENDIF}", "b"},
      {"{$IFOPT R+}a{$ENDIF}", "a"},
      {"{$IFNDEF X}a{$ELSE}b{$ENDIF}", "a"},
      {"{$IFNDEF WIN32}a{$ELSE}b{$ENDIF}", "b"},
      {"(*$IFDEF NO*)a", "a"},
      {"{ $IFDEF NO}a", "a"},
      {"{$I-}{$R+}{$I+}{$R-}a", "a"},
      {"{$IFDEF NO}{$I missing}{$ENDIF}a", "a"},
      {"{$IFDEF NOT (DEFINED(LINUX) AND DEFINED(VER140))}a{$ENDIF}", "a"},
      {"{$DEFINE LINUX}{$DEFINE VER140}{$IFDEF DEFINED(LINUX) AND DEFINED(VER140)}a{$ENDIF}", "a"},
      {"{$IFDEF X}a\n{$ELSE}\nb{$ENDIF} c", "b c"},
      {"{$UNKNOWN}{$ 1}{$}a", "a"},
      {"{$IFDEF X a", ""},
  };
  for (auto& c : cases) {
    // A fresh parser per row keeps the defines of one row out of the next.
    TZJIncludeParser p;
    p.Defines.Add("ZAZIZIDA");
    EXPECT_EQ(Visible(p, c.text), c.visible) << c.text;
  }
}

TEST(QuillPreprocessor, DirectivesAreComments) {
  TModuleParser p;
  // TModuleParser hands directives out as comment tokens without acting on them. A comment that
  // spans lines comes as one token per line, and LineNo counts from 0, so two line breaks end at
  // 2.
  p.SetSource("{$DEFINE X} {$I-}\n{$IFDEF X\ncont}");
  std::vector<std::string> got;
  while (p.NextToken() != ttEnd) got.push_back(std::to_string(p.TokenKind) + ":" + std::string(p.TokenText()));
  EXPECT_EQ(got, (std::vector<std::string>{"2:{$DEFINE X}", "2:{$I-}", "2:{$IFDEF X", "2:cont}"}));
  EXPECT_EQ(p.LineNo, 2);
}

TEST(QuillPreprocessor, NestingLimitAndErrors) {
  std::string ok, tooDeep;
  for (int i = 0; i < 32; ++i) ok += "{$IFDEF WIN32}";
  ok += "a";
  for (int i = 0; i < 32; ++i) ok += "{$ENDIF}";
  // A isn't defined, so levels opened inside hidden text count towards the limit as well.
  for (int i = 0; i < 33; ++i) tooDeep += "{$IFDEF A}";
  struct Case {
    // The name in a not-found message ends at the first space, even inside quotes: 'no where.inc'
    // is reported as no.
    std::string text, error;
  } cases[] = {
      {ok, "no error"},
      {tooDeep, "Only 32 nested levels of compiler directives are allowed"},
      {"{$ELSE}", "Invalid compiler directive: \"$ELSE\""},
      {"{$ENDIF}", "Invalid compiler directive: \"$ENDIF\""},
      {"{$IFDEF A}{$ENDIF}{$IFEND}", "Invalid compiler directive: \"$IFEND\""},
      {"{$I nofile}", "File nofile not found"},
      {"{$INCLUDE 'no where.inc'}", "File no not found"},
  };
  for (auto& c : cases) {
    TZJIncludeParser p;
    EXPECT_EQ(ErrorOf(p, c.text), c.error) << c.text;
  }
  // Messages raised inside a directive count columns from the character after "$".
  TZJIncludeParser p;
  ClearLastScriptError();
  ErrorOf(p, "x\n  {$ELSE}");
  EXPECT_EQ(LastScriptError().ErrorCode, 1);
  EXPECT_EQ(LastScriptError().ErrorLine, 2);
  // The second line has two spaces, the brace at column 3 and $ at 4, so E gives 5. Line and
  // column count from 1 here, unlike LineNo.
  EXPECT_EQ(LastScriptError().ErrorChar, 5);
}

TEST(QuillPreprocessor, LiteralValues) {
  struct Case {
    // #65 and #$42 are decimal and hexadecimal codes for A and B. A code keeps its low byte: 300 -
    // 256 = 44, a comma. Two quotes inside a string make one, a missing end quote is tolerated,
    // and # inside quotes is plain text.
    const char* raw;
    std::string value;
  } cases[] = {
      {"'a''b'#65#$42", "a'bAB"}, {"'it''s'", "it's"}, {"#13#10'x'", "\r\nx"}, {"''''", "'"},
      {"'#65'", "#65"},           {"#300", ","},       {"#$4g", "\4g"},         {"'open", "open"},
      {"#", "#"},                 {"''", ""},
  };
  for (auto& c : cases) EXPECT_EQ(TModuleParser::LiteralValue(c.raw), c.value) << c.raw;
  TModuleParser p;
  p.SetSource("'a''b'#65 ident");
  p.NextToken();
  // The quoted part and the #65 joined to it are one token.
  EXPECT_EQ(p.TokenString(), "a'bA");
  p.NextToken();
  EXPECT_EQ(p.TokenString(), "ident");
}

TEST(QuillIncludes, FilesFromDisk) {
  TZJIncludeParser p;
  p.FileName = kData + "include_main.pas";
  std::string text = "a {$I inc_xy.inc} b {$I 'my file.inc'} {$R *.res} {$I outer.inc}";
  // An include counts its lines from 0 and the includer's count returns afterwards: y@1 is on the
  // second line of its include, and b is @0 again.
  std::vector<std::string> got;
  p.SetSource(text.c_str());
  while (p.NextNonComment() != ttEnd) got.push_back(std::string(p.TokenText()) + "@" + std::to_string(p.LineNo));
  EXPECT_EQ(got, (std::vector<std::string>{"a@0", "x@0", "y@1", "b@0", "fromMy@0", "o1@0", "x@0", "y@1", "o2@0"}));
  EXPECT_TRUE(p.Buffers.empty());
  EXPECT_TRUE(p.SavedStates.empty());
  EXPECT_GE(p.IncludedFiles.IndexOf(UpperCase(kData + "inc_xy.inc")), 0);
  // 'my file.inc' is cut at the space to my, which is then found as my.pas.
  EXPECT_GE(p.IncludedFiles.IndexOf(UpperCase(kData + "my.pas")), 0);
}

TEST(QuillIncludes, CyclesAndMissingFilesFail) {
  struct Case {
    const char* text;
    // A cycle is reported with the full path, a file not found with the name as the directive
    // wrote it.
    std::string error;
  } cases[] = {
      {"{$I self.inc}", "File " + kData + "self.inc includes itself"},
      {"{$I ping.inc}", "File " + kData + "ping.inc includes itself"},
      {"{$I absent.inc}", "File absent.inc not found"},
      {"{$I absent}", "File absent not found"},
  };
  for (auto& c : cases) {
    TZJIncludeParser p;
    p.FileName = kData + "main.pas";
    EXPECT_EQ(ErrorOf(p, c.text), c.error) << c.text;
  }
  // A missing resource is dropped; a handler may rename a missing source.
  TZJIncludeParser p;
  p.FileName = kData + "main.pas";
  struct Renamer {
    int calls = 0;
    // Both arguments go back to the parser: a changed name is tried again, and done drops the
    // include without an error.
    void NotFound(AnsiString& name, bool& done) {
      ++calls;
      if (name == "gone") name = "my";
      else done = true;
    }
  } renamer;
  p.OnFileNotFound = MakeMethod<&Renamer::NotFound>(&renamer);
  EXPECT_EQ(Visible(p, "{$R nothing.res} {$I gone} {$I dropped} z"), "fromMy z");
  // The calls were for gone and dropped; the resource never reaches the handler.
  EXPECT_EQ(renamer.calls, 2);
}

TEST(QuillIncludes, LookAheadAcrossTheEndOfAnInclude) {
  TMemoryIncludeParser p;
  p.Files["inc.pas"] = "x y";
  std::string text = "a {$I inc} b c";
  p.SetSource(text.c_str());
  p.NextNonComment();
  ASSERT_EQ(p.TokenText(), "a");
  // Back to before the include began: the include is read again.
  p.AddToken();
  p.NextNonComment();
  EXPECT_EQ(p.TokenText(), "x");
  EXPECT_EQ(p.Buffers.size(), 1u);
  p.RestoreToken();
  EXPECT_EQ(p.TokenText(), "a");
  EXPECT_TRUE(p.Buffers.empty());
  p.NextNonComment();
  p.NextNonComment();
  ASSERT_EQ(p.TokenText(), "y");
  // Kept to show that restoring returns to the same text in memory, not to a copy read anew.
  const char* start = p.TokenStart;
  // Ahead into the includer and back into the include.
  p.AddToken();
  p.NextNonComment();
  EXPECT_EQ(p.TokenText(), "b");
  // Reading b closed the include, yet its text has to stay alive for the saved state that points
  // into it.
  EXPECT_TRUE(p.Buffers.empty());
  p.RestoreToken();
  EXPECT_EQ(p.TokenText(), "y");
  EXPECT_EQ(p.TokenStart, start);
  EXPECT_EQ(p.Buffers.size(), 1u);
  AnsiString s;
  p.PeekNonCommentString(s);
  EXPECT_EQ(s, "b");
  EXPECT_EQ(p.TokenStart, start);
  p.NextNonComment();
  EXPECT_EQ(p.TokenText(), "b");
  p.NextNonComment();
  EXPECT_EQ(p.TokenText(), "c");
  EXPECT_EQ(p.NextNonComment(), ttEnd);
  EXPECT_TRUE(p.Buffers.empty());
  EXPECT_TRUE(p.SavedStates.empty());
}

TEST(QuillIncludes, OpenIncludesAreFreedWithTheParser) {
  // Left inside two includes with look-ahead states pushed; nothing may leak
  // (the sanitizer build checks).
  auto* p = new TMemoryIncludeParser();
  p->Files["one.pas"] = "u {$I two} w";
  p->Files["two.pas"] = "v1 v2";
  std::string text = "{$I one} end";
  p->SetSource(text.c_str());
  p->NextNonComment();
  p->AddToken();
  p->NextNonComment();
  p->NextNonComment();
  p->NextNonComment();
  EXPECT_EQ(p->TokenText(), "w");
  // two.pas was closed on the way to w, so only one.pas is open. The state saved at u is never
  // restored, which leaves the destructor an open include and a saved state to free.
  EXPECT_EQ(p->Buffers.size(), 1u);
  delete p;
}

/*
 * Checks the Pascal tokenizer by feeding it short texts and comparing token kinds, texts,
 * positions and reserved word ids with written-out expectations. The basic path is to set a
 * source, call NextToken until ttEnd and compare; the Tokens helpers wrap that loop and return
 * lists. Kinds appear as plain numbers, for example 3 for an identifier, 6 for a reserved word and
 * 9 for a piece of assembler. Later tests cover line colouring, the stack of saved token states,
 * the error record and the parser that reads from a string list.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "QuillLastError.h"
#include "QuillParser.h"

namespace {

// The Pascal tokenizer over a whole NUL-terminated text.
class TTextParser : public TCustomZJParser {
 public:
  TTextParser() { InitPascalHandlers(); }
};

struct Tok {
  Integer kind;
  std::string text;
  friend bool operator==(const Tok&, const Tok&) = default;
  friend std::ostream& operator<<(std::ostream& o, const Tok& t) { return o << t.kind << ":" << t.text; }
};

std::vector<Tok> Tokens(TCustomZJParser& p, const std::string& text) {
  p.SetSource(text.c_str());
  std::vector<Tok> r;
  // The bound turns a tokenizer that fails to reach ttEnd into a failed comparison instead of an
  // endless loop.
  for (int guard = 0; guard < 10000; ++guard) {
    Integer k = p.NextToken();
    if (k == ttEnd) break;
    r.push_back({k, std::string(p.TokenText())});
  }
  return r;
}

std::vector<Tok> Tokens(const std::string& text) {
  TTextParser p;
  return Tokens(p, text);
}

}  // namespace

TEST(QuillTokenizer, TokenKindsAndTexts) {
  // A single dot followed by a digit makes a real number, so 1.5 is one token, while 1..10 and 1.x
  // give the integer 1 and separate dots. An exponent letter without digits still belongs to the
  // number: 1e is kind 5. Inside asm a word runs up to a blank or a comment, so "eax," keeps its
  // comma, and the block lasts until end stands as a word of its own.
  struct Case {
    const char* text;
    std::vector<Tok> toks;
  } cases[] = {
      {"a:=b+1", {{3, "a"}, {7, ":"}, {7, "="}, {3, "b"}, {7, "+"}, {4, "1"}}},
      {"1..10", {{4, "1"}, {7, "."}, {7, "."}, {4, "10"}}},
      {"1.5 1.5e+3 2E5 1e3 1e 7e-", {{5, "1.5"}, {5, "1.5e+3"}, {5, "2E5"}, {5, "1e3"}, {5, "1e"}, {5, "7e-"}}},
      {"$FF $1f $ $G", {{4, "$FF"}, {4, "$1f"}, {4, "$"}, {4, "$"}, {3, "G"}}},
      {"1.x", {{4, "1"}, {7, "."}, {3, "x"}}},
      {"'it''s' 'a' ''", {{1, "'it''s'"}, {1, "'a'"}, {1, "''"}}},
      {"#13#10'x'#$41 #", {{1, "#13#10'x'#$41"}, {1, "#"}}},
      {"{ c } (* d *) // e", {{2, "{ c }"}, {2, "(* d *)"}, {2, "// e"}}},
      {"(a)/b (*)*)", {{7, "("}, {3, "a"}, {7, ")"}, {7, "/"}, {3, "b"}, {2, "(*)*)"}}},
      {"x_1 _y Begin", {{3, "x_1"}, {3, "_y"}, {6, "Begin"}}},
      {"<> <= \xE9", {{7, "<"}, {7, ">"}, {7, "<"}, {7, "="}, {7, "\xE9"}}},
      {"asm mov eax, 1 end", {{6, "asm"}, {9, "mov"}, {9, "eax,"}, {9, "1"}, {6, "end"}}},
      {"asm xend $end @end end_ end;", {{6, "asm"}, {9, "xend"}, {9, "$end"}, {9, "@end"}, {9, "end_"},
                                          {6, "end"}, {7, ";"}}},
      {"asm a{c}b (*d*) x/y // e\n end", {{6, "asm"}, {9, "a"}, {2, "{c}"}, {9, "b"}, {2, "(*d*)"},
                                            {9, "x/y"}, {2, "// e"}, {6, "end"}}},
      {"asm ( / end", {{6, "asm"}, {9, "("}, {9, "/"}, {6, "end"}}},
  };
  for (auto& c : cases) EXPECT_EQ(Tokens(c.text), c.toks) << c.text;
}

TEST(QuillTokenizer, ReservedWordIds) {
  TTextParser p;
  ASSERT_EQ(p.WordIndex().Count(), rwCount);
  // The id is the word's index in PascalReservedWords and in WordIndex, and WordId must report the
  // same number after a scan, so a shift in the order of one of them fails here.
  for (Integer id = 0; id < rwCount; ++id) {
    std::string w = PascalReservedWords[id];
    EXPECT_EQ(p.WordIndex()[id], w);
    p.ScanState = ssCode;  // "asm" switches to the assembler state
    p.SetSource(w.c_str());
    EXPECT_EQ(p.NextToken(), ttReservedWord) << w;
    EXPECT_EQ(p.WordId, id) << w;
  }
  for (const char* w : {"Begin", "BEGIN", "begin"}) {
    p.SetSource(w);
    EXPECT_TRUE(p.NextIsResWord(rwBegin) || p.IsResWord(rwBegin)) << w;
  }
  int told = 0;
  struct Counter {
    int* n;
    void Told(TObject*, Integer, Integer) { ++*n; }
  } counter{&told};
  p.Listeners.Add(MakeMethod<&Counter::Told>(&counter), nullptr);
  p.SetCaseSensitive(true);
  EXPECT_EQ(told, 1);
  p.SetCaseSensitive(true);
  EXPECT_EQ(told, 1);
  // An edited vocabulary: "  Self " becomes a reserved word, the ids follow the order.
  p.ReservedWords()->Add("  Self ");
  p.ReservedWords()->Add("");
  // Both additions notify, which takes the count from 1 to 3, yet the empty entry gets no id: the
  // index grows by one word.
  EXPECT_EQ(told, 3);
  EXPECT_EQ(p.WordIndex().Count(), rwCount + 1);
  p.SetSource("Self");
  EXPECT_EQ(p.NextToken(), ttReservedWord);
  EXPECT_EQ(p.WordIndex()[p.WordId], "Self");
  // The list now ends with "  Self " and the empty entry, so Count() - 2 picks Self.
  p.ReservedWords()->Delete(p.ReservedWords()->Count() - 2);
  // With case on, Begin and Asm are plain identifiers; as Asm does not open an assembler block, x
  // stays kind 3 instead of 9.
  EXPECT_EQ(Tokens(p, "Begin BEGIN begin Asm x"),
            (std::vector<Tok>{{3, "Begin"}, {3, "BEGIN"}, {6, "begin"}, {3, "Asm"}, {3, "x"}}));
  // With case on, "END" does not end an asm block.
  EXPECT_EQ(Tokens(p, "asm END end"), (std::vector<Tok>{{6, "asm"}, {9, "END"}, {6, "end"}}));
}

// Parsers share one vocabulary and one set of scanner tables until one edits
// its own; the edit stays with that parser.
TEST(QuillTokenizer, SharedTablesCopiedOnEdit) {
  TTextParser a, b;
  TModuleParser m;
  // Equal addresses show one index object behind parsers of different classes; after the edit, a
  // must have an index of its own.
  EXPECT_EQ(&a.WordIndex(), &b.WordIndex());
  EXPECT_EQ(&a.WordIndex(), &m.WordIndex());
  a.ReservedWords()->Add("Self");
  EXPECT_NE(&a.WordIndex(), &b.WordIndex());
  EXPECT_EQ(a.WordIndex().Count(), rwCount + 1);
  EXPECT_EQ(b.WordIndex().Count(), rwCount);
  EXPECT_EQ(Tokens(b, "Self begin"), (std::vector<Tok>{{3, "Self"}, {6, "begin"}}));
  EXPECT_EQ(Tokens(a, "Self begin"), (std::vector<Tok>{{6, "Self"}, {6, "begin"}}));

  // Gives '#' the handler of '!', so #65 splits into a symbol and the integer 65 in a, while b
  // still reads one character literal.
  a.SetHandler(ssCode, '#', a.Handler(ssCode, '!'));
  EXPECT_EQ(Tokens(a, "#65"), (std::vector<Tok>{{7, "#"}, {4, "65"}}));
  EXPECT_EQ(Tokens(b, "#65"), (std::vector<Tok>{{1, "#65"}}));
  // A parser set up again gets the shared words back.
  TTextParser c;
  c.ReservedWords()->Clear();
  EXPECT_EQ(Tokens(c, "begin"), (std::vector<Tok>{{3, "begin"}}));
  c.InitPascalHandlers();
  EXPECT_EQ(Tokens(c, "begin"), (std::vector<Tok>{{6, "begin"}}));
}

TEST(QuillTokenizer, PositionsAndLineBreaks) {
  TTextParser p;
  p.SetSource("Self");
  p.NextToken();
  EXPECT_EQ(p.TokenColumn(), 0);
  // TokenPos is one-based with the column first, while TokenColumn and LineNo count from 0.
  EXPECT_EQ(p.TokenPos(), (TTokenPoint{1, 1}));

  struct Case {
    const char* text;
    Integer line, column;  // of the token "b", 0-based
  } cases[] = {
      {"a\r\nb", 1, 0}, {"a\n\rb", 1, 0}, {"a\r\rb", 2, 0}, {"a\n\nb", 2, 0}, {"a\r\n\r\n  b", 2, 2},
      {"{ x\r\n y } b", 1, 5}, {"(* x\n*) b", 1, 3}, {"asm\n x\n end b", 2, 5}, {"'x\n b", 1, 1},
  };
  for (auto& c : cases) {
    TTextParser q;
    q.LineNo = 0;
    q.SetSource(c.text);
    while (q.NextToken() != ttEnd && q.TokenText() != "b") {}
    ASSERT_EQ(q.TokenText(), "b") << c.text;
    EXPECT_EQ(q.LineNo, c.line) << c.text;
    EXPECT_EQ(q.TokenColumn(), c.column) << c.text;
    EXPECT_EQ(q.TokenPos(), (TTokenPoint{c.column + 1, c.line + 1})) << c.text;
  }
}

TEST(QuillTokenizer, OpenStringsAndUnclosedComments) {
  TTextParser p;
  EXPECT_EQ(Tokens(p, "'abc"), (std::vector<Tok>{{1, "'abc"}}));
  EXPECT_TRUE(p.OpenString);
  Tokens(p, "'abc'");
  EXPECT_FALSE(p.OpenString);
  // An open literal ends at its line; the next line scans as code.
  EXPECT_EQ(Tokens(p, "'ab\ncd'"), (std::vector<Tok>{{1, "'ab"}, {3, "cd"}, {1, "'"}}));
  // The texts break off inside a construct; the scan has to reach ttEnd within nine tokens instead
  // of looping or running past the terminating NUL.
  for (const char* text : {"{ never closed", "(* never closed", "asm { open", "asm (* open", "#$", "'"}) {
    TTextParser q;
    q.SetSource(text);
    int n = 0;
    while (q.NextToken() != ttEnd) ASSERT_LT(++n, 10) << text;
  }
}

TEST(QuillTokenizer, ColorDataCarriesStateAcrossLines) {
  TTextParser p;
  // The state carries an unfinished construct to the next line: 0 is plain code, 1 a brace
  // comment, 2 a (* comment and 4 an assembler block. For "b } c" started in state 1, three
  // characters get 2, the blank is left alone, c gets 3 and state 0 is handed on.
  struct Case {
    const char* line;
    Integer startState, endState;
    const char* bytes;  // one digit per character, '.' = untouched
  } cases[] = {
      {"a { b", 0, 1, "3.222"},
      {"b } c", 1, 0, "222.3"},
      {"(* x", 0, 2, "2222"},
      {"x *) 1", 2, 0, "2222.4"},
      {"asm mov", 0, 4, "666.999"},
      {"  nop", 4, 4, "..999"},
      {"end;", 4, 0, "6667"},
      {"'s'#9", 0, 0, "11111"},
  };
  for (auto& c : cases) {
    std::string text = c.line, data(text.size(), '.');
    EXPECT_EQ(p.GetColorData(text, c.startState, data), c.endState) << c.line;
    // The call stores raw kind numbers, which become digits here so that they can be compared with
    // readable text.
    for (auto& ch : data)
      if (ch != '.') ch = char('0' + ch);
    EXPECT_EQ(data, c.bytes) << c.line;
  }
  std::string empty;
  EXPECT_EQ(p.GetColorData("x", 5, empty), 5);

  // A handler rewrites a token's bytes; its result is fitted to the token.
  struct Painter {
    void Paint(TObject*, Integer token, const AnsiString&, AnsiString& data) { data = token == 3 ? "AB" : "ZZZZZZ"; }
  } painter;
  // abcd is an identifier and gets AB, so its last two bytes keep kind 3; the six Zs for 12 are
  // cut to two, and the blank between the tokens stays untouched.
  p.OnGetColorData = MakeMethod<&Painter::Paint>(&painter);
  std::string data(7, '.');
  p.GetColorData("abcd 12", 0, data);
  EXPECT_EQ(data, std::string("AB\3\3.ZZ"));
}

TEST(QuillTokenizer, TokenStackLooksAheadAndBack) {
  TTextParser p;
  p.SetSource("first second\nthird");
  p.NextToken();
  const char* start = p.TokenStart;
  const char* scan = p.ScanPos;
  AnsiString s;
  p.PeekTokenString(s);
  EXPECT_EQ(s, "second");
  EXPECT_EQ(p.TokenKind, ttIdentifier);
  EXPECT_EQ(p.TokenStart, start);
  EXPECT_EQ(p.ScanPos, scan);
  EXPECT_EQ(p.LineNo, 0);
  EXPECT_TRUE(p.SavedStates.empty());

  // Saves the state at "first". The two scans that follow cross the line break, so the restore
  // must bring back LineNo as well as the token.
  p.AddToken();
  p.NextToken();
  p.NextToken();
  EXPECT_EQ(p.LineNo, 1);
  EXPECT_EQ(p.RestoreToken(), ttIdentifier);
  EXPECT_EQ(p.TokenText(), "first");
  EXPECT_EQ(p.LineNo, 0);

  EXPECT_TRUE(p.SkipTo(rwBegin) == false && p.AtEnd());

  // The third case pushes a state without a mark: RestoreToMark needs a marked one and fails just
  // as it does on an empty stack.
  struct Case {
    void (*op)(TCustomZJParser&);
  } ops[] = {{[](TCustomZJParser& q) { q.PopToken(); }}, {[](TCustomZJParser& q) { q.RestoreToMark(); }},
             {[](TCustomZJParser& q) { q.AddToken(); q.RestoreToMark(); }}};
  for (auto& c : ops) {
    TTextParser q;
    q.SetSource("x");
    try {
      c.op(q);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message, "Token list is empty");
    }
  }
}

TEST(QuillTokenizer, MarkedStatesPopTogether) {
  TTextParser p;
  p.SetSource("a b c d");
  p.NextToken();
  p.AddToken();      // at a
  p.NextToken();
  p.AddMarkToken();  // at b
  p.NextToken();
  p.NextToken();
  EXPECT_EQ(p.RestoreToMark(), 1);  // the marked state is on top: popped
  EXPECT_EQ(p.TokenText(), "b");
  p.AddMarkToken();
  p.NextToken();
  p.AddToken();  // at c, above the mark
  p.NextToken();
  EXPECT_EQ(p.RestoreToMark(), 0);  // restored from the mark below, nothing removed
  EXPECT_EQ(p.TokenText(), "b");
  EXPECT_EQ(p.SavedStates.size(), 3u);
  p.RestoreToken();  // pops "c"
  EXPECT_EQ(p.TokenText(), "c");
  p.RestoreToken();  // pops the mark and then "a"
  EXPECT_EQ(p.TokenText(), "a");
  EXPECT_TRUE(p.SavedStates.empty());
}

TEST(QuillTokenizer, ErrorsRecordOneBasedPositions) {
  TTextParser p;
  ClearLastScriptError();
  p.SetSource("x\n  yy");
  p.NextToken();
  p.NextToken();
  try {
    p.ErrorFmt("bad %s at %d", "yy", 7);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "bad yy at 7");
  }
  EXPECT_EQ(LastScriptError().ErrorCode, 1);
  EXPECT_EQ(LastScriptError().ErrorMessage, "bad yy at 7");
  EXPECT_EQ(LastScriptError().ErrorLine, 2);
  EXPECT_EQ(LastScriptError().ErrorChar, 3);
}

TEST(QuillTokenizer, StringsParserReadsLineByLine) {
  TDelphiParser p;
  EXPECT_THROW(p.NextToken(), Exception);
  try {
    p.NextToken();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Strings are not specified");
  }
  TStringList lines;
  for (const char* l : {"begin { a", "b } x := 1;", "", "  (* c", "*) end"}) lines.Add(l);
  // Lines are scanned one at a time, so a comment that runs over a line end comes out as two
  // tokens, "{ a" and "b }", with their own line numbers. The empty line yields none.
  p.SetLines(&lines);
  std::vector<std::pair<std::string, Integer>> got;
  while (p.NextToken() != ttEnd) got.emplace_back(std::string(p.TokenText()), p.LineNo);
  std::vector<std::pair<std::string, Integer>> want = {
      {"begin", 0}, {"{ a", 0}, {"b }", 1}, {"x", 1}, {":", 1}, {"=", 1}, {"1", 1},
      {";", 1},     {"(* c", 3}, {"*)", 4}, {"end", 4}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(p.LineNo, lines.Count());
  // The token stack takes the line again from the list.
  p.SetLine(1);
  p.SetSourcePos(4);
  p.AddToken();
  p.NextToken();
  EXPECT_EQ(p.TokenText(), "x");
  p.NextToken();
  p.RestoreToken();
  EXPECT_EQ(p.CurrentLine(), "b } x := 1;");
  EXPECT_EQ(p.SourceColumn(), 4);
}

TEST(QuillTokenizer, ParseScriptFloatIgnoresTheLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied at once, because a later setlocale call may overwrite the string behind the pointer.
  std::string saved = old ? old : "C";
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // "," where present; "." must still be the separator
  struct Case {
    const char* text;
    long double value;
  } cases[] = {{"1.5", 1.5L}, {"1e3", 1000.0L}, {" 2.25 ", 2.25L}, {"-0.5", -0.5L}, {"+4", 4.0L}, {"1.5e+3", 1500.0L}};
  for (auto& c : cases) EXPECT_EQ(ParseScriptFloat(c.text), c.value) << c.text;
  // The tokenizer takes 1e as a real number, but it does not convert; text left over after a
  // number, as in 1,5 or 1.5.2, is refused too.
  for (const char* bad : {"1e", "", "1,5", "x", "-", "1.5.2"}) EXPECT_THROW(ParseScriptFloat(bad), EConvertError) << bad;
  // The locale is process-wide and would otherwise carry over into later tests.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

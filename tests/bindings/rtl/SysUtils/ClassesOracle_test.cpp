// String lists, TBits, TParser and the identifier maps from scripts beside
// Free Pascal: each group's cases run as one script and as one program
// compiled by fpc -Mdelphi, and every case's text must be the same.
//
// Where Free Pascal keeps rules of its own, scripts get the platform's, and
// those cases stay out of the tables:
// - Text joins lines with CR LF here (the platform's LineBreak), LF there.
// - Setting a value to the empty string deletes the name's line here; Free
//   Pascal keeps "name=".
// - Component streams: a string with characters above 255 is stored as
//   UTF-8 here, as UTF-16 there (the text form reads back the same).
// - TBits: bits that shrinking cut off are False when the set grows again;
//   Free Pascal may give back their old values.
#include "FpcOracle.h"

namespace {

using oracle::TCase;
using oracle::TGroup;

// The strings follow TLanguages' order: prelude, typed variables, first statements (none here),
// then the script's variables. The script declares bare names while Free Pascal needs types, so a
// variable used by a case has to be added to both lists. Out takes a Variant so that an integer
// such as l.Count and a string expression print through the same routine.
constexpr oracle::TLanguages kLanguages = {
    "uses Classes, SysUtils, Variants;\n"
    "procedure Out(const v: Variant); begin WriteLn(VarToStr(v)) end;\n",
    "var l: TStringList; bits: TBits; p: TParser; ms: TStringStream; m: TIdentMapEntry; i: Integer;\n"
    "  b: Boolean; s: string; ts, os: TStringStream; bs: TMemoryStream;\n",
    "", "l, bits, p, ms, m, i, b, s, ts, os, bs"};

// A Pascal literal of text: quoted runs, control characters as #n.
std::string Literal(const std::string& text) {
  // Text is built up as runs that open and close on demand. For example a, CR, LF, b becomes
  // 'a'#13#10'b', and it's becomes 'it''s'.
  std::string out;
  bool quoted = false;
  // Reading the bytes as unsigned matters: where char is signed, a byte above 127 would be
  // negative, pass the test below and come out as # with a negative number.
  for (unsigned char c : text) {
    if (c < ' ') {
      // The open run has to be closed first, since #13 between quotes would be four plain
      // characters' worth of text and not a control character.
      if (quoted) out += '\'';
      quoted = false;
      out += '#' + std::to_string(c);
      continue;
    }
    // A run opens just before its first printable character, so neighbouring control characters
    // join directly as #13#10.
    if (!quoted) out += '\'';
    quoted = true;
    // A quote inside a literal is written twice, or it would end the run early.
    out += c == '\'' ? std::string("''") : std::string(1, char(c));
  }
  if (quoted) out += '\'';
  // Empty text needs an explicit '' because the caller puts the result straight into an argument
  // list, as in TStringStream.Create('').
  return out.empty() ? "''" : out;
}

// Binds the file's variables and prelude to the folder's oracle, so a test passes just its group.
class ClassesOracleTest : public oracle::FpcOracleTest {
 protected:
  // This overload hides the base class's two-argument Compare, which is why the call names the
  // base class.
  void Compare(const TGroup& g) { FpcOracleTest::Compare(g, kLanguages); }
};

// Without StrictDelimiter a space outside quotes splits items just as the delimiter does. In the
// QuoteChar case the literal stands for x;'y;z';w v, which makes four items: x, y;z, w and v. With
// StrictDelimiter 'a b,c' makes two, and the first keeps its space. The long text is given twice
// so that one case can look at its early items and the next at its later ones. The last cases
// cover empty text and a quote that is not closed.
TEST_F(ClassesOracleTest, CommaAndDelimitedTextQuoteAndSplit) {
  Compare({"DelimitedText",
           {
               {"l := TStringList.Create; l.Add('a'); l.Add('b c'); l.Add('d,e'); l.Add('f\"g'); l.Add('')",
                "l.CommaText"},
               {"l := TStringList.Create; l.CommaText := 'a, \"b c\" d,\"e,f\",,\"g\"\"h\"'",
                "IntToStr(l.Count) + '|' + l.Strings[1] + '|' + l.Strings[2] + '|' + l.Strings[3]"},
               {"l := TStringList.Create; l.CommaText := 'a, \"b c\" d,\"e,f\",,\"g\"\"h\"'",
                "l.Strings[4] + '|' + l.Strings[5] + '|' + l.Strings[6]"},
               {"l := TStringList.Create; l.Delimiter := ';'; l.QuoteChar := ''''; l.DelimitedText := "
                "'x;''y;z'';w v'",
                "IntToStr(l.Count) + '|' + l.Strings[0] + '|' + l.Strings[1] + '|' + l.Strings[2]"},
               {"l := TStringList.Create; l.Delimiter := ';'; l.Add('a b'); l.Add('c;d'); l.Add('e')",
                "l.DelimitedText"},
               {"l := TStringList.Create; l.StrictDelimiter := True; l.DelimitedText := 'a b,c'",
                "IntToStr(l.Count) + '|' + l.Strings[0]"},
               {"l := TStringList.Create; l.StrictDelimiter := True; l.Add('a b'); l.Add('c')", "l.CommaText"},
               {"l := TStringList.Create; l.CommaText := ''", "l.Count"},
               {"l := TStringList.Create; l.CommaText := '\"unclosed, x'", "IntToStr(l.Count) + '|' + l.Strings[0]"},
           }});
}

// A line splits at its first separator, so 'k2=v=2' has the name k2 and the value v=2, and names
// are found whatever their case. 'plain' has no separator and so no name. Assigning to Values adds
// a line for b, which is missing, and rewrites the one for a, leaving a=3 and b=2. Once the
// separator is ':', 'y=2' no longer has the name y. The last case has an empty name in front of
// its value.
TEST_F(ClassesOracleTest, NamesAndValues) {
  Compare({"Values",
           {
               {"l := TStringList.Create; l.Add('k1=v1'); l.Add('k2=v=2'); l.Add('plain')",
                "l.Names[1] + '|' + l.Values['k2'] + '|' + l.Values['K1'] + '|' + l.Names[2] + '|' + "
                "l.ValueFromIndex[1]"},
               {"l := TStringList.Create; l.Add('a=1'); l.Values['b'] := '2'; l.Values['a'] := '3'",
                "IntToStr(l.Count) + '|' + l.Strings[0] + '|' + l.Strings[1]"},
               {"l := TStringList.Create; l.NameValueSeparator := ':'; l.Add('x:1'); l.Add('y=2')",
                "l.Values['x'] + '|' + l.Values['y'] + '|' + IntToStr(l.IndexOfName('X'))"},
               {"l := TStringList.Create; l.Add('=v')", "l.Names[0] + '|' + l.Values['']"},
           }});
}

// A sorted list drops a repeated string by default, keeps it with dupAccept and raises with
// dupError. Find gives the position even on a miss: in a,b,c,d it returns True and 2 for 'c', and
// False and 2 for 'bb', the place where it would go. Sort compares text and not numbers, so b10
// comes before b2. Insert at a chosen position raises on a sorted list, so that case compares the
// error.
TEST_F(ClassesOracleTest, SortedListsWithDuplicatesAndFind) {
  Compare({"Sorted",
           {
               {"l := TStringList.Create; l.Sorted := True; l.Add('b'); l.Add('a'); l.Add('b'); l.Add('C')",
                "l.CommaText"},
               {"l := TStringList.Create; l.Sorted := True; l.Duplicates := dupAccept; l.Add('b'); l.Add('a'); "
                "l.Add('b')",
                "l.CommaText"},
               {"l := TStringList.Create; l.Sorted := True; l.Duplicates := dupError; l.Add('b'); l.Add('b')",
                "l.Count"},
               {"l := TStringList.Create; l.Sorted := True; l.CommaText := 'd,b,a,c'; b := l.Find('c', i)",
                "BoolToStr(b, True) + IntToStr(i)"},
               {"l := TStringList.Create; l.Sorted := True; l.CommaText := 'd,b,a,c'; b := l.Find('bb', i)",
                "BoolToStr(b, True) + IntToStr(i)"},
               {"l := TStringList.Create; l.Sorted := True; l.Duplicates := dupAccept; l.CommaText := 'b,a,B,b'; "
                "b := l.Find('B', i)",
                "BoolToStr(b, True) + IntToStr(i)"},
               {"l := TStringList.Create; l.CommaText := 'b10,b2,B1,a'; l.Sort", "l.CommaText"},
               {"l := TStringList.Create; l.CommaText := 'x,Y,z'", "l.IndexOf('y')"},
               {"l := TStringList.Create; l.CaseSensitive := True; l.CommaText := 'x,Y,z'", "l.IndexOf('y')"},
               {"l := TStringList.Create; l.Sorted := True; l.CommaText := 'c,a'; l.Insert(0, 'z')", "l.CommaText"},
           }});
}

// Writing a bit past the end grows the set, while a negative index or size is an error. OpenBit
// looks for the first False bit: with bits 0 and 1 set out of three it is 2. Two cases have no
// open bit inside the set, one because its single bit is True and one because it is empty. Bits 33
// and 69 of a set of 70 lie beyond the first 32, so storage in more than one word is covered too.
TEST_F(ClassesOracleTest, BitsGrowAndFindTheOpenBit) {
  Compare({"TBits",
           {
               {"bits := TBits.Create; bits.Size := 10; bits.Bits[3] := True",
                "IntToStr(bits.Size) + BoolToStr(bits.Bits[3], True) + BoolToStr(bits.Bits[4], True)"},
               {"bits := TBits.Create; bits.Bits[40] := True", "bits.Size"},
               {"bits := TBits.Create; bits.Size := 3; bits.Bits[0] := True; bits.Bits[1] := True", "bits.OpenBit"},
               {"bits := TBits.Create; bits.Bits[0] := True", "bits.OpenBit"},
               {"bits := TBits.Create", "bits.OpenBit"},
               {"bits := TBits.Create; bits.Bits[-1] := True", "bits.Size"},
               {"bits := TBits.Create; bits.Size := -1", "bits.Size"},
               {"bits := TBits.Create; bits.Bits[5] := True; bits.Size := 3", "bits.Size"},
               {"bits := TBits.Create; bits.Size := 70; bits.Bits[69] := True; bits.Bits[33] := True",
                "IntToStr(bits.OpenBit) + BoolToStr(bits.Bits[69], True) + BoolToStr(bits.Bits[68], True)"},
           }});
}

// TParser reads its first token when it is created, so a setup with i calls of NextToken stands on
// token i, counted from 0. Token 0 is abc, token 2 is 12, and after nine calls the parser is at
// the end of the text.
TEST_F(ClassesOracleTest, ParserTokens) {
  static const std::string open =
      "ms := TStringStream.Create('abc = 12 ''x''#65 1.5e2 $1F -7 ( Xy_9'); p := TParser.Create(ms)";
  // The cases take c_str() pointers into these strings, so the vector has to be filled completely
  // before the table is built; a later push_back could move the strings and leave the pointers
  // dangling.
  static std::vector<std::string> setups;
  // The vector is static and outlives one run of the test, so a repeated run in the same process
  // has to start from an empty one.
  setups.clear();
  for (int i = 0; i <= 9; ++i) {
    std::string s = open;
    for (int k = 0; k < i; ++k) s += "; p.NextToken";
    setups.push_back(s);
  }
  Compare({"TParser",
           {
               {setups[0].c_str(), "BoolToStr(p.Token = toSymbol, True) + p.TokenString"},
               {setups[1].c_str(), "BoolToStr(p.Token = '=', True) + p.TokenString"},
               {setups[2].c_str(), "BoolToStr(p.Token = toInteger, True) + IntToStr(p.TokenInt)"},
               {setups[3].c_str(), "BoolToStr(p.Token = toString, True) + p.TokenString"},
               {setups[4].c_str(), "BoolToStr(p.Token = toFloat, True) + FloatToStr(p.TokenFloat)"},
               {setups[5].c_str(), "BoolToStr(p.Token = toInteger, True) + IntToStr(p.TokenInt)"},
               {setups[6].c_str(), "BoolToStr(p.Token = toInteger, True) + IntToStr(p.TokenInt)"},
               {setups[7].c_str(), "BoolToStr(p.Token = '(', True)"},
               {setups[8].c_str(), "BoolToStr(p.TokenSymbolIs('XY_9'), True)"},
               {setups[9].c_str(), "BoolToStr(p.Token = toEOF, True)"},
               {"ms := TStringStream.Create('a'#10'b'#10'c'); p := TParser.Create(ms); p.NextToken; p.NextToken",
                "IntToStr(p.SourceLine) + p.TokenString"},
               {"ms := TStringStream.Create('abc'); p := TParser.Create(ms); p.CheckToken(toString)", "1"},
               {"ms := TStringStream.Create('abc'); p := TParser.Create(ms); p.CheckToken(toSymbol)", "2"},
               {"ms := TStringStream.Create('''abc'); p := TParser.Create(ms)", "p.TokenString"},
               {"ms := TStringStream.Create('2.5d'); p := TParser.Create(ms)",
                "FloatToStr(p.TokenFloat) + BoolToStr(p.Token = toFloat, True)"},
           }});
}

// Scripts and Free Pascal pass the map differently: a script hands over the entry m itself, Pascal
// an open array, [m]. The third text of a case therefore replaces the statements on Pascal's side.
TEST_F(ClassesOracleTest, IdentifierMapsOfOneEntry) {
  constexpr const char* kMap = "m.Value := 5; m.Name := 'clFive'; ";
  // A script's variable has no type, so it has to be given a TIdentMapEntry before its fields are
  // set. Pascal declares m as that record and starts directly with kMap.
  static const std::string q = std::string("m := TIdentMapEntry; ") + kMap;
  // The temporary strings behind these c_str() calls live until the end of the whole statement, so
  // they are still there while Compare runs. The lookup of a name ignores case. For the two misses
  // i starts as 7 and s as 'keep', so a failed lookup that wrote to its result would show in the
  // text.
  Compare({"IdentToInt",
           {
               {(q + "i := 0; b := IdentToInt('CLFIVE', i, m)").c_str(), "BoolToStr(b, True) + IntToStr(i)",
                (std::string(kMap) + "i := 0; b := IdentToInt('CLFIVE', i, [m])").c_str()},
               {(q + "i := 7; b := IdentToInt('other', i, m)").c_str(), "BoolToStr(b, True) + IntToStr(i)",
                (std::string(kMap) + "i := 7; b := IdentToInt('other', i, [m])").c_str()},
               {(q + "s := ''; b := IntToIdent(5, s, m)").c_str(), "BoolToStr(b, True) + s",
                (std::string(kMap) + "s := ''; b := IntToIdent(5, s, [m])").c_str()},
               {(q + "s := 'keep'; b := IntToIdent(6, s, m)").c_str(), "BoolToStr(b, True) + s",
                (std::string(kMap) + "s := 'keep'; b := IntToIdent(6, s, [m])").c_str()},
           }});
}

// Text to binary and back: the lines joined with "|" (Free Pascal ends lines
// with LF) and the size of the binary form. Free Pascal lays out the text of
// floats ("1.50000000000000000000E+0000"), lists, binary data and collections
// its own way: of those only the binary form's size is compared.
TEST_F(ClassesOracleTest, ComponentStreamsFromTextToBinaryAndBack) {
  // SameLayout tells whether the text read back can be compared as well as the size. 3000000000 is
  // there because it does not fit a signed 32-bit integer. The last two texts are malformed, one
  // with a stray x after the number and one without a value, so they compare how both sides take
  // bad input.
  const struct {
    const char* Text;
    bool SameLayout;
  } texts[] = {
      {"object Root: TDataModule\r\n  Tag = 12\r\nend\r\n", true},
      {"object A: TX\r\n  S = 'it''s'\r\n  N = -5\r\n  Big = 3000000000\r\n  B = True\r\n  E = alClient\r\n"
       "  St = [a, b]\r\nend\r\n",
       true},
      {"object A: TX\r\n  F = 1.5\r\n  L = (\r\n    'x'\r\n    1)\r\n  Bin = {\r\n    0102FF}\r\nend\r\n", false},
      {"object A: TX\r\n  object B: TY\r\n    Tag = 1\r\n  end\r\nend\r\n", true},
      {"object A: TX\r\n  Items = <\r\n    item\r\n      N = 1\r\n    end>\r\nend\r\n", false},
      {"inherited A: TX\r\n  Tag = 2\r\nend\r\n", true},
      {"object A: TX\r\n  Tag = 12x\r\nend\r\n", true},
      {"object A: TX\r\n  Tag = \r\nend\r\n", true},
  };
  static std::vector<std::string> setups;
  // Emptying the static vector keeps it as long as texts on a repeated run; leftovers would make
  // the loop over setups index past the end of texts.
  setups.clear();
  // The binary stream has to be rewound between the two conversions, because writing leaves its
  // position at the end and ObjectBinaryToText reads from where the stream stands.
  for (const auto& t : texts)
    setups.push_back("ts := TStringStream.Create(" + Literal(t.Text) +
                     "); bs := TMemoryStream.Create; os := TStringStream.Create(''); ObjectTextToBinary(ts, bs); "
                     "bs.Position := 0; ObjectBinaryToText(bs, os)");
  std::vector<TCase> cases;
  // The pointers into setups are taken in this second loop, after the vector has stopped growing.
  for (size_t i = 0; i < setups.size(); ++i) {
    // The null third text leaves the statements common to both sides, and the fourth is Pascal's
    // own expression. The script turns CR LF into a bar, with 1 as the flag set holding
    // rfReplaceAll. Pascal drops CR first and then turns LF into a bar, so both "end" lines read
    // end| whichever line ending was written.
    if (texts[i].SameLayout)
      cases.push_back({setups[i].c_str(), "StringReplace(os.DataString, #13#10, '|', 1)", nullptr,
                       "StringReplace(StringReplace(os.DataString, #13, '', [rfReplaceAll]), #10, '|', "
                       "[rfReplaceAll])"});
    // The size is compared for every text, and it is the sole check for those whose layout
    // differs.
    cases.push_back({setups[i].c_str(), "bs.Size"});
  }
  Compare({"ComponentStreams", cases});
}

}  // namespace

/*
 * Checks the tagged binary values that TWriter produces and TReader consumes, and the conversion
 * between that binary form and object text. The value tests work on TBytes, a string stream built
 * from raw bytes and read back as raw bytes, so expected encodings can be spelled out literally.
 * Written runs a lambda against a short-lived writer and returns the bytes, which a test then
 * compares or feeds to a reader in the same order. The text tests go through ToBinary and ToText
 * and compare whole results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ClassesFiler.h"
#include "ClassesStreams.h"

namespace {
// Bytes in and out through a string stream.
class TBytes : public TStringStream {
 public:
  TBytes() = default;
  explicit TBytes(const std::vector<uint8_t>& d) : TStringStream(AnsiString(d.begin(), d.end())) {}
  std::vector<uint8_t> Data() const { return {DataString().begin(), DataString().end()}; }
};

template <class F> std::vector<uint8_t> Written(F f) {
  TBytes s;
  {
    // The inner scope ends the writer's life before Data() is called, so bytes still held in its
    // 16-byte buffer have reached the stream by then.
    TWriter w(&s, 16);
    f(w);
  }
  return s.Data();
}
using Bytes = std::vector<uint8_t>;
}  // namespace

TEST(FilerValues, IntegersTakeTheSmallestTag) {
  // Each row pairs a value with its tag and little-endian payload. Payloads are signed, so 127
  // fits tag 2 but 128 needs the two bytes of tag 3, 32768 moves on to tag 4, and 2 to the power
  // 32 takes the eight bytes of tag 19.
  struct Case { Int64 v; Bytes b; } cases[] = {
      {0, {2, 0}}, {-1, {2, 0xFF}}, {127, {2, 0x7F}}, {-128, {2, 0x80}}, {128, {3, 0x80, 0}},
      {200, {3, 0xC8, 0x00}}, {-32768, {3, 0x00, 0x80}}, {32768, {4, 0, 0x80, 0, 0}},
      {INT32_MIN, {4, 0, 0, 0, 0x80}}, {INT64_C(4294967296), {19, 0, 0, 0, 0, 1, 0, 0, 0}},
  };
  for (auto& c : cases) {
    EXPECT_EQ(Written([&](TWriter& w) { w.WriteInteger(c.v); }), c.b) << c.v;
    // All widths are read back through ReadInt64, so short forms must be sign-extended: FF after
    // tag 2 has to return as -1, not 255.
    TBytes s(c.b);
    TReader r(&s, 16);
    EXPECT_EQ(r.ReadInt64(), c.v);
  }
}

TEST(FilerValues, StringsByLengthAndContent) {
  EXPECT_EQ(Written([](TWriter& w) { w.WriteString("ab"); }), (Bytes{6, 2, 'a', 'b'}));
  // A length of 300 does not fit the single length byte of tag 6, so tag 12 with a four-byte
  // length is expected: 1 + 4 bytes before the text.
  Bytes longS = Written([](TWriter& w) { w.WriteString(std::string(300, 'x')); });
  EXPECT_EQ(longS[0], 12);
  EXPECT_EQ(longS.size(), 5u + 300u);
  // Non-ASCII UTF-8 goes as UTF-8; other bytes (Windows-1252 text) as they are.
  EXPECT_EQ(Written([](TWriter& w) { w.WriteString("\xE9"); }), (Bytes{6, 1, 0xE9}));
  // These two bytes form one valid UTF-8 character, and the length after tag 20 counts bytes,
  // hence 2. The lone E9 above is not valid UTF-8 and stays with tag 6.
  EXPECT_EQ(Written([](TWriter& w) { w.WriteString("\xC3\xA9"); }), (Bytes{20, 2, 0, 0, 0, 0xC3, 0xA9}));
  // Wide strings: tag 18 only when the UTF-8 form is at least twice as long.
  EXPECT_EQ(Written([](TWriter& w) { w.WriteWideString(u"ab"); }), (Bytes{6, 2, 'a', 'b'}));
  // One UTF-16 unit against two UTF-8 bytes just meets the factor of two, and the length counts
  // units, hence 1. With an added 'a' it is 2 units against 3 bytes, less than the 4 needed, so
  // tag 20 is used.
  EXPECT_EQ(Written([](TWriter& w) { w.WriteWideString(u"\u00E9"); }), (Bytes{18, 1, 0, 0, 0, 0xE9, 0}));
  EXPECT_EQ(Written([](TWriter& w) { w.WriteWideString(u"\u00E9a"); })[0], 20);
}

TEST(FilerValues, ReadersWidenAcrossTags) {
  // ReadFloat takes integer tags as well as float payloads of 4, 8 and 10 bytes. 1.5 is exact in
  // all three widths, so plain equality is enough.
  struct Case { Bytes b; long double f; } floats[] = {
      {{2, 5}, 5}, {{3, 0xC8, 0}, 200}, {{15, 0, 0, 0xC0, 0x3F}, 1.5},
      {{21, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, 1.5}, {{5, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x3F}, 1.5},
  };
  for (auto& c : floats) {
    TBytes s(c.b);
    TReader r(&s);
    EXPECT_EQ(r.ReadFloat(), c.f);
  }
  for (Bytes b : {Bytes{6, 1, 'x'}, Bytes{12, 1, 0, 0, 0, 'x'}, Bytes{20, 1, 0, 0, 0, 'x'}, Bytes{18, 1, 0, 0, 0, 'x', 0}}) {
    TBytes s(b);
    TReader r(&s);
    EXPECT_EQ(r.ReadString(), "x");
  }
  TBytes s(Bytes{6, 1, 'x'});
  TReader r(&s);
  // Widening stays within a kind: a string value is not converted to a number.
  EXPECT_THROW(r.ReadInteger(), EReadError);
}

TEST(FilerValues, RoundTripEveryKind) {
  auto data = Written([](TWriter& w) {
    w.WriteSignature();
    w.WriteBoolean(true);
    w.WriteBoolean(false);
    // One third has no finite binary form, so equality on reading needs the full long double
    // precision to survive. The values 0.25 and -2.5 are exact in their narrower types.
    w.WriteFloat(1.0L / 3.0L);
    w.WriteSingle(0.25f);
    w.WriteDouble(-2.5);
    w.WriteCurrency(Currency::FromScaled(123456));
    w.WriteDate(45000.5);
    w.WriteIdent("clRed");
    w.WriteIdent("nil");
    uint8_t bin[3] = {1, 2, 3};
    w.WriteBinary(bin, 3);
    w.WriteSet({"fsBold", "fsItalic"});
    w.WriteListBegin();
    w.WriteString("a");
    w.WriteListEnd();
    w.WriteInteger(INT64_MIN);
  });
  TBytes s(data);
  TReader r(&s, 7);  // a small buffer crosses value boundaries
  r.ReadSignature();
  EXPECT_TRUE(r.ReadBoolean());
  EXPECT_FALSE(r.ReadBoolean());
  EXPECT_EQ(r.ReadFloat(), 1.0L / 3.0L);
  EXPECT_EQ(r.ReadSingle(), 0.25f);
  EXPECT_EQ(r.ReadDouble(), -2.5);
  EXPECT_EQ(r.ReadCurrency().Value, 123456);
  EXPECT_EQ(r.ReadDate(), 45000.5);
  EXPECT_EQ(r.ReadIdent(), "clRed");
  EXPECT_EQ(r.ReadIdent(), "nil");
  EXPECT_EQ(r.ReadBinary(), (Bytes{1, 2, 3}));
  EXPECT_EQ(r.ReadSet(), (std::vector<AnsiString>{"fsBold", "fsItalic"}));
  r.ReadListBegin();
  EXPECT_EQ(r.ReadString(), "a");
  // EndOfList must only look ahead: the end marker still has to be there for ReadListEnd to
  // consume.
  EXPECT_TRUE(r.EndOfList());
  r.ReadListEnd();
  EXPECT_EQ(r.ReadInt64(), INT64_MIN);
}

TEST(FilerValues, ReaderLeavesTheStreamAtTheLogicalEnd) {
  auto data = Written([](TWriter& w) {
    w.WriteInteger(1);
    w.WriteString("tail");
  });
  // The data is now nine bytes: two for the integer, six for the string and one extra that belongs
  // to neither.
  data.push_back(0xAB);
  TBytes s(data);
  {
    TReader r(&s, 4096);
    EXPECT_EQ(r.ReadInteger(), 1);
    EXPECT_EQ(r.Position(), 2);
  }
  // The 4096-byte buffer can hold all the data, yet after the reader is destroyed the stream has
  // to stand at 2, just past the integer. That lets the second reader start at the string and end
  // at 8.
  EXPECT_EQ(s.GetPosition(), 2);
  {
    TReader r(&s, 4096);
    EXPECT_EQ(r.ReadString(), "tail");
  }
  EXPECT_EQ(s.GetPosition(), Int64(data.size() - 1));
}

TEST(FilerValues, HostileInputRaisesReadErrors) {
  // The rows hold an empty stream, lengths far beyond the bytes that follow, a string claiming ten
  // characters with one present, an unknown tag, and a tag 2 without its value byte. SkipValue
  // must report each as EReadError.
  struct Case { Bytes b; } cases[] = {
      {{}}, {{12, 0xFF, 0xFF, 0xFF, 0x7F}}, {{10, 0, 0, 0, 0x40, 1}}, {{18, 0xFF, 0xFF, 0xFF, 0x0F}},
      {{6, 10, 'a'}}, {{99}}, {{1, 2}},
  };
  for (auto& c : cases) {
    TBytes s(c.b);
    TReader r(&s);
    EXPECT_THROW(r.SkipValue(), EReadError);
  }
}

namespace {
AnsiString ToText(const Bytes& b) {
  TBytes in(b), out;
  ObjectBinaryToText(&in, &out);
  return out.DataString();
}
Bytes ToBinary(const AnsiString& t) {
  TBytes in(Bytes(t.begin(), t.end())), out;
  ObjectTextToBinary(&in, &out);
  return out.Data();
}
}  // namespace

TEST(FilerText, TextAndBinaryRoundTrip) {
  const AnsiString text =
      "object Form1: TForm1\r\n"
      "  Left = 200\r\n"
      "  Caption = 'It''s'#13#10'x'\r\n"
      "  Font.Style = [fsBold, fsItalic]\r\n"
      "  Ratio = 1.5\r\n"
      "  Small = 0.25s\r\n"
      "  Money = 12.3456c\r\n"
      "  Visible = False\r\n"
      "  Color = clRed\r\n"
      "  Lines.Strings = (\r\n"
      "    'a'\r\n"
      "    'b')\r\n"
      "  Data = {\r\n"
      "    010203}\r\n"
      "  Items = <\r\n"
      "    item\r\n"
      "      Caption = 'one'\r\n"
      "    end\r\n"
      "    item\r\n"
      "    end>\r\n"
      "  Wide = 'caf'#233\r\n"
      "  object Button1: TButton [2]\r\n"
      "    OnClick = Button1Click\r\n"
      "  end\r\n"
      "end\r\n";
  Bytes bin = ToBinary(text);
  EXPECT_EQ(AnsiString(bin.begin(), bin.begin() + 4), "TPF0");
  EXPECT_EQ(ToText(bin), text);
  // Converting the regenerated text again must give identical bytes, so details such as the child
  // index [2] have to be kept in both directions.
  EXPECT_EQ(ToBinary(ToText(bin)), bin);
}

TEST(FilerText, EachValueKindRoundTrips) {
  const char* pieces[] = {"  Left = 200\r\n", "  Caption = 'It''s'#13#10'x'\r\n", "  Font.Style = [fsBold, fsItalic]\r\n",
    "  Ratio = 1.5\r\n", "  Small = 0.25s\r\n", "  Money = 12.3456c\r\n", "  Lines.Strings = (\r\n    'a'\r\n    'b')\r\n",
    "  Data = {\r\n    010203}\r\n", "  Items = <\r\n    item\r\n      Caption = 'one'\r\n    end\r\n    item\r\n    end>\r\n", "  Wide = 'caf'#233\r\n"};
  for (auto p : pieces) {
    AnsiString t = AnsiString("object Form1: TForm1\r\n") + p + "end\r\n";
    // Catching the exception here turns it into a failure that names the piece, and the loop goes
    // on with the remaining kinds.
    try { EXPECT_EQ(ToText(ToBinary(t)), t); } catch (Exception& e) { ADD_FAILURE() << p << " " << e.Message; }
  }
}

TEST(FilerText, ParseErrorsNameTheLine) {
  struct Case { const char* text; const char* msg; } cases[] = {
      {"object A: TA\r\n  X = )\r\nend", "Invalid property value on line 2"},
      {"thing A: TA end", "'object' expected on line 1"},
      {"object A: TA\r\n  S = 'open\r\nend", "Invalid string constant on line 2"},
      {"object A: TA\r\n  D = {0G}\r\nend", "Invalid binary value on line 2"},
      {"object A: TA\r\n  N = 99999999999999999999\r\nend", "Number expected on line 2"},
  };
  for (auto& c : cases) {
    try {
      ToBinary(c.text);
      ADD_FAILURE() << c.text;
    } catch (EParserError& e) {
      EXPECT_EQ(e.Message, c.msg);
    }
  }
}

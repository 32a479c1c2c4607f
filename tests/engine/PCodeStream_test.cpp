/*
 * Builds small hand-made program images and compiler tables, writes them to memory streams and
 * checks the exact bytes, the reload and the refusal of bad data. SampleImage and SampleTables
 * supply one consistent program, and the tests for saving, damage and operand checks all start
 * from it. Bytes turns a stream into a vector, so whole streams can be compared or damaged byte by
 * byte. A stream has to be rewound before it is read, because writing leaves its position at the
 * end.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ClassesFiler.h"
#include "ClassesStreams.h"
#include "QuillProgram.h"

namespace {

// Copies from the start of the buffer up to Size, so the stream's current position plays no part.
std::vector<uint8_t> Bytes(TMemoryStream& ms) {
  auto* p = static_cast<const uint8_t*>(ms.Memory());
  return {p, p + ms.Size()};
}

std::vector<uint8_t> ConstBytes(const Variant& v) {
  TMemoryStream ms;
  {
    // The inner scope destroys the writer before the bytes are taken, so whatever it still holds
    // back is in the stream by then.
    TWriter w(&ms);
    WriteConstValue(w, v);
  }
  return Bytes(ms);
}

// Nine items that must agree with each other: the goto in item 0 jumps over the call and its data
// to the opEnter in item 4, and InitEntry names the second opEnter in item 7.
// ImageOperandsAreChecked relies on these counts (nine items, seven constants, two names, one
// global) to choose values just out of range.
TProgramImage SampleImage() {
  TProgramImage img;
  img.Constants = {Variant(200), Variant(AnsiString(300, 'x')), Variant(AnsiString("caf\xC3\xA9")), Variant(0.25),
                   Variant(), Variant::Null(), Variant(true)};
  img.Names = {"ShowMessage", "Caption"};
  img.Items = {{4, 0, opGoto, 0, 0},
               {0, 2, opCallNamed, 1, 4},
               {0, 0, 0, 0, 0},  // data: name 0, slots 0 and 2
               {0, 0, 0, 0, 0},
               {0, 0, opEnter, 0, 0},
               {kGlobalSlotBase, 0, opLoadConst, 2, 3},
               {0, 0, opLeave, 2, 3},
               {0, 0, opEnter, 0, 0},
               {0, 0, opLeave, 0, 0}};
  img.Items[2] = {0, 2, 0, 0, 0};
  img.Items[2].Opcode = 0;  // name index 0
  img.Items[2].Op1 = 0;     // first argument slot
  img.Items[2].Op2 = 2;
  img.Items[3].Opcode = 0;
  img.GlobalCount = 1;
  img.InitEntry = 7;
  return img;
}

// Shares its items with SampleImage, so tables and image describe the same program. The unnamed
// main identifier is added first and therefore gets index 0, which the round-trip test checks.
TCompilerTables SampleTables() {
  TCompilerTables t;
  t.SlotCounter = 4;
  t.Labels = {{0, true, true}, {4, false, true}};
  t.LabelNames.Item(t.LabelNames.AddItem("done", 1));
  Integer main = t.Identifiers.AddItem("", 4);
  t.Identifiers.Item(main).Kind = 1;
  Integer f = t.Identifiers.AddItem("F", 1);
  t.Identifiers.Item(f).Kind = 2;
  t.Identifiers.Item(f).Params = {{"a", 0}, {"b", 1}};
  t.Constants = {Variant(1.5)};
  t.Items = SampleImage().Items;
  return t;
}

}  // namespace

TEST(PCodeTable, NamesAndKindsComeFromOneTable) {
  EXPECT_EQ(OpcodeName(opIfGE), "opIfGE");
  EXPECT_EQ(OpcodeName(opIfGEC), "opIfGEC");
  EXPECT_EQ(Integer(opIfIntLE), 1023);
  EXPECT_EQ(FindOpcode(72), nullptr);
  EXPECT_EQ(FindOpcode(2012), nullptr);
  EXPECT_EQ(FindOpcode(opJumpIfFalse)->Kind2, okItem);
  EXPECT_EQ(FindOpcode(opLoadConst)->Kind2, okConst);
  // Inline data counts.
  EXPECT_EQ(InlineDataWords({0, 2, opCallNamed, 0, 0}), 3);
  // The count of 3 gives six words, two per element, while the named call above needs one word for
  // the name and one per argument: 1 + 2 = 3.
  EXPECT_EQ(InlineDataWords({0, 3, opCreateArray, 0, 0}), 6);
  EXPECT_EQ(InlineDataWords({2, 0, opSetIndexN, 0, 0}), 3);
  EXPECT_EQ(InlineDataWords({0, -5, opSetMember, 0, 0}), -1);
  // One item carries three words, in Opcode, Op1 and Op2 as SampleImage fills them, so a fourth
  // word needs a second item.
  EXPECT_EQ(DataItemCount(4), 2);
}

TEST(PCodeStream, ValueTags) {
  // 200 does not fit a signed byte, so it takes tag 3 and two bytes, low byte first; -1 fits and
  // takes tag 2 with one.
  EXPECT_EQ(ConstBytes(Variant(200)), (std::vector<uint8_t>{3, 0xC8, 0}));
  EXPECT_EQ(ConstBytes(Variant(-1)), (std::vector<uint8_t>{2, 0xFF}));
  EXPECT_EQ(ConstBytes(Variant(AnsiString(300, 'a')))[0], 12);
  EXPECT_EQ(ConstBytes(Variant(AnsiString("\xC3\xA9")))[0], 20);
  EXPECT_EQ(ConstBytes(Variant()), (std::vector<uint8_t>{13}));
  EXPECT_EQ(ConstBytes(Variant::Null()), (std::vector<uint8_t>{0}));
  EXPECT_EQ(ConstBytes(Variant(true)), (std::vector<uint8_t>{9}));
  EXPECT_EQ(ConstBytes(Variant(0.5))[0], 5);
  // 2 to the power 40 is past 32 bits and moves to the 64-bit tag.
  EXPECT_EQ(ConstBytes(Variant(Int64(1) << 40))[0], 19);
  // A non-ASCII constant comes back as a string.
  TMemoryStream ms;
  {
    TWriter w(&ms);
    WriteConstValue(w, Variant(AnsiString("\xC3\xA9t\xC3\xA9")));
  }
  ms.SetPosition(0);
  TReader r(&ms);
  Variant v = ReadConstValue(r);
  EXPECT_EQ(v.VType(), varString);
  EXPECT_EQ(v.AsString(), "\xC3\xA9t\xC3\xA9");
}

TEST(PCodeStream, CompiledScriptSaveLoadSaveIsIdentical) {
  TMemoryStream a;
  WriteCompiledScript(a, "begin\r\nend.\r\n", SampleTables(), SampleImage());
  const auto first = Bytes(a);
  ASSERT_EQ(std::memcmp(first.data(), "ZJsc3.11", 8), 0);
  a.SetPosition(0);
  AnsiString text;
  TCompilerTables t;
  TProgramImage img;
  ReadCompiledScript(a, text, t, img);
  // The reader must stop exactly at the end; a difference would mean that it and the writer
  // disagree about the layout.
  EXPECT_EQ(a.Position(), a.Size());
  EXPECT_EQ(text, "begin\r\nend.\r\n");
  EXPECT_EQ(img.Items, SampleImage().Items);
  EXPECT_EQ(img.InitEntry, 7);
  ASSERT_EQ(t.Identifiers.Count(), 2);
  EXPECT_EQ(t.Identifiers.Name(0), "");
  EXPECT_EQ(t.Identifiers.Item(1).Params.size(), 2u);
  TMemoryStream b;
  WriteCompiledScript(b, text, t, img);
  // Comparing the second save with the first finds values lost in loading without a check per
  // field.
  EXPECT_EQ(Bytes(b), first);
}

TEST(PCodeStream, DamagedStreamsAreRejected) {
  TMemoryStream good;
  WriteCompiledScript(good, "x", SampleTables(), SampleImage());
  const auto bytes = Bytes(good);
  auto load = [](std::vector<uint8_t> data) {
    TMemoryStream ms;
    ms.WriteBuffer(data.data(), LongInt(data.size()));
    ms.SetPosition(0);
    AnsiString text;
    TCompilerTables t;
    TProgramImage img;
    ReadCompiledScript(ms, text, t, img);
  };
  // True just for EReadError with the expected message. Another exception type escapes and fails
  // the test.
  auto rejects = [&](std::vector<uint8_t> data) {
    try {
      load(std::move(data));
    } catch (const EReadError& e) {
      return e.Message == SInvalidStreamFormat;
    }
    return false;
  };
  auto wrongMarker = bytes;
  wrongMarker[0] = 'z';
  EXPECT_TRUE(rejects(wrongMarker));
  // Every truncation fails cleanly.
  for (size_t n = 0; n < bytes.size(); ++n) EXPECT_TRUE(rejects({bytes.begin(), bytes.begin() + Integer(n)})) << n;
  // Every single damaged byte either loads or is rejected with the one message.
  for (size_t i = 8; i < bytes.size(); ++i) {
    auto d = bytes;
    // XOR with a nonzero value changes the byte whatever it was, and d is a fresh copy, so one
    // byte at a time is damaged.
    d[i] ^= 0x5A;
    try {
      load(d);
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Message, SInvalidStreamFormat) << i;
    }
  }
}

TEST(PCodeStream, ImageOperandsAreChecked) {
  struct Case {
    const char* what;
    void (*damage)(TProgramImage&);
  };
  const Case cases[] = {
      {"unknown opcode", [](TProgramImage& p) { p.Items[5].Opcode = 72; }},
      {"constant index", [](TProgramImage& p) { p.Items[5].Op2 = 7; }},
      {"global slot", [](TProgramImage& p) { p.Items[5].Op1 = kGlobalSlotBase + 1; }},
      {"jump target", [](TProgramImage& p) { p.Items[0].Op1 = 10; }},
      {"name in data", [](TProgramImage& p) { p.Items[2].Opcode = 2; }},
      {"data past the end", [](TProgramImage& p) { p.Items[1].Op2 = 40; }},
      {"initialization entry", [](TProgramImage& p) { p.InitEntry = 9; }},
  };
  // The undamaged image has to pass first, or the throws below could come from a fault in the
  // sample itself.
  CheckProgramImage(SampleImage());
  for (const Case& c : cases) {
    TProgramImage p = SampleImage();
    c.damage(p);
    EXPECT_THROW(CheckProgramImage(p), EReadError) << c.what;
  }
}

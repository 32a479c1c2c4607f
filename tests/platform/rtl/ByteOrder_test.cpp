/*
 * Checks the byte order helpers on raw buffers and on streams, and the reader that splits a stream
 * into lines. The number tests compare against hand-written byte patterns and then read values
 * back in the order in which they were written. The line tests go through one helper, which reads
 * until the reader reports the end and checks the line number on the way. Their cases centre on
 * the different line ends, on lines that cross the reader's buffer and on the length limit.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ByteOrder.h"
#include "ClassesStreams.h"
#include "LineReader.h"

using namespace terrova;

TEST(ByteOrder, LoadsAndStoresBothOrders) {
  // The last byte has its top bit set, so signed loads that take it as their high byte come out
  // negative.
  const uint8_t b[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
  EXPECT_EQ(LoadLE<uint16_t>(b), 0x0201);
  EXPECT_EQ(LoadBE<uint16_t>(b), 0x0102);
  EXPECT_EQ(LoadLE<uint32_t>(b), 0x04030201u);
  EXPECT_EQ(LoadBE<uint32_t>(b), 0x01020304u);
  EXPECT_EQ(LoadLE<uint64_t>(b), 0x8807060504030201ull);
  EXPECT_EQ(LoadBE<uint64_t>(b), 0x0102030405060788ull);
  EXPECT_EQ(LoadLE<int64_t>(b), int64_t(0x8807060504030201ull));  // negative
  EXPECT_EQ(LoadBE<int16_t>(b + 6), int16_t(0x0788));
  EXPECT_EQ(LoadLE<int16_t>(b + 6), int16_t(0x8807));
  // 0x88 is 136, and 136 - 256 = -120.
  EXPECT_EQ(LoadLE<int8_t>(b + 7), int8_t(-120));

  // 1.5 is 3FF8000000000000; -2.25f is C0100000.
  const uint8_t be[8] = {0x3F, 0xF8, 0, 0, 0, 0, 0, 0};
  const uint8_t le[8] = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
  EXPECT_EQ(LoadBE<double>(be), 1.5);
  EXPECT_EQ(LoadLE<double>(le), 1.5);
  const uint8_t fbe[4] = {0xC0, 0x10, 0, 0};
  EXPECT_EQ(LoadBE<float>(fbe), -2.25f);

  uint8_t out[8];
  StoreBE(out, 1.5);
  EXPECT_EQ(0, std::memcmp(out, be, 8));
  StoreLE(out, 1.5);
  EXPECT_EQ(0, std::memcmp(out, le, 8));
  StoreBE<int32_t>(out, -2);
  // -2 in two's complement is FFFFFFFE.
  EXPECT_EQ(LoadBE<uint32_t>(out), 0xFFFFFFFEu);
  StoreLE<uint16_t>(out, 0xABCD);
  EXPECT_EQ(out[0], 0xCD);
  EXPECT_EQ(out[1], 0xAB);
  // NaN is unequal to itself, so the round trip is checked with isnan.
  StoreLE(out, std::nan(""));
  EXPECT_TRUE(std::isnan(LoadLE<double>(out)));
}

TEST(ByteOrder, StreamReadsAndWritesAndShortReadsRaise) {
  TMemoryStream m;
  WriteBE<int32_t>(m, 9994);  // a shape file's code
  WriteLE<int32_t>(m, 1000);
  WriteLE(m, -180.0);
  WriteBE(m, 90.0);
  WriteLE<uint8_t>(m, 7);
  // Values are written back to back without padding, 25 bytes in all.
  EXPECT_EQ(m.Size(), 4 + 4 + 8 + 8 + 1);
  m.SetPosition(0);
  EXPECT_EQ(ReadBE<int32_t>(m), 9994);
  EXPECT_EQ(ReadLE<int32_t>(m), 1000);
  EXPECT_EQ(ReadLE<double>(m), -180.0);
  EXPECT_EQ(ReadBE<double>(m), 90.0);
  EXPECT_EQ(ReadLE<uint8_t>(m), 7);
  EXPECT_THROW(ReadLE<uint8_t>(m), EReadError);
  // Three bytes are left for a value of four: a partial read raises and does not return a padded
  // number.
  m.SetPosition(m.Size() - 3);
  EXPECT_THROW(ReadBE<uint32_t>(m), EReadError);
}

namespace {
// Collects every line of the text. LineNumber counts from 1 and is that of the line just read, and
// asking again after the end must still give false.
std::vector<AnsiString> Lines(const AnsiString& text, size_t max = TTextLineReader::kDefaultMaxLine) {
  TStringStream s(text);
  TTextLineReader r(&s, max);
  std::vector<AnsiString> out;
  AnsiString line;
  while (r.ReadLine(line)) {
    out.push_back(line);
    EXPECT_EQ(r.LineNumber(), Integer(out.size()));
  }
  EXPECT_FALSE(r.ReadLine(line));
  return out;
}
}  // namespace

// A line end closes a line and does not open another, so "a\n" is one line. CR LF is a single end,
// while LF CR is two. A zero byte is ordinary content, which is why that case gives its lengths.
TEST(LineReader, EveryLineEnd) {
  using V = std::vector<AnsiString>;
  struct Case {
    AnsiString text;
    V lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"\n\n", {"", ""}},
      {"\r\n\r\n", {"", ""}},
      {"\r\r", {"", ""}},
      {"\n\r", {"", ""}},  // LF, then CR: two ends
      {"x\r", {"x"}},
      {"x\r\n\ry", {"x", "", "y"}},
      {AnsiString("a\0b\n", 4), {AnsiString("a\0b", 3)}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Lines(c.text), c.lines);
  }
}

TEST(LineReader, LinesAcrossBufferBoundaries) {
  // Long lines and a CR LF split over the 64 KiB reads.
  AnsiString a(65535, 'a'), b(70000, 'b');
  // The first line fills bytes 0 to 65534, so its CR is the last byte of the first 64 KiB and its
  // LF the first byte of the next. Treating them apart would add an empty line.
  EXPECT_EQ(Lines(a + "\r\n" + b + "\r\nend"), (std::vector<AnsiString>{a, b, "end"}));
  // The same split one buffer later: the CR is byte 131071, the last of the second read.
  AnsiString c(65535 + 65536, 'c');
  EXPECT_EQ(Lines(c + "\r\n"), std::vector<AnsiString>{c});
}

TEST(LineReader, TooLongLineRaisesWithItsNumber) {
  // The limit is inclusive and leaves out the line end: five characters pass with a limit of 5.
  EXPECT_EQ(Lines("12345\n1234", 5), (std::vector<AnsiString>{"12345", "1234"}));
  TStringStream s("ok\n" + AnsiString(200000, 'x'));
  TTextLineReader r(&s, 100000);
  AnsiString line;
  ASSERT_TRUE(r.ReadLine(line));
  try {
    r.ReadLine(line);
    FAIL() << "no error";
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Line 2 is longer than 100000 bytes");
  }
  EXPECT_LE(line.size(), size_t(100000));  // never the whole line
}

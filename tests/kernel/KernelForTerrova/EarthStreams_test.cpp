/*
 * Pins down the binary format of the earth stream writer and reader, together with the copying of
 * an object's data record. One test compares the bytes of single values with literals, another
 * writes a run of values and reads them back in the same order. The rest cover the limits: long
 * strings, unusual boolean bytes, longitudes past the half circle, streams that end too soon and
 * component calls that must raise. The streams have no type marks, so reads have to repeat the
 * order and the flags of the writes.
 */
#include <gtest/gtest.h>

#include "ClassesStreams.h"
#include "GIS_EarthObjectData.h"

namespace {

std::string Bytes(TMemoryStream& m) { return std::string(m.Bytes()); }

// Runs f on a fresh writer and returns everything it wrote, so a case needs to state only the call
// and its bytes.
template <class F> std::string Written(F f) {
  TMemoryStream m;
  TEarthStreamWriter w(&m);
  f(w);
  return Bytes(m);
}

TEST(EarthStreams, GoldenBytesOfThePrimitives) {
  using W = TEarthStreamWriter;
  struct {
    const char* what;
    std::function<void(W&)> write;
    // Bytes that contain a zero are given with an explicit length, since a plain literal would end
    // at the first zero. A length byte is split from text such as "abc", whose letters would
    // otherwise be read as part of the hexadecimal escape.
    std::string bytes;
  } cases[] = {
      {"true", [](W& w) { w.WriteBoolean(true); }, "T"},
      {"false", [](W& w) { w.WriteBoolean(false); }, "F"},
      {"word", [](W& w) { w.WriteWord(0x1234); }, "\x34\x12"},
      {"shortint", [](W& w) { w.WriteShortInt(-2); }, "\xFE"},
      {"smallint", [](W& w) { w.WriteSmallInt(-2); }, "\xFE\xFF"},
      {"integer", [](W& w) { w.WriteInteger(0x01020304); }, "\x04\x03\x02\x01"},
      {"double", [](W& w) { w.WriteDouble(1.0); }, std::string("\0\0\0\0\0\0\xF0\x3F", 8)},
      {"string", [](W& w) { w.WriteShortString("abc"); }, "\x03" "abc"},
      {"rect", [](W& w) { w.WriteRect(TRect{1, 2, 3, 4}); },
       std::string("\1\0\0\0\2\0\0\0\3\0\0\0\4\0\0\0", 16)},
      {"mer", [](W& w) { w.WriteMER(MER(-1, 0, 0, 0)); }, std::string("\xFF\xFF\xFF\xFF\0\0\0\0\0\0\0\0\0\0\0\0", 16)},
      // Compact points are whole minutes in two bytes: 163380750 -> 1815, -8100000 -> -90.
      {"compact point", [](W& w) { w.WritePointLL(PointLLH(163380750, -8100000, 0), false, true); },
       "\x17\x07\xA6\xFF"},
      {"compact point with height", [](W& w) { w.WritePointLL(PointLLH(90000, 0, -90000), true, true); },
       std::string("\x01\x00\x00\x00\xFF\xFF", 6)},
      {"full point", [](W& w) { w.WritePointLL(PointLLH(1, -1, 7), false, false); },
       std::string("\1\0\0\0\xFF\xFF\xFF\xFF", 8)},
      {"full point with height", [](W& w) { w.WritePointLL(PointLLH(1, -1, 7), true, false); },
       std::string("\1\0\0\0\xFF\xFF\xFF\xFF\7\0\0\0", 12)},
      {"colour", [](W& w) { w.WriteColor(0x00FFFFFF); }, "\x07" "clWhite"},
      {"colour number", [](W& w) { w.WriteColor(0x00123456); }, "\x09$00123456"},
  };
  for (auto& c : cases) EXPECT_EQ(Written(c.write), c.bytes) << c.what;
}

TEST(EarthStreams, ReadsBackWhatWasWritten) {
  TMemoryStream m;
  {
    TEarthStreamWriter w(&m);
    w.WriteBoolean(true);
    w.WriteDouble(-2.5);
    w.WriteWord(65535);
    w.WriteShortInt(-128);
    w.WriteSmallInt(-32768);
    // The lowest Integer is written as a subtraction because 2147483648 does not fit the type
    // before the minus sign is applied.
    w.WriteInteger(-2147483647 - 1);
    w.WriteShortString("abc");
    w.WritePointLL(PointLLH(163380750, -8100000, 0), false, true);
    w.WritePointLL(PointLLH(5, 6, 7), true, false);
    w.WriteMER(MER(1, 2, 3, 4));
    w.WriteColor(0x00808080);
  }
  // The reader shares the stream's position, which the writer left at the end.
  m.SetPosition(0);
  TEarthStreamReader r(&m);
  EXPECT_TRUE(r.ReadBoolean());
  EXPECT_EQ(r.ReadDouble(), -2.5);
  EXPECT_EQ(r.ReadWord(), 65535);
  EXPECT_EQ(r.ReadShortInt(), -128);
  EXPECT_EQ(r.ReadSmallInt(), -32768);
  EXPECT_EQ(r.ReadInteger(), -2147483647 - 1);
  EXPECT_EQ(r.ReadShortString(), "abc");
  // The compact form cuts 163380750 / 90000 = 1815.34 down to 1815 minutes, which read back as
  // 1815 * 90000 = 163350000.
  EXPECT_TRUE(r.ReadPointLL(false, true) == PointLLH(163350000, -8100000, 0));  // the seconds are lost
  EXPECT_TRUE(r.ReadPointLL(true, false) == PointLLH(5, 6, 7));
  EXPECT_TRUE(r.ReadMER() == MER(1, 2, 3, 4));
  EXPECT_EQ(r.ReadColor(), 0x00808080);
  // Nothing may be left over, which shows that the reads together took as many bytes as the writes
  // produced.
  EXPECT_EQ(r.Remaining(), 0);
}

TEST(EarthStreams, LongStringsAreCutTo255) {
  std::string b = Written([](TEarthStreamWriter& w) { w.WriteShortString(std::string(300, 'x')); });
  // One length byte and 255 characters; a single byte cannot express a greater length.
  ASSERT_EQ(b.size(), 256u);
  EXPECT_EQ(Byte(b[0]), 255);
}

TEST(EarthStreams, OddBytesAndWrappedPoints) {
  // Only the byte 0x54, "T", reads as True, so 0x74 and 1 both give False. The next four bytes,
  // lowest first, are the longitude 972000010. That is 10 units past the half circle of 972000000,
  // and taking off the full circle of 1944000000 gives -971999990.
  TStringStream s(std::string("\x74\x01\x54", 3) + std::string("\x0A\x8B\xEF\x39\0\0\0\0", 8));
  TEarthStreamReader r(&s);
  EXPECT_FALSE(r.ReadBoolean());  // "t"
  EXPECT_FALSE(r.ReadBoolean());  // 1
  EXPECT_TRUE(r.ReadBoolean());
  EXPECT_EQ(r.ReadPointLL(false, false).iLongX, -971999990);  // 972000010 wrapped
}

TEST(EarthStreams, ShortStreamsRaiseTheReadError) {
  // The length byte promises five characters but only two follow.
  TStringStream s(std::string("\x05" "ab", 3));
  TEarthStreamReader r(&s);
  EXPECT_THROW(r.ReadShortString(), EReadError);
  TStringStream t(std::string("\x01\x02", 2));
  TEarthStreamReader rt(&t);
  // Three items of size 1 do not fit in the two bytes left, while two just do. A negative count is
  // refused as well, so a damaged count is caught before it is used to reserve or read anything.
  EXPECT_THROW(rt.CheckCount(3, 1), EReadError);
  EXPECT_NO_THROW(rt.CheckCount(2, 1));
  EXPECT_THROW(rt.CheckCount(-1, 1), EReadError);
  EXPECT_THROW(rt.ReadInteger(), EReadError);
  EXPECT_THROW(rt.ReadColor(), EReadError);
  // This string is complete but names no colour, so the error is one of conversion and not of
  // reading.
  TStringStream bad(std::string("\x03" "zzz", 4));
  TEarthStreamReader rb(&bad);
  EXPECT_THROW(rb.ReadColor(), EConvertError);
}

TEST(EarthStreams, ComponentStreamingWithoutAnImplementationRaises) {
  TMemoryStream m;
  TEarthStreamWriter w(&m);
  EXPECT_THROW(w.WritePicture(nullptr), EStreamError);
  TEarthStreamReader r(&m);
  EXPECT_THROW(r.ReadComponent(nullptr), EStreamError);
}

TEST(EarthObjectData, AssignCopiesTheRecord) {
  TEarthObjectData a, b;
  TObject user;
  a.SetIndex(4);
  a.SetPresenterID(-2);
  a.SetObjectMER(MER(1, 2, 3, 4));
  a.SetState(OSS(osClosed) | OSS(osValidMER));
  a.SetStreamFlags(OF(ofTitle));
  a.UserObject = &user;
  a.Value = 2.5;
  // UserObject is copied as a pointer: both records then refer to the same object, and neither
  // gets its own.
  b.Assign(&a);
  EXPECT_EQ(b.Index(), 4);
  EXPECT_EQ(b.PresenterID(), -2);
  EXPECT_TRUE(b.GetObjectMER() == MER(1, 2, 3, 4));
  EXPECT_EQ(b.State(), a.State());
  // The numbers fix the flag positions: ofTitle is bit 0, ofGUID bit 11 and osVisible bit 15.
  // Reordering the flags would change these masks.
  EXPECT_EQ(b.StreamFlags(), 1);
  EXPECT_EQ(b.UserObject, &user);
  EXPECT_EQ(b.Value, 2.5);
  EXPECT_EQ(OF(ofGUID), 0x0800);
  EXPECT_EQ(OSS(osVisible), 0x8000);
  // Nothing in this test sets the version, so this is the default that streams start from.
  EXPECT_EQ(giFileVersion, 4098);
}

}  // namespace

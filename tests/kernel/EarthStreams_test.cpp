/*
 * Pins the byte format that TEarthStreamWriter produces and checks that TEarthStreamReader takes
 * it back. Data goes from a writer into a memory stream, the position is set back to 0, and a
 * reader on the same stream has to make its calls in the order of the writes, since the simple
 * values carry no type marks. Pictures, 32-bit bitmaps and components pass through the same pair
 * in the platform's component format. Short or damaged input has to raise an exception. The last
 * test covers copying of the Earth object record and the values of its flags.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Bitmap32.h"
#include "ClassesComponents.h"
#include "ClassesStreams.h"
#include "Graphics.h"
#include "Pictures.h"
#include "GIS_EarthObjectData.h"

namespace {

std::string Bytes(TMemoryStream& m) { return std::string(m.Bytes()); }

// The bytes are taken while the writer still exists, so they hold only what it has already passed
// on to the stream.
template <class F> std::string Written(F f) {
  TMemoryStream m;
  TEarthStreamWriter w(&m);
  f(w);
  return Bytes(m);
}

TEST(EarthStreams, GoldenBytesOfThePrimitives) {
  using W = TEarthStreamWriter;
  // Numbers are stored low byte first, so 0x1234 becomes 34 12. Strings have a length byte in
  // front, and a colour is such a string: clWhite by its name, 0x00123456 as $ and eight hex
  // digits, nine characters in all. Expected bytes with zeros in them need an explicit length,
  // because a std::string built from a plain literal stops at the first zero.
  struct {
    const char* what;
    std::function<void(W&)> write;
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
    // Written as a subtraction because 2147483648 does not fit an int, so the negated literal
    // would have a wider type.
    w.WriteInteger(-2147483647 - 1);
    w.WriteShortString("abc");
    w.WritePointLL(PointLLH(163380750, -8100000, 0), false, true);
    w.WritePointLL(PointLLH(5, 6, 7), true, false);
    w.WriteMER(MER(1, 2, 3, 4));
    w.WriteColor(0x00808080);
  }
  m.SetPosition(0);
  TEarthStreamReader r(&m);
  EXPECT_TRUE(r.ReadBoolean());
  EXPECT_EQ(r.ReadDouble(), -2.5);
  EXPECT_EQ(r.ReadWord(), 65535);
  EXPECT_EQ(r.ReadShortInt(), -128);
  EXPECT_EQ(r.ReadSmallInt(), -32768);
  EXPECT_EQ(r.ReadInteger(), -2147483647 - 1);
  EXPECT_EQ(r.ReadShortString(), "abc");
  // 163380750 / 90000 is cut to 1815 minutes, and 1815 * 90000 gives 163350000. The latitude is
  // exactly -90 minutes and survives whole.
  EXPECT_TRUE(r.ReadPointLL(false, true) == PointLLH(163350000, -8100000, 0));  // the seconds are lost
  EXPECT_TRUE(r.ReadPointLL(true, false) == PointLLH(5, 6, 7));
  EXPECT_TRUE(r.ReadMER() == MER(1, 2, 3, 4));
  EXPECT_EQ(r.ReadColor(), 0x00808080);
  EXPECT_EQ(r.Remaining(), 0);
}

TEST(EarthStreams, LongStringsAreCutTo255) {
  std::string b = Written([](TEarthStreamWriter& w) { w.WriteShortString(std::string(300, 'x')); });
  // One length byte and 255 characters; the other 45 of the 300 are dropped, as the length byte
  // cannot count further.
  ASSERT_EQ(b.size(), 256u);
  // The cast matters where char is signed: 0xFF would compare as -1.
  EXPECT_EQ(Byte(b[0]), 255);
}

TEST(EarthStreams, OddBytesAndWrappedPoints) {
  // The first three bytes are booleans, and each takes one byte even when it is neither T nor F.
  // The eight bytes of a full point follow.
  TStringStream s(std::string("\x74\x01\x54", 3) + std::string("\x0A\x8B\xEF\x39\0\0\0\0", 8));
  TEarthStreamReader r(&s);
  EXPECT_FALSE(r.ReadBoolean());  // "t"
  EXPECT_FALSE(r.ReadBoolean());  // 1
  EXPECT_TRUE(r.ReadBoolean());
  // Ten units past 180 degrees: less the full circle of 1944000000 units, 972000010 becomes
  // -971999990.
  EXPECT_EQ(r.ReadPointLL(false, false).iLongX, -971999990);  // 972000010 wrapped
}

TEST(EarthStreams, ShortStreamsRaiseTheReadError) {
  // The length byte promises five characters but two follow.
  TStringStream s(std::string("\x05" "ab", 3));
  TEarthStreamReader r(&s);
  EXPECT_THROW(r.ReadShortString(), EReadError);
  TStringStream t(std::string("\x01\x02", 2));
  TEarthStreamReader rt(&t);
  // CheckCount holds a number of items against the bytes left. Two bytes are left, so three
  // one-byte items fail and two pass; a negative count fails as well.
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

// A 3 x 2 opaque picture whose pixels all differ (a picture travels as a
// bitmap file, whose fourth bytes are not alpha).
void FillSample(TBitmap32& b) {
  b.SetSize(3, 2);
  // Red grows with x and green with y over a fixed blue: pixel (1, 1) is 0xFF50C811.
  for (Integer y = 0; y < 2; ++y)
    for (Integer x = 0; x < 3; ++x) b.SetPixel(x, y, 0xFF000000u | TColor32(x * 80) << 16 | TColor32(y * 200) << 8 | 0x11);
  b.SetPixel(2, 1, 0xFF102030u);
}

::testing::AssertionResult SamePixels(const TBitmap32& a, const TBitmap32& b) {
  // Sizes are compared first, because the loops below use a's bounds to index b as well.
  if (a.Width() != b.Width() || a.Height() != b.Height())
    return ::testing::AssertionFailure() << a.Width() << "x" << a.Height() << " against " << b.Width() << "x" << b.Height();
  for (Integer y = 0; y < a.Height(); ++y)
    for (Integer x = 0; x < a.Width(); ++x)
      if (a.Pixel(x, y) != b.Pixel(x, y))
        return ::testing::AssertionFailure() << std::hex << a.Pixel(x, y) << " against " << b.Pixel(x, y) << " at " << x << "," << y;
  return ::testing::AssertionSuccess();
}

TEST(EarthStreams, PicturesTravelAsAnImageControl) {
  TBitmap32 src;
  FillSample(src);
  for (const char* graphicClass : {"TBitmap", "TPngImage"}) {
    TPicture pic;
    if (std::string(graphicClass) == "TBitmap") pic.Assign(&src);
    else {
      TPngImage png;
      png.Assign(&src);
      pic.SetGraphic(&png);
    }
    TMemoryStream m;
    TEarthStreamWriter w(&m);
    w.WritePicture(&pic);
    w.WriteInteger(0x5A5A5A5A);  // what follows the control stays in place
    std::string bytes = Bytes(m);
    // TPF0 is the signature of the platform's binary component format. Names in it carry a length
    // byte, hence \x06 before TImage and \x0C (12) before Picture.Data.
    EXPECT_EQ(bytes.substr(0, 4), "TPF0");
    EXPECT_NE(bytes.find("\x06TImage"), std::string::npos);
    EXPECT_NE(bytes.find(std::string("\x0CPicture.Data")), std::string::npos);
    EXPECT_NE(bytes.find(std::string(1, char(std::strlen(graphicClass))) + graphicClass), std::string::npos);

    m.SetPosition(0);
    TEarthStreamReader r(&m);
    TPicture back;
    r.ReadPicture(&back);
    EXPECT_EQ(r.ReadInteger(), 0x5A5A5A5A) << graphicClass;
    ASSERT_NE(back.Graphic(), nullptr) << graphicClass;
    // The reader has to create the graphic from the class name in the data, as the target picture
    // starts out without one.
    EXPECT_STREQ(back.Graphic()->ClassName().c_str(), graphicClass);
    TBitmap32 got;
    got.Assign(&back);
    EXPECT_TRUE(SamePixels(got, src)) << graphicClass;

    // Written again, the bytes are the same; nil reads the control and drops it.
    TMemoryStream again;
    TEarthStreamWriter w2(&again);
    w2.WritePicture(&back);
    // The last four bytes of the first stream are the integer written after the picture, so they
    // are left out of the comparison.
    EXPECT_EQ(Bytes(again), bytes.substr(0, bytes.size() - 4)) << graphicClass;
    m.SetPosition(0);
    TEarthStreamReader r2(&m);
    r2.ReadPicture(nullptr);
    EXPECT_EQ(r2.ReadInteger(), 0x5A5A5A5A);
  }
}

TEST(EarthStreams, Bitmap32RoundTrip) {
  TBitmap32 src, back, empty, none;
  FillSample(src);
  TMemoryStream m;
  TEarthStreamWriter w(&m);
  w.WriteBirmap32(&src);
  w.WriteBirmap32(&empty);
  m.SetPosition(0);
  TEarthStreamReader r(&m);
  r.ReadBirmap32(&back);
  EXPECT_TRUE(SamePixels(back, src));
  // The target starts with a size, so that being empty afterwards can only come from the read.
  none.SetSize(4, 4);
  r.ReadBirmap32(&none);  // an image control without a picture empties the target
  EXPECT_TRUE(none.Empty());
  EXPECT_EQ(m.Position(), m.Size());
}

TEST(EarthStreams, DamagedPictureDataRaises) {
  TBitmap32 src;
  FillSample(src);
  TMemoryStream m;
  TEarthStreamWriter(&m).WriteBirmap32(&src);
  std::string bytes = Bytes(m);
  size_t at = bytes.find("TBitmap");
  ASSERT_NE(at, std::string::npos);
  // Three kinds of damage: half the data missing, an unknown graphic class, and a wrong signature.
  // TNoSuch has seven letters like TBitmap, so the length byte before it stays correct and only
  // the class lookup can fail.
  for (std::string bad : {bytes.substr(0, bytes.size() / 2), std::string(bytes).replace(at, 7, "TNoSuch"),
                          std::string(bytes).replace(0, 4, "XXXX")}) {
    TStringStream s(bad);
    TEarthStreamReader r(&s);
    TPicture p;
    EXPECT_ANY_THROW(r.ReadPicture(&p));
  }
}

TEST(EarthStreams, ComponentsThroughThePlatformStreaming) {
  TComponent a(nullptr), b(nullptr), c(nullptr);
  a.SetName("First");
  a.SetTag(42);
  TMemoryStream m;
  TEarthStreamWriter w(&m);
  w.WriteComponent(&a);
  // The second copy goes in with a resource name. It has to be read with ReadComponentRes, in the
  // same order as it was written.
  w.WriteComponentRes("FIRSTRES", &a);
  m.SetPosition(0);
  TEarthStreamReader r(&m);
  r.ReadComponent(&b);
  EXPECT_EQ(b.Name(), "First");
  EXPECT_EQ(b.Tag(), 42);
  r.ReadComponentRes(&c);
  EXPECT_EQ(c.Tag(), 42);
  EXPECT_EQ(m.Position(), m.Size());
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
  b.Assign(&a);
  EXPECT_EQ(b.Index(), 4);
  EXPECT_EQ(b.PresenterID(), -2);
  EXPECT_TRUE(b.GetObjectMER() == MER(1, 2, 3, 4));
  EXPECT_EQ(b.State(), a.State());
  EXPECT_EQ(b.StreamFlags(), 1);
  // The pointer itself is copied, so both records refer to the same user object.
  EXPECT_EQ(b.UserObject, &user);
  EXPECT_EQ(b.Value, 2.5);
  // OF and OSS turn an enumerator into its bit, here bit 11 and bit 15. Moving an enumerator
  // changes the mask and fails here.
  EXPECT_EQ(OF(ofGUID), 0x0800);
  EXPECT_EQ(OSS(osVisible), 0x8000);
  EXPECT_EQ(giFileVersion, 4098);
}

}  // namespace

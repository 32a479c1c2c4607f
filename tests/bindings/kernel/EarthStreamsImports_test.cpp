// The kernel's stream reader and writer as a project's scenario sees them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClassesStreams.h"
#include "GIS_EarthStreams.h"
#include "ImportsTest.h"
#include "Variants.h"
#include "bindings/RegistrationTable.h"

namespace {

using bt::gKept;

// Scripts build a reader or writer over a host memory stream, and what they pass to Keep is
// checked afterwards in gKept. RunOn hands the stream to the script under the name Data, so the
// host and the script work on one object and share its position. A test that writes and then reads
// has to rewind the stream between the two runs. gKept is emptied in SetUp and not between runs,
// so the values of a second run follow those of the first.
class EarthStreamsImportsTest : public ImportsTest {
 protected:
  // Runs the statements with the stream as Data.
  AnsiString RunOn(TStream* data, const AnsiString& statements, const AnsiString& vars) {
    // RunWithObject puts vars between "var " and ";" without testing for an empty list, so callers
    // must name at least one variable. An empty result means the script ran without an error.
    return RunWithObject(data, "Data", statements, vars);
  }
};

TEST_F(EarthStreamsImportsTest, TheUnitRegistersWhatItsTableLists) {
  // The expected value is the empty string because the helper returns a text of differences.
  // Parameters appear by position as p0, p1, so renaming one in the binding does not matter here,
  // while a changed type, const, var or virtual mark does.
  EXPECT_EQ(bt::RegistrationsDiffer(
                "GIS_EarthStreams_imp",
                {
                    "class TEarthStreamReader(TEarthRoot) unit GIS_EarthStreams_imp",
                    "  constructor Create(p0: TStream)  {kind 3 register result TEarthStreamReader}",
                    "  function _Read(var p0; p1: Integer): Integer  {kind 1 register virtual}",
                    "  function ReadBuffer(var p0; p1: Integer): Integer  {kind 1 register virtual}",
                    "  function ReadBoolean: Boolean  {kind 1 register virtual}",
                    "  function ReadDouble: Double  {kind 1 register virtual}",
                    "  function ReadWord: Word  {kind 1 register virtual}",
                    "  function ReadShortInt: ShortInt  {kind 1 register virtual}",
                    "  function ReadSmallInt: SmallInt  {kind 1 register virtual}",
                    "  function ReadInteger: Integer  {kind 1 register virtual}",
                    "  function ReadShortString: string  {kind 1 register virtual}",
                    "  function ReadPointLL(p0: Boolean; p1: Boolean): TPointLL  {kind 1 register virtual}",
                    "  function ReadRect: TRect  {kind 1 register virtual}",
                    "  function ReadMER: TMER  {kind 1 register virtual}",
                    "  function ReadComponent(p0: TComponent): TComponent  {kind 1 register}",
                    "  function ReadComponentRes(p0: TComponent): TComponent  {kind 1 register}",
                    "  function ReadColor: TColor  {kind 1 register}",
                    "  procedure ReadPicture(p0: TPicture)  {kind 1 register}",
                    "  procedure ReadBirmap32(p0: TBitmap32)  {kind 1 register}",
                    "  property DataStream: TStream",
                    "class TEarthStreamWriter(TEarthRoot) unit GIS_EarthStreams_imp",
                    "  constructor Create(p0: TStream)  {kind 3 register result TEarthStreamWriter}",
                    "  function _Write(const p0; p1: Integer): Integer  {kind 1 register virtual}",
                    "  function WriteBuffer(const p0; p1: Integer): Integer  {kind 1 register virtual}",
                    "  procedure WriteBoolean(p0: Boolean)  {kind 1 register virtual}",
                    "  procedure WriteDouble(p0: Double)  {kind 1 register virtual}",
                    "  procedure WriteWord(p0: Word)  {kind 1 register virtual}",
                    "  procedure WriteShortInt(p0: ShortInt)  {kind 1 register virtual}",
                    "  procedure WriteSmallInt(p0: SmallInt)  {kind 1 register virtual}",
                    "  procedure WriteInteger(p0: Integer)  {kind 1 register virtual}",
                    "  procedure WriteShortString(const p0: string)  {kind 1 register virtual}",
                    "  procedure WriteRect(const p0: TRect)  {kind 1 register virtual}",
                    "  procedure WritePointLL(const p0: TPointLL; p1: Boolean; p2: Boolean)  {kind 1 register virtual}",
                    "  procedure WriteMER(const p0: TMER)  {kind 1 register virtual}",
                    "  procedure WriteComponent(p0: TComponent)  {kind 1 register}",
                    "  procedure WriteComponentRes(const p0: string; p1: TComponent)  {kind 1 register}",
                    "  procedure WritePicture(p0: TPicture)  {kind 1 register}",
                    "  procedure WriteBirmap32(p0: TBitmap32)  {kind 1 register}",
                    "  procedure WriteColor(p0: TColor)  {kind 1 register}",
                    "  function CopyFrom(p0: TStream; p1: Int64): Int64  {kind 1 register}",
                    "  property DataStream: TStream",
                }),
            "");
}

// The stream carries what the writer put there in call order, so the reading script must mirror
// the writing one call for call and pass the same two flags to ReadPointLL as were given to
// WritePointLL.
TEST_F(EarthStreamsImportsTest, WhatTheWriterWritesTheReaderReads) {
  TMemoryStream data;
  // The count is limited by the text: WriteBuffer('xyz', 2) writes two bytes and keeps 2, while
  // _Write('q', 9) has one byte to give and keeps 1. The variable none is never assigned, and
  // writing it as a point must add nothing to the stream; the reader's last call would find the
  // extra bytes otherwise.
  ASSERT_EQ(RunOn(&data,
                  "w := TEarthStreamWriter.Create(Data);\r\n"
                  "w.WriteInteger(-7); w.WriteBoolean(True); w.WriteDouble(2.5); w.WriteWord(65535);\r\n"
                  "w.WriteShortInt(-3); w.WriteSmallInt(-300); w.WriteShortString('abc');\r\n"
                  "w.WritePointLL(PointLLH(1, 2, 3), True, False); w.WriteMER(MER(1, 2, 3, 4));\r\n"
                  "Keep(w.WriteBuffer('xyz', 2)); Keep(w._Write('q', 9)); w.WriteColor(255);\r\n"
                  "w.WritePointLL(none, True, False);\r\n"
                  "Keep(w.DataStream = Data);",
                  "w, none"),
            "");
  // Writing left the position behind the last byte. Without this the reader would start at the end
  // and find no data.
  data.SetPosition(0);
  // ReadBuffer(b, 3) spans two writes: "xy" from WriteBuffer and "q" from _Write come back as
  // "xyq". After the colour the stream is used up, so _Read(b, 4) returns 0 and leaves b as an
  // empty string instead of the earlier "xyq".
  ASSERT_EQ(RunOn(&data,
                  "r := TEarthStreamReader.Create(Data);\r\n"
                  "Keep(r.ReadInteger); Keep(r.ReadBoolean); Keep(r.ReadDouble); Keep(r.ReadWord);\r\n"
                  "Keep(r.ReadShortInt); Keep(r.ReadSmallInt); Keep(r.ReadShortString);\r\n"
                  "p := r.ReadPointLL(True, False); Keep(p.iHeightZ);\r\n"
                  "m := r.ReadMER; Keep(m.iHeightY);\r\n"
                  "Keep(r.ReadBuffer(b, 3)); Keep(b); Keep(r.ReadColor);\r\n"
                  "Keep(r._Read(b, 4)); Keep(b);",
                  "r, p, m, b"),
            "");
  // The first three values come from the writing script: the counts 2 and 1, then the comparison
  // of DataStream with Data. The other fourteen come from the reading script, in the order of its
  // Keep calls.
  const std::vector<Variant> want = {Variant(2),
                                     Variant(1),
                                     Variant(true),
                                     Variant(-7),
                                     Variant(true),
                                     Variant(2.5),
                                     Variant(Word(65535)),
                                     Variant(ShortInt(-3)),
                                     Variant(SmallInt(-300)),
                                     Variant(AnsiString("abc")),
                                     Variant(3),
                                     Variant(4),
                                     Variant(3),
                                     Variant(AnsiString("xyq")),
                                     Variant(255),
                                     Variant(0),
                                     Variant(AnsiString(""))};
  // A fatal check, because the loop below indexes gKept by the length of want and would run past
  // its end if a script had kept fewer values.
  ASSERT_EQ(gKept.size(), want.size());
  // Both sides are compared as text, so a value may come back in another variant type, such as an
  // Integer for a Word, and still match. The index is printed to tell which Keep failed.
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(VarToStr(gKept[i]), VarToStr(want[i])) << i;
}

TEST_F(EarthStreamsImportsTest, AReaderWhoseStreamWasFreedReadsNothing) {
  // It must live on the heap since Data.Free in the script destroys it. After RunOn the pointer
  // dangles, so the test neither uses nor deletes it again.
  auto* data = new TMemoryStream();  // the script frees it
  // Four readable bytes are put in the stream and the position set back to 0, so that a later
  // _Read result of 0 comes from the missing stream and not from reaching the end of an empty one.
  const Integer v = 5;
  data->Write(&v, sizeof v);
  data->SetPosition(0);
  // ReadInteger stands last on purpose: it is the call that must fail, and the four Keep calls
  // before it must all have run by then. The raw _Read and _Write report 0 bytes instead of
  // raising an error.
  const AnsiString error =
      RunOn(data,
            "r := TEarthStreamReader.Create(Data); w := TEarthStreamWriter.Create(Data);\r\n"
            "Data.Free;\r\n"
            "Keep(r.DataStream); Keep(w.DataStream); Keep(r._Read(b, 4)); Keep(w._Write('abc', 3));\r\n"
            "r.ReadInteger;",
            "r, w, b");
  EXPECT_NE(error, "");
  // Four kept values show that the script got past both DataStream reads and both raw calls, so
  // the error came from ReadInteger.
  ASSERT_EQ(gKept.size(), 4u);
  // Both objects have let go of the freed stream: DataStream reads as Null, not as a stale
  // reference.
  EXPECT_TRUE(VarIsNull(gKept[0]));
  EXPECT_TRUE(VarIsNull(gKept[1]));
  EXPECT_EQ(gKept[2], Variant(0));
  EXPECT_EQ(gKept[3], Variant(0));
}

TEST_F(EarthStreamsImportsTest, BadArgumentsAreScriptErrorsNamingTheMember) {
  // Each statement runs as its own script with r declared, and the error text must hold the
  // member's name in single quotes. Create(nil) has to succeed, or the error would name Create
  // instead of the later member. GISEngine serves as an object of the wrong class.
  ExpectErrorsNamingTheMember({
      {"r := TEarthStreamWriter.Create(GISEngine);", "Create"},
      {"r := TEarthStreamWriter.Create(nil); r.WriteMER(PointLL(1, 1));", "WriteMER"},
      {"r := TEarthStreamWriter.Create(nil); r.WriteInteger('x');", "WriteInteger"},
      {"r := TEarthStreamReader.Create(nil); r.DataStream := GISEngine;", "DataStream"},
      {"r := TEarthStreamReader.Create(nil); r.ReadPicture(GISEngine);", "ReadPicture"},
  });
}

}  // namespace

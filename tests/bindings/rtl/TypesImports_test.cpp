// The point, size and rectangle records and routines as a project's scenario
// sees them.
#include <gtest/gtest.h>

#include "RtlImportsTest.h"
#include "Types.h"
#include "bindings/RegistrationTable.h"

namespace {

using bt::gKept;

// Checks the records and rectangle routines of the Types binding, first as registered signatures
// and then through scripts that create records, pass them to routines and read the fields back. In
// these scripts a bare record name such as TRect is a call that returns a new record, which is why
// it can stand directly as an argument.
class TypesImportsTest : public RtlImportsTest {};

TEST_F(TypesImportsTest, TheUnitRegistersWhatItsTableLists) {
  const char* const u = " unit Types_imp";
  // The unit suffix is the same on every row, so it is appended here and left out of the texts
  // below.
  auto line = [u](const char* text) { return std::string(text) + u; };
  // Each record appears twice, once as a layout with its size in bytes and once as a routine
  // without parameters that returns IDispatch. The second entry is what a script calls when it
  // writes p := TRect. A size follows from the fields: four Integers make 16 bytes, two SmallInts
  // make 4.
  std::vector<std::string> want = {
      line("record SIZE (8 bytes) cx: Integer; cy: Integer;"),
      line("record tagPOINT (8 bytes) X: Integer; Y: Integer;"),
      line("record tagSIZE (8 bytes) cx: Integer; cy: Integer;"),
      line("record TPoint (8 bytes) X: Integer; Y: Integer;"),
      line("record TRect (16 bytes) Left: Integer; Top: Integer; Right: Integer; Bottom: Integer;"),
      line("record TSize (8 bytes) cx: Integer; cy: Integer;"),
      line("record TSmallPoint (4 bytes) X: SmallInt; Y: SmallInt;"),
      line("routine function SIZE: IDispatch  {kind 0 register}"),
      line("routine function tagPOINT: IDispatch  {kind 0 register}"),
      line("routine function tagSIZE: IDispatch  {kind 0 register}"),
      line("routine function TPoint: IDispatch  {kind 0 register}"),
      line("routine function TRect: IDispatch  {kind 0 register}"),
      line("routine function TSize: IDispatch  {kind 0 register}"),
      line("routine function TSmallPoint: IDispatch  {kind 0 register}"),
      line("routine function EqualRect(const p0: TRect; const p1: TRect): Boolean  {kind 0 register}"),
      line("routine function PtInRect(const p0: TRect; const p1: TPoint): Boolean  {kind 0 register}"),
      line("routine function IntersectRect(out p0: TRect; const p1: TRect; const p2: TRect): Boolean  "
           "{kind 0 register}"),
      line("routine function UnionRect(out p0: TRect; const p1: TRect; const p2: TRect): Boolean  "
           "{kind 0 register}"),
      line("routine function IsRectEmpty(const p0: TRect): Boolean  {kind 0 register}"),
      line("routine function OffsetRect(var p0: TRect; p1: Integer; p2: Integer): Boolean  {kind 0 register}"),
      line("routine function CenterPoint(const p0: TRect): TPoint  {kind 0 register}"),
      line("const RT_RCDATA = 10  {VarType 3 Integer}"),
      line("const LessThanValue = -1  {VarType 16 ShortInt}"),
      line("const EqualsValue = 0  {VarType 16 ShortInt}"),
      line("const GreaterThanValue = 1  {VarType 16 ShortInt}"),
  };
  // Rect, Bounds, Point and SmallPoint lose to the Classes binding, which registers them first where it is
  // linked; scripts then reach its routines under these names.
  const struct {
    const char* Name;
    // The row expected without the unit suffix, used only when Types_imp owns the name.
    const char* Line;
  } lost[] = {
      {"Rect", "routine function Rect(p0: Integer; p1: Integer; p2: Integer; p3: Integer): TRect  {kind 0 register}"},
      {"Bounds",
       "routine function Bounds(p0: Integer; p1: Integer; p2: Integer; p3: Integer): TRect  {kind 0 register}"},
      {"Point", "routine function Point(p0: Integer; p1: Integer): TPoint  {kind 0 register}"},
      {"SmallPoint", "routine function SmallPoint(p0: Integer; p1: Integer): TSmallPoint  {kind 0 register}"},
  };
  for (const auto& l : lost) {
    // The null class asks for a plain routine and not for a method of a class.
    const TMethodInfo* m = FindRegisteredMethod(nullptr, l.Name);
    // A missing routine must end the test here, because m->Unit is read next.
    ASSERT_NE(m, nullptr) << l.Name;
    // The owner of these four names depends on what is linked, so the expected list grows only by
    // those that Types_imp really holds. For the others the owner must be Classes_imp; a third
    // unit taking the name fails the test.
    if (terrova::SameName(m->Unit, "Types_imp")) want.push_back(line(l.Line));
    else EXPECT_STREQ(m->Unit, "Classes_imp") << l.Name;
  }
  EXPECT_EQ(bt::RegistrationsDiffer("Types_imp", want), "");
}

TEST_F(TypesImportsTest, RecordsAreFreshZeroCopies) {
  // Writing p.Left must not show in q, which proves that each mention of TRect makes its own
  // record. SmallInt fields keep the low 16 bits: 70000 - 65536 = 4464.
  EXPECT_EQ(RunScenario("p := TRect; q := TRect; p.Left := 3;\r\n"
                        "Keep(p.Left); Keep(q.Left); Keep(q.Bottom);\r\n"
                        "r := TSmallPoint; r.X := 70000; Keep(r.X);\r\n"
                        "r := tagSIZE; r.cy := 4; Keep(r.cy); r := SIZE; Keep(r.cx);",
                        "p, q, r"),
            "");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"3", "0", "0", "4464", "4", "0"}));
}

TEST_F(TypesImportsTest, RoutinesComputeAndWriteIntoTheRecordsPassed) {
  // Bounds takes a width and a height, so b is (5, 5, 15, 15). Its intersection with a is (5, 5,
  // 10, 10) and the union is (0, 0, 15, 15). The rectangle at 20 does not touch a, so
  // IntersectRect returns False and zeroes d, which makes the sum of its sides 0. OffsetRect
  // changes a in place to (2, 3, 12, 13).
  EXPECT_EQ(RunScenario(
                "a := Rect(0, 0, 10, 10); b := Bounds(5, 5, 10, 10); d := TRect;\r\n"
                "Keep(b.Right); Keep(EqualRect(a, Rect(0, 0, 10, 10))); Keep(EqualRect(a, b));\r\n"
                "Keep(IntersectRect(d, a, b)); Keep(d.Left); Keep(d.Right);\r\n"
                "Keep(UnionRect(d, a, b)); Keep(d.Left); Keep(d.Bottom);\r\n"
                "Keep(IntersectRect(d, a, Rect(20, 20, 30, 30))); Keep(d.Left + d.Top + d.Right + d.Bottom);\r\n"
                "Keep(OffsetRect(a, 2, 3)); Keep(a.Left); Keep(a.Bottom);\r\n"
                "c := CenterPoint(Rect(0, 0, 10, 10)); Keep(c.X); Keep(c.Y);\r\n"
                "Keep(PtInRect(Rect(0, 0, 10, 10), Point(10, 5))); Keep(PtInRect(Rect(0, 0, 10, 10), Point(0, 5)));\r\n"
                "Keep(IsRectEmpty(Rect(1, 1, 1, 5))); Keep(IsRectEmpty(b));\r\n"
                "s := SmallPoint(65537, -1); Keep(s.X); Keep(s.Y);\r\n"
                "Keep(RT_RCDATA); Keep(LessThanValue); Keep(GreaterThanValue);",
                "a, b, c, d, s"),
            "");
  // The right edge lies outside a rectangle and the left edge inside, so the point (10, 5) gives
  // False and (0, 5) gives True. A rectangle of zero width is empty whatever its height.
  // SmallPoint wraps 65537 to 1 and keeps -1.
  EXPECT_EQ(KeptTexts(),
            (std::vector<AnsiString>{"15",    "True",  "False", "True", "5",  "10", "True", "0",     "15",
                                     "False", "0",     "True",  "2",    "13", "5",  "5",    "False", "True",
                                     "True",  "False", "1",     "-1",   "10", "-1", "1"}));
}

TEST_F(TypesImportsTest, NilRecordsGiveTheZeroResultAndCallNothing) {
  // The variable none is never assigned and stands for a missing record. IntersectRect and
  // UnionRect must then leave their output alone: d.Left is still 1, whereas two valid rectangles
  // that do not meet would have zeroed it. CenterPoint has no record to return, so its kept text
  // is empty.
  EXPECT_EQ(RunScenario("d := Rect(1, 2, 3, 4);\r\n"
                        "Keep(EqualRect(none, d)); Keep(EqualRect(d, none)); Keep(PtInRect(d, none));\r\n"
                        "Keep(IntersectRect(d, none, d)); Keep(UnionRect(none, d, d)); Keep(d.Left);\r\n"
                        "Keep(IsRectEmpty(none)); Keep(OffsetRect(none, 1, 1)); Keep(CenterPoint(none));",
                        "d, none"),
            "");
  EXPECT_EQ(KeptTexts(),
            (std::vector<AnsiString>{"False", "False", "False", "False", "False", "1", "False", "False", ""}));
}

// A record of another kind is read as a rectangle when it is long enough.
TEST_F(TypesImportsTest, AnyRecordLongEnoughServesAsARectangle) {
  // tagPOINT is a separate type with the same two Integers as TPoint, so it passes as a point; its
  // zero fields put it on the top left corner, which counts as inside. OffsetRect also accepts a
  // rectangle that no variable holds, although it writes to that parameter.
  EXPECT_EQ(RunScenario("d := TPointLL; Keep(PtInRect(Rect(0, 0, 4, 4), tagPOINT));\r\n"
                        "Keep(OffsetRect(Rect(0, 0, 1, 1), 1, 1));",
                        "d"),
            "");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"True", "True"}));
}

TEST_F(TypesImportsTest, BadArgumentsAreScriptErrorsNamingTheRoutine) {
  // Unlike a missing record, a number or an engine object in a record's place is an error. The
  // other rows cover text in place of an Integer, one argument too few and one too many. The error
  // must name the routine, so that a script's author can find the call.
  ExpectErrorsNamingTheMember({
      {"IntersectRect(TRect, TPoint, TRect)", "IntersectRect"},  // a point is too short for a rectangle
      {"EqualRect(1, TRect)", "EqualRect"},
      {"IsRectEmpty(GISEngine)", "IsRectEmpty"},
      {"OffsetRect(TRect, 'x', 1)", "OffsetRect"},
      {"Rect(1, 2, 3)", "Rect"},
      {"CenterPoint(TRect, TRect)", "CenterPoint"},
  });
}

}  // namespace

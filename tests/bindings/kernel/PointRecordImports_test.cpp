// Kernel members that take or give the platform's TPoint and TRect records:
// they work where the records' own unit registered them, and are a script
// error naming the member where it did not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GIS_SysUtils.h"
#include "ImportsTest.h"
#include "Variants.h"
#include "kernel/MapFixtures.h"

namespace {

using bt::gKept;

// The texture of a 5 x 3 picture with its corners at (1000, 2000) and (5000, 8000).
AnsiString TextureScript(const std::string& picture) {
  // The last pixel of a 5 x 3 picture is (4, 2), so the two mapped points span the whole picture:
  // 4000 units over 4 pixels across and 6000 over 2 down. The script variable t is assigned here,
  // so callers have to list it among their variables.
  return "t := TTextureData.Create; t.LoadFromFile('" + picture +
         "');\r\n"
         "t.MapPoint(1000, 2000, 0, 0); t.MapPoint(5000, 8000, 4, 2);\r\n";
}

class PointRecordImportsTest : public ImportsTest {};

TEST_F(PointRecordImportsTest, TextureConversionsAgreeWithTheKernel) {
  const std::string picture = mapfix::WriteTemp("texture.bmp", mapfix::BmpFile(5, 3));
  // The first point lies halfway between the mapped corners on both axes, the next two are the
  // corners, and the last is outside the picture. The pixels below follow the same pattern, with
  // (7, -3) outside.
  const TPointLL lls[] = {PointLL(3000, 5000), PointLL(1000, 2000), PointLL(5000, 8000), PointLL(-4000, 9000)};
  const TPoint xys[] = {{2, 1}, {0, 0}, {4, 2}, {7, -3}};
  AnsiString statements = TextureScript(picture) + "Keep(t.IsTextureOK);\r\n";
  for (const TPointLL& p : lls)
    statements += "p := t.LLToTextureXY(PointLL(" + std::to_string(p.iLongX) + ", " + std::to_string(p.iLatY) +
                  ")); Keep(p.X); Keep(p.Y);\r\n";
  for (const TPoint& p : xys)
    statements += "q := TPoint; q.X := " + std::to_string(p.X) + "; q.Y := " + std::to_string(p.Y) +
                  "; ll := t.TextureXYToLL(q); Keep(ll.iLongX); Keep(ll.iLatY);\r\n";
  ASSERT_EQ(RunScenario(statements, "t, p, q, ll"), "");

  // Repeats in C++ the loading and mapping that TextureScript writes for the script. The two must
  // stay in step, or the comparison would be between different textures.
  TTextureData t;
  t.LoadFromFile(picture);
  t.MapPoint(1000, 2000, 0, 0);
  t.MapPoint(5000, 8000, 4, 2);
  ASSERT_TRUE(t.IsTextureOK());
  std::vector<Variant> want = {Variant(true)};
  for (const TPointLL& p : lls) {
    const TPoint xy = t.LLToTextureXY(p);
    want.insert(want.end(), {Variant(xy.X), Variant(xy.Y)});
  }
  for (const TPoint& p : xys) {
    // The kernel takes X and Y as separate arguments here, while the script passes one TPoint, so
    // this also checks that the record is unpacked in the right order.
    const TPointLL ll = t.TextureXYToLL(p.X, p.Y);
    want.insert(want.end(), {Variant(ll.iLongX), Variant(ll.iLatY)});
  }
  // 17 values: one for IsTextureOK, then two for each of the four points and two for each of the
  // four pixels.
  ASSERT_EQ(gKept.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(gKept[i], want[i]) << i;
  // The corners themselves.
  EXPECT_EQ(gKept[3], Variant(0));
  // Index 0 is IsTextureOK and each point takes two entries, so the third point, (5000, 8000),
  // starts at 5 and its X must be 4. Fixed numbers are needed because the loop above only shows
  // that script and kernel agree.
  EXPECT_EQ(gKept[5], Variant(4));
}

TEST_F(PointRecordImportsTest, PointsToRectBoundsTheScriptsPoints) {
  struct TCase {
    std::vector<TPoint> Points;
  } const cases[] = {
      {{{3, 4}}},
      {{{3, 4}, {-2, 9}, {7, -1}}},
      {{{-5, -5}, {-6, -4}}},
  };
  for (const TCase& c : cases) {
    AnsiString statements, items;
    // Builds one TPoint variable per point and the array text beside it; three points give "p0,
    // p1, p2". The names must be among those passed to RunScenario, so a case with more than three
    // points needs that list extended.
    for (size_t i = 0; i < c.Points.size(); ++i) {
      const std::string n = "p" + std::to_string(i);
      statements += n + " := TPoint; " + n + ".X := " + std::to_string(c.Points[i].X) + "; " + n +
                    ".Y := " + std::to_string(c.Points[i].Y) + ";\r\n";
      items += (i ? ", " : "") + n;
    }
    statements += "r := PointsToRect([" + items + "]); Keep(r.Left); Keep(r.Top); Keep(r.Right); Keep(r.Bottom);";
    SCOPED_TRACE(statements);
    gKept.clear();
    ASSERT_EQ(RunScenario(statements, "r, p0, p1, p2"), "");
    const TRect want = PointsToRect(c.Points);
    EXPECT_EQ(gKept,
              (std::vector<Variant>{Variant(want.Left), Variant(want.Top), Variant(want.Right), Variant(want.Bottom)}));
  }
}

// Without the records' own unit (the run-time library's units not started): no
// crash, a script error naming the member.
class UnregisteredPointRecordsTest : public ImportsTest {
 protected:
  // Hides the base fixture's static function of the same name. GoogleTest calls it once before the
  // suite's first test, so the setting holds for the whole suite, which is why these cases need a
  // fixture of their own.
  static void SetUpTestSuite() { SetUpImports(false); }
};

TEST_F(UnregisteredPointRecordsTest, MembersGivingThemAreScriptErrors) {
  const std::string picture = mapfix::WriteTemp("texture.bmp", mapfix::BmpFile(5, 3));
  struct TCase {
    AnsiString Statement;
    // The second statement passes a PointLL where a pixel is expected, because a TPoint cannot be
    // created here, as the third case shows.
    const char* Error;  // a part of the error's text
  } const cases[] = {
      {TextureScript(picture) + "p := t.LLToTextureXY(PointLL(3000, 5000));",
       "Record type TPoint is not registered: 'LLToTextureXY'"},
      {TextureScript(picture) + "p := t.TextureXYToLL(PointLL(1, 1));", "'TextureXYToLL'"},
      {"p := TPoint;", "Unknown identifier: \"TPoint\""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Statement);
    TQuillScripter::ClearErrorInfo();
    const AnsiString error = RunScenario(c.Statement, "t, p");
    EXPECT_NE(error.find(c.Error), AnsiString::npos) << error;
  }
}

}  // namespace

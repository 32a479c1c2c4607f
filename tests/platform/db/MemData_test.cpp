// The in-memory records: values of every kind as they were set, through edits
// that make a record longer or shorter, deletes, and reopening.
#include <gtest/gtest.h>

#include "DbTestEnv.h"

using terrova::TMemDataSet;

namespace {

// Runs sample values of ten field kinds through an in-memory data set. The fixture stores the
// first value of each list in three records, and its tests then edit, cancel, delete, append and
// reopen around the middle one. ExpectSame wants both the type and the value back. A separate test
// checks the order of bookmarks. FieldDefs have to be filled before Open, and SetRecNo counts
// records from 1.
struct KindCase {
  const char* name;
  TFieldType type;
  Integer size;
  std::vector<Variant> values;  // set one after another on the middle record
};

// The lists hold three to five values, so a test that steps through them must check the size. Each
// starts with a value that is not null; F, B, M and X end with a null.
const std::vector<KindCase>& KindCases() {
  static const std::vector<KindCase> cases = {
      {"S", ftString, 40, {Variant("ab"), Variant(std::string(40, 'q')), Variant(""), Null(), Variant("z")}},
      {"W", ftWideString, 30, {Variant(u"\u00e9t\u00e9"), Variant(std::u16string(30, u'w')), Null(), Variant(u"x")}},
      {"I", ftInteger, 0, {Variant(Integer(-7)), Variant(Integer(2147483647)), Null(), Variant(Integer(0))}},
      {"L", ftLargeint, 0, {Variant(Int64(-9000000000000LL)), Null(), Variant(Int64(1))}},
      {"F", ftFloat, 0, {Variant(0.1), Variant(-1e300), Null()}},
      {"C", ftBCD, 4, {Variant(Currency::FromScaled(-12345678)), Null(), Variant(Currency::FromScaled(1))}},
      {"B", ftBoolean, 0, {Variant(true), Variant(false), Null()}},
      {"D", ftDateTime, 0, {Variant::FromDate(45000.25), Null(), Variant::FromDate(-700.5)}},
      {"M", ftMemo, 0, {Variant(std::string(5000, 'm')), Variant("short"), Null()}},
      {"X", ftBlob, 0, {Variant(std::string("\0\1\2\0", 4)), Variant(std::string(3000, '\0')), Null()}},
  };
  return cases;
}

// Values are compared only when the types agree, so a wrong type gives one failure, not two. The
// type check alone settles an expected null.
void ExpectSame(TField* f, const Variant& want, const std::string& where) {
  SCOPED_TRACE(where + " " + f->FieldName());
  Variant have = f->Value();
  EXPECT_EQ(VarType(have), VarType(want));
  if (VarType(have) == VarType(want) && !VarIsNull(want)) {
    EXPECT_TRUE(VarSameValue(have, want));
  }
}

class MemoryRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const KindCase& k : KindCases()) fSet.FieldDefs()->Add(k.name, k.type, k.size);
    fSet.Open();
    // Three records with each kind's first value.
    for (Integer r = 0; r < 3; ++r) {
      fSet.Append();
      for (const KindCase& k : KindCases()) fSet.FieldByName(k.name)->SetValue(k.values[0]);
      fSet.Post();
    }
  }
  // The first and last records still hold the first values.
  void ExpectNeighboursIntact() {
    // Moves the current record, so a caller has to select record 2 again before it goes on.
    for (Integer r : {1, 3}) {
      fSet.SetRecNo(r);
      for (const KindCase& k : KindCases())
        ExpectSame(fSet.FieldByName(k.name), k.values[0], "record " + std::to_string(r));
    }
  }
  TMemDataSet fSet{nullptr};
};

TEST_F(MemoryRecords, EditsKeepEveryKindAndTouchNoOtherRecord) {
  size_t most = 0;
  for (const KindCase& k : KindCases()) most = std::max(most, k.values.size());
  // Starts at 1 because SetUp already stored values[0]. The longest list, S, has five values,
  // which gives steps 1 to 4.
  for (size_t step = 1; step < most; ++step) {
    fSet.SetRecNo(2);
    fSet.Edit();
    for (const KindCase& k : KindCases())
      if (step < k.values.size()) fSet.FieldByName(k.name)->SetValue(k.values[step]);
    fSet.Post();
    fSet.SetRecNo(2);
    // A field whose list has run out was not set in this step and must keep its last value: at
    // step 4, B picks index min(4, 2), the null set at step 2.
    for (const KindCase& k : KindCases())
      ExpectSame(fSet.FieldByName(k.name), k.values[std::min(step, k.values.size() - 1)],
                 "step " + std::to_string(step));
    ExpectNeighboursIntact();
  }
  // A cancelled edit leaves the record as it was.
  fSet.SetRecNo(2);
  Variant before = fSet.FieldByName("W")->Value();
  fSet.Edit();
  fSet.FieldByName("W")->SetAsString("changed");
  fSet.Cancel();
  ExpectSame(fSet.FieldByName("W"), before, "cancelled");
}

TEST_F(MemoryRecords, DeletesAndReopeningKeepTheRest) {
  fSet.SetRecNo(2);
  // Taken while the record still exists. Afterwards it must be refused, not lead to the record
  // that moved up to number 2.
  TBookmark gone = fSet.GetBookmark();
  fSet.Delete();
  EXPECT_EQ(fSet.RecordCount(), 2);
  EXPECT_THROW(fSet.GotoBookmark(gone), EDatabaseError);
  // A record inserted after the delete is a record of its own.
  fSet.Append();
  for (const KindCase& k : KindCases()) fSet.FieldByName(k.name)->SetValue(k.values.back());
  fSet.Post();
  fSet.Close();
  fSet.Open();
  EXPECT_EQ(fSet.RecordCount(), 3);
  for (Integer r : {1, 2}) {
    fSet.SetRecNo(r);
    for (const KindCase& k : KindCases()) ExpectSame(fSet.FieldByName(k.name), k.values[0], "kept");
  }
  fSet.SetRecNo(3);
  for (const KindCase& k : KindCases()) ExpectSame(fSet.FieldByName(k.name), k.values.back(), "appended");
  fSet.EmptyDataSet();
  EXPECT_TRUE(fSet.IsEmpty());
}

// Bookmarks compare as the records' numbers, also past a byte of them.
TEST(MemoryBookmarks, CompareAsNumbers) {
  TMemDataSet set{nullptr};
  set.FieldDefs()->Add("N", ftInteger, 0);
  set.Open();
  std::vector<TBookmark> marks;
  for (Integer r = 0; r < 300; ++r) {
    set.Append();
    set.FieldByName("N")->SetAsInteger(r);
    set.Post();
    marks.push_back(set.GetBookmark());
  }
  // Whether the numbers start at 0 or 1, one of the pairs 254/255 and 255/256 steps from 255 to
  // 256, where comparing only the low bytes would give the wrong order.
  for (size_t i : {size_t(0), size_t(1), size_t(254), size_t(255), size_t(256), size_t(298)}) {
    SCOPED_TRACE(i);
    EXPECT_LT(set.CompareBookmarks(marks[i], marks[i + 1]), 0);
    EXPECT_GT(set.CompareBookmarks(marks[i + 1], marks[i]), 0);
    EXPECT_EQ(set.CompareBookmarks(marks[i], marks[i]), 0);
  }
  EXPECT_LT(set.CompareBookmarks(marks[1], marks[299]), 0);
  EXPECT_LT(set.CompareBookmarks(TBookmark(), marks[0]), 0);  // no bookmark comes first
}

}  // namespace

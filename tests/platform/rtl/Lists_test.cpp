/*
 * Checks the pointer list and the string list: editing, growth, sorting, text and delimited forms,
 * name=value lines, change events and streams. Most cases make one list, change it step by step
 * and compare its contents after the steps, so the order of the statements matters and each
 * expectation rests on the edits above it. Error cases check the exception type and often its
 * exact message. Several tables run text through a list and compare the resulting lines.
 */
#include <gtest/gtest.h>

#include "ClassesLists.h"
#include "ClassesStreams.h"
#include "TypInfo.h"

namespace {
std::vector<std::string> Lines(TStrings& s) {
  std::vector<std::string> v;
  for (Integer i = 0; i < s.Count(); ++i) v.push_back(s[i]);
  return v;
}
using V = std::vector<std::string>;
}  // namespace

TEST(TList, EditsAndIndexErrors) {
  int a = 1, b = 2, c = 3;
  TList l;
  EXPECT_EQ(l.Add(&a), 0);
  l.Add(&b);
  l.Insert(0, &c);  // c a b
  EXPECT_EQ(l.IndexOf(&a), 1);
  l.Exchange(0, 2);  // b a c
  EXPECT_EQ(l.First(), &b);
  EXPECT_EQ(l.Last(), &c);
  // Move takes the item out first and then puts it at the target index, so b ends at 2 and the
  // other two close up.
  l.Move(0, 2);  // a c b
  EXPECT_EQ(l[2], &b);
  EXPECT_EQ(l.Extract(&c), &c);
  // c has already been taken out, so a second Extract finds nothing and returns null. Remove
  // instead returns the index the item had.
  EXPECT_EQ(l.Extract(&c), nullptr);
  EXPECT_EQ(l.Remove(&a), 0);
  EXPECT_EQ(l.Count(), 1);
  l.Add(nullptr);
  l.Add(nullptr);
  l.Pack();
  // Pack drops the two null entries and b stays.
  EXPECT_EQ(l.Count(), 1);
  try {
    l.Delete(5);
    FAIL();
  } catch (const EListError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (5)");
  }
  // With one item left, the highest index Insert takes is 1, which appends.
  EXPECT_THROW(l.Insert(3, &a), EListError);
  l.Clear();
  EXPECT_THROW(l.First(), EListError);
  // Clear gives up the storage as well as the items.
  EXPECT_EQ(l.Capacity(), 0);
}

namespace {
// Grows by a fixed step.
class TStepList : public TList {
  // Grow decides the new capacity and nothing else. Add calls it on a full list: the first Add
  // goes from 0 to 10, the eleventh to 20.
  TR_CLASS(TStepList, TList)
  void Grow() override { SetCapacity(Capacity() + 10); }
};
}  // namespace
TR_CLASS_IMPL(TStepList) {}

TEST(TList, GrowIsTheStepOfAFullList) {
  TStepList l;
  int x = 0;
  l.Add(&x);
  EXPECT_EQ(l.Capacity(), 10);
  for (int i = 0; i < 10; ++i) l.Add(&x);
  EXPECT_EQ(l.Capacity(), 20);
  // With 11 items in 20 places the list is not full, so Expand leaves the capacity alone.
  l.Expand();
  EXPECT_EQ(l.Capacity(), 20);
}

TEST(TList, GrowthAndSort) {
  TList l;
  std::vector<int> v = {5, 3, 9, 1, 7, 3, 0, 8};
  // The expected capacity after each Add: the first makes room for 4, the fifth doubles it to 8.
  Integer caps[] = {4, 4, 4, 4, 8, 8, 8, 8};
  for (size_t i = 0; i < v.size(); ++i) {
    l.Add(&v[i]);
    EXPECT_EQ(l.Capacity(), caps[i]);
  }
  // Subtracting is a valid comparison here because the values lie between 0 and 9 and cannot
  // overflow.
  l.Sort([](Pointer x, Pointer y) { return *static_cast<int*>(x) - *static_cast<int*>(y); });
  std::vector<int> out;
  for (Integer i = 0; i < l.Count(); ++i) out.push_back(*static_cast<int*>(l[i]));
  EXPECT_EQ(out, (std::vector<int>{0, 1, 3, 3, 5, 7, 8, 9}));
  // A capacity below the 8 items held is refused rather than cutting the list.
  EXPECT_THROW(l.SetCapacity(2), EListError);
  // A compare function that contradicts itself reorders but stays inside the list.
  l.Sort([](Pointer, Pointer) { return -1; });
  l.Sort([](Pointer, Pointer) { return 1; });
  EXPECT_EQ(l.Count(), 8);
  // The item holding 9 must still be somewhere, so the contradictory sorts have not overwritten
  // it.
  EXPECT_NE(l.IndexOf(&v[2]), -1);
}

TEST(TStringList, TextSplitsAtAnyLineBreakAndJoinsWithCrLf) {
  // A line break ends a line instead of starting another, so a single break gives one empty line
  // and a closing one adds none. CR LF is one break, but LF CR is two, hence the empty line after
  // x.
  struct Case { const char* text; V lines; } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\rc\r\n\r\nd", {"a", "b", "c", "", "d"}},
      {"\n", {""}},
      {"x\n\r", {"x", ""}},
  };
  for (auto& c : cases) {
    TStringList s;
    s.SetText(c.text);
    EXPECT_EQ(Lines(s), c.lines) << c.text;
  }
  TStringList s;
  s.Add("a");
  s.Add("");
  EXPECT_EQ(s.Text(), "a\r\n\r\n");
}

TEST(TStringList, CommaTextQuoting) {
  // Each case is written and then read back. A blank, tab, comma or quote inside an item makes it
  // quoted, with inner quotes doubled. A single empty item is written as two quotes, since empty
  // text would read back as no items.
  struct Case { V lines; const char* text; } cases[] = {
      {{"a", "b"}, "a,b"},
      {{"a b", "c"}, "\"a b\",c"},
      {{"say \"hi\"", ""}, "\"say \"\"hi\"\"\","},
      {{""}, "\"\""},
      {{"x,y"}, "\"x,y\""},
      {{"tab\there"}, "\"tab\there\""},
  };
  for (auto& c : cases) {
    TStringList s;
    for (auto& l : c.lines) s.Add(l);
    EXPECT_EQ(s.CommaText(), c.text);
    TStringList back;
    back.SetCommaText(c.text);
    EXPECT_EQ(Lines(back), c.lines) << c.text;
  }
}

TEST(TStringList, DelimitedTextReading) {
  // Without strict mode blanks also separate items, and those around an item are dropped; with it,
  // just the delimiter counts and the blanks stay. A closing quote ends its item, so b after it
  // becomes one of its own. A missing closing quote takes the rest of the text, and a final
  // delimiter adds an empty item.
  struct Case { const char* text; char delim; bool strict; V lines; } cases[] = {
      {"a b,c", ',', false, {"a", "b", "c"}},
      {"  a , b ,", ',', false, {"a", "b", ""}},
      {"\"a\"b,c", ',', false, {"a", "b", "c"}},
      {"\"unterminated", ',', false, {"unterminated"}},
      {"a b;c d", ';', true, {"a b", "c d"}},
      {" a ; b", ';', true, {" a ", " b"}},
      {"x|'y|z'|", '|', false, {"x", "y|z", ""}},
  };
  for (auto& c : cases) {
    TStringList s;
    s.SetDelimiter(c.delim);
    s.SetStrictDelimiter(c.strict);
    if (c.delim == '|') s.SetQuoteChar('\'');
    s.SetDelimitedText(c.text);
    EXPECT_EQ(Lines(s), c.lines) << c.text;
  }
  TStringList s;
  s.SetDelimiter(';');
  s.SetStrictDelimiter(true);
  s.Add("a b");
  s.Add("c;d");
  // In strict mode a blank needs no quotes, but the delimiter inside c;d does.
  EXPECT_EQ(s.DelimitedText(), "a b;\"c;d\"");
}

TEST(TStringList, SortedDuplicatesAndFind) {
  TStringList s;
  s.SetSorted(true);
  for (auto w : {"pear", "Apple", "fig", "apple", "Banana"}) s.Add(w);
  EXPECT_EQ(Lines(s), (V{"Apple", "Banana", "fig", "pear"}));  // dupIgnore, case-insensitive
  Integer i;
  EXPECT_TRUE(s.Find("FIG", i));
  EXPECT_EQ(i, 2);
  // When nothing matches, Find gives the index where the word would go: cherry belongs between
  // Banana at 1 and fig at 2.
  EXPECT_FALSE(s.Find("cherry", i));
  EXPECT_EQ(i, 2);
  EXPECT_EQ(s.IndexOf("PEAR"), 3);
  try {
    // A sorted list picks the position itself, so inserting or replacing at a given index is
    // refused.
    s.Insert(0, "x");
    FAIL();
  } catch (const EStringListError& e) {
    EXPECT_STREQ(e.what(), "Operation not allowed on sorted list");
  }
  EXPECT_THROW(s.SetStrings(0, "x"), EStringListError);
  s.SetDuplicates(dupError);
  try {
    // It differs from Banana in case alone, which counts as a duplicate while case is ignored.
    s.Add("banana");
    FAIL();
  } catch (const EStringListError& e) {
    EXPECT_STREQ(e.what(), "String list does not allow duplicates");
  }
  s.SetDuplicates(dupAccept);
  s.Add("banana");
  EXPECT_TRUE(s.Find("BANANA", i));
  EXPECT_EQ(i, 1);  // the first of the equal ones
  // FIG and fig are now different words, and the list must be in order under the new rule because
  // Find relies on it.
  s.SetCaseSensitive(true);
  EXPECT_EQ(Lines(s), (V{"Apple", "Banana", "banana", "fig", "pear"}));
  EXPECT_EQ(s.IndexOf("FIG"), -1);
  try {
    s.Get(9);
    FAIL();
  } catch (const EStringListError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (9)");
  }
}

TEST(TStringList, SortAndCustomSort) {
  TStringList s;
  for (auto w : {"c", "B", "a", "D"}) s.Add(w);
  s.Sort();
  EXPECT_EQ(Lines(s), (V{"a", "B", "c", "D"}));
  // The callback gets indexes, not strings, and reads the lines through the list. Comparing b with
  // a gives descending byte order, so small letters come before capitals.
  s.CustomSort([](TStringList* l, Integer a, Integer b) { return l->Get(b).compare(l->Get(a)); });
  EXPECT_EQ(Lines(s), (V{"c", "a", "D", "B"}));
  s.CustomSort([](TStringList*, Integer, Integer) { return -1; });
  s.CustomSort([](TStringList*, Integer, Integer) { return 1; });
  EXPECT_EQ(s.Count(), 4);
}

TEST(TStringList, NamesValuesObjects) {
  TStringList s;
  int o1 = 0;
  s.Add("Key=Value");
  s.Add("empty=");
  s.Add("novalue");
  // The address is just a tag to compare with; nothing here reads it as an object.
  s.AddObject("obj=1", reinterpret_cast<TObject*>(&o1));
  EXPECT_EQ(s.Values("KEY"), "Value");
  EXPECT_EQ(s.Names(0), "Key");
  EXPECT_EQ(s.Names(2), "");
  EXPECT_EQ(s.ValueFromIndex(2), "");
  EXPECT_EQ(s.IndexOfName("EMPTY"), 1);
  s.SetValues("Key", "other=x");
  // The first equals sign splits the line, so the value may contain more of them.
  EXPECT_EQ(s[0], "Key=other=x");
  s.SetValues("new", "v");
  EXPECT_EQ(s[4], "new=v");
  // Setting an empty value deletes the line. obj=1 moves from index 3 to 2, and its object must
  // move with it.
  s.SetValues("empty", "");
  EXPECT_EQ(s.IndexOfName("empty"), -1);
  EXPECT_EQ(s.Objects(s.IndexOf("obj=1")), reinterpret_cast<TObject*>(&o1));
  s.SetNameValueSeparator(':');
  s.Add("a:b");
  EXPECT_EQ(s.Values("a"), "b");
}

namespace {
// Counts the two events apart, since one comes before a change and the other after it.
struct Counter {
  int changing = 0, change = 0;
  void Changing(TObject*) { ++changing; }
  void Changed(TObject*) { ++change; }
};
}  // namespace

TEST(TStringList, ChangeEventsOncePerOuterUpdate) {
  TStringList s;
  Counter c;
  s.OnChanging = MakeMethod<&Counter::Changing>(&c);
  s.OnChange = MakeMethod<&Counter::Changed>(&c);
  s.Add("a");
  EXPECT_EQ(c.changing, 1);
  EXPECT_EQ(c.change, 1);
  // The inner EndUpdate must stay silent. Both edits together give one Changing and one Change,
  // and the latter has arrived once the outer EndUpdate returns.
  s.BeginUpdate();
  s.BeginUpdate();
  s.Add("b");
  s.Delete(0);
  s.EndUpdate();
  EXPECT_EQ(c.change, 1);
  s.EndUpdate();
  EXPECT_EQ(c.changing, 2);
  EXPECT_EQ(c.change, 2);
  s.SetText("x\ny");
  EXPECT_EQ(c.change, 3);
}

TEST(TStringList, AssignEqualsAddStringsAndStreams) {
  TStringList a, b;
  a.SetText("one\r\ntwo");
  a.SetDelimiter(';');
  b.Assign(&a);
  EXPECT_TRUE(b.Equals(&a));
  EXPECT_EQ(b.Delimiter(), ';');
  b.AddStrings(&a);
  EXPECT_EQ(b.Count(), 4);
  EXPECT_FALSE(b.Equals(&a));
  TMemoryStream ms;
  b.SaveToStream(&ms);
  // Four lines of three letters, each followed by CR LF: 4 * 5 = 20 bytes.
  EXPECT_EQ(ms.Size(), 20);
  // Saving leaves the position at the end, so it must go back to the start before loading.
  ms.SetPosition(0);
  TStringList c;
  c.LoadFromStream(&ms);
  EXPECT_TRUE(c.Equals(&b));
  EXPECT_THROW(c.Assign(nullptr), EConvertError);
  // The caller owns the enumerator. It starts before the first line, so MoveNext comes before
  // Current.
  std::unique_ptr<TStringsEnumerator> e(c.GetEnumerator());
  std::string walked;
  while (e->MoveNext()) walked += e->Current() + ";";
  EXPECT_EQ(walked, "one;two;one;two;");
  EXPECT_FALSE(e->MoveNext());
  c.Move(0, 3);
  EXPECT_EQ(Lines(c), (V{"two", "one", "two", "one"}));
}

/*
 * Checks the debug object without a compiled script: breakpoints, the format suffix of a watch,
 * the display text of a variant and the states of a watch. A fake debug object supplies the
 * current line and a table of values, so a watch goes its real way from SetExpression or
 * SetEnabled through suffix parsing, Evaluate and display text to Value. The fake's line has to
 * leave -1 before a watch evaluates; until then the watch reports that the script is not running.
 */
#include <gtest/gtest.h>

#include <map>

#include "QuillDebug.h"

namespace {

// A debug object whose script answers watch expressions from a table.
class FakeDebugObject : public TDebugObject {
 public:
  // Stays hidden until HasRunner is set; -1 with a runner means that it is not stopped on a line.
  Integer Line = -1;
  bool HasRunner = false;
  std::map<AnsiString, Variant> Values;
  Integer GetCurrentLine() override { return HasRunner ? Line : -1; }
  void Evaluate(const AnsiString& expr, Variant& result) override {
    if (!HasRunner) return;
    auto it = Values.find(expr);
    // Uses the evaluator's wording for an unknown name, which the watch then shows as its value.
    if (it == Values.end()) throw Exception("Undeclared identifier: '" + expr + "'");
    result = it->second;
  }
};

struct UpdateLog {
  std::vector<TCollectionItem*> Items;
  void OnUpdate(TObject*, TCollectionItem* item) { Items.push_back(item); }
};

AnsiString Text(const Variant& v, Integer format = wfNone, Integer digits = 0, bool quoted = true,
                Integer kind = lnPascal, TScriptRunner* runner = nullptr) {
  AnsiString s;
  VariantToDisplayText(v, format, digits, s, runner, quoted, kind);
  return s;
}

}  // namespace

TEST(DebugBreakPoints, OnePerLineAndEnabledState) {
  TDebugObject d;
  TBreakPointItem* a = d.AddBreakPoint(4);
  EXPECT_TRUE(a->Enabled());
  EXPECT_EQ(d.AddBreakPoint(4), a);
  d.AddBreakPoint(9);
  EXPECT_EQ(d.BreakPointCount(), 2);
  EXPECT_EQ(d.FindBreakPoint(9)->Line(), 9);
  EXPECT_EQ(d.FindBreakPoint(5), nullptr);

  EXPECT_TRUE(d.IsBreakPoint(4));
  EXPECT_FALSE(d.IsDisabledBreakPoint(4));
  a->SetEnabled(false);
  EXPECT_FALSE(d.IsBreakPoint(4));
  EXPECT_TRUE(d.IsDisabledBreakPoint(nullptr, 4));
  EXPECT_FALSE(d.IsBreakPoint(5));
  EXPECT_FALSE(d.IsDisabledBreakPoint(5));

  d.RemoveBreakPoint(5);  // no breakpoint there: nothing happens
  EXPECT_EQ(d.BreakPointCount(), 2);
  d.RemoveBreakPoint(4);
  EXPECT_EQ(d.BreakPointCount(), 1);
  EXPECT_FALSE(d.IsDisabledBreakPoint(4));

  TBreakPointList copy;
  copy.Assign(d.BreakPoints);
  ASSERT_EQ(copy.Count(), 1);
  EXPECT_EQ(copy.Item(0)->Line(), 9);
  EXPECT_TRUE(copy.Item(0)->Enabled());
}

TEST(DebugWatchFormat, Suffixes) {
  struct Case {
    const char* in;
    Integer kind;
    Integer digits;
    const char* out;
  } cases[] = {
      {"X,H", wfHex, 0, "X"},      {"X,h", wfHex, 0, "X"},        {"X,Hx", wfNone, 0, "X,Hx"},
      {"Y,F", wfFloat, 11, "Y"},   {"Y,f3", wfFloat, 3, "Y"},     {"Y,F15", wfFloat, 15, "Y"},
      {"Y,Fz", wfNone, 0, "Y,Fz"}, {"X", wfNone, 0, "X"},         {"X,", wfNone, 0, "X,"},
      {"f(a,b)", wfNone, 0, "f(a,b)"}, {"f(a, b),H", wfHex, 0, "f(a, b)"},
  };
  for (const Case& c : cases) {
    AnsiString expr = c.in;
    // Starts from a value no case expects, so a parse that leaves digits unset fails. F alone
    // gives 11 digits, and a suffix with trailing junk such as Hx stays part of the expression,
    // with digits 0.
    Integer digits = -1;
    EXPECT_EQ(ParseWatchFormat(expr, digits), c.kind) << c.in;
    EXPECT_EQ(digits, c.digits) << c.in;
    EXPECT_EQ(expr, c.out) << c.in;
  }
}

TEST(DebugWatchText, ByType) {
  // The by-reference case points at this variable, which must outlive the table; the text comes
  // from the value behind it, 42 or $2A.
  Variant inner(Integer(42));
  struct Case {
    Variant v;
    Integer format, digits;
    const char* text;
  } cases[] = {
      {Variant(), wfNone, 0, "Unassigned"},
      {Variant::Null(), wfNone, 0, "Null"},
      {Variant(Integer(255)), wfHex, 0, "$FF"},
      {Variant(Integer(255)), wfNone, 0, "255"},
      {Variant(Integer(-1)), wfHex, 0, "$FFFFFFFF"},
      {Variant(SmallInt(-7)), wfNone, 0, "-7"},
      {Variant(Integer(255)), wfFloat, 3, "255"},
      {Variant(2.0 / 3), wfNone, 0, "0.66666666667"},
      {Variant(2.0 / 3), wfFloat, 3, "0.667"},
      {Variant(Single(0.5f)), wfHex, 0, "0.5"},
      {Variant("it's"), wfNone, 0, "'it's'"},
      {Variant(u"wide"), wfNone, 0, "'wide'"},
      {Variant(true), wfNone, 0, "True"},
      {Variant(false), wfNone, 0, "False"},
      {Variant(Byte(200)), wfHex, 0, "200"},
      {Variant::ByRef(&inner), wfHex, 0, "$2A"},
      {Variant(Int64(5)), wfNone, 0, "Unknown"},
      {Variant(static_cast<IDispatch*>(nullptr)), wfNone, 0, "Unknown"},
  };
  // Hex applies to an Integer but not to a Byte, so 200 stays 200, and -1 shows as 32 bits. Digits
  // count significant places: 2 / 3 with 3 gives 0.667.
  for (const Case& c : cases) EXPECT_EQ(Text(c.v, c.format, c.digits), c.text) << c.text;

  EXPECT_EQ(Text(Variant("abc"), wfNone, 0, false), "abc");
  Currency cur;
  // Currency counts ten-thousandths, so 125000 / 10000 is 12.5.
  cur.Value = 125000;  // 12.5
  EXPECT_EQ(Text(Variant(cur)), "$12.5000000000");
}

TEST(DebugWatchText, Notation) {
  AnsiString prefix, quote;
  GetLanguageNotation(lnBasic, prefix, quote);
  EXPECT_EQ(prefix + quote, "&H\"");
  GetLanguageNotation(lnPascal, prefix, quote);
  EXPECT_EQ(prefix + quote, "$'");
  // 7 is neither the Basic nor the Pascal kind and falls back to the 0x notation, as lnDefault
  // does below.
  GetLanguageNotation(7, prefix, quote);
  EXPECT_EQ(prefix + quote, "0x\"");

  EXPECT_EQ(Text(Variant(Integer(16)), wfHex, 0, true, lnDefault), "0x10");
  EXPECT_EQ(Text(Variant("s"), wfNone, 0, true, lnBasic), "\"s\"");
}

TEST(DebugWatches, RefreshStates) {
  FakeDebugObject d;
  UpdateLog log;
  auto& updates = log.Items;
  d.Watches->OnItemUpdate = MakeMethod<&UpdateLog::OnUpdate>(&log);

  TWatchItem* w = d.Watches->Add();
  w->SetExpression("X,H");
  EXPECT_EQ(w->Value(), "<disabled>");
  // Drops whatever the earlier calls reported, so that the update found below comes from
  // SetEnabled.
  updates.clear();
  w->SetEnabled(true);
  EXPECT_EQ(w->Value(), "Script is not running");  // no scripter
  ASSERT_FALSE(updates.empty());
  EXPECT_EQ(updates.back(), w);

  d.HasRunner = true;
  EXPECT_EQ(d.GetCurrentLine(), -1);
  w->Refresh();
  EXPECT_EQ(w->Value(), "Script is not running");  // a runner that is not stopped anywhere

  d.Line = 3;
  d.Values["X"] = Variant(Integer(255));
  d.Values["S"] = Variant("txt");
  d.Values["Y"] = Variant(1.0 / 3);
  w->Refresh();
  EXPECT_EQ(w->Value(), "$FF");
  w->SetExpression("S");
  EXPECT_EQ(w->Value(), "'txt'");
  w->SetExpression("Y,F3");
  EXPECT_EQ(w->Value(), "0.333");
  EXPECT_EQ(w->Expression(), "Y,F3");  // the suffix stays in the watch
  // The exception thrown by Evaluate ends up as the watch's text instead of reaching the caller.
  w->SetExpression("Nope");
  EXPECT_EQ(w->Value(), "Undeclared identifier: 'Nope'");
  w->SetEnabled(false);
  EXPECT_EQ(w->Value(), "<disabled>");

  // Assign copies expression and state, and refreshes.
  TWatchItem* w2 = d.Watches->Add();
  w->SetExpression("X");
  w->SetEnabled(true);
  w2->Assign(w);
  EXPECT_TRUE(w2->Enabled());
  EXPECT_EQ(w2->Expression(), "X");
  EXPECT_EQ(w2->Value(), "255");

  Variant result(Integer(7));
  d.Evaluate("S", result);
  EXPECT_EQ(result.AsString(), "txt");
  TDebugObject plain;  // no scripter: nothing is evaluated
  // The result still holds txt from the call above, which shows that Evaluate leaves it untouched.
  plain.Evaluate("S", result);
  EXPECT_EQ(result.AsString(), "txt");
  EXPECT_EQ(plain.GetCurrentLine(), -1);
}

TEST(DebugWatches, NotInCollectionIsDisabled) {
  // The watch has no collection to lead it to a debug object; enabling it raises nothing, and the
  // text stays that of a disabled watch.
  TWatchItem w(nullptr);
  w.SetExpression("X");
  w.SetEnabled(true);
  EXPECT_EQ(w.Value(), "<disabled>");
}

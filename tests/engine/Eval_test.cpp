/*
 * Runs the expression parser on text alone and with host objects added to a runner. Each helper
 * call builds a fresh parser, so no parser state passes from one expression to the next, while the
 * last-error record is shared and is read straight after the failing call. CheckValues compares
 * the type and text of a result, and EvalError turns an exception into its message. The items
 * fixture wraps two shapes as dispatch objects, the first with its members visible as globals.
 */
#include <gtest/gtest.h>

#include "FakeUnit.h"
#include "OleTypes.h"
#include "QuillEval.h"
#include "QuillLastError.h"
#include "QuillRunner.h"
#include "QuillWrapper.h"

namespace {

Variant Eval(const AnsiString& text, TDelphiRunner* runner = nullptr) {
  TExprParser parser;
  parser.Runner = runner;
  parser.SetExpression(text);
  Variant result;
  parser.Evaluate(result);
  return result;
}

AnsiString EvalError(const AnsiString& text, TDelphiRunner* runner = nullptr) {
  try {
    Eval(text, runner);
  } catch (const Exception& e) {
    return e.Message;
  }
  return "(no error)";
}

struct ValueCase {
  const char* expr;
  TVarType type;
  const char* text;
};

void CheckValues(std::initializer_list<ValueCase> cases, TDelphiRunner* runner = nullptr) {
  for (const ValueCase& c : cases) {
    Variant v;
    try {
      v = Eval(c.expr, runner);
    } catch (const Exception& e) {
      ADD_FAILURE() << c.expr << ": " << e.Message;
      // There is no result to compare here, so the checks are skipped and the remaining cases
      // still run.
      continue;
    }
    EXPECT_EQ(v.VType(), c.type) << c.expr;
    EXPECT_EQ(VarToStr(v), c.text) << c.expr;
  }
}

// A host object seen by the script as Form1 (its members global) and Shape2.
class EvalItems : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterFakeUnit();
    form.fCaption = "Main";
    form.SetColor(5);
    other.fCaption = "Other";
    Add("Form1", &form, true);
    Add("Shape2", &other, false);
  }
  void Add(const char* name, TShape* obj, bool global) {
    IDispatch* d = nullptr;
    ObjectToDispatch(obj, d);
    runner.AddItem(name, global, d);
    // The item must keep a reference of its own, since this one ends here and the tests use the
    // item afterwards.
    d->Release();
  }
  // Both shapes are declared before the runner and so outlive it; members are destroyed in reverse
  // order.
  TShape form{nullptr};
  TShape other{nullptr};
  TDelphiRunner runner;
};

}  // namespace

TEST(Eval, OperatorsAndLiterals) {
  // Operators of one rank go left to right: 6 or 1 xor 2 is 7 xor 2 = 5, not 6 or 3 = 7. -7 mod 3
  // is -1 because division truncates toward zero, and $FFFFFFFF wraps to -1, where the decimal
  // 4294967296 is refused in the test below.
  CheckValues({
      {"1 + 2 * 3", varInteger, "7"},
      {"(1 + 2) * 3", varInteger, "9"},
      {"7 div 2", varInteger, "3"},
      {"7 / 2", varDouble, "3.5"},
      {"-7 mod 3", varInteger, "-1"},
      {"10 - 2 - 3", varInteger, "5"},
      {"$10", varInteger, "16"},
      {"$FFFFFFFF", varInteger, "-1"},
      {"1.5e1", varDouble, "15"},
      {"1 shl 4 shr 1", varInteger, "8"},
      {"6 and 3", varInteger, "2"},
      {"6 or 1 xor 2", varInteger, "5"},
      {"'it''s'", varString, "it's"},
      {"'a' + 'b'#67", varString, "abC"},
      {"'", varString, "'"},
      {"'open", varString, "open"},
      {"not True", varBoolean, "False"},
      {"not 0", varInteger, "-1"},
      {"nil", varInteger, "0"},
      {"-(2 + 3)", varInteger, "-5"},
      {"+4", varInteger, "4"},
      {"true", varBoolean, "True"},
      {"2 >= 2", varBoolean, "True"},
      {"2 > 2", varBoolean, "False"},
      {"1 <= 0", varBoolean, "False"},
      {"1 < 2", varBoolean, "True"},
      {"3 <> 3", varBoolean, "False"},
      {"'b' = 'b'", varBoolean, "True"},
      {"1 + 1 = 2", varBoolean, "True"},
      {"3 { a comment } + 4", varInteger, "7"},
      {"5,H", varInteger, "5"},  // the evaluator stops at the comma
  });
}

TEST(Eval, Errors) {
  struct Case {
    const char* expr;
    const char* message;
  } cases[] = {
      {"1 +", "Unexpected symbol : "},
      {"(1 + 2", ") expected"},
      {"begin", "Unexpected symbol : begin"},
      {"* 2", "Unexpected symbol : *"},
      {"nothing", "Undeclared identifier: 'nothing'"},
      {"4294967296", "Invalid constant"},
      {"(1).Caption", "Object type required"},
      {"1 div 0", "Division by zero"},
  };
  for (const Case& c : cases) EXPECT_EQ(EvalError(c.expr), c.message) << c.expr;

  // Errors of the tokenizer's kind also fill the last-error record.
  EvalError("  (1");
  EXPECT_EQ(LastScriptError().ErrorMessage, ") expected");
  // Two spaces and the bracket take columns 1 to 3, so the 1 is at column 4.
  EXPECT_EQ(LastScriptError().ErrorChar, 4);  // 1-based, at the last token read

  // Deep nesting fails cleanly instead of exhausting the stack.
  AnsiString deep;
  deep.append(100000, '(').push_back('1');
  EXPECT_EQ(EvalError(deep), "Expression is nested too deeply");
  AnsiString fine;
  // Fifty levels still have to evaluate, so the nesting limit cannot be set lower than that.
  fine.append(50, '(').append("1").append(50, ')');
  EXPECT_EQ(Eval(fine).AsInteger(), 1);
}

TEST(Eval, RegisteredConstantsAndCasts) {
  RegisterFakeUnit();
  // A registered class name with brackets acts as a cast that passes the number through, 2 + 3 =
  // 5; without brackets it counts as undeclared.
  CheckValues({
      {"shMax + 1", varInteger, "100"},
      {"shName", varString, "box"},
      {"TShape(2 + 3)", varInteger, "5"},
  });
  EXPECT_EQ(EvalError("TShape"), "Undeclared identifier: 'TShape'");
}

TEST_F(EvalItems, HostObjects) {
  CheckValues(
      {
          {"Form1.Caption", varString, "Main"},
          {"Shape2.Caption + '!'", varString, "Other!"},
          {"Caption", varString, "Main"},  // a member of a global item
          {"Color * 2", varInteger, "10"},
          {"Form1.Add(2, 3)", varInteger, "5"},
          {"Form1.Add(10, 1)", varInteger, "11"},  // arguments reach the host in source order
          {"Form1.Self.Self.Caption", varString, "Main"},
          {"Form1.Describe", varString, "shape"},
          {"Form1.Items(1)", varInteger, "20"},
      },
      &runner);
  EXPECT_EQ(Eval("Form1", &runner).VType(), varDispatch);
  EXPECT_EQ(EvalError("Form1.Nothing", &runner), "Nothing:Property Nothing does not exist");
  EXPECT_EQ(EvalError("Form1.Fail", &runner), "bad value");
  EXPECT_EQ(EvalError("Form1.Items(7)", &runner), "List index out of bounds (7)");
  EXPECT_EQ(EvalError("Form1.Add(1, 2", &runner), ") expected");
  EXPECT_EQ(EvalError("Form1.", &runner), "Identifier expected");
  EXPECT_EQ(EvalError("Unknown", &runner), "Undeclared identifier: 'Unknown'");
}

TEST_F(EvalItems, MalformedTextFailsWithAnError) {
  // Every text either gives a value or raises one of our exceptions.
  const char* fixed[] = {"",     ")",       "((",    "'open",   "1..2", "Form1..Caption", "Form1.(",
                         "#",    "$",       "1e",    "{",       "(*",   "Form1.Add(,)",   "not",
                         "-",    "Form1 +", "a.b.c", "1 < > 2", "@x",   "Shape2(1",       "TShape(1"};
  // Catches the engine's Exception and nothing else: another type of exception, or a crash, fails
  // the test.
  auto tryText = [&](const AnsiString& text) {
    try {
      Eval(text, &runner);
    } catch (const Exception&) {
    }
  };
  for (const char* t : fixed) tryText(t);
  // A fixed seed makes the texts the same on each run, so a failure can be repeated; the unsigned
  // arithmetic wraps modulo 2^32.
  uint32_t seed = 12345;
  const char alphabet[] = "()+-*/=<>.,'#${}$ 019aeEFormShape1CaptionAdddivnot";
  for (int n = 0; n < 2000; ++n) {
    AnsiString text;
    for (int i = 0, len = n % 24; i < len; ++i) {
      seed = seed * 1103515245u + 12345u;
      // Uses the higher bits, since the low bits of such a generator repeat after short periods,
      // and leaves out the alphabet's terminating zero. Text lengths run from 0 to 23.
      text += alphabet[(seed >> 16) % (sizeof(alphabet) - 1)];
    }
    tryText(text);
  }
}

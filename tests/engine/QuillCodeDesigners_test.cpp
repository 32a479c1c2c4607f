/*
 * Checks the code designers, which edit Pascal source held as a list of lines: uses clauses, event
 * handlers, component fields, renames and whole unit templates. FormUnit ties a
 * TDelphiCodeDesigner to such a list and to a module named Form1; a test calls the designer and
 * often compares the whole list afterwards, so that a stray edit elsewhere shows up too. Many
 * tests run over tables of cases whose label is printed on failure. Line indexes count from 0,
 * mostly into kForm, and shift once an edit inserts or removes a line above them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClassesLists.h"
#include "FakeUnit.h"
#include "QuillCodeDesigners.h"
#include "QuillInit.h"
#include "QuillSystemComponents.h"
#include "QuillUses.h"

namespace {

using Lines = std::vector<std::string>;

void SetLines(TStringList& list, const Lines& lines) {
  list.Clear();
  for (const auto& l : lines) list.Add(l);
}

Lines GetLines(TStrings& list) {
  Lines r;
  for (Integer i = 0; i < list.Count(); ++i) r.push_back(list[i]);
  return r;
}

// A designed form unit: the designer, its lines and a module named Form1.
struct FormUnit {
  // The module and the lines are declared before the designer, which holds pointers to both, so
  // they are destroyed after it.
  TDataModule module{nullptr};
  TStringList lines;
  TDelphiCodeDesigner designer{nullptr};
  // The (x, y) pairs received from OnShowSource, oldest first; y is the line.
  std::vector<std::pair<Integer, Integer>> shown;

  // Without an owner the designer has no form class: templates are those of a plain unit, and
  // methods are looked up without the "TForm1." prefix.
  explicit FormUnit(const Lines& text, bool withOwner = true) {
    module.SetName("Form1");
    SetLines(lines, text);
    designer.SetStrings(&lines);
    if (withOwner) designer.ModuleOwner = &module;
    // The handler keeps the address of this object, so a FormUnit must not be copied or moved
    // after construction.
    designer.OnShowSource = MakeMethod<&FormUnit::Shown>(this);
  }
  void Shown(TObject*, Integer x, Integer y) { shown.emplace_back(x, y); }
};

// The reference text, with each line's index at its right. Button1Click is declared at 10 and has
// its empty body at 20 to 23; tests copy the text and work out their expectations from these
// indexes.
const Lines kForm = {
    "unit Unit1;",                              // 0
    "",                                         // 1
    "interface",                                // 2
    "",                                         // 3
    "uses",                                     // 4
    "  Classes, Forms;",                        // 5
    "",                                         // 6
    "type",                                     // 7
    "  TForm1 = class(TDataModule)",            // 8
    "    Button1: TShape;",                     // 9
    "    procedure Button1Click(Sender: TObject);",  // 10
    "  private",                                // 11
    "    { Private declarations }",             // 12
    "  end;",                                   // 13
    "",                                         // 14
    "var",                                      // 15
    "  Form1: TForm1;",                         // 16
    "",                                         // 17
    "implementation",                           // 18
    "",                                         // 19
    "procedure TForm1.Button1Click(Sender: TObject);",  // 20
    "begin",                                    // 21
    "",                                         // 22
    "end;",                                     // 23
    "",                                         // 24
    "end.",                                     // 25
};

class CodeDesigners : public ::testing::Test {};

}  // namespace

TEST_F(CodeDesigners, AreRegisteredForPascalUnitsAndForms) {
  // The extension matches in any case and with or without its dot. The flag picks the designer for
  // plain units when true and the one for forms when false; the lookup without a flag gives the
  // form designer.
  EXPECT_EQ(FindCodeDesigner("PAS", true), TUnitCodeDesigner::StaticClass());
  EXPECT_EQ(FindCodeDesigner(".pas", false), TDelphiCodeDesigner::StaticClass());
  EXPECT_EQ(FindCodeDesignerClass("pas"), TDelphiCodeDesigner::StaticClass());
  EXPECT_EQ(FindCodeDesignerClass("bas"), nullptr);
}

TEST_F(CodeDesigners, UsesListsOfEachPart) {
  // The clause comes back word by word in source order, so "C in 'c.pas'" gives three entries: C,
  // in and 'c.pas'. Comments are skipped, and a part without a clause gives an empty list.
  struct Case {
    const char* what;
    Lines text;
    bool inInterface;
    Lines expected;
  } cases[] = {
      {"interface clause", kForm, true, {"Classes", "Forms"}},
      {"no implementation clause", kForm, false, {}},
      {"implementation clause",
       {"unit U;", "interface", "uses A;", "implementation", "uses B, C in 'c.pas';", "end."},
       false,
       {"B", "C", "in", "'c.pas'"}},
      {"a uses after implementation is not the interface's",
       {"unit U;", "interface", "implementation", "uses B;", "end."},
       true,
       {}},
      {"a program's clause", {"program P;", "uses { the units } Shapes,", "  Forms;", "begin end."}, true,
       {"Shapes", "Forms"}},
      {"an empty text", {}, true, {}},
  };
  for (auto& c : cases) {
    TStringList lines, used;
    SetLines(lines, c.text);
    TDelphiCodeDesigner d(nullptr);
    d.SetStrings(&lines);
    // Must be gone afterwards: the list is replaced, not added to, even when the text has no uses
    // clause.
    used.Add("stale");
    d.GetUsesList(&used, c.inInterface);
    EXPECT_EQ(GetLines(used), c.expected) << c.what;
    // ReadPascalUses takes no part to read, so it is compared only for the interface or program
    // clause.
    if (!c.inInterface) continue;
    // The core's plain reader, for programs without the designers, reads the same.
    TStringList plain;
    plain.Add("stale");
    ReadPascalUses(&lines, &plain);
    EXPECT_EQ(GetLines(plain), c.expected) << c.what << " (plain reader)";
  }
}

TEST_F(CodeDesigners, AddUsesExtendsOrCreatesTheClauseAndWrapsAt80Columns) {
  const Lines plain = {"unit U;", "", "interface", "", "implementation", "", "end."};
  // Two names of 26 characters fit on a line: with the indent, commas and blanks it is 58 long.
  // The third has 28, and 58 + 28 + 1 for its comma is 87, so it starts a new line.
  const char* longNames[] = {"AVeryLongUnitNameNumberOne", "AVeryLongUnitNameNumberTwo",
                             "AVeryLongUnitNameNumberThree", "Short"};
  // Units are compared in any case, and repeats in the request are dropped. An existing clause is
  // extended right behind its last name, as in "Classes,Forms; ", while a new clause gets its own
  // indented lines. For the implementation part the interface clause counts too: of b, a and C
  // only C is added. Where the keyword is missing or nothing follows it, the text stays untouched.
  struct Case {
    const char* what;
    Lines text;
    std::vector<const char*> units;
    bool inInterface;
    Lines expected;
  } cases[] = {
      {"only the missing unit is appended",
       {"unit U;", "interface", "uses Classes;", "implementation", "end."},
       {"Forms", "Classes"},
       true,
       {"unit U;", "interface", "uses Classes,Forms; ", "implementation", "end."}},
      {"a new clause below the keyword",
       plain,
       {"Forms", "Classes", "forms"},
       true,
       {"unit U;", "", "interface", "uses", "  Forms, Classes; ", "", "implementation", "", "end."}},
      {"a new implementation clause",
       plain,
       {"Forms"},
       false,
       {"unit U;", "", "interface", "", "implementation", "uses", "  Forms; ", "", "end."}},
      {"names past column 80 continue on a new line",
       plain,
       {longNames[0], longNames[1], longNames[2], longNames[3]},
       true,
       {"unit U;", "", "interface", "uses",
        "  AVeryLongUnitNameNumberOne, AVeryLongUnitNameNumberTwo, ",
        "  AVeryLongUnitNameNumberThree, Short; ", "", "implementation", "", "end."}},
      {"what follows the clause on its line stays",
       {"unit U;", "interface", "uses Classes; // the units", "implementation", "end."},
       {"Forms"},
       true,
       {"unit U;", "interface", "uses Classes,Forms; // the units", "implementation", "end."}},
      {"a unit the implementation clause holds is not added twice",
       {"unit U;", "interface", "uses A;", "implementation", "uses B;", "end."},
       {"b", "a", "C"},
       false,
       {"unit U;", "interface", "uses A;", "implementation", "uses B,C; ", "end."}},
      {"no interface keyword: nothing", {"program P;", "begin", "end."}, {"Forms"}, true,
       {"program P;", "begin", "end."}},
      {"the keyword on the last line: nothing", {"unit U;", "interface"}, {"Forms"}, true,
       {"unit U;", "interface"}},
      {"an empty text: nothing", {}, {"Forms"}, true, {}},
      {"nothing missing: nothing",
       {"unit U;", "interface", "uses Forms;", "implementation", "end."},
       {"FORMS"},
       true,
       {"unit U;", "interface", "uses Forms;", "implementation", "end."}},
  };
  for (auto& c : cases) {
    TStringList lines, units;
    SetLines(lines, c.text);
    for (const char* u : c.units) units.Add(u);
    TUnitCodeDesigner d(nullptr);
    d.SetStrings(&lines);
    d.AddUses(&units, c.inInterface);
    EXPECT_EQ(GetLines(lines), c.expected) << c.what;
    // The blank left after the last comma or semicolon does not count towards the 80 columns.
    for (Integer i = 0; i < lines.Count(); ++i) EXPECT_LE(TrimRight(lines[i]).size(), 80u) << c.what;
  }
  // Each wrapped line would have passed 80 columns with the next name.
  TStringList lines, units;
  SetLines(lines, plain);
  // Gives names of 5 to 10 characters, from Unit0 to Unit229651, so that the lines break at
  // varying widths.
  for (int i = 0; i < 30; ++i) units.Add("Unit" + std::to_string(i * 7919));
  TUnitCodeDesigner d(nullptr);
  d.SetStrings(&lines);
  d.AddUses(&units, true);
  TStringList back;
  d.GetUsesList(&back, true);
  // Reading the clause back proves that wrapping lost, repeated and reordered no unit.
  EXPECT_EQ(GetLines(back), GetLines(units));
  // Index 4 is the first line of names, below "uses" at 3. The loop goes on while another line of
  // names follows.
  for (Integer i = 4; i + 1 < lines.Count() && lines[i + 1].rfind("  Unit", 0) == 0; ++i) {
    // The first name of the next line: from behind the two-blank indent up to its comma.
    AnsiString next = lines[i + 1].substr(2, lines[i + 1].find(',') - 2);
    // The line ends in ", " already, so only the name and its own comma are added. A sum of 80 or
    // less would mean the line was broken too early.
    EXPECT_GT(lines[i].size() + next.size() + 1, 80u) << i;
  }
}

TEST_F(CodeDesigners, MethodStatesTellEmptyFromCode) {
  // Only blanks and empty lines count as an empty body. A comment makes it msHasCode, and so does
  // a body whose end is missing, so neither is taken for one that can be thrown away. The case and
  // try rows check that an inner "end" is not mistaken for the end of the method.
  struct Case {
    const char* what;
    Lines body;
    const char* name;
    Byte state;
  } cases[] = {
      {"begin end", {"procedure TForm1.A;", "begin end;"}, "A", msEmptyBody},
      {"an empty line between", {"procedure TForm1.A(Sender: TObject);", "begin", "", "end;"}, "A", msEmptyBody},
      {"one statement", {"procedure TForm1.A;", "begin", "  Beep;", "end;"}, "A", msHasCode},
      {"a comment", {"procedure TForm1.A;", "begin", "  { later }", "end;"}, "A", msHasCode},
      {"a case statement", {"procedure TForm1.A;", "begin", "  case X of 1: ; end;", "end;"}, "A", msHasCode},
      {"a try statement", {"procedure TForm1.A;", "begin", "  try finally end;", "end;"}, "A", msHasCode},
      {"no such method", {"procedure TForm1.A;", "begin end;"}, "B", msNoMethod},
      {"a body without its end", {"procedure TForm1.A;", "begin"}, "A", msHasCode},
  };
  for (auto& c : cases) {
    // The smallest form unit around each body; the class is named TForm1 to match the module's
    // name.
    Lines text = {"unit Unit1;", "interface", "type", "  TForm1 = class(TDataModule)", "  private", "  end;",
                  "implementation"};
    text.insert(text.end(), c.body.begin(), c.body.end());
    text.push_back("end.");
    FormUnit u(text);
    EXPECT_EQ(u.designer.GetMethodState(c.name), c.state) << c.what;
    // MethodExists must agree with the state: a method exists in every state but msNoMethod.
    EXPECT_EQ(u.designer.MethodExists(c.name), c.state != msNoMethod) << c.what;
  }
}

TEST_F(CodeDesigners, TemplatesAreByteExact) {
  TUnitCodeDesigner unit(nullptr);
  // Line ends are CR LF whatever the platform, so the text is compared as one string and not line
  // by line.
  EXPECT_EQ(unit.UnitSourceText("Unit2", true), "unit Unit2;\r\n\r\ninterface\r\n\r\nimplementation\r\n\r\nend.\r\n");

  // No lines and no owner: the form designer then gives the same bare unit as TUnitCodeDesigner.
  FormUnit plain({}, false);
  EXPECT_EQ(plain.designer.UnitSourceText("Unit3", true),
            "unit Unit3;\r\n\r\ninterface\r\n\r\nimplementation\r\n\r\nend.\r\n");

  FormUnit form({});
  EXPECT_EQ(form.designer.UnitSourceText("Unit1", true),
            "unit Unit1;\r\n\r\ninterface\r\n\r\nuses\r\n"
            "  Windows, Messages, SysUtils, Classes, Graphics, Controls, Forms, Dialogs;\r\n\r\n"
            "type\r\n  TForm1 = class(TDataModule)\r\n  private\r\n    { Private declarations }\r\n"
            "  public\r\n    { Public declarations }\r\n  end;\r\n\r\nvar\r\n  Form1: TForm1;\r\n\r\n"
            "implementation\r\n\r\n{$R *.DFM}\r\n\r\nend.\r\n");
  // The false flag selects a second layout: the uses names stand on the keyword's line, there is a
  // protected section, the comments are written without inner blanks, and no line end follows
  // "end.".
  EXPECT_EQ(form.designer.UnitSourceText("Unit1", false),
            "unit Unit1;\r\n\r\ninterface\r\n\r\n"
            "uses Windows, Messages, SysUtils, Classes, Graphics, Controls, Forms, Dialogs;\r\n\r\n"
            "type\r\n  TForm1 = class(TDataModule)\r\n  private\r\n    {private declarations}\r\n"
            "  protected\r\n    {protected declarations}\r\n  public\r\n    {public declarations}\r\n"
            "  end;\r\n\r\nvar\r\n  Form1: TForm1;\r\n\r\nimplementation\r\n\r\n{$R *.DFM}\r\n\r\nend.");

  // Owned components become fields; their script units join the uses list.
  RegisterFakeUnit();
  // The module owns the shapes and frees them with the FormUnit, so the test does not delete them.
  auto* shape = new TShape(&form.module);
  shape->SetName("Shape1");
  auto* circle = new TCircle(&form.module);
  circle->SetName("Circle1");
  // The first 200 characters reach into the type of the Circle1 field. They cover the uses clause,
  // where Shapes is listed once although two components need it, and the fields in the order the
  // components were created.
  EXPECT_EQ(form.designer.GenerateFormUnit("Unit1").substr(0, 200),
            AnsiString("unit Unit1;\r\n\r\ninterface\r\n\r\n"
                       "uses Windows, Messages, SysUtils, Classes, Graphics, Controls, Forms, Dialogs, \r\n"
                       "     Shapes;\r\n\r\ntype\r\n  TForm1 = class(TDataModule)\r\n"
                       "    Shape1: TShape;\r\n    Circle1: TCircle;\r\n  private\r\n")
                .substr(0, 200));

  // The text replaces the lines.
  form.designer.CreateUnitSource("Unit9", true);
  // The 23 lines are the bare form template: unlike GenerateFormUnit, CreateUnitSource writes no
  // field lines for the two shapes. The line end after "end." adds no empty last line.
  EXPECT_EQ(form.lines.Count(), 23);
  EXPECT_EQ(form.lines[0], "unit Unit9;");
  EXPECT_EQ(form.lines[22], "end.");
}

TEST_F(CodeDesigners, HandlersAreCreatedFoundRenamedAndDeleted) {
  const PTypeInfo notify = terrova::TypeInfoOf<TNotifyEvent>();
  FormUnit u(kForm);
  // The first flag puts the class name in front of the method name, as a body needs it; a
  // declaration goes without.
  EXPECT_EQ(u.designer.BuildMethodHeader("Go", GetTypeData(notify), true, false),
            "procedure TForm1.Go(Sender: TObject);");

  u.designer.CreateMethod("FormCreate", GetTypeData(notify));
  Lines expected = kForm;
  // The declaration goes below the last one of the published part, ahead of "private" at 11. That
  // moves "end." from 25 to 26, which is where the five lines of the body are then inserted.
  expected.insert(expected.begin() + 11, "    procedure FormCreate(Sender: TObject);");
  expected.insert(expected.begin() + 26,
                  {"procedure TForm1.FormCreate(Sender: TObject);", "begin", "", "end;", ""});
  EXPECT_EQ(GetLines(u.lines), expected);
  ASSERT_EQ(u.shown.size(), 1u);
  // Creating reports the last inserted line, 26 + 5 - 1 = 30. ShowMethod further down reports 28
  // instead, the empty line between begin and end.
  EXPECT_EQ(u.shown[0], std::make_pair(0, 26 + 5 - 1));
  EXPECT_EQ(u.designer.GetMethodState("FormCreate"), msEmptyBody);

  u.designer.ShowMethod("FormCreate");
  EXPECT_EQ(u.shown.back(), std::make_pair(0, 28));

  TStringList methods;
  u.designer.GetMethods(GetTypeData(notify), &methods);
  EXPECT_EQ(GetLines(methods), (Lines{"Button1Click", "FormCreate"}));
  methods.Clear();
  // A null type lifts the signature filter and lists the declarations along with the bodies, so
  // each name comes twice.
  u.designer.GetMethods(nullptr, &methods);  // declarations too
  EXPECT_EQ(GetLines(methods), (Lines{"Button1Click", "FormCreate", "Button1Click", "FormCreate"}));

  // The declaration and the body header change together; the old name is gone afterwards.
  u.designer.RenameMethod("FormCreate", "FormShow");
  EXPECT_EQ(u.lines[11], "    procedure FormShow(Sender: TObject);");
  EXPECT_EQ(u.lines[26], "procedure TForm1.FormShow(Sender: TObject);");
  EXPECT_EQ(u.designer.GetMethodState("FormCreate"), msNoMethod);

  u.designer.DeleteMethod("FormShow");
  // Deleting takes out the declaration, the body and the empty line that came with it, so the text
  // is back to exactly what it was before CreateMethod.
  EXPECT_EQ(GetLines(u.lines), kForm);

  // Renaming or deleting what is not there changes nothing.
  u.designer.RenameMethod("Nothing", "Other");
  u.designer.DeleteMethod("Nothing");
  EXPECT_EQ(GetLines(u.lines), kForm);
}

TEST_F(CodeDesigners, GetMethodsMatchesTheEventsSignature) {
  TTypeData keyPress;
  keyPress.MethodKind = mkProcedure;
  // Flags are a set of bits, so a var parameter is written as 1 shifted by pfVar.
  keyPress.Params = {TParamInfo{0, "Sender", "TObject"}, TParamInfo{1u << pfVar, "Key", "Char"}};
  TTypeData two;
  two.Params = {TParamInfo{0, "Sender", "TObject"}, TParamInfo{0, "Source", "TObject"}};
  TTypeData func;
  func.MethodKind = mkFunction;
  func.Params = {TParamInfo{1u << pfConst, "S", "string"}, TParamInfo{1u << pfOut, "N", "Integer"},
                 TParamInfo{1u << pfArray, "V", "Integer"}};
  func.ResultType = "Boolean";
  // KeyPress2 has the same parameters as KeyPress but no "TForm1.", so it must not be offered as a
  // handler. Drop and Click have no declaration in the class and are found by their bodies alone.
  FormUnit u({"unit Unit1;", "interface", "type", "  TForm1 = class(TDataModule)",
              "    procedure KeyPress(Sender: TObject; var Key: Char);", "  private", "  end;", "implementation",
              "procedure TForm1.KeyPress(Sender: TObject; var Key: Char);", "begin end;",
              "procedure KeyPress2(Sender: TObject; var Key: Char);", "begin end;",
              "procedure TForm1.Drop(Sender, Source: TObject);", "begin end;",
              "procedure TForm1.Click(Sender: TObject);", "begin end;", "end."});
  EXPECT_EQ(u.designer.BuildMethodHeader("KeyPress", &keyPress, false, false),
            "procedure KeyPress(Sender: TObject; var Key: Char);");
  // The last flag gives the bare signature with "#" for each parameter name and no method name, so
  // handlers can be matched whatever their parameters are called.
  EXPECT_EQ(u.designer.BuildMethodHeader("X", &keyPress, false, true), "#: TObject; var #: Char");
  // Neighbouring parameters of the same type and kind share one type, as in "Sender, Source:
  // TObject".
  EXPECT_EQ(u.designer.BuildMethodHeader("Drop", &two, true, false),
            "procedure TForm1.Drop(Sender, Source: TObject);");
  EXPECT_EQ(u.designer.BuildMethodHeader("F", &func, false, false),
            "function F(const S: string; out N: Integer; V: Array of Integer): Boolean;");

  struct Case {
    const TTypeData* type;
    Lines names;
  } cases[] = {{&keyPress, {"KeyPress"}}, {&two, {"Drop"}}, {GetTypeData(terrova::TypeInfoOf<TNotifyEvent>()), {"Click"}}};
  for (auto& c : cases) {
    TStringList names;
    u.designer.GetMethods(c.type, &names);
    EXPECT_EQ(GetLines(names), c.names);
  }
}

TEST_F(CodeDesigners, DeletingNeverCutsABodyAtAnInnerEnd) {
  // In each row but the last, an "end" comes before the method's own one: inside the body, or in a
  // local record ahead of begin. Cutting there would leave the rest of the method in the unit.
  struct Case {
    const char* what;
    Lines method;
    // Set for the method written on a single line, whose emptied line stays behind. The longer
    // methods take their lines with them.
    bool leavesEmptyLine = false;
  } cases[] = {
      {"case", {"procedure TForm1.A;", "begin", "  case X of", "    1: Beep;", "  end;", "  Beep;", "end;"}},
      {"try", {"procedure TForm1.A;", "begin", "  try", "    Beep;", "  finally", "    Beep;", "  end;", "end;"}},
      {"asm", {"procedure TForm1.A;", "begin", "  asm", "    nop", "  end;", "end;"}},
      {"local record", {"procedure TForm1.A;", "var", "  R: record X: Integer; end;", "begin", "  R.X := 1;",
                        "end;"}},
      {"one line", {"procedure TForm1.A; begin Beep; end;"}, true},
  };
  for (auto& c : cases) {
    Lines head = {"unit Unit1;", "interface", "type", "  TForm1 = class(TDataModule)", "    procedure A;",
                  "    procedure B;", "  private", "  end;", "implementation", ""};
    Lines tail = {"", "procedure TForm1.B;", "begin", "end;", "", "end."};
    Lines text = head;
    text.insert(text.end(), c.method.begin(), c.method.end());
    text.insert(text.end(), tail.begin(), tail.end());
    FormUnit u(text);
    u.designer.DeleteMethod("A");
    Lines expected = head;
    // Index 4 is the declaration "procedure A;". The empty lines on both sides of the body stay,
    // since another method follows and not "end.".
    expected.erase(expected.begin() + 4);
    if (c.leavesEmptyLine) expected.push_back("");
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(GetLines(u.lines), expected) << c.what;
  }

  // On one line with other text: exactly the keyword through the final ";".
  FormUnit one({"unit Unit1;", "interface", "implementation", "x; procedure P; begin end; y;", "end."}, false);
  one.designer.DeleteMethod("P");
  // Both blanks remain, the one before the procedure and the one after its last semicolon.
  EXPECT_EQ(one.lines[3], "x;  y;");

  // A body without an end is not deleted.
  FormUnit open({"unit Unit1;", "interface", "implementation", "procedure P;", "begin", "  case X of", "end."},
                false);
  Lines before = GetLines(open.lines);
  open.designer.DeleteMethod("P");
  EXPECT_EQ(GetLines(open.lines), before);
}

TEST_F(CodeDesigners, DeleteEmptyMethodsKeepsEveryBodyWithCode) {
  // A and C are empty. There are two bodies named B: the one with Beep must stay together with its
  // declaration, while the empty one with a parameter goes.
  FormUnit u({"unit Unit1;", "interface", "type", "  TForm1 = class(TDataModule)", "    procedure A;",
              "    procedure B;", "    procedure C;", "  private", "  end;", "implementation", "",
              "procedure TForm1.A;", "begin", "end;", "", "procedure TForm1.B;", "begin", "  Beep;", "end;", "",
              "procedure TForm1.C;", "begin", "", "end;", "", "procedure TForm1.B(X: Integer);", "begin", "end;",
              "", "end."});
  u.designer.DeleteEmptyMethods();
  // Two empty lines remain where A stood, because B follows it. The bodies at the end of the unit
  // take their empty lines along, so one is left before "end.".
  EXPECT_EQ(GetLines(u.lines),
            (Lines{"unit Unit1;", "interface", "type", "  TForm1 = class(TDataModule)", "    procedure B;",
                   "  private", "  end;", "implementation", "", "", "procedure TForm1.B;", "begin", "  Beep;",
                   "end;", "", "end."}));
}

TEST_F(CodeDesigners, ComponentsAndTheModuleAreRenamedInTheText) {
  RegisterFakeUnit();
  FormUnit u(kForm);
  auto* label = new TShape(&u.module);
  label->SetName("Label1");
  u.designer.AddComponent(label, "");
  // The new field goes below the last field and above the first method, since a class lists its
  // fields before its methods.
  EXPECT_EQ(u.lines[10], "    Label1: TShape;");
  EXPECT_EQ(u.lines[11], "    procedure Button1Click(Sender: TObject);");
  // Called while the component still has its old name, by which its field is found in the text.
  // SetName follows only afterwards.
  u.designer.RenameComponent(label, "Caption1");
  EXPECT_EQ(u.lines[10], "    Caption1: TShape;");
  label->SetName("Caption1");
  // Finds the field by the component's current name, so it needs the SetName just before.
  u.designer.RemoveComponent(label);
  EXPECT_EQ(GetLines(u.lines), kForm);
  u.designer.RemoveComponent(label);  // not there: nothing
  EXPECT_EQ(GetLines(u.lines), kForm);

  // Renaming the module changes its class, its variable and the prefix of its method bodies. As
  // with components, the module must still carry the old name here, so that TForm1 can be found.
  u.designer.RenameComponent(&u.module, "Main");
  EXPECT_EQ(u.lines[8], "  TMain = class(TDataModule)");
  EXPECT_EQ(u.lines[16], "  Main: TMain;");
  EXPECT_EQ(u.lines[20], "procedure TMain.Button1Click(Sender: TObject);");
  u.module.SetName("Main");
  // Methods are now looked up under TMain, which works only because the module has been given its
  // new name too.
  EXPECT_EQ(u.designer.GetMethodState("Button1Click"), msEmptyBody);

  // The old name matches in any case. If it is not the name of this unit, as in the second call,
  // nothing changes.
  u.designer.RenameUnit("UNIT1", "MainUnit");
  EXPECT_EQ(u.lines[0], "unit MainUnit;");
  u.designer.RenameUnit("Other", "X");
  EXPECT_EQ(u.lines[0], "unit MainUnit;");
}

TEST_F(CodeDesigners, NamesTypesAndAbstractSlots) {
  TDelphiCodeDesigner d(nullptr);
  EXPECT_TRUE(d.IsValidIdent("Button1"));
  // Well formed but a reserved word, so it cannot name a component or a method.
  EXPECT_FALSE(d.IsValidIdent("begin"));
  EXPECT_FALSE(d.IsValidIdent("1abc"));
  EXPECT_TRUE(d.IsUnitDesigner());
  EXPECT_EQ(d.GetDelimiters(), "/{}+-*():=,;><$.#[]^@&~|%'");
  // Codes without a type name, such as 0, 15 and 32 here, give an empty string and not an error.
  struct Case {
    Integer code;
    const char* name;
  } types[] = {{0, ""}, {3, "Longint"}, {7, "TDateTime"}, {11, "WordBool"}, {15, ""}, {25, "HResult"},
               {30, "PChar"}, {31, "PWideChar"}, {32, ""}};
  for (auto& t : types) EXPECT_EQ(d.VarTypeName(t.code), t.name) << t.code;

  // The plain string designer has no language: its language slots are abstract.
  TStringsCodeDesigner s(nullptr);
  TStringList lines;
  lines.Add("x");
  s.SetStrings(&lines);
  EXPECT_FALSE(s.IsUnitDesigner());
  // The class can be created, but its language methods raise EAbstractError when called, so a
  // caller should ask IsUnitDesigner first.
  EXPECT_THROW(s.GetMethodState("A"), EAbstractError);
  EXPECT_THROW(s.VarTypeName(3), EAbstractError);
  TStringList used;
  EXPECT_THROW(s.GetUsesList(&used, true), EAbstractError);

  // Designing the string-list property of a linked object.
  TStringsCodeDesigner linked(nullptr);
  // Nothing was linked through SetStrings, so the answer is null and callers have to check for it.
  EXPECT_EQ(linked.GetStrings(), nullptr);
}

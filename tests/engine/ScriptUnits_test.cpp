// Script units and run-time module classes: real scripts on the disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "FakeUnit.h"
#include "Forms.h"
#include "QuillCompFiler.h"
#include "QuillFileLists.h"
#include "QuillForms.h"
#include "QuillRunner.h"
#include "QuillScript.h"
#include "QuillScriptUnits.h"
#include "QuillScripter.h"
#include "QuillUses.h"
#include "ScopeGuard.h"
#include "StdCtrls.h"
#include "TextCodec.h"
#include "VclInit.h"

namespace {

namespace fs = std::filesystem;

// Runs real script files from a directory of the test's own and checks how scripters find, share,
// hold and release the units they use, and how a form file becomes a module of a class made at run
// time. A test writes its files, wraps the main script in a scripter and runs it. Printed text
// gathers in out through the print hook and error descriptions gather in errors, so comparing out
// as a whole also proves the order in which units, form events and main blocks ran.
class ScriptUnits : public ::testing::Test {
 protected:
  void SetUp() override {
    // Named after the running test and emptied first, so files of another test or an earlier run
    // cannot be picked up as units.
    dir = fs::path(TERROVA_TEST_OUTPUT) / "script" / "units" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The hook points at this fixture, so TearDown has to put the previous one back before the
    // fixture is destroyed.
    old = SetPrintHook(TPrintHook::Bind<&ScriptUnits::OnPrint>(this));
  }
  void TearDown() override { SetPrintHook(old); }
  void OnPrint(const AnsiString& text, Integer op) {
    // An op of 1 adds the bare text, 2 adds the text and a line break, and anything below 1 adds
    // nothing.
    if (op >= 1) out += text;
    if (op == 2) out += "\n";
  }
  AnsiString Write(const char* name, const char* text) {
    // The temporary stream closes at the end of this statement, so the file is complete when its
    // path is returned. Binary mode keeps the \r\n pairs as written.
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  }
  std::unique_ptr<TQuillScripter> NewScripter(const AnsiString& file) {
    auto s = std::make_unique<TQuillDelphiScripter>(nullptr);
    s->SetScriptFile(file);
    // The handler keeps a pointer to the fixture, so the scripter must not outlive the test.
    s->OnError = MakeMethod<&ScriptUnits::HandleError>(this);
    return s;
  }
  void HandleError(TObject*, const EXCEPINFO& info, Integer, Integer, bool& Continue) {
    errors += terrova::AnsiFromWide(info.bstrDescription) + "\n";
    Continue = false;
  }
  fs::path dir;
  AnsiString out, errors;
  TPrintHook old;
};

// The unit's main block prints a line, which makes it visible in out how many times the unit was
// started.
const char* const kShared =
    "unit Shared;\r\ninterface\r\nimplementation\r\n"
    "function Twice(x: Integer): Integer;\r\nbegin\r\n  Result := x * 2;\r\nend;\r\n"
    "begin\r\n  PrintLn('shared starts');\r\nend.\r\n";

TEST_F(ScriptUnits, TwoScriptsShareOneUnitScripter) {
  Write("Shared.pas", kShared);
  auto a = NewScripter(Write("a.pas", "uses Shared;\r\nbegin\r\n  PrintLn(Twice(21));\r\nend.\r\n"));
  auto b = NewScripter(Write("b.pas", "uses Shared;\r\nbegin\r\n  PrintLn(Twice(5));\r\nend.\r\n"));
  Variant r;
  a->Run(r);
  b->Run(r);
  EXPECT_EQ(errors, "");
  // The unit starts once although two scripts use it: the first run prints the start line and 21 *
  // 2, the second just 5 * 2.
  EXPECT_EQ(out, "shared starts\n42\n10\n");
  ASSERT_EQ(a->UsedUnitCount(), 1);
  ASSERT_EQ(b->UsedUnitCount(), 1);
  TQuillScripter* unit = a->UsedUnit(0);
  EXPECT_EQ(b->UsedUnit(0), unit);
  // One reference for each using scripter. Freeing a leaves 1 and keeps the unit alive; freeing b
  // drops the last one and the unit goes.
  EXPECT_EQ(unit->RefCount(), 2);
  EXPECT_TRUE(a->UnitsLoaded());
  a.reset();
  EXPECT_EQ(unit->RefCount(), 1);
  EXPECT_TRUE(IsScripterRegistered(unit));
  b.reset();
  // The unit is gone by now, so its pointer serves as a key for the registry and must not be
  // dereferenced.
  EXPECT_FALSE(IsScripterRegistered(unit));
}

// The uses clause is read by the installed reader (the code designers' while
// the IDE room runs) or, without one, by the core's plain reader.
TEST_F(ScriptUnits, UsesClauseReadByTheInstalledReaderOrThePlainOne) {
  // Static, so that the lambda can count without capturing anything.
  static int asked = 0;
  auto counting = [](TStrings* script, TStrings* names) {
    ++asked;
    ReadPascalUses(script, names);
  };
  Write("Shared.pas", kShared);
  const AnsiString main =
      Write("main.pas", "program Main;\r\nuses Shared;\r\nbegin\r\n  PrintLn(Twice(4));\r\nend.\r\n");
  for (TUsesReader reader : {TUsesReader(counting), TUsesReader(nullptr)}) {
    asked = 0;
    out = "";
    const TUsesReader before = SetUsesReader(reader);
    // Puts the previous reader back at the end of each pass, also when the run throws.
    terrova::TScopeGuard restore([before] { SetUsesReader(before); });
    auto s = NewScripter(main);
    Variant r;
    s->Run(r);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(out, "shared starts\n8\n");
    EXPECT_EQ(asked, reader ? 2 : 0);  // the script and the unit
  }
}

// Beside the script: the unit name itself first, then with the script's extension.
TEST_F(ScriptUnits, UnitFilesAreFoundInOrder) {
  Write("Plain", "unit Plain; begin PrintLn('plain'); end.");
  Write("Plain.pas", "unit Plain; begin PrintLn('plain.pas'); end.");
  Write("Ext.pas", "unit Ext; begin PrintLn('ext'); end.");
  fs::create_directories(dir / "elsewhere");
  Write("elsewhere/Listed.pas", "unit Listed; begin PrintLn('listed'); end.");
  Write("elsewhere/Asked.pas", "unit Asked; begin PrintLn('asked'); end.");
  // The names cover the ways to a file in turn: Plain has a file without extension that wins over
  // Plain.pas, Ext needs the script's extension, Listed comes from UnitFiles, Asked from the
  // event, and Missing is found nowhere, which is not reported as an error.
  auto s = NewScripter(Write("main.pas", "uses Plain, Ext, Listed, Asked, Missing;\r\nbegin\r\nend.\r\n"));
  s->UnitFiles()->AddFile((dir / "elsewhere" / "Listed.pas").string(), "", "");
  struct TAsk {
    AnsiString File;
    void Get(TObject*, const AnsiString& unit, AnsiString&, AnsiString& file, bool& processed) {
      // Other units leave processed as it came, so the event answers for Asked alone.
      if (SameText(unit, "Asked")) {
        file = File;
        processed = true;
      }
    }
  } ask{(dir / "elsewhere" / "Asked.pas").string()};
  s->OnGetUnitFileName = MakeMethod<&TAsk::Get>(&ask);
  Variant r;
  s->Run(r);
  EXPECT_EQ(out, "plain\next\nlisted\nasked\n");
  EXPECT_EQ(s->UsedUnitCount(), 4);  // Missing is not used
  EXPECT_EQ(errors, "");
}

TEST_F(ScriptUnits, AUnitThatFailsStopsTheScriptUsingIt) {
  // The missing parenthesis makes the unit fail before any of it runs, so not even its own 'b' is
  // printed.
  Write("Broken.pas", "unit Broken; begin PrintLn('b' end.");
  auto s = NewScripter(Write("main.pas", "uses Broken;\r\nbegin\r\n  PrintLn('main');\r\nend.\r\n"));
  Variant r;
  s->Run(r);
  EXPECT_EQ(out, "");  // the unit's error went to its own scripter
  EXPECT_TRUE(s->Stopped());
}

TEST_F(ScriptUnits, UseUnitAndUnloadUnitFromAScript) {
  Write("Shared.pas", kShared);
  // There is no uses clause, so Twice becomes callable through the UseUnit statement that runs
  // before it.
  auto s = NewScripter(Write("main.pas", "begin\r\n  UseUnit('Shared');\r\n  PrintLn(Twice(4));\r\n"
                                         "  UnloadUnit('Shared');\r\n  PrintLn('done');\r\nend.\r\n"));
  Variant r;
  s->Run(r);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(out, "shared starts\n8\ndone\n");
  EXPECT_EQ(s->UsedUnitCount(), 0);
}

// The using runner's item holds the unit runner's interface by a counted reference,
// and a unit named twice is held once.
TEST_F(ScriptUnits, AUnitIsHeldOnceByTheScriptUsingIt) {
  Write("Shared.pas", kShared);
  auto s = NewScripter(Write("main.pas",
                             "begin\r\n  UseUnit('Shared');\r\n  UseUnit('Shared');\r\n"
                             "  PrintLn(Twice(3));\r\nend.\r\n"));
  Variant r;
  s->Run(r);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(out, "shared starts\n6\n");
  ASSERT_EQ(s->UsedUnitCount(), 1);
  TQuillScripter* unit = s->UsedUnit(0);
  // The second UseUnit added no reference and did not start the unit again, so one release is
  // enough to free it.
  EXPECT_EQ(unit->RefCount(), 1);
  auto* unitRunner = Cast<TDelphiRunner>(unit->Runner());
  ASSERT_NE(unitRunner, nullptr);
  EXPECT_GE(unitRunner->RefCount.load(), 1);
  s.reset();
  EXPECT_FALSE(IsScripterRegistered(unit));
}

// The handler names match routines of the form scripts below, which is how the loaded events find
// their code.
const char* const kFormDfm =
    "object Form1: TForm1\r\n"
    "  Caption = 'Module'\r\n"
    "  OnCreate = FormCreate\r\n"
    "  object Button1: TButton\r\n"
    "    OnClick = ButtonClick\r\n"
    "  end\r\n"
    "end\r\n";

const char* const kFormScript =
    "procedure FormCreate(Sender);\r\nbegin\r\n  PrintLn('created ' + Sender.Name);\r\nend;\r\n"
    "procedure ButtonClick(Sender);\r\nbegin\r\n  PrintLn('click ' + Sender.Name);\r\nend;\r\n"
    "begin\r\n  PrintLn('main');\r\nend.\r\n";

// The script's form file gives its own module, of a class made for TForm1;
// OnCreate runs once the script is compiled and its events are linked.
TEST_F(ScriptUnits, OwnModuleOfARunTimeClass) {
  // Nothing hands this file to the scripter; it is found because it has the base name of main.pas.
  Write("main.dfm", kFormDfm);
  auto s = NewScripter(Write("main.pas", kFormScript));
  AnsiString loaded;
  struct TLoaded {
    AnsiString& Into;
    // Appends instead of assigning, so a second call of the event would show in the comparison.
    void Loaded(TObject*, TComponent* m, const AnsiString& cls) { Into += m->Name() + ":" + cls; }
  } hook{loaded};
  s->OnModuleLoaded = MakeMethod<&TLoaded::Loaded>(&hook);
  Variant r;
  s->Run(r);
  EXPECT_EQ(errors, "");
  // The form's OnCreate comes before the main block, and the button's handler has not run yet.
  EXPECT_EQ(out, "created Form1\nmain\n");
  EXPECT_EQ(loaded, "Form1:TForm1");
  TComponent* m = s->Module();
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(s->OwnModule());
  EXPECT_STREQ(m->ClassType()->Name, "TForm1");
  EXPECT_TRUE(m->InheritsFrom(TForm::StaticClass()));
  EXPECT_EQ(static_cast<TScriptUnitForm*>(m)->GetScripter(), s.get());
  auto* button = Cast<TButton>(m->FindComponent("Button1"));
  ASSERT_NE(button, nullptr);
  out.clear();
  button->Click();
  EXPECT_EQ(out, "click Button1\n");
  const Integer classes = LiveModuleClassCount();
  s.reset();
  // The run-time class belongs to the scripter: freeing it takes away the module and exactly one
  // class.
  EXPECT_EQ(LiveModuleClassCount(), classes - 1);
}

// Auto-create refused: the script makes the instances, each filled from the
// form file and linked; OnCreate runs after that.
TEST_F(ScriptUnits, ScriptCreatesInstancesOfTheRunTimeClass) {
  Write("main.dfm", kFormDfm);
  auto s = NewScripter(Write("main.pas",
                             "procedure FormCreate(Sender);\r\nbegin\r\n  PrintLn('created ' + Sender.Caption);\r\nend;\r\n"
                             "procedure ButtonClick(Sender);\r\nbegin\r\n  PrintLn('click');\r\nend;\r\n"
                             "var f;\r\nbegin\r\n  f := TForm1.Create(nil);\r\n  PrintLn(f.Name);\r\nend.\r\n"));
  struct TNoAuto {
    // Answers false for TForm1, so the instance found afterwards can only come from the script's
    // own Create call.
    void Ask(TObject*, const AnsiString&, const AnsiString& cls, bool& autoCreate) { autoCreate = cls != "TForm1"; }
  } noAuto;
  s->OnAutoCreateForm = MakeMethod<&TNoAuto::Ask>(&noAuto);
  Variant r;
  s->Run(r);
  EXPECT_EQ(errors, "");
  // 'Module' is the caption stored in the form file, so the instance was already filled when
  // OnCreate ran.
  EXPECT_EQ(out, "created Module\nForm1\n");
  // An instance made by the script is counted apart and does not become the scripter's module.
  EXPECT_EQ(s->Module(), nullptr);
  ASSERT_EQ(s->ModuleInstanceCount(), 1);
}

}  // namespace

// At engine shut-down the unit scripters the engine made are freed, and the
// scripters using them are told; a scripter its host made stays the host's.
TEST_F(ScriptUnits, ShutDownFreesOnlyTheUnitsTheEngineMade) {
  Write("Shared.pas", kShared);
  auto host = NewScripter(Write("a.pas", "uses Shared;\r\nbegin\r\n  PrintLn(Twice(21));\r\nend.\r\n"));
  Variant r;
  host->Run(r);
  ASSERT_EQ(host->UsedUnitCount(), 1);
  TQuillScripter* unit = host->UsedUnit(0);
  EXPECT_TRUE(unit->MadeByEngine());
  EXPECT_FALSE(host->MadeByEngine());
  ASSERT_TRUE(IsScripterRegistered(unit));
  ASSERT_TRUE(IsScripterRegistered(host.get()));
  ReleaseAllScripters();
  EXPECT_FALSE(IsScripterRegistered(unit));  // freed: a second free would show under the sanitizer
  EXPECT_TRUE(IsScripterRegistered(host.get()));
  // The host has dropped its item for the unit, so freeing the host later does not release the
  // unit a second time.
  EXPECT_EQ(host->UsedUnitCount(), 0);
  ReleaseAllScripters();  // nothing left to free
  EXPECT_TRUE(IsScripterRegistered(host.get()));
  host.reset();
  EXPECT_EQ(errors, "");
}

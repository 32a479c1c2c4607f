// Scripts with limited rights: no libraries or external routines, files only
// inside the allowed folders (links and ".." resolved), refusals as run errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ClassesLists.h"
#include "FakeUnit.h"
#include "QuillRights.h"
#include "QuillScripter.h"
#include "RunnerTestUtil.h"
#include "SysUtilsOS.h"
#include "TextCodec.h"

namespace fs = std::filesystem;
using terrova::TScriptRights;
using terrova::TScriptRightsPtr;

namespace {
// Collects the texts of run errors. It leaves each one unhandled, so the runner is asked to stop
// the script.
struct TRunErrors {
  std::vector<AnsiString> Texts;
  void OnError(TObject*, const EXCEPINFO& info, Integer, Integer, bool& handled) {
    Texts.push_back(terrova::Utf8FromWide(info.bstrDescription));
    handled = false;
  }
};

class ScriptRights : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterFakeUnit();
    // The test's name is part of the folder, so tests running at the same time do not remove each
    // other's files.
    fRoot = fs::path(TERROVA_TEST_OUTPUT) /
            (std::string("script-rights-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a run that was broken off may have left behind.
    fs::remove_all(fRoot);
    fs::create_directories(fRoot / "project");
    fs::create_directories(fRoot / "outside");
    fProject = (fRoot / "project").string();
    fOutside = (fRoot / "outside").string();
    // Only project is allowed; outside lies beside it under the same root, so a single ".." step
    // leads from one to the other.
    auto r = TScriptRights::Limited({fProject});
    r->OnRefused = [this](const AnsiString& text) { fRefused.push_back(text); };
    fLimited = r;
  }
  void TearDown() override {
    // The hook refers to locals of the test that set it, so it must not live on into the next one.
    gHostHook = nullptr;
    fs::remove_all(fRoot);
  }

  // Runs the script with the rights and answers the first error ("" for
  // none); an include that fails leaves the run as an exception.
  AnsiString Run(const AnsiString& text, const TScriptRightsPtr& rights) {
    // Declared before the scripter, which keeps a pointer to it in OnError and must therefore be
    // destroyed first.
    TRunErrors errors;
    TQuillDelphiScripter s(nullptr);
    s.SetRights(rights);
    s.OnError = MakeMethod<&TRunErrors::OnError>(&errors);
    s.Script()->SetText(text);
    Variant result;
    try {
      s.Run(result);
    } catch (const Exception& e) {
      return e.Message;
    }
    return errors.Texts.empty() ? AnsiString() : errors.Texts[0];
  }
  // Does not double quotes inside the path, so the test folders must have none in their names.
  static AnsiString Quoted(const std::string& path) { return "'" + path + "'"; }
  static AnsiString WriteTo(const std::string& path) {
    return "var F; begin AssignFile(F, " + Quoted(path) + "); Rewrite(F); Writeln(F, 'x'); CloseFile(F); end.";
  }

  fs::path fRoot;
  std::string fProject, fOutside;
  TScriptRightsPtr fLimited;
  std::vector<AnsiString> fRefused;
};
}  // namespace

TEST_F(ScriptRights, PathsAreResolvedBeforeTheCheck) {
  // Two ways out of the allowed folder: a link to an existing folder, and a link to a file that
  // does not exist.
  fs::create_directory_symlink(fOutside, fRoot / "project" / "away");
  fs::create_symlink(fRoot / "outside" / "missing.txt", fRoot / "project" / "dangling.txt");
  // The output folder may itself be reached through a link, so the expected paths start from its
  // resolved form.
  const std::string real = fs::canonical(fRoot).string();
  // Parts that do not exist yet are kept as written, so new files can be allowed. Backslashes
  // count as separators. The projectx case shows that the check compares whole folder names: a
  // name that merely begins like the allowed folder is not inside it.
  struct Case {
    std::string Name;
    std::string Resolved;  // empty: cannot be told
    bool Allowed;
  } cases[] = {
      {fProject + "/a.txt", real + "/project/a.txt", true},
      {fProject + "/new/deeper/a.txt", real + "/project/new/deeper/a.txt", true},
      {fProject + "/../outside/a.txt", real + "/outside/a.txt", false},
      {fProject + "\\..\\outside\\a.txt", real + "/outside/a.txt", false},
      {fProject + "/away/a.txt", real + "/outside/a.txt", false},
      {fProject + "/dangling.txt", "", false},
      {fProject, real + "/project", true},
      {fProject + "x/a.txt", real + "/projectx/a.txt", false},
      {"/", "/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    AnsiString resolved = terrova::ResolvedScriptPath(c.Name);
    EXPECT_EQ(resolved, c.Resolved);
    // For the dangling link the resolved path is empty, and an empty path must be refused.
    EXPECT_EQ(fLimited->AllowsPath(resolved), c.Allowed);
  }
  // Rights made without a list of folders are full and allow every path.
  EXPECT_TRUE(TScriptRights().AllowsPath("/anything"));
  EXPECT_TRUE(TScriptRights().IsFull());
  EXPECT_FALSE(fLimited->IsFull());
}

TEST_F(ScriptRights, LimitedScriptsAreRefusedAndTold) {
  fs::create_directory_symlink(fOutside, fRoot / "project" / "away");
  fs::create_symlink(fRoot / "outside" / "missing.txt", fRoot / "project" / "dangling.txt");
  {
    // The read, erase and include cases all aim at this file; its text is compared at the end to
    // show that it was neither changed nor removed.
    std::FILE* f = std::fopen((fRoot / "outside" / "keep.txt").c_str(), "w");
    std::fputs("kept", f);
    std::fclose(f);
  }
  const std::string away = fOutside + "/keep.txt";
  // Each script tries one thing that is not allowed. The rename starts from a path inside the
  // project, so it is the new name alone that gets it refused.
  struct Case {
    const char* What;
    AnsiString Script;
    const char* Refusal;  // the start of the error's text
  } cases[] = {
      {"a library", "begin LoadLibrary('libm.so.6'); end.", "Access denied: LoadLibrary(\"libm.so.6\")"},
      {"an entry point", "begin GetProcAddress(1, 'cos'); end.", "Access denied: GetProcAddress"},
      {"an external routine", "begin LoadExternalProc(1, 'cos', 'function (X: Double): Double; cdecl'); end.",
       "Access denied: LoadExternalProc(\"cos\")"},
      {"a write outside", WriteTo(fOutside + "/new.txt"), "Access denied: Rewrite \""},
      {"a write through ..", WriteTo(fProject + "/../outside/new.txt"), "Access denied: Rewrite \""},
      {"a write through a link", WriteTo(fProject + "/away/new.txt"), "Access denied: Rewrite \""},
      {"a dangling link", WriteTo(fProject + "/dangling.txt"), "Access denied: Rewrite \""},
      {"a read outside", "var F, S; begin AssignFile(F, " + Quoted(away) + "); Reset(F); Readln(F, S); end.",
       "Access denied: Reset \""},
      {"an erase outside", "var F; begin AssignFile(F, " + Quoted(away) + "); Erase(F); end.",
       "Access denied: Erase \""},
      {"a rename out",
       "var F; begin AssignFile(F, " + Quoted(fProject + "/in.txt") + "); Rename(F, " +
           Quoted(fOutside + "/moved.txt") + "); end.",
       "Access denied: Rename to \""},
      {"a folder outside", "begin MkDir(" + Quoted(fOutside + "/made") + "); end.", "Access denied: MkDir \""},
      {"an include outside", "{$I " + away + "}\nbegin end.", "Access denied: including \""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    fRefused.clear();
    AnsiString error = Run(c.Script, fLimited);
    // Only the start is compared, because the rest of the text holds paths that depend on where
    // the tests run.
    EXPECT_EQ(error.substr(0, strlen(c.Refusal)), c.Refusal) << error;
    // One refusal for each script, told to the host with the same opening words as the script's
    // own error.
    ASSERT_EQ(fRefused.size(), 1u);
    EXPECT_EQ(fRefused[0].substr(0, strlen(c.Refusal)), c.Refusal);
  }
  // Nothing outside was touched.
  EXPECT_EQ(runner_test::Slurp(fRoot / "outside" / "keep.txt"), "kept");
  EXPECT_FALSE(fs::exists(fRoot / "outside" / "new.txt"));
  EXPECT_FALSE(fs::exists(fRoot / "outside" / "made"));
  // Writing through the dangling link would have created this file.
  EXPECT_FALSE(fs::exists(fRoot / "outside" / "missing.txt"));
}

TEST_F(ScriptRights, InsideTheFoldersAndWithFullRightsScriptsRunAsBefore) {
  // The folder sub does not exist, but the ".." after it takes it out again, so the path resolves
  // to project/out.txt and is allowed.
  EXPECT_EQ(Run(WriteTo(fProject + "/sub/../out.txt"), fLimited), "");
  EXPECT_TRUE(fs::exists(fRoot / "project" / "out.txt"));
  EXPECT_EQ(Run("begin MkDir(" + Quoted(fProject + "/made") + "); end.", fLimited), "");
  EXPECT_TRUE(fs::is_directory(fRoot / "project" / "made"));
  EXPECT_TRUE(fRefused.empty());

  // Null rights mean full rights: the same kind of write that was refused outside now succeeds,
  // and so does loading a library.
  EXPECT_EQ(Run(WriteTo(fOutside + "/out.txt"), nullptr), "");
  EXPECT_TRUE(fs::exists(fRoot / "outside" / "out.txt"));
  EXPECT_EQ(Run("var h; begin h := LoadLibrary('" QUILL_TESTLIB_PATH "'); FreeLibrary(h); end.", nullptr), "");
  EXPECT_TRUE(fRefused.empty());
}

// Rights follow the code: a routine called later (as an event would), a
// scripter made inside a limited run and a full one run from inside it.
TEST_F(ScriptRights, RightsHoldWhereverTheCodeRuns) {
  TRunErrors errors;
  TQuillDelphiScripter s(nullptr);
  s.SetRights(fLimited);
  s.OnError = MakeMethod<&TRunErrors::OnError>(&errors);
  // The program's own body is empty, so the first run only defines Later and reports nothing. The
  // refusal must come from the call made after that run has ended.
  s.Script()->SetText("procedure Later; begin LoadLibrary('libm.so.6'); end;\nbegin end.");
  Variant result;
  s.Run(result);
  EXPECT_TRUE(errors.Texts.empty());
  s.CallProc("Later", 0, nullptr, result);
  ASSERT_EQ(errors.Texts.size(), 1u);
  EXPECT_EQ(errors.Texts[0].substr(0, 14), "Access denied:");

  TScriptRightsPtr seen;
  // Differs from a refusal text, so the check below also fails when the hook was never called.
  AnsiString innerError = "not run";
  // HostHook in the script leads here, so all of this happens while the limited script is still
  // running.
  gHostHook = [&] {
    seen = terrova::CurrentScriptRights();
    TQuillDelphiScripter made(nullptr);
    // A scripter made during a limited run starts with the rights of that run, without being given
    // them.
    EXPECT_EQ(made.Rights(), fLimited);
    TQuillDelphiScripter full(nullptr);
    full.SetRights(nullptr);
    // Asks for full rights and is still refused: a run started inside a limited one gets no more
    // than the outer run has.
    innerError = Run("begin LoadLibrary('libm.so.6'); end.", nullptr);
  };
  // The refusal of the inner script stays with its own scripter, so the outer run ends without an
  // error.
  EXPECT_EQ(Run("begin HostHook(1); end.", fLimited), "");
  EXPECT_EQ(seen, fLimited);
  EXPECT_EQ(innerError.substr(0, 14), "Access denied:");
  // The current rights last only as long as the run; afterwards there are none again.
  EXPECT_EQ(terrova::CurrentScriptRights(), nullptr);
}

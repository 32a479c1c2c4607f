// Scripts with their expected output: each NAME.pas of the corpus runs in
// this process (with the fake host unit and a host object named Shape) and
// through the quill-run tool; standard output must equal NAME.out, and the
// errors, when NAME.err exists, its lines "LINE:CHAR: error: TEXT" (from 1).
#include <gtest/gtest.h>

#include <unistd.h>

#include "FakeUnit.h"
#include "QuillLastError.h"
#include "QuillRunner.h"
#include "QuillScript.h"
#include "QuillWrapper.h"
#include "RunnerTestUtil.h"
#include "TextCodec.h"

namespace fs = std::filesystem;
using runner_test::Slurp;

namespace {

fs::path CorpusDir() { return fs::path(TERROVA_TEST_DATA) / "script" / "corpus"; }

struct TOutcome {
  std::string Out;
  std::string Err;
};

std::string ErrorLine(Integer line, Integer charNo, const AnsiString& text) {
  return std::to_string(line + 1) + ":" + std::to_string(charNo + 1) + ": error: " + text + "\n";
}

struct TCapture {
  TOutcome Result;
  void Print(const AnsiString& text, Integer operation) {
    if (operation == 0) return;
    Result.Out += text;
    if (operation == 2) Result.Out += "\n";
  }
  void OnError(TObject*, const EXCEPINFO& info, Integer charNo, Integer lineNo, bool& handled) {
    Result.Err += ErrorLine(lineNo, charNo, terrova::AnsiFromWide(info.bstrDescription));
    handled = false;
  }
};

TOutcome RunInProcess(const std::string& source) {
  RegisterFakeUnit();
  RegisterDelphiRunner();
  TCapture capture;
  TPrintHook old = SetPrintHook(MakeMethod<&TCapture::Print>(&capture));
  TShape shape(nullptr);
  IDispatch* d = nullptr;
  ObjectToDispatch(&shape, d);
  {
    TDelphiRunner runner;
    runner.AddItem("vcl", true, EmptyWrapperDispatch());  // the registered routines
    runner.AddItem("Shape", false, d);
    d->Release();
    ClearLastScriptError();
    bool compiled = false;
    try {
      compiled = runner.Compile(source);
    } catch (const Exception& e) {
      const TLastScriptError& last = LastScriptError();
      capture.Result.Err += last.ErrorCode == 1 ? ErrorLine(last.ErrorLine, last.ErrorChar, last.ErrorMessage)
                                                : ErrorLine(0, 0, e.Message);
    }
    if (compiled) {
      runner.ErrorHandler = MakeMethod<&TCapture::OnError>(&capture);
      Variant result;
      runner.CallProc("", 0, nullptr, result);
    }
  }
  SetPrintHook(old);
  return capture.Result;
}

TOutcome RunTool(const fs::path& script) {
  fs::path err = fs::path(TERROVA_TEST_OUTPUT) / ("quill-run-" + std::to_string(getpid()) + ".err");
  fs::create_directories(err.parent_path());
  int status = 0;
  TOutcome r;
  r.Out = runner_test::Capture(
      "'" + runner_test::QuillRunTool().string() + "' '" + script.string() + "' 2>'" + err.string() + "'", status);
  r.Err = Slurp(err);
  // Every error line starts with the file name; the exit code tells failure.
  std::string prefix = script.string() + ":";
  for (size_t at = 0; (at = r.Err.find(prefix, at)) != std::string::npos;) r.Err.erase(at, prefix.size());
  EXPECT_EQ(status != 0, !r.Err.empty()) << "exit status " << status;
  std::error_code ec;
  fs::remove(err, ec);
  return r;
}

class Corpus : public ::testing::TestWithParam<std::string> {};

TEST_P(Corpus, InProcess) {
  fs::path base = CorpusDir() / GetParam();
  TOutcome got = RunInProcess(Slurp(base.string() + ".pas"));
  EXPECT_EQ(got.Out, Slurp(base.string() + ".out"));
  EXPECT_EQ(got.Err, Slurp(base.string() + ".err"));
}

// The tool has no host objects: the scripts named host* stay in process.
TEST_P(Corpus, Tool) {
  if (GetParam().rfind("host", 0) == 0) GTEST_SKIP() << "needs the fake host unit";
  fs::path base = CorpusDir() / GetParam();
  TOutcome got = RunTool(base.string() + ".pas");
  EXPECT_EQ(got.Out, Slurp(base.string() + ".out"));
  EXPECT_EQ(got.Err, Slurp(base.string() + ".err"));
}

INSTANTIATE_TEST_SUITE_P(Scripts, Corpus, ::testing::ValuesIn(runner_test::StemsIn(CorpusDir(), ".pas")),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

}  // namespace

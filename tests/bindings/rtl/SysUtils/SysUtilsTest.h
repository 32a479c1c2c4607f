// The run-time library's import units over the engine alone; a script's
// statements run in a scripter of their own, and Keep(v) keeps v for the test.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "ClassesLists.h"
#include "QuillBind.h"
#include "QuillScripter.h"
#include "RtlImports.h"
#include "RtlInit.h"
#include "TextCodec.h"

namespace st {
inline std::vector<Variant> gKept;
}  // namespace st

class SysUtilsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitRtl();
    InitRtlImports();
    bind::Unit u("SysUtilsTests");
    u.routine("Keep", [](Variant v) { st::gKept.push_back(v); }, {"V"});
  }
  static void TearDownTestSuite() { DoneRtlImports(); }
  void SetUp() override {
    TQuillScripter::ClearErrorInfo();
    st::gKept.clear();
  }

  // Runs the statements (with the variables, when named); the message of the
  // error that ended the run (compile errors too), empty when none.
  static AnsiString RunScript(const AnsiString& statements, const AnsiString& vars = "") {
    struct TErrors {
      AnsiString Text;
      void OnError(TObject*, const EXCEPINFO& info, Integer, Integer, bool& handled) {
        if (Text.empty()) Text = terrova::Utf8FromWide(info.bstrDescription);
        handled = false;
      }
    } errors;
    TQuillScripter::ClearErrorInfo();
    TQuillDelphiScripter s(nullptr);
    s.OnError = MakeMethod<&TErrors::OnError>(&errors);
    s.Script()->SetText((vars.empty() ? AnsiString() : "var " + vars + ";\r\n") + "begin\r\n" + statements +
                        "\r\nend.\r\n");
    try {
      Variant result;
      s.Run(result);
    } catch (const Exception& e) {
      return e.Message.empty() ? AnsiString("?") : e.Message;
    }
    return errors.Text;
  }

  static std::vector<AnsiString> KeptTexts() {
    std::vector<AnsiString> out;
    for (const Variant& v : st::gKept) out.push_back(VarToStr(v));
    return out;
  }
};

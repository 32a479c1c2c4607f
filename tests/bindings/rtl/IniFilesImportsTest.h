// The file units' scripts (INI files, the key store, COM registration): the
// run-time library's units, a settings store in a fresh folder for each test,
// and a folder for the test's own files. The string lists and streams that
// the scripts pass are the Classes unit's; where no earlier unit registered
// the few members the scripts read, the tests stand in for them.
#pragma once

#include <cctype>
#include <optional>
#include <string>

#include "ClassesStreams.h"
#include "RtlImportsTest.h"
#include "RtlRecords.h"
#include "platform/rtl/RegistryTestStore.h"

class FileUnitsImportsTest : public RtlImportsTest {
 protected:
  static void SetUpTestSuite() {
    RtlImportsTest::SetUpTestSuite();
    bind::Unit u("FileUnitsTests");
    if (!FindRecordType(typeid(TGUID))) u.record<TGUID>();
    u.classes({TStringList::StaticClass(), TMemoryStream::StaticClass()});
    auto s = u.cls<TStrings>();
    if (!FindRegisteredProperty(TStrings::StaticClass(), "Text")) s.prop<&TStrings::Text, &TStrings::SetText>("Text");
    if (!FindRegisteredProperty(TStrings::StaticClass(), "Count")) s.prop<&TStrings::Count>("Count");
    auto m = u.cls<TStream>();
    if (!FindRegisteredProperty(TStream::StaticClass(), "Size")) m.prop<&TStream::Size>("Size");
  }
  void SetUp() override {
    RtlImportsTest::SetUp();
    fStore.emplace();
    fFiles = fStore->Folder() + "/files/";
    std::filesystem::create_directories(fFiles);
  }
  void TearDown() override {
    fStore.reset();
    RtlImportsTest::TearDown();
  }

  // Runs statements that may catch errors themselves: "" when the script ran
  // to its end (the error record may still hold an error the script caught),
  // else the error.
  AnsiString RunToEnd(const AnsiString& statements, const AnsiString& vars = "") {
    const AnsiString error = RunScenario(statements + "\r\nKeep('-end-');", vars);
    if (!bt::gKept.empty() && VarToStr(bt::gKept.back()) == "-end-") {
      bt::gKept.pop_back();
      return "";
    }
    return error.empty() ? AnsiString("the script did not run to its end") : error;
  }
  // The error of each statement run alone after the common statements
  // ("no error" for none).
  std::vector<AnsiString> ErrorsOf(const AnsiString& common, std::initializer_list<AnsiString> statements,
                                   const AnsiString& vars = "") {
    std::vector<AnsiString> out;
    for (const AnsiString& statement : statements) {
      TQuillScripter::ClearErrorInfo();
      const AnsiString error = RunScenario(common + "\r\n" + statement, vars);
      out.push_back(error.empty() ? AnsiString("no error") : error);
    }
    return out;
  }
  // The kept texts; a host exception's class name before its message left out.
  static std::vector<AnsiString> KeptMessages() {
    std::vector<AnsiString> out = KeptTexts();
    for (AnsiString& t : out) {
      const size_t nl = t.find('\n');
      if (nl == AnsiString::npos || nl == 0 || t[0] != 'E') continue;
      bool word = true;
      for (size_t i = 0; i < nl; ++i) word = word && (std::isalnum(static_cast<unsigned char>(t[i])) || t[i] == '_');
      if (word) t.erase(0, nl + 1);
    }
    return out;
  }

  // A script string literal of text.
  static std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char ch : text) out += ch == '\'' ? std::string("''") : std::string(1, ch);
    return out + "'";
  }

  std::optional<TTestRegistryStore> fStore;
  std::string fFiles;
};

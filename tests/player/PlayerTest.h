// What the player's tests share: the program's start-up, a folder of the
// test's own, the demo project, and the forms a start routine creates.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChildProgram.h"
#include "Forms.h"
#include "PlayerShared.h"
#include "PlayerStart.h"
#include "SGISProjectFile.h"
#include "SysUtils.h"

namespace pt {

// The units as the program starts them (once for the whole test program).
void StartUp();

// A fresh folder for the running test.
std::string TestFolder();
std::string DemoProject();
std::string ProgramPath(const char* name);  // a program of the build's bin folder
void WriteFile(const std::string& path, const AnsiString& bytes);
AnsiString ReadFile(const std::string& path);

// Runs the Qt events that are waiting.
void Pump();

// A copy of the built player with the image appended, ready to run.
std::string WriteProgramCopy(const std::string& path, const AnsiString& image);
// The image of a project saved from the view it was built in.
AnsiString ImageOf(TGISProject& project);

// Programs run as a user starts them (ChildProgram.h).
using TChild = terrova::test::TChildProgram;
using terrova::test::AppearsSoon;

// The forms a start routine creates before its message loop, freed (last
// first) when it goes; the program's arguments and file are put back too.
class TStartedForms {
 public:
  explicit TStartedForms(Integer runMode, std::vector<AnsiString> args = {}, const AnsiString& programFile = "");
  ~TStartedForms();
  TStartedForms(const TStartedForms&) = delete;
  TStartedForms& operator=(const TStartedForms&) = delete;
  // The class names of the components created, in order.
  std::vector<std::string> ClassNames() const;
  template <class T> T* Find() const {
    for (TComponent* c : fCreated)
      if (auto* t = dynamic_cast<T*>(c)) return t;
    return nullptr;
  }

 private:
  std::vector<TComponent*> fCreated;
};

}  // namespace pt

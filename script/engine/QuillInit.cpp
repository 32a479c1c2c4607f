#include "QuillInit.h"

#include "QuillApp.h"
#include "QuillCodeDesigners.h"
#include "QuillHook.h"
#include "QuillLastError.h"
#include "QuillLib.h"
#include "QuillParser.h"
#include "QuillPascal.h"
#include "QuillScript.h"
#include "QuillScriptUnits.h"
#include "QuillSystem.h"
#include "QuillSystemFiles.h"

namespace {
struct TUnitInit {
  void (*Init)();
  void (*Done)();
};

// Engine units in initialization order.
constexpr TUnitInit kUnits[] = {
    {&InitQuillHook, &DoneQuillHook},
    {&InitQuillLib, &DoneQuillLib},
    {&InitQuillSystem, &DoneQuillSystem},
    {&InitQuillSystemFiles, &DoneQuillSystemFiles},
    {&InitQuillApp, &DoneQuillApp},
    {&InitQuillLastError, &DoneQuillLastError},
    {&InitQuillParser, &DoneQuillParser},
    {&InitQuillCodeDesigners, &DoneQuillCodeDesigners},
    {&InitQuillScript, &DoneQuillScript},
    {&InitQuillPascal, &DoneQuillPascal},
    {&InitQuillScriptUnits, &DoneQuillScriptUnits},
};

int gInitCount = 0;
}  // namespace

void InitScriptEngine() {
  if (gInitCount++ > 0) return;
  for (const auto& u : kUnits) u.Init();
}

void DoneScriptEngine() {
  if (gInitCount == 0 || --gInitCount > 0) return;
  for (size_t i = std::size(kUnits); i-- > 0;) kUnits[i].Done();
}

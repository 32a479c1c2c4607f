/*
 * Registers the IDE's windows by name, form class and kinds, from two tables. The ordinary windows
 * are registered at unit start, while the fixed ones also have their records linked to forms that
 * already exist. RegisterFixedIDEWindows therefore has to run after those forms are created.
 */
#include "IDEWindows.h"

#include "EarthWin.h"
#include "ExecutablesEditor.h"
#include "IDEForms.h"
#include "KernelDebugger.h"
#include "MainWin.h"
#include "ProjectExplorer.h"

namespace {
struct TIDEWindow {
  const char* Name;
  // A function rather than the class itself, so the tables can be constant and the class is asked
  // for only at registration.
  TClass (*FormClass)();
  TIDEFormKinds Kinds;
};

// clang-format off
constexpr TIDEWindow kWindows[] = {
    {"CommonKernelDebugger",     &TCommonKernelDebugger::StaticClass,     {}},
    {"ProjectExplorer",          &TProjectExplorer::StaticClass,          {}},
    {"TerrovaExecutablesEditor", &TTerrovaExecutablesEditor::StaticClass, {}},
    {"IDEToolbars",              &TIDEToolbars::StaticClass,              {}},
    {"DlgFindObject",            &TDlgFindObject::StaticClass,            {}},
};
constexpr TIDEWindow kFixedWindows[] = {
    {"TerrovaMainWin", &TTerrovaMainWin::StaticClass, {ikFixed}},
    {"EarthWin",       &TEarthWin::StaticClass,       {ikFixed}},
    {"ToolsWin",       &TToolsWin::StaticClass,       {ikFixed}},
};
// clang-format on
}  // namespace

void InitIDEWindows() {
  for (const TIDEWindow& w : kWindows) RegisterIDEForm(w.Name, w.FormClass(), w.Kinds);
}

void RegisterFixedIDEWindows() {
  for (const TIDEWindow& w : kFixedWindows) {
    // Registration comes first because the lookup below needs the record. An Instance already set
    // is kept.
    RegisterIDEForm(w.Name, w.FormClass(), w.Kinds);
    // The main block made the window under its name (the main window may be
    // shown before it is on the screen's form list).
    if (auto* form = dynamic_cast<TCommonIDEForm*>(Application->FindComponent(w.Name)))
      if (TIDEFormClassRec* rec = FindIDEFormClassRec(form->ClassType()); rec && !rec->Instance) rec->Instance = form;
  }
}

// The IDE's windows in the form registry once the main window is shown: each
// name once, in registration order (the units' windows, then the fixed ones
// with the windows the main block made), with its kinds.
#include <iterator>

#include "EarthWin.h"
#include "IDEForms.h"
#include "IDETest.h"

namespace {

TEST(IDEWindows, EachIsRegisteredOnceInOrderWithItsKinds) {
  it::StartUp();
  it::TStartedIDE ide;
  struct TWant {
    const char* Name;
    bool Fixed;
  };
  const TWant want[] = {{"CommonKernelDebugger", false},
                        {"ProjectExplorer", false},
                        {"TerrovaExecutablesEditor", false},
                        {"IDEToolbars", false},
                        {"DlgFindObject", false},
                        {"TerrovaMainWin", true},
                        {"EarthWin", true},
                        {"ToolsWin", true}};
  TIDEFormsClassesList* list = IDEFormsRegistry();
  ASSERT_EQ(list->Count(), Integer(std::size(want)));
  for (Integer i = 0; i < list->Count(); ++i) {
    const TIDEFormClassRec* rec = list->Items(i);
    SCOPED_TRACE(rec->Name);
    EXPECT_EQ(rec->Name, want[i].Name);
    EXPECT_EQ(rec->Fixed, want[i].Fixed);
    EXPECT_FALSE(rec->PerObject);
    EXPECT_FALSE(rec->ToolWindow);  // the explorer too: the Earth window's modes do not close it
    if (rec->Fixed) {
      EXPECT_NE(rec->Instance, nullptr);
    }
  }
  EXPECT_EQ(list->FindName("TerrovaMainWin")->Instance, ide.Main());
}

}  // namespace

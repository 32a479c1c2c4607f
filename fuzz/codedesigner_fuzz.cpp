// Unit source from outside, edited by the Pascal code designers: uses lists
// read and extended, handler states, renames and the removal of empty handlers.
#include <cstdint>
#include <string>

#include "ClassesComponents.h"
#include "ClassesLists.h"
#include "QuillCodeDesigners.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  static TDataModule* owner = [] {
    auto* m = new TDataModule(nullptr);
    m->SetName("Form1");
    return m;
  }();
  TStringList lines, used, units;
  lines.SetText(std::string(reinterpret_cast<const char*>(data), size));
  units.Add("Forms");
  units.Add("Classes");
  TDelphiCodeDesigner d(nullptr);
  d.SetStrings(&lines);
  try {
    d.GetUsesList(&used, true);
    d.GetUsesList(&used, false);
    d.AddUses(&units, true);
    d.AddUses(&units, false);
    d.GetMethods(nullptr, &used);
    for (bool withOwner : {false, true}) {
      d.ModuleOwner = withOwner ? owner : nullptr;
      d.GetMethodState("FormCreate");
      d.RenameMethod("FormCreate", "FormShow");
      d.RenameUnit("Unit1", "Unit2");
      d.DeleteMethod("Button1Click");
      d.DeleteEmptyMethods();
    }
    d.RenameComponent(owner, "Main");
  } catch (const Exception&) {
  }
  return 0;
}

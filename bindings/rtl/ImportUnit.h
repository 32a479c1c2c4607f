// One import unit: what scripts see of the unit it binds, registered once
// into the script engine's registries.
//
//   TR_IMPORT_UNIT(SGISEngine_imp) {
//     auto c = u.cls<TGISEngine>();
//     ...
//   }
//
// defines InitSGISEngine_imp and DoneSGISEngine_imp for a start-up list.
#pragma once

#include "QuillBind.h"

namespace terrova::imports {

class TImportUnit {
 public:
  constexpr TImportUnit(const char* name, void (*registers)(bind::Unit&)) : fName(name), fRegisters(registers) {}
  // The first call registers; later calls only count.
  void Init() {
    if (fStarts++ > 0) return;
    bind::Unit u(fName);
    fRegisters(u);
  }
  // The call that balances the first Init lets a later Init register again
  // (into the fresh registries of a restarted engine). Nothing is removed
  // from the registries: the engine frees them itself.
  void Done() {
    if (fStarts > 0) --fStarts;
  }
  const char* Name() const { return fName; }

 private:
  const char* fName;
  void (*fRegisters)(bind::Unit&);
  int fStarts = 0;
};

}  // namespace terrova::imports

#define TR_IMPORT_UNIT(Name)                                                    \
  static void Name##_Register(bind::Unit& u);                                   \
  namespace {                                                                   \
  constinit terrova::imports::TImportUnit Name##_Unit(#Name, &Name##_Register); \
  }                                                                             \
  void Init##Name() { Name##_Unit.Init(); }                                     \
  void Done##Name() { Name##_Unit.Done(); }                                     \
  static void Name##_Register([[maybe_unused]] bind::Unit& u)

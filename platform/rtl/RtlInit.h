// Start-up of the run-time library: the first entry of every program's
// ordered list of unit initializations.
#pragma once

#include <cstddef>

// Registers the library's own streamable classes. Calling it again does nothing.
void InitRtl();
void DoneRtl();

namespace terrova {
// One unit of a library's start-up list: its initialization and finalization.
struct TUnitInit {
  void (*Init)();
  void (*Done)();
};

// The finalization of a unit that has nothing to undo.
inline void NoFinalization() {}

// A library's units in initialization order. Starts and stops nest: the first
// Start runs the initializations in order, the last Stop the finalizations in
// reverse order.
class TUnitList {
 public:
  template <size_t N> constexpr explicit TUnitList(const TUnitInit (&units)[N]) : fUnits(units), fCount(N) {}
  void Start();
  void Stop();

 private:
  const TUnitInit* fUnits;
  size_t fCount;
  int fStarts = 0;
};
}  // namespace terrova

// A unit's start-up pair, Init<Name> and Done<Name>, declared or entered in a
// table; a family's units are one list of names, X(A) X(B) ..., put through these.
#define TR_UNIT_DECLARE(Name) \
  void Init##Name();          \
  void Done##Name();
#define TR_UNIT_ENTRY(Name) {&Init##Name, &Done##Name},
#define TR_UNIT_SKIP(Name)

// Defines a library's start and stop functions over its table of units:
//   constexpr terrova::TUnitInit kUnits[] = {{&InitA, &DoneA}, ...};
//   TR_UNIT_LIST(kUnits, InitLib, DoneLib)
#define TR_UNIT_LIST(Units, StartName, StopName)        \
  namespace {                                           \
  constinit terrova::TUnitList StartName##_list(Units); \
  }                                                     \
  void StartName() { StartName##_list.Start(); }        \
  void StopName() { StartName##_list.Stop(); }

// Every program's start-up: its units in the order they initialize, one list
// for the player, the IDE, the tools and the tests. The platform first; the
// script engine, which makes its registries; the import families in link
// order, where the first registration of a name wins (so the run-time
// library's Sign, ArcSin and taCenter stand against the GIS kernel's); then
// the kernels' class registrations (objects, presenters, projection models;
// time events and the GIS data module). The program's own units follow.
// Adding a family is one line, in its place.
//
// Each line names a unit pair Init<Name> and Done<Name>, and its kind:
//   MODEL  needs no widget (quill-run and the model tests start these alone)
//   VIEW   needs the controls layer
//   IDE    the authoring program's own
#pragma once

#include "RtlInit.h"

// clang-format off
#define TR_PROGRAM_UNITS(MODEL, VIEW, IDE) \
  MODEL(Rtl)                               \
  VIEW(Vcl)                                \
  MODEL(ScriptEngine)                      \
  IDE(QuillIde)                            \
  VIEW(QuillForms)                         \
  MODEL(RtlImports)                        \
  MODEL(KernelImports)                     \
  VIEW(EarthViewImports)                   \
  MODEL(KernelForTerrova)                  \
  MODEL(CommonKernel)
// clang-format on

TR_PROGRAM_UNITS(TR_UNIT_DECLARE, TR_UNIT_DECLARE, TR_UNIT_DECLARE)

// Defines terrova::Name(), the start-up list of the units of the kinds taken
// (TR_UNIT_ENTRY takes a kind, TR_UNIT_SKIP leaves it out). Starts and stops
// nest (TUnitList). A list is made only where it is used, so a program links
// only the kinds it takes.
#define TR_PROGRAM_UNIT_LIST(Name, MODEL, VIEW, IDE)                                     \
  namespace terrova {                                                                    \
  inline TUnitList& Name() {                                                             \
    static constexpr TUnitInit units[] = {TR_PROGRAM_UNITS(MODEL, VIEW, IDE)};           \
    static constinit TUnitList list(units);                                              \
    return list;                                                                         \
  }                                                                                      \
  }

// Without widgets: quill-run and the tests of the models.
TR_PROGRAM_UNIT_LIST(ModelUnits, TR_UNIT_ENTRY, TR_UNIT_SKIP, TR_UNIT_SKIP)
// All but the authoring program's: the player, registry-dump, the tests with windows.
TR_PROGRAM_UNIT_LIST(PlayerUnits, TR_UNIT_ENTRY, TR_UNIT_ENTRY, TR_UNIT_SKIP)
// All: the IDE.
TR_PROGRAM_UNIT_LIST(IDEUnits, TR_UNIT_ENTRY, TR_UNIT_ENTRY, TR_UNIT_ENTRY)

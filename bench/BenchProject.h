// The project on an Earth view of 640 x 480 that is never shown, for the
// benchmarks that run a project's scenario: the program's units and every
// import unit of a program with windows are started once.
#pragma once

#include <cstdlib>

#include "GIS_Earth.h"
#include "ProgramUnits.h"
#include "SGISProjectFile.h"

struct TBenchProject {
  TEarth Earth;
  TGISProject Project{nullptr, &Earth, XTerrova};
  TBenchProject() { Earth.SetSize(640, 480); }
};

inline TBenchProject& SharedBenchProject() {
  static bool started = [] {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    terrova::PlayerUnits().Start();
    return true;
  }();
  (void)started;
  static TBenchProject* p = new TBenchProject;  // one project for all cases
  return *p;
}

// A project for the explorer's tests: an Earth without a window, its
// project and IDE engine, and the explorer on them; either the demo project
// or a small one built here.
#pragma once

#include <string>

#include "System.h"

class TEarth;
class TGISProject;
class TIDEEngine;
class TProjectExplorer;
class TEarthLayer;
class TGeoDataObject;

namespace st {
std::string DemoProjectFile();

class TExplorerFixture {
 public:
  explicit TExplorerFixture(bool demo = false);
  ~TExplorerFixture();
  TExplorerFixture(const TExplorerFixture&) = delete;
  TExplorerFixture& operator=(const TExplorerFixture&) = delete;

  // The small project: layers "A" (three vector objects, the first with two
  // point groups, and two presenters) and "B" (one object).
  void BuildSmall();
  static TGeoDataObject* AddObject(TEarthLayer* layer, const AnsiString& title, Integer groups);

  TEarth* Earth = nullptr;
  TGISProject* Project = nullptr;
  TIDEEngine* Engine = nullptr;
  TProjectExplorer* Explorer = nullptr;
};
}  // namespace st

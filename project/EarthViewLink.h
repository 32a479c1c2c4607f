// What the project kernel asks of an Earth control. The control lives in the
// view library above the kernel; the first Earth control made installs the
// view's link. Before that (and in programs without windows) no Earth control
// exists, and the plain link answers for none.
#pragma once

#include <memory>

#include "ClassesComponents.h"
#include "GIS_Classes.h"
#include "SGISProject.h"

class TGISEngine;
class TProjectViewStreams;

namespace terrova {

// What the time events of the Earth family do to a view control.
enum class TEarthViewAction { Clear, Zoom, RotateHorizontal, RotateVertical, SetAltitude };

class TEarthViewLink {
 public:
  virtual ~TEarthViewLink() = default;
  // The control as a component and as the host of its model; nil for nil.
  virtual TComponent* Component(TCustomEarth* earth) { return nullptr; }
  virtual TEarthHost* Host(TCustomEarth* earth) { return nullptr; }
  // The Earth control an object is, or nil.
  virtual TCustomEarth* EarthOf(TObject* object) { return nullptr; }
  // Points the view's events at the engine's relays; Unhook clears those that
  // still point at the engine.
  virtual void HookEngine(TCustomEarth* earth, TGISEngine* engine) {}
  virtual void UnhookEngine(TCustomEarth* earth, TGISEngine* engine) {}
  // A view control clears itself (True); any other Earth is left to the caller.
  virtual bool ClearView(TCustomEarth* earth) { return false; }
  // The project's streams of a view control; nil for any other Earth.
  virtual std::unique_ptr<TProjectViewStreams> ViewStreams(TCustomEarth* earth);
  // False when the Earth is no view control (the value: a Single or an Integer).
  virtual bool Act(TCustomEarth* earth, TEarthViewAction action, Double value) { return false; }
  // The form a project of that kind shows in (see TGProject::AppForm).
  virtual TComponent* AppForm(TApplicationType type, TCustomEarth* earth) { return nullptr; }
};

TEarthViewLink& EarthViewLink();
// The view library's link (it lives for the whole run); nil puts the plain one back.
void SetEarthViewLink(TEarthViewLink* link);

}  // namespace terrova

/*
 * Builds the actions shared by the player's main windows and carries them out on the current
 * project's Earth projection, its GIS engine or one of the two information windows. Targets are
 * looked up at each execution and not kept, so an action whose target is missing does nothing.
 * Zooming reads the altitude, passes it through a plain function and writes it back, while moving
 * goes to the engine as a key press.
 */
#include "PlayerModule.h"

#include "GIS_ClassesEarth.h"
#include "GIS_ClassesProjection.h"
#include "PlayerAbout.h"
#include "PlayerShared.h"
#include "ProjectInfo.h"
#include "SGISEngine.h"
#include "SGISProjectFile.h"

TR_CLASS_IMPL(TPlayerModule) {
  TR_METHOD(ActionZoomInExecute);
  TR_METHOD(ActionZoomOutExecute);
  TR_METHOD(ZoomDefaultExecute);
  TR_METHOD(ActionAboutPlayerExecute);
  TR_METHOD(ActionProjectInfoExecute);
  TR_METHOD(ActionMoveLeftExecute);
  TR_METHOD(ActionMoveRightExecute);
  TR_METHOD(ActionMoveUpExecute);
  TR_METHOD(ActionMoveDownExecute);
}

namespace terrova::player {
// 1000 becomes 800. Rounding stops the descent above zero: 3 gives 2.4, so 2, and 2 gives 1.6,
// which is 2 again.
Integer ZoomedIn(Integer altitude) { return Integer(Round(Extended(altitude) * 0.8L)); }

// The product stays in 64 bits until it is compared, so it can't wrap: 1000 becomes 1200, while
// 2000000000 would give 2400000000 and is returned unchanged.
Integer ZoomedOut(Integer altitude) {
  Int64 next = Round(Extended(altitude) * 1.2L);
  return next < 2147483647 ? Integer(next) : altitude;
}

// Each link is tested because a project can exist without its view.
TEarthProjection* PlayerProjection() {
  TGISProject* project = PlayerProject();
  return project && project->Earth() ? project->Earth()->Projection() : nullptr;
}
}  // namespace terrova::player

namespace {
using terrova::player::PlayerProjection;

// Takes the step as a function, so both zoom directions share one lookup and one write.
void SetAltitude(Integer (*next)(Integer)) {
  if (TEarthProjection* p = PlayerProjection()) p->SetAltitude(next(p->Altitude()));
}

// A key press of the GIS engine.
void EngineKey(char key) {
  TGISProject* project = terrova::player::PlayerProject();
  if (project && project->GISEngine()) project->GISEngine()->OnEarthFormKeyPress(key);
}
}  // namespace

// The image list comes before the action list that refers to it, and the action list before the
// actions that join it. This module owns them all, so they are freed with it.
TPlayerModule::TPlayerModule(TComponent* AOwner) : TDataModule(AOwner) {
  SetName("PlayerModule");
  ImageList1 = new TImageList(this);
  ImageList1->SetName("ImageList1");
  ActionList1 = new TActionList(this);
  ActionList1->SetName("ActionList1");
  ActionList1->SetImages(ImageList1);
  ActionZoomIn = NewAction("ActionZoomIn", "Zoom In", MakeMethod<&TPlayerModule::ActionZoomInExecute>(this));
  ActionZoomOut = NewAction("ActionZoomOut", "Zoom Out", MakeMethod<&TPlayerModule::ActionZoomOutExecute>(this));
  ZoomDefault = NewAction("ZoomDefault", "Reset Zoom", MakeMethod<&TPlayerModule::ZoomDefaultExecute>(this));
  ActionAboutPlayer =
      NewAction("ActionAboutPlayer", "About Player...", MakeMethod<&TPlayerModule::ActionAboutPlayerExecute>(this));
  ActionProjectInfo = NewAction("ActionProjectInfo", "View Project Informations",
                                MakeMethod<&TPlayerModule::ActionProjectInfoExecute>(this));
  ActionMoveLeft = NewAction("ActionMoveLeft", "Move Left", MakeMethod<&TPlayerModule::ActionMoveLeftExecute>(this));
  ActionMoveRight =
      NewAction("ActionMoveRight", "Move Right", MakeMethod<&TPlayerModule::ActionMoveRightExecute>(this));
  ActionMoveUp = NewAction("ActionMoveUp", "Move Up", MakeMethod<&TPlayerModule::ActionMoveUpExecute>(this));
  ActionMoveDown = NewAction("ActionMoveDown", "Move Down", MakeMethod<&TPlayerModule::ActionMoveDownExecute>(this));
}

// The caption serves as the hint too, and joining ActionList1 gives the action that list's images.
TAction* TPlayerModule::NewAction(const char* name, const char* caption, TNotifyEvent execute) {
  auto* a = new TAction(this);
  a->SetName(name);
  a->SetActionList(ActionList1);
  a->SetCaption(caption);
  a->SetHint(caption);
  a->OnExecute = execute;
  return a;
}

void TPlayerModule::ActionZoomInExecute(TObject*) { SetAltitude(terrova::player::ZoomedIn); }
void TPlayerModule::ActionZoomOutExecute(TObject*) { SetAltitude(terrova::player::ZoomedOut); }
// Writes a fixed 0 instead of scaling, so the result doesn't depend on the current altitude.
void TPlayerModule::ZoomDefaultExecute(TObject*) {
  if (TEarthProjection* p = PlayerProjection()) p->SetAltitude(0);
}

void TPlayerModule::ActionAboutPlayerExecute(TObject*) {
  if (TPlayerAbout* about = PlayerAbout()) about->ShowModal();
}

void TPlayerModule::ActionProjectInfoExecute(TObject*) {
  if (TProjectInfo* info = ProjectInfo()) info->ShowProjectInfo();
}

// The digits follow the arrows of a numeric keypad: 4 left, 6 right, 8 up, 2 down.
void TPlayerModule::ActionMoveLeftExecute(TObject*) { EngineKey('4'); }
void TPlayerModule::ActionMoveRightExecute(TObject*) { EngineKey('6'); }
void TPlayerModule::ActionMoveUpExecute(TObject*) { EngineKey('8'); }
void TPlayerModule::ActionMoveDownExecute(TObject*) { EngineKey('2'); }

TPlayerModule* PlayerModule() { return terrova::player::FindAppComponent<TPlayerModule>(); }

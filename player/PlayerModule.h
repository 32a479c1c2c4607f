// The player's data module: the navigation and information actions that
// every main window of the player shares.
#pragma once

#include "ActnList.h"
#include "ImgList.h"

class TEarthProjection;

class TPlayerModule : public TDataModule {
  TR_CLASS(TPlayerModule, TDataModule)
  explicit TPlayerModule(TComponent* AOwner);

  void ActionZoomInExecute(TObject* Sender);
  void ActionZoomOutExecute(TObject* Sender);
  void ZoomDefaultExecute(TObject* Sender);
  void ActionAboutPlayerExecute(TObject* Sender);
  void ActionProjectInfoExecute(TObject* Sender);
  void ActionMoveLeftExecute(TObject* Sender);
  void ActionMoveRightExecute(TObject* Sender);
  void ActionMoveUpExecute(TObject* Sender);
  void ActionMoveDownExecute(TObject* Sender);

  TImageList* ImageList1;
  TActionList* ActionList1;
  TAction* ActionZoomIn;
  TAction* ActionZoomOut;
  TAction* ZoomDefault;
  TAction* ActionAboutPlayer;
  TAction* ActionProjectInfo;
  TAction* ActionMoveLeft;
  TAction* ActionMoveRight;
  TAction* ActionMoveUp;
  TAction* ActionMoveDown;

 private:
  TAction* NewAction(const char* name, const char* caption, TNotifyEvent execute);
};

// The player data module the start-up created, nil when none.
TPlayerModule* PlayerModule();

namespace terrova::player {
// The altitudes the zoom actions give: x 0.8 rounded; x 1.2 rounded, the
// altitude kept when that reaches 2147483647.
Integer ZoomedIn(Integer altitude);
Integer ZoomedOut(Integer altitude);
// The player's project's view projection, nil without a project or view.
TEarthProjection* PlayerProjection();
}  // namespace terrova::player

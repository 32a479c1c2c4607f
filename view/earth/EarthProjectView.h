// The Earth view's side of the project kernel: the project's streams of a
// view control, the GIS engine's relays of the view's events, the time
// events' actions on the view and the form a project shows in. The first
// Earth control made installs them as the kernel's view link.
#pragma once

#include "SGISProjectFile.h"

class TEarth;

// The view control's own streams: its published properties as a root
// component (under its own name) and its view file.
class TEarthViewStreams : public TProjectViewStreams {
 public:
  explicit TEarthViewStreams(TEarth* earth) : fEarth(earth) {}
  void WriteViewComponent(TWriter* writer) override;
  void ReadViewComponent(TReader* reader) override;
  void SaveEnvironmentToStream(TStream* stream) override;
  void LoadEnvironmentFromStream(TStream* stream) override;
  void ClearView() override {}  // a new project keeps the view's settings

 private:
  TEarth* fEarth;
};

namespace terrova {
void InstallEarthProjectLink();
}  // namespace terrova

// The full-screen settings of a project, applied by a presentation's
// full-screen maker; five bytes in the project image.
#pragma once

#include "ClassesComponents.h"

class TQJFullScreenStore : public TPersistent {
  TR_CLASS(TQJFullScreenStore, TPersistent)
  TQJFullScreenStore() { Clear(); }

  bool HideTaskBar() const { return fHideTaskBar; }
  void SetHideTaskBar(bool v) { fHideTaskBar = v; }
  bool StayOnTop() const { return fStayOnTop; }
  void SetStayOnTop(bool v) { fStayOnTop = v; }
  void Clear();

  // The integer 1001, then HideTaskBar and StayOnTop, in the component-stream
  // value encoding at the stream's position; nil does nothing. Reading raises
  // EReadError when the five bytes are not there.
  void SaveToStream(TStream* stream);
  void LoadFromStream(TStream* stream);
  // Copies both settings into a full-screen maker (its published properties
  // of the same names); nil is ignored.
  void ApplyTo(TPersistent* maker);

 private:
  bool fHideTaskBar = false;
  bool fStayOnTop = true;
};

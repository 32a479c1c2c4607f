// What the fuzz targets of the foreign-file readers share: the start-up, an
// Earth with layers and a small object cache (nobody answers the readers'
// questions: their defaults), and the input written to a file of the
// process's own.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "DialogService.h"
#include "GIS_ClassesLayers.h"
#include "KernelForTerrovaInit.h"
#include "RtlInit.h"
#include "../tests/kernel/GisTestEarth.h"

class TFuzzEarth : public TTestEarth {
 public:
  TFuzzEarth() {
    CreateModel();
    location = smdDiscard;
    SetCacheCapacity(1);  // a tiny cache: loading unloads
  }
  ~TFuzzEarth() override { FreeModel(); }
};

// Answers message boxes with their default, quietly.
class TFuzzDialogs : public TDialogService {
 public:
  TModalResult MessageDlg(const TDialogQuestion& q) override { return ModalResultOf(q.DefaultButton); }
};

inline void ReaderFuzzSetup() {
  static bool ready = [] {
    InitRtl();
    InitKernelForTerrova();
    static TFuzzDialogs dialogs;
    SetDialogService(&dialogs);
    return true;
  }();
  (void)ready;
}

// A file of this process holding the bytes; its name ends with the extension.
inline std::string FuzzFile(const char* extension, const uint8_t* data, size_t size, int which = 0) {
  std::string name = "/tmp/terrova-fuzz-" + std::to_string(getpid()) + "-" + std::to_string(which) + extension;
  FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) return name;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  return name;
}

// Walks every object of a store: loading, bounds and titles.
inline void WalkObjects(TEarthObjectStore* store) {
  for (Integer i = 0; i < store->Count() && i < 100000; ++i) {
    TEarthObject* o = store->GetObject(i);
    o->GetObjectMER();
    (void)o->Title().size();
  }
}

// Opens file with a new reader R on a new layer and walks its objects; then
// more, when given, runs the reader's further passes. A refused file ends quietly.
template <class R> void FuzzReader(const std::string& file, void (*more)(R*) = nullptr) {
  TFuzzEarth earth;
  TEarthLayer* layer = earth.Layers()->AddNew();
  auto* reader = new R(layer);
  layer->SetObjects(reader);
  reader->SetFileName(file);
  try {
    reader->Open();
    WalkObjects(reader);
    if (more) more(reader);
  } catch (const Exception&) {
  }
}

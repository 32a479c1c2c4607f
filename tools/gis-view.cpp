// gis-view: shows layers, view files and projects in an Earth view.
//
//   gis-view FILE... [--projection NAME] [--size WxH] [--png OUT]
//
// FILE: a project (.jpj: its layers and view, neither its scenario nor its
// timeline started), layer files (shape files) and view files (.env, applied
// after the layers). In the window: the wheel zooms about the centre, the right button
// drags a zoom rectangle, the left button selects and turns the globe, the
// middle button pans, the scroll bars and the arrow keys pan, Home shows the
// whole map, Escape ends. With --png the picture is written instead and
// nothing is shown.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CommonKernelInit.h"
#include "Forms.h"
#include "GisTool.h"
#include "GisView.h"
#include "QuillInit.h"
#include "SGISProjectFile.h"

namespace {
using terrova::gistool::TViewForm;

int Usage() {
  std::fprintf(stderr, "usage: gis-view [PROJECT.jpj] FILE... [--projection NAME] [--size WxH] [--png OUT]\n");
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> layers, views, projects;
  std::string projection = "globe", png;
  int width = 1024, height = 768;
  for (int i = 1; i < argc; ++i) {
    auto arg = [&](const char* name) { return std::strcmp(argv[i], name) == 0 && i + 1 < argc; };
    if (arg("--projection")) projection = argv[++i];
    else if (arg("--png")) png = argv[++i];
    else if (arg("--size")) {
      if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0 || width > 16384 ||
          height > 16384)
        return Usage();
    } else if (argv[i][0] == '-') return Usage();
    else if (SameText(ExtractFileExt(argv[i]), ".env")) views.push_back(argv[i]);
    else if (SameText(ExtractFileExt(argv[i]), ".jpj")) projects.push_back(argv[i]);
    else layers.push_back(argv[i]);
  }
  if (layers.empty() && views.empty() && projects.empty()) return Usage();
  if (projects.size() > 1) return Usage();
  if (!png.empty() && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  terrova::gistool::StartUp();
  if (!projects.empty()) {
    InitScriptEngine();
    InitCommonKernel();
  }
  Application->Initialize();
  auto* form = new TViewForm(Application);
  form->SetClientWidth(width);
  form->SetClientHeight(height);
  try {
    form->Earth->Projection()->SetProjectionClass(terrova::gistool::ProjectionClassOf(projection));
    if (!projects.empty()) {  // first: opening a project clears the view's layers
      if (!FileExists(projects[0])) {
        std::fprintf(stderr, "gis-view: no file %s\n", projects[0].c_str());
        return 1;
      }
      auto* project = new TGISProject(form, form->Earth, XPlayer);
      project->LoadFromFile(ExpandFileName(projects[0]), 3);
      form->SetCaption("gis-view: " + project->Project()->aTitle());
    }
    for (const std::string& f : layers)
      if (!terrova::gistool::OpenLayerFile(*form->Earth, f, "gis-view")) return 1;
    for (const std::string& f : views) form->Earth->LoadEnvironmentFromFile(ExpandFileName(f));
  } catch (const Exception& e) {
    std::fprintf(stderr, "gis-view: %s\n", e.Message.c_str());
    return 1;
  }
  // A view file or a project brings its own view; else the whole map fits the window.
  form->ShowView(views.empty() && projects.empty());
  if (!png.empty()) {
    Application->ProcessMessages();
    if (!terrova::gistool::SavePng(terrova::GrabControl(form->Earth), png)) {
      std::fprintf(stderr, "gis-view: cannot write %s\n", png.c_str());
      return 1;
    }
    std::printf("gis-view: wrote %s\n", png.c_str());
    return 0;
  }
  Application->Run();
  return 0;
}

// gis-view: shows layers, view files and projects in an Earth view.
//
//   gis-view FILE... [--projection NAME] [--size WxH] [--png OUT]
//
// FILE: a project (.jpj: its layers and view, neither its scenario nor its
// timeline started), layer files (shape files) and view files (.env, applied
// after the layers). Without a view file or a project the whole map fits the
// window. In the window: the wheel zooms about the centre, the right button
// drags a zoom rectangle, the left button selects and turns the globe, the
// middle button pans, the scroll bars and the arrow keys pan, Home fits the
// whole map, Escape ends. The program runs until its window is closed. With
// --png the picture is written instead and nothing is shown.
#include <cstdio>
#include <cstdlib>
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

const terrova::gistool::TUsage kUsage{
    "gis-view",
    "usage: gis-view FILE... [--projection NAME] [--size WxH] [--png OUT]\n"
    "  FILE               a project (.jpj, at most one), layer files (shape files ...) and view\n"
    "                     files (.env, applied after the layers)\n"
    "  --projection NAME  globe (the default), flat, mercator ... or a model class\n"
    "  --size WxH         the window's client size in pixels (1024x768)\n"
    "  --png OUT          writes the window's picture to OUT instead of showing it\n"
    "In the window: the wheel zooms, the right button drags a zoom rectangle, the left button\n"
    "selects and turns the globe, the middle button pans, the arrow keys pan, Home fits the\n"
    "whole map, Escape closes the window.\n"};

// Runs f, which reads file; an exception is told with the file's name.
template <class F> bool Reading(const std::string& file, F&& f) {
  try {
    f();
    return true;
  } catch (const Exception& e) {
    std::fprintf(stderr, "gis-view: %s: %s\n", file.c_str(), e.Message.c_str());
    return false;
  }
}
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> layers, views, projects;
  std::string projection = "globe", png;
  int width = 1024, height = 768;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (terrova::gistool::IsHelp(a)) return kUsage.Help();
    if (a == "--projection" || a == "--png" || a == "--size") {
      if (i + 1 >= argc) return kUsage.Fault(a + " needs a value");
      const char* v = argv[++i];
      if (a == "--projection") projection = v;
      else if (a == "--png") png = v;
      else if (!terrova::gistool::ParseSize(v, width, height))
        return kUsage.Fault("--size takes WxH, each from 1 to 16384 pixels, not '" + std::string(v) + "'");
    } else if (a.size() > 1 && a[0] == '-') return kUsage.Fault("unknown option '" + a + "'");
    else if (SameText(ExtractFileExt(a), ".env")) views.push_back(a);
    else if (SameText(ExtractFileExt(a), ".jpj")) projects.push_back(a);
    else layers.push_back(a);
  }
  if (layers.empty() && views.empty() && projects.empty())
    return kUsage.Fault("no file to show: give layer, view or project files");
  if (projects.size() > 1) return kUsage.Fault("one project at a time, not " + projects[0] + " and " + projects[1]);
  for (const auto* list : {&projects, &views})
    for (const std::string& f : *list)
      if (!FileExists(f)) {
        std::fprintf(stderr, "gis-view: no file %s\n", f.c_str());
        return 1;
      }
  if (!png.empty() && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  terrova::gistool::StartUp();
  if (!projects.empty()) {
    InitScriptEngine();
    InitCommonKernel();
  }
  Application->Initialize();
  TViewForm* form = terrova::gistool::NewViewForm(width, height);
  TEarth& earth = *form->Earth;
  if (!terrova::gistool::UseProjection(earth, projection, "gis-view")) return 2;
  if (!projects.empty()) {  // first: opening a project clears the view's layers
    const std::string& f = projects[0];
    if (!Reading(f, [&] {
          auto* project = new TGISProject(form, form->Earth, XPlayer);
          project->LoadFromFile(ExpandFileName(f), 3);
          form->SetCaption("gis-view: " + project->Project()->aTitle());
        }))
      return 1;
  }
  for (const std::string& f : layers)
    if (!terrova::gistool::OpenLayerFile(earth, f, "gis-view")) return 1;
  for (const std::string& f : views)
    if (!Reading(f, [&] { earth.LoadEnvironmentFromFile(ExpandFileName(f)); })) return 1;
  // A view file or a project brings its own view; else the whole map fits the window.
  form->ShowView(views.empty() && projects.empty());
  if (!png.empty()) {
    Application->ProcessMessages();
    if (!terrova::gistool::WritePng(terrova::GrabControl(form->Earth), png, "gis-view")) return 1;
    std::printf("gis-view: wrote %s\n", png.c_str());
    return 0;
  }
  Application->Run();
  return 0;
}

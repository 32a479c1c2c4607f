// gis-view: shows layers, view files and projects in an Earth view.
//
//   gis-view FILE... [--projection NAME] [--size WxH] [--png OUT]
//
// FILE: a project (.jpj: its layers and view, neither its scenario nor its
// timeline started), layer files (shape files) and view files (.env, applied
// after the layers). In the window: the wheel zooms about the centre, the right button
// drags a zoom rectangle, the left button selects and turns the globe, the
// middle button pans, the arrow keys pan, Home shows the whole map, Escape
// ends. With --png the picture is written instead and nothing is shown.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Controls.h"
#include "Forms.h"
#include "CommonKernelInit.h"
#include "GisTool.h"
#include "QuillInit.h"
#include "SGISProjectFile.h"

namespace {
class TViewForm : public TForm {
 public:
  TEarth* Earth;
  explicit TViewForm(TComponent* owner) : TForm(owner) {
    SetCaption("gis-view");
    SetKeyPreview(true);
    Earth = new TEarth(this);
    Earth->SetParent(this);
    Earth->SetAlign(alClient);
    Earth->SetColor(TColor(0x301008));
    Earth->SetSurfaceColor(TColor(0x7A4A1E));
    OnMouseWheel = MakeMethod<&TViewForm::Wheel>(this);
    OnKeyDown = MakeMethod<&TViewForm::Key>(this);
    Earth->TCustomEarthBase::OnMouseDown = MakeMethod<&TViewForm::Down>(this);
    Earth->TCustomEarthBase::OnMouseMove = MakeMethod<&TViewForm::Move>(this);
    Earth->TCustomEarthBase::OnMouseUp = MakeMethod<&TViewForm::Up>(this);
    Earth->OnObjectSelectChange = MakeMethod<&TViewForm::Selected>(this);
    OnClose = MakeMethod<&TViewForm::Closed>(this);
  }

 private:
  void Wheel(TObject*, TShiftState, Integer delta, TPoint, bool& handled) {
    TEarthProjection* p = Earth->Projection();
    p->SetScaleFactor(p->ScaleFactor() * std::pow(1.25, delta / 120.0));
    handled = true;
  }
  void Key(TObject*, Word& key, TShiftState) {
    TRect v = Earth->ViewRect();
    switch (key) {
      case VK_LEFT: Earth->PanViewXY(-v.Right / 10, 0); break;
      case VK_RIGHT: Earth->PanViewXY(v.Right / 10, 0); break;
      case VK_UP: Earth->PanViewXY(0, -v.Bottom / 10); break;
      case VK_DOWN: Earth->PanViewXY(0, v.Bottom / 10); break;
      case VK_HOME: Earth->Projection()->SetScaleFactor(0); break;
      case VK_ESCAPE: Close(); break;
      default: return;
    }
    key = 0;
  }
  void Down(TObject*, TMouseButton b, TShiftState, Integer x, Integer y, TCustomLayer*) {
    if (b == mbMiddle) fPanning = true, fLast = {x, y};
  }
  void Move(TObject*, TShiftState, Integer x, Integer y, TCustomLayer*) {
    if (!fPanning) return;
    Extended sf = Earth->Projection()->ScaleFactor();
    Earth->PanViewXY(Integer(Round((fLast.X - x) / sf)), Integer(Round((fLast.Y - y) / sf)));
    fLast = {x, y};
  }
  void Up(TObject*, TMouseButton b, TShiftState, Integer, Integer, TCustomLayer*) {
    if (b == mbMiddle) fPanning = false;
  }
  void Selected(TCustomEarth*, TEarthObject* o) {
    SetCaption(o && o->Selected() ? "gis-view: " + o->Title() : AnsiString("gis-view"));
  }
  void Closed(TObject*, TCloseAction&) { Application->Terminate(); }
  bool fPanning = false;
  TPoint fLast;
};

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
  if (!png.empty()) {
    form->Show();
    Application->ProcessMessages();
    if (!terrova::gistool::SavePng(terrova::GrabControl(form->Earth), png)) {
      std::fprintf(stderr, "gis-view: cannot write %s\n", png.c_str());
      return 1;
    }
    std::printf("gis-view: wrote %s\n", png.c_str());
    return 0;
  }
  form->Show();
  Application->Run();
  return 0;
}

// Builds the demo project: the demo world's countries and cities as layers
// (their objects kept in the project, titled by their names), the view of a
// globe over Europe, a first scenario and a few time events.
//   demo-project WORLD-FOLDER OUT.jpj
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "CommonKernelInit.h"
#include "GIS_ClassesProjection.h"
#include "GIS_SHPReader.h"
#include "GisTool.h"
#include "QuillInit.h"
#include "SGISProjectFile.h"
#include "SGTimeEventsEngine.h"
#include "SScenarioEngine.h"
#include "STEScenarioEngine.h"
#include "STETimeEngine.h"
#include "SysUtils.h"
#include "ToolUsage.h"

namespace {

const terrova::tool::TUsage kUsage(
    "usage: demo-project WORLD-FOLDER OUT.jpj\n"
    "Builds the demo project from the demo world's shape files (naturalearth_lowres.shp and\n"
    "naturalearth_cities.shp in WORLD-FOLDER): countries and cities titled by their names, a\n"
    "globe over Europe, a first scenario and a short timeline.\n");

// The layer files the demo is made of; each titled by its "name" field.
const char* const kCountries = "naturalearth_lowres.shp";
const char* const kCities = "naturalearth_cities.shp";
const char* const kTitleField = "name";

// Run when the project opens. Project (the project description) and GISEngine
// (the GIS engine) are globals of every scenario.
const char* kFirstScenario =
    "{ The demo's first scenario: it turns the globe from Europe to the Atlantic\r\n"
    "  and greets the player in its status bar. }\r\n"
    "var\r\n"
    "  Key: Char;\r\n"
    "  i: Integer;\r\n"
    "begin\r\n"
    "  { The view's own keys: \"4\" turns it west by one step, a degree out here. }\r\n"
    "  Key := '4';\r\n"
    "  for i := 1 to 20 do\r\n"
    "    GISEngine.OnEarthFormKeyPress(Key);\r\n"
    "  Project.UserString := 'Welcome to the demo world. ' + GISEngine.GetAltitudeAsText;\r\n"
    "  { In the player's window the greeting takes the status bar. }\r\n"
    "  if (Project.AppType = XPlayer) and (Project.AppForm <> nil) then\r\n"
    "  begin\r\n"
    "    Project.AppForm.StatusBar1.SimpleText := Project.UserString;\r\n"
    "    Project.AppForm.StatusBar1.SimplePanel := True;\r\n"
    "  end;\r\n"
    "end.\r\n";

// The timeline's first event runs this one: back to Europe, the status panels again.
const char* kBackToEurope =
    "var\r\n"
    "  Key: Char;\r\n"
    "  i: Integer;\r\n"
    "begin\r\n"
    "  Key := '6';\r\n"
    "  for i := 1 to 20 do\r\n"
    "    GISEngine.OnEarthFormKeyPress(Key);\r\n"
    "  Project.UserInteger := Project.UserInteger + 1;\r\n"
    "  if (Project.AppType = XPlayer) and (Project.AppForm <> nil) then\r\n"
    "    Project.AppForm.StatusBar1.SimplePanel := False;\r\n"
    "end.\r\n";

void AddShapeLayer(TEarth& earth, const AnsiString& file, const AnsiString& name, bool points) {
  TEarthLayer* layer = earth.Layers()->AddNew();
  layer->SetName(name);
  auto* reader = new TEarthSHPReader(layer);
  layer->SetObjects(reader);
  reader->SetFileName(file);
  reader->Open();
  if (!reader->Active()) throw Exception(file + ": the shape file cannot be opened");
  terrova::SetTitleField(reader, kTitleField);
  terrova::gistool::StyleLayer(layer, points, true);
}

template <class T> T* AddEvent(TProjectTimeEvents* events, const AnsiString& name, Double start) {
  auto* e = new T(events);
  e->SetName(name);
  e->SetStartTime(start);
  return e;
}

}  // namespace

int main(int argc, char** argv) {
  if (terrova::tool::AskedForHelp(argc, argv)) return kUsage.Help();
  if (argc != 3 || !argv[1][0] || !argv[2][0]) return kUsage.Wrong();
  AnsiString world = IncludeTrailingPathDelimiter(argv[1]);
  for (const char* layer : {kCountries, kCities})
    if (!FileExists(world + layer)) return terrova::tool::FileError("demo-project", world + layer, "no such file");
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);  // the view is never shown
  terrova::gistool::StartUp();
  InitScriptEngine();
  InitCommonKernel();
  try {
    TEarth earth;
    earth.SetName("Earth");
    earth.SetSize(1024, 768);
    earth.SetColor(TColor(0x301008));
    earth.SetSurfaceColor(TColor(0x7A4A1E));
    TGISProject project(nullptr, &earth, XTerrova);
    project.SetBuildWithVersion("2.350");
    project.Project()->SetaTitle("The demo world");
    project.Project()->SetAuthor("Terrova");
    project.Project()->SetDescription("Countries and cities of the world, a first scenario and a short timeline.");
    AddShapeLayer(earth, world + kCountries, "Countries", false);
    AddShapeLayer(earth, world + kCities, "Cities", true);
    earth.Projection()->SetScaleFactor(0);  // the whole globe, then turned to face Europe
    earth.LocateToLL(15 * GU_DEGREE, 45 * GU_DEGREE);
    project.ScenarioEngine()->SetFirstScenario(kFirstScenario);
    TProjectTimeEvents* events = project.TimeEventsEngine()->TimeEvents();
    AddEvent<TTERunScenario>(events, "Back to Europe", 1.0)->SetValue(kBackToEurope);
    AddEvent<TTETimeEngineGotoTime>(events, "Jump ahead", 2.0)->SetValue(5.0f);
    AddEvent<TTETimeEnginePause>(events, "The end", 7.0);
    AddEvent<TTETimeEngineGotoBegin>(events, "Never reached", 9.0);
    project.SaveToFile(argv[2]);
    std::printf("demo-project: %s, %d layers, %d time events\n", argv[2], earth.Layers()->Count(), events->Count());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "demo-project: %s\n", e.what());
    return 1;
  }
  DoneCommonKernel();
  DoneScriptEngine();
  DoneKernelForTerrova();
  return 0;
}

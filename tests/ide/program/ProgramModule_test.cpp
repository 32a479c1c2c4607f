// The program data module: the layer, view and map dialogs and the file
// operations on them.
#include "ProgramModule.h"
#include "DialogService.h"
#include "GIS_ClassesFiles.h"
#include "GIS_ClassesLayers.h"
#include "GIS_EarthObjectsForMaps.h"
#include "GIS_LayerUtils.h"
#include "IDETest.h"
#include "ProgramSettings.h"
#include "SysUtilsOS.h"

namespace {

std::string WorldFile(const char* name) { return std::string(TERROVA_SOURCE_DIR) + "/data/demo/world/" + name; }

class ProgramModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ide = std::make_unique<it::TStartedIDE>();
    // ProgramModule is asked only after the IDE has started, since the start creates the module.
    // Both pointers are borrowed and end with the IDE.
    module = ProgramModule();
    earth = ide->Main()->Earth;
  }
  void TearDown() override { ide.reset(); }
  const std::string& Dir() { return ide->Folder(); }
  // A layer of the Earth read from the file.
  TEarthLayer* LoadLayer(const std::string& file) {
    // EXPECT_TRUE is used because the fatal ASSERT macros need a function returning void.
    EXPECT_TRUE(LayerNewFromAnyFile(earth->Layers(), file)) << file;
    // New layers go to the end, so the last index is the layer just read.
    return earth->Layers()->GetLayer(earth->Layers()->Count() - 1);
  }
  std::unique_ptr<it::TStartedIDE> ide;
  TProgramModule* module = nullptr;
  TEarth* earth = nullptr;
};

TEST_F(ProgramModuleTest, OpensLayersOfAKindWithItsFilterEntry) {
  struct Case {
    Integer Kind, FilterIndex;
  };
  // Kinds and filter entries run in different orders, and entries count from 1: kind 0 opens at
  // entry 1, kind 2 at entry 6 and kind 5 at entry 4.
  for (Case c : {Case{0, 1}, Case{1, 2}, Case{2, 6}, Case{3, 3}, Case{4, 5}, Case{5, 4}, Case{6, 7}}) {
    TScriptedDialogs dialogs;
    dialogs.CancelFiles();
    EXPECT_FALSE(module->OpenLayersOfKind(earth->Layers(), c.Kind));
    ASSERT_EQ(dialogs.FileQuestions().size(), 1u);
    EXPECT_EQ(dialogs.FileQuestions()[0].FilterIndex, c.FilterIndex) << c.Kind;
    EXPECT_EQ(dialogs.FileQuestions()[0].Title, "Load Layer from file");
    EXPECT_TRUE(dialogs.FileQuestions()[0].MultiSelect);
  }
  TScriptedDialogs dialogs;
  dialogs.AnswerFiles({WorldFile("naturalearth_lowres.shp"), WorldFile("naturalearth_cities.shp")});
  // Multiple selection gives one layer for each file, so two answers make two layers.
  EXPECT_TRUE(module->OpenLayersOfKind(earth->Layers(), 4));
  EXPECT_EQ(earth->Layers()->Count(), 2);
}

TEST_F(ProgramModuleTest, SavesALayerBackToItsLayerFileWhateverTheCaseOfItsExtension) {
  TEarthLayer* shp = LoadLayer(WorldFile("naturalearth_cities.shp"));
  std::string jlf = Dir() + "cities.jlf";
  ASSERT_TRUE(LayerSaveToFile(shp, jlf));
  // A layer read from a layer file whose extension is in lower case.
  TEarthLayer* layer = earth->Layers()->AddNew();
  layer->SetFullFileName(jlf);
  // The layer only carries the file name and the file is removed, so its presence afterwards
  // proves that SaveLayer wrote it.
  std::remove(jlf.c_str());
  {
    TScriptedDialogs dialogs;
    EXPECT_TRUE(module->SaveLayer(layer));
    EXPECT_TRUE(dialogs.FileQuestions().empty());
    EXPECT_TRUE(FileExists(jlf));
  }
  // A layer read from another format is saved as a layer file under its name.
  TScriptedDialogs dialogs;
  dialogs.CancelFiles();
  // The base name of the shapefile is kept and its extension replaced by .JLF for the proposal.
  // The dialog is cancelled, which makes SaveLayer return false.
  EXPECT_FALSE(module->SaveLayer(shp));
  ASSERT_EQ(dialogs.FileQuestions().size(), 1u);
  EXPECT_EQ(ExtractFileName(dialogs.FileQuestions()[0].FileName), "naturalearth_cities.JLF");
  EXPECT_EQ(dialogs.FileQuestions()[0].Filter, "Terrova Layer file (*.JLF)|*.JLF");
  EXPECT_TRUE(dialogs.FileQuestions()[0].OverwritePrompt);
}

TEST_F(ProgramModuleTest, AddsMapObjectsOfAKindAndACancelChangesNothing) {
  TEarthLayer* layer = earth->Layers()->AddNew();
  {
    TScriptedDialogs dialogs;
    dialogs.CancelFiles();
    EXPECT_FALSE(module->AddMapObjects(earth, layer, 3));
    EXPECT_EQ(layer->Objects()->Count(), 0);
    EXPECT_EQ(dialogs.FileQuestions()[0].Filter, "DTED Map file (*.*)|*.*");
  }
  // Without an Earth or a layer the call gives up with false.
  EXPECT_FALSE(module->AddMapObjects(earth, nullptr, 3));
  EXPECT_FALSE(module->AddMapObjects(nullptr, layer, 3));
  TScriptedDialogs dialogs;
  // These files are never created: the objects only keep the names, so making them must not depend
  // on reading the maps.
  std::vector<AnsiString> files{Dir() + "a.dt1", Dir() + "b.dt1", Dir() + "c.dt1"};
  dialogs.AnswerFiles(files);
  EXPECT_TRUE(module->AddMapObjects(earth, layer, 3));
  EXPECT_TRUE(dialogs.FileQuestions()[0].MultiSelect);
  // The dialog object belongs to the module and outlives the call, so multiple selection has to be
  // switched off again or it would stay on for a later question.
  EXPECT_FALSE(module->GenOpenDialog->Options().Contains(ofAllowMultiSelect));
  ASSERT_EQ(layer->Objects()->Count(), 3);
  // All three maps are placed at one point, so the first centroid serves as the measure for the
  // rest.
  TPointLL first = layer->Objects()->GetObject(0)->GetCentroid();
  for (Integer i = 0; i < 3; ++i) {
    auto* map = dynamic_cast<TDTED1MapObject*>(layer->Objects()->GetObject(i));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->MAPFileName(), files[size_t(i)]);
    EXPECT_EQ(map->EarthUnitsPerXPixel(), 360000);
    EXPECT_EQ(map->GetCentroid().iLongX, first.iLongX);
    EXPECT_EQ(map->GetCentroid().iLatY, first.iLatY);
  }
  // Stored Kelvorn maps have their own filter.
  TScriptedDialogs again;
  again.CancelFiles();
  module->AddStoredMapObjects(earth, layer, 0);
  EXPECT_EQ(again.FileQuestions()[0].Filter, "Kelvorn Map file (*.Map)|*.Map");
}

TEST_F(ProgramModuleTest, SavesAndLoadsEarthViewFiles) {
  std::string view = Dir() + "view.env";
  {
    TScriptedDialogs dialogs;
    dialogs.AnswerFiles({view});
    // The chosen name is the result, and an empty string stands for a cancelled dialog, as the
    // last check shows.
    EXPECT_EQ(module->SaveEarthViewAs(earth), view);
    EXPECT_EQ(dialogs.FileQuestions()[0].Title, "Save Earth View File");
    EXPECT_EQ(dialogs.FileQuestions()[0].InitialDir, GetProgramSettings()->DirEarthViews);
    EXPECT_TRUE(FileExists(view));
  }
  TScriptedDialogs dialogs;
  dialogs.AnswerFiles({view});
  module->LoadEarthView(earth);
  EXPECT_EQ(dialogs.FileQuestions()[0].Title, "Open Earth View File");
  EXPECT_TRUE(dialogs.FileQuestions()[0].MustExist);
  EXPECT_EQ(earth->EnvironmentFile(), view);
  TScriptedDialogs cancelled;
  cancelled.CancelFiles();
  EXPECT_EQ(module->SaveEarthViewAs(earth), "");
}

TEST_F(ProgramModuleTest, SavesOnlyMapObjectsAsMapFiles) {
  EXPECT_EQ(module->SaveMapObject(nullptr), 0);
  TEarthLayer* layer = LoadLayer(WorldFile("naturalearth_cities.shp"));
  TScriptedDialogs dialogs;
  // The object comes from a shapefile and is no map object, so the result is 0, as for null, and
  // no file is asked for.
  EXPECT_EQ(module->SaveMapObject(layer->Objects()->GetObject(0)), 0);
  EXPECT_TRUE(dialogs.FileQuestions().empty());
}

}  // namespace

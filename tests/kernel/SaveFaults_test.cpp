// The GIS kernel's writers of files, failed at each step of the file
// replacement in turn: the old file stays whole, no temporary is left, and
// the failure reaches the caller.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "ByteOrder.h"
#include "GIS_Classes.h"
#include "GIS_ClassesFiles.h"
#include "GIS_ClassesLayers.h"
#include "GIS_EarthObjects.h"
#include "GIS_EarthObjectsTexture.h"
#include "GIS_KernelServices.h"
#include "GIS_LYRReader.h"
#include "GIS_LayerUtils.h"
#include "GIS_Presenters.h"
#include "GIS_XML.h"
#include "GisTestView.h"
#include "Graphics.h"
#include "MapFixtures.h"
#include "ReaderTestSupport.h"
#include "ReplaceFaultLoop.h"
#include "SysUtilsOS.h"

namespace {

using terrova::test::TSaveCase;

// A layer of 40 * v objects; its name tells v.
struct TVersionView {
  // Declared before layer because members are built in this order and layer's initialiser already
  // calls view.Layers().
  TTestView view;
  TEarthLayer* layer;
  explicit TVersionView(int v) : layer(new TEarthLayer(view.Layers())) {
    layer->SetName("Version" + IntToStr(v));
    new TPointPresenter(layer->Presenters());
    // The object count carries the version too: v = 1 gives 40 objects, v = 2 gives 80, and v = 0
    // leaves an empty layer, which some cases below use as a target for loading.
    for (Integer i = 0; i < 40 * v; ++i) view.Object(layer->Objects(), {PointLL(i, i), PointLL(i + 5, i)}, 1);
  }
};

// Kernel messages of the failed saves go nowhere.
struct TQuiet {
  void Msg(TObject*, const AnsiString&, Integer) {}
  TMsgToIDEHandlerScope hook{TMsgToIDEEvent::Bind<&TQuiet::Msg>(this)};
};

// The length 2 is passed by hand for the two leading bytes; then comes the digit of v, 1000 * v
// times, so v = 2 gives 2002 bytes. The digit holds for v from 0 to 9.
std::string MetaData(int v) { return std::string("\x03\x01", 2) + std::string(size_t(1000 * v), char('0' + v)); }

// Both the number of items (30 * v) and the Version attribute depend on v, so two versions differ
// in length and in content.
std::unique_ptr<TGXML_Document> Document(int v) {
  auto doc = std::make_unique<TGXML_Document>();
  for (int i = 0; i < 30 * v; ++i) {
    auto* e = new TGXML_Element();
    e->AddIntegerAttribute("Index", i);
    e->AddAttribute("Version", IntToStr(v));
    doc->Root()->AddElement("Item", e);
  }
  return doc;
}

// Each row gives a label, a file name, a function that saves version v and tells success, one that
// checks that the file holds version v, and, where the save needs a companion file, one that
// writes it.
const TSaveCase kCases[] = {
    {"layer file", "layer.JLF", [](const std::string& f, int v) { return LayerSaveToFile(TVersionView(v).layer, f); },
     [](const std::string& f, int v) {
       TTestView other;
       ASSERT_EQ(LayersLoadFromFile(other.Layers(), f), 1);
       EXPECT_EQ(other.Layers()->Layer(0)->Name(), "Version" + IntToStr(v));
       EXPECT_EQ(other.Layers()->Layer(0)->Objects()->Count(), 40 * v);
     }},
    {"objects file", "objects.JOF",
     [](const std::string& f, int v) { return ObjectsSaveToFile(TVersionView(v).layer->Objects(), f) == 40 * v; },
     [](const std::string& f, int v) {
       TVersionView other(0);
       EXPECT_EQ(ObjectsLoadFromFile(other.layer->Objects(), f), 40 * v);
     }},
    {"presenters file", "presenters.JPF",
     [](const std::string& f, int v) {
       TVersionView x(0);
       // One presenter is there already from the constructor, so the loop starts at 1: for v = 1
       // it adds 19 and the file holds 20.
       for (int i = 1; i < 20 * v; ++i) new TPolygonPresenter(x.layer->Presenters());
       return PresentersSaveToFile(x.layer->Presenters(), f) == 20 * v;
     },
     [](const std::string& f, int v) {
       TTestView other;
       auto* l = new TEarthLayer(other.Layers());
       EXPECT_EQ(PresentersLoadFromFile(l->Presenters(), f), 20 * v);
     }},
    {"metadata cache", "data.shp.md",
     [](const std::string& f, int v) {
       TQuiet quiet;
       return terrova::WriteMetaDataCache(f, MetaData(v), f + ".data", nullptr);
     },
     [](const std::string& f, int v) {
       AnsiString body;
       ASSERT_TRUE(terrova::ReadMetaDataCache(f, f + ".data", body));
       EXPECT_EQ(body, MetaData(v));
     },
     [](const std::string& f) { terrova::WriteFileAtomic(f + ".data", "the data"); }},
    {"LYR file", "layer.lyr",
     [](const std::string& f, int v) {
       TVersionView x(v);
       TEarthLYRWriter(x.layer).SaveToFile(f);
       // Success is read from the layer: its full file name must have become f.
       return x.layer->FullFileName() == f;
     },
     [](const std::string& f, int v) {
       readers_test::TReaderEarth other;
       other.location = smdDiscard;
       ASSERT_TRUE(LayerNewFromAnyFile(other.Layers(), f));
       EXPECT_EQ(other.Layers()->Layer(0)->Objects()->Count(), 40 * v);
     }},
    {"XML document", "doc.xml",
     [](const std::string& f, int v) {
       // A failure has to leave here as an exception, since the function returns true whenever it
       // gets past the save.
       Document(v)->SaveToFile(f);
       return true;
     },
     [](const std::string& f, int v) {
       TGXML_Document doc;
       ASSERT_TRUE(doc.LoadFromFile(f));
       EXPECT_EQ(doc.AsText(), Document(v)->AsText());
     }},
    {"map file", "map.jmf",
     [](const std::string& f, int v) {
       TVersionView x(0);
       auto* o = new TBitmapObject(x.layer->Objects());
       o->SetMAPFileName(f + ".bmp");
       o->SetCentroid(PointLL(EarthUnitsFrom(10.0 * v, euDegree), 0));
       return o->SaveAsMapFile(f);
     },
     [](const std::string& f, int v) {
       std::string bytes = terrova::ReadFileBytes(f);
       // The Double read next occupies bytes 172 to 179, so the file must hold at least 180 bytes
       // before it is touched.
       ASSERT_GT(bytes.size(), 180u);
       // The centroid's first coordinate, 10 * v degrees, is stored times 3600: v = 2 must read
       // 72000.
       EXPECT_DOUBLE_EQ(terrova::LoadLE<Double>(&bytes[156 + 16]), 10.0 * v * 3600);
     },
     [](const std::string& f) { terrova::WriteFileAtomic(f + ".bmp", mapfix::BmpFile(40, 30)); }},
};

TEST(SaveFaults, EveryGisWriterKeepsTheOldFileAtEveryFailingStep) {
  std::filesystem::path dir = std::filesystem::path(TERROVA_TEST_OUTPUT) / "gis_save_faults";
  terrova::test::EverySaveCase(dir.string(), kCases);
  std::filesystem::remove_all(dir);
}

}  // namespace

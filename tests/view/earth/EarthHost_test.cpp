// The Earth control as the model's host: the Sender of the model's events,
// their type information, creation by name on the control.
#include <gtest/gtest.h>

#include <memory>

#include "GIS_Earth.h"
#include "GIS_EarthObjects.h"
#include "GIS_Presenters.h"
#include "TypInfo.h"

namespace {

TEST(EarthHost, TheModelsEventsNameTheEarthControl) {
  TEarth e;
  e.SetSize(200, 100);
  e.Projection()->SetProjectionClass("TMercatorPrj");
  TEarthLayer* l = e.Layers()->AddNew();
  auto* o = new TGeoDataObject(l->Objects());
  o->PointsGroups()->AddNew()->Add(PointLL(0, 0));
  o->SetPresenterID(0);  // draws itself
  struct Counter {
    Integer n = 0;
    TCustomEarth* sender = nullptr;
    void Seen(TCustomEarth* s, TEarthObject*, TEarthObjectStateSet) { ++n, sender = s; }
  } counter;
  e.OnObjectRender = TEarthObjectRenderEvent::Bind<&Counter::Seen>(&counter);
  e.RenderFrame();
  EXPECT_GT(counter.n, 0);
  EXPECT_EQ(counter.sender, &e);

  // A model's published event names the control's class and resolves it.
  for (TClass c : {TUserDrawBrushPresenter::StaticClass(), TUserDrawBrush32Presenter::StaticClass()}) {
    SCOPED_TRACE(c->Name);
    PPropInfo p = GetPropInfo(c, "OnRenderObject");
    ASSERT_NE(p, nullptr);
    const TParamInfo& sender = p->PropType->Data.Params.at(0);
    EXPECT_EQ(sender.TypeName, "TCustomEarth");
    EXPECT_EQ(sender.Type->Kind, tkClass);
    EXPECT_EQ(sender.Type->Data.ClassType(), TCustomEarth::StaticClass());
    EXPECT_EQ(sender.Type, terrova::TypeInfoOf<TCustomEarth*>());  // one type information everywhere
  }
}

// A canvas and a projection made by name take the control as their Earth.
TEST(EarthHost, CreationByNameOnTheControl) {
  TEarth e;
  std::unique_ptr<TObject> canvas(TEarthCanvas::StaticClass()->Create(&e));
  ASSERT_NE(Cast<TEarthCanvas>(canvas.get()), nullptr);
  EXPECT_EQ(Cast<TEarthCanvas>(canvas.get())->Earth(), &e);
  std::unique_ptr<TEarthProjection> copy(e.Projection()->Clone());
  EXPECT_EQ(copy->Earth(), &e);
}

}  // namespace

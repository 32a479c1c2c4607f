// Squares of 20 degrees from their south-west corners, one layer: a small
// world for the Earth view tests.
#pragma once

#include <initializer_list>
#include <utility>

#include "GIS_ClassesAttributes.h"
#include "GIS_Earth.h"
#include "GIS_EarthObjects.h"
#include "GIS_Presenters.h"
#include "SysUtils.h"

inline TEarthLayer* Squares(TEarth& e, const char* name, std::initializer_list<std::pair<Integer, Integer>> corners,
                            TColor fill = clGreen) {
  TEarthLayer* layer = e.Layers()->AddNew();
  layer->SetName(name);
  // The presenter's number 1 is what SetPresenterToAllObjects refers to below.
  auto* p = new TPolygonPresenter(layer->Presenters(), 1);
  p->PolyBrush()->Define(fill, gbsSolid);
  for (auto [lon, lat] : corners) {
    auto* o = new TGeoDataObject(layer->Objects());
    o->SetClosed(true);
    o->SetTitle("square " + IntToStr(lon));
    TPointStore* g = o->PointsGroups()->AddNew();
    // Offsets run counter-clockwise from the south-west corner: for (40, 0) the points are (40,
    // 0), (60, 0), (60, 20) and (40, 20). SetClosed makes the outline closed, so the first point
    // is not repeated.
    for (auto [dx, dy] : {std::pair{0, 0}, {20, 0}, {20, 20}, {0, 20}})
      g->Add(PointLL((lon + dx) * GU_DEGREE, (lat + dy) * GU_DEGREE));
  }
  layer->SetPresenterToAllObjects(1);
  return layer;
}

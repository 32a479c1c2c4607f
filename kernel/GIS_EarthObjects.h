// GIS_EarthObjects: the vector object with point groups and its compact
// point encoding.
#pragma once

#include "GIS_Classes.h"

class TGeoDataObject : public TEarthObject {
  TR_CLASS(TGeoDataObject, TEarthObject)
  explicit TGeoDataObject(TEarthObjectStore* parent);
  ~TGeoDataObject() override;

  TGroupsStore* PointsGroups() const { return fPointsGroups; }

  void Assign(TPersistent* source) override;
  AnsiString PrintableClassName() override { return ClassName(); }
  void RedrawObject() override;
  void SetPresenterID(Integer id) override;
  TMER GetObjectMER() override;
  Integer ObjectInstanceSize() override;
  TPointLL GetCentroid() override;
  void SetCentroid(const TPointLL& p) override;
  TEarthObject* Clone(TEarthObjectStore* parent) override { return TEarthObject::Clone(parent); }
  void WriteProperties(TEarthStreamWriter* writer) override;
  void ReadProperties(TEarthStreamReader* reader) override;
  bool LLInObject(const TPointLL& p, Integer tolerance) override;
  // Draws the groups with the Earth canvas's current pen (and brush when
  // closed), or a 5-pixel square at the centroid when no group has two points.
  void Render(TEarthHost* earth, TEarthObjectStateSet state) override;

 private:
  TGroupsStore* fPointsGroups = nullptr;
};

namespace terrova {
// Point-list flags of one group (0x0004 heights, 0x0008 minutes, 0x0010 delta,
// 0x0040 long count). Drops a point equal to the one after it (not at 0 or 1).
Word PointListFlags(TPointStore* group);
void WritePointList(TEarthStreamWriter* w, TPointStore* group, Word flags);
void ReadPointList(TEarthStreamReader* r, TPointStore* group, Word flags);
}  // namespace terrova

// Registers the streamable classes of this unit (an entry of InitKernelForTerrova).
void GIS_EarthObjects_Initialize();

// GIS_LayerUtils: layers from any supported file, geodesy, point-group
// utilities, zooms and visibility tests, and the finders of the layer tree.
#pragma once

#include "GIS_ClassesLayers.h"

class TGeoDataObject;
class TEarthProjection;

// ---- finders (nil when nothing matches) ----
TEarthLayer* FindLayerFromObject(TEarthHost* earth, TEarthObject* obj);
TEarthObject* FindEarthObjectFromTitle(TEarthHost* earth, const AnsiString& title, TEarthObject* start);
TEarthObject* FindEarthObjectFromGroupsStore(TEarthHost* earth, TGroupsStore* groups);
TEarthObject* FindEarthObjectFromPointStore(TEarthHost* earth, TPointStore* points);

// ---- layers from files, streams and resources ----
bool IsLayerValidFile(const AnsiString& fileName);
bool LayerNewFromAnyFile(TEarthLayerStore* store, const AnsiString& fileName);
TEarthLayer* LayerFromResourceName(TEarthLayerStore* store, const AnsiString& name);
TEarthLayer* LayerFromResourceID(TEarthLayerStore* store, Integer id);
Integer LayerNewFromLYRStream(TEarthLayerStore* store, TStream* stream);
Integer LayerNewFromLYRfile(TEarthLayerStore* store, const AnsiString& fileName);
bool LayerReadFromLYRStream(TEarthLayer* layer, TStream* stream);
bool LayerReadFromLYRfile(TEarthLayer* layer, const AnsiString& fileName);

// ---- geodesy (points in earth units) ----
// The reference ellipsoid: semi-major axis in earth units and flattening.
TSpheroidData SpheroidData(TSpheroid spheroid);
void AngleDistToGCPoint(const TPointLL& start, Integer bearing, Integer distance, TPointLL& point);
void GreatCirclePoint(const TPointLL& p1, const TPointLL& p2, TPointLL& point, Extended fraction);
Integer AngleLLToLL(const TPointLL& p1, const TPointLL& p2);  // a course towards the east is negative
Double AnglePointToPoint(const TPointLL& p1, const TPointLL& p2);  // compass degrees, 0 to 360
Integer EllipsoidDistanceLLToLL(const TPointLL& p1, const TPointLL& p2, TSpheroid spheroid);
Integer DistanceLLToLL(const TPointLL& p1, const TPointLL& p2);

// ---- point groups ----
Integer SplitGeoDataObject(TGeoDataObject* obj, TEarthLayer* layer);
TGeoDataObject* CombineGeoDataObjects(TGeoDataObject* const* objects, Integer lastIndex, TEarthLayer* layer);
Integer ConcatPoints(TPointStore* destination, TPointStore* source);

// ---- the view ----
// The MER's four edges as lines of 32 steps on the Earth canvas, with its current pen.
void DrawProjectedMER(TEarthHost* earth, const TMER& mer);
void ZoomToMER(TEarthHost* earth, const TMER& mer);
void ZoomToSelectedObjects(TEarthHost* earth);
void ZoomToLayers(TEarthLayerStore* store);
void ZoomToLayer(TEarthLayer* layer);
void ZoomToObject(TEarthHost* earth, TEarthObject* obj);
bool IsMERVisible(TEarthHost* earth, const TMER& mer);
bool IsObjectVisible(TEarthHost* earth, TEarthObject* obj);
bool IsObjectVisibleInRect(TEarthHost* earth, TEarthObject* obj, const TRect& rect);

// Registers the classes of the file readers (an entry of InitKernelForTerrova).
void GIS_LayerUtils_Initialize();

// The Earth-window modes: what the mouse does on the Earth view (select and
// rotate, zoom, measure, place points, lines, polygons, pictures and
// generated outlines, drag objects or their points, collect points), with
// the cursor, context menu and mouse buttons of each mode, its tool window
// and the rubber line drawn over the cached picture; and the insert menus
// of the tools window.
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <memory>

#include "Controls.h"
#include "GIS_SysUtils.h"
#include "IDEEngine.h"

class TEarth;
class TEarthLayer;
class TSPointsStore;
class TBasePointsGenerator;
class TGroupsStore;
class TCanvas;

TR_ENUM(TProgramModes, mdNormal, mdClipboardPointsTool, mdZoom, mdZoomRect, mdSunrise, mdDistance, mdObjMove,
        mdObjPointsTool, mdObjGroupsTool, mdObjPolygonGenerator, mdObjPointObject, mdObjBmpObject, mdObjBmpStoredObject,
        mdObjPolyline, mdObjPolygon)

// What a mode asks of its tool window; a tool window of the IDE derives
// from it as well as from its form class. A missing tool does nothing.
class TEarthModeTool {
 public:
  virtual ~TEarthModeTool() = default;
  virtual void DrawToolPoints(TObject* Sender) {}
  virtual void AddPointAt(Integer X, Integer Y) {}
  virtual bool SelectPointAt(Integer X, Integer Y, bool AddToSelection) { return false; }
  virtual void MoveSelectedPoints(Integer dX, Integer dY) {}
  virtual void CollectPoints() {}
  virtual void ShowDistance(const TPointLL& From, const TPointLL& To) {}
  virtual void ShowResult(const TPointLL& From, const TPointLL& To, bool AddToReport) {}
  virtual void MoveSelectedObjects(Integer dLon, Integer dLat, bool InEarthUnits) {}
  virtual void ComputeAt(Integer X, Integer Y) {}
  virtual void GenerateAt(Integer X, Integer Y) {}
  // The groups of the edited object (nil: none) and their refresh.
  virtual TGroupsStore* EditedGroups() { return nullptr; }
  virtual void GroupsChanged() {}
  // The point store the points tool edits (for the explorer), nil when none.
  virtual TObject* EditedPoints() { return nullptr; }
};

class TEngineForEarthModes : public TPersistent {
  TR_CLASS(TEngineForEarthModes, TPersistent)
  TEngineForEarthModes(TEarth* Earth, TIDEEngineHost* Host = nullptr);
  ~TEngineForEarthModes() override;

  TProgramModes Mode() const { return fMode; }
  void SetMode(TProgramModes Value);
  void SetModeOrdinal(Integer Value);
  void EarthMouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  void EarthMouseMove(TShiftState Shift, Integer X, Integer Y);
  void EarthMouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  void SendKey(char& Key);
  void EarthKeyDown(Word& Key, TShiftState Shift);
  void LeaveMode();

  // ---- menu clicks
  void PresenterMenuClick(TObject* Sender);
  void GeneratorMenuClick(TObject* Sender);
  void MapMenuClick(TObject* Sender);

  TEarth* Earth() const { return fEarth; }
  bool Dragging = false;
  TSPointsStore* ToolsPoints() const;
  AnsiString BitmapFileName;
  Integer PointPresenterID = 0, PolylinePresenterID = 0, PolygonPresenterID = 0;
  TBasePointsGenerator* Generator() const { return fGenerator.get(); }
  Integer LastX = 0, LastY = 0;
  Integer RubberX = 0, RubberY = 0;
  bool RubberDrawn = false;
  // The anchor of the rubber line (valid while RubberDrawn).
  TPointLL RubberAnchor{};

  terrova::ide::TClassMenu* PointMenu() const { return fPointMenu.get(); }
  terrova::ide::TClassMenu* PolylineMenu() const { return fPolylineMenu.get(); }
  terrova::ide::TClassMenu* PolygonMenu() const { return fPolygonMenu.get(); }
  terrova::ide::TClassMenu* GeneratorMenu() const { return fGeneratorMenu.get(); }
  TPopupMenu* MapObjectsMenu() const { return fMapMenu; }
  TPopupMenu* MapStoredObjectsMenu() const { return fMapStoredMenu; }
  // The rubber line's two ends in the view, false when none is shown.
  bool RubberEnds(TPoint& From, TPoint& To) const;

  // The cursor slot the custom cursors go to.
  static constexpr TCursor crModeCursor = 200;

 private:
  void Enter(TProgramModes Value);
  TEarthModeTool* Tool(const char* Name) const;
  TEarthModeTool* ModeTool() const;
  TEarthLayer* WorkingLayer() const;
  bool ClickLL(Integer X, Integer Y, TPointLL& p) const;
  void RubberLine(const TPointLL& Anchor, Integer X, Integer Y);
  void RepaintOverlay();
  void DistanceDown(Integer X, Integer Y);
  void DistancePath(TObject* Sender);
  void ToolPointsChanged(TObject* Sender);
  void NewPointGroup();
  void NewPoly(bool Polygon);
  void NewPointObject(Integer X, Integer Y);
  void NewBitmapObject(Integer X, Integer Y, bool Stored);
  void SetEarthCursor(const char* Name);
  void BuildMenus();

  TEarth* fEarth;
  TIDEEngineHost* fHost;
  std::unique_ptr<TIDEEngineHost> fNoHost;
  TProgramModes fMode = mdNormal;
  std::unique_ptr<TBasePointsGenerator> fGenerator;
  std::unique_ptr<TComponent> fItemsOwner;
  std::unique_ptr<TPopupMenu> fOwnMenus[6];
  std::unique_ptr<terrova::ide::TClassMenu> fPointMenu, fPolylineMenu, fPolygonMenu, fGeneratorMenu;
  TPopupMenu* fMapMenu = nullptr;
  TPopupMenu* fMapStoredMenu = nullptr;
  // The window over the view that shows the rubber line (made on first use).
  QPointer<QWidget> fOverlay;
  QRect fOverlayDrawn;  // where the last line was shown
};

// The tool-window name of each mode ("" for none).
const char* ModeToolName(TProgramModes Mode);
// The tools-window button of each mode ("" for none).
const char* ModeButtonName(TProgramModes Mode);

// The registrations of the presenter and projection-model units, one a line as the
// registration listing prints them. The pens, brushes and sizes the kernel publishes are
// reached through the type information and are not listed; TUserDrawShapeEvent has the
// shape of the platform's notify event and is listed under the unit that registered that first.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace bt {

// Builds, for each presenter and projection unit, the lines its registration is expected to print,
// paired with the unit name that RegistrationsDiffer looks up. Indented lines are members and do
// not name their class, so classes that register the same signature give equal lines; the
// FindMatch line taking TEarthPen, TEarthBrush and TEarthFont stands twice for that reason, and
// both are needed. Neighbouring string literals without a comma join into one entry, so a long
// line may be split, but a forgotten comma merges two entries. A changed parameter type, base
// class or constant value has to be changed here as well.
inline std::vector<std::pair<const char*, std::vector<std::string>>> PresentersTables() {
  return {
      {"GIS_Presenters_imp",
       {
           "  class function FindMatch(p0: TEarthPresenterStore; p1: TEarthPen32; p2: TEarthBrush32; p3: TEarthFont): "
           "Integer  {kind 2 register}",
           "  class function FindMatch(p0: TEarthPresenterStore; p1: TEarthPen; p2: TEarthBrush; p3: TEarthFont): "
           "Integer  {kind 2 register}",
           "  class function FindMatch(p0: TEarthPresenterStore; p1: TEarthPen; p2: TEarthBrush; p3: TEarthFont): "
           "Integer  {kind 2 register}",
           "  class function FindMatch(p0: TEarthPresenterStore; p1: TEarthPen; p2: TEarthBrush; p3: TEarthFont; p4: "
           "TEarthFont; p5: TPointPresenterType; p6: TEarthUnitTypes; p7: Integer; const p8: string): Integer  {kind 2 "
           "register}",
           "  function GetFullImageName: string  {kind 1 register virtual}",
           "  procedure DrawShape  {kind 1 register virtual}",
           "  procedure RenderShape(const p0: TPointLL)  {kind 1 register virtual}",
           "  property DrawCenterXY: TPoint readonly",
           "  property MaxPixelsSize: Integer",
           "  property ShapeSize: Integer",
           "  property ShapeUnit: TEarthUnitTypes",
           "class TBasePolyPresenter(TEarthPresenter) unit GIS_Presenters_imp",
           "class TCustomDrawBrush32Presenter(TCustomDrawPresenter) unit GIS_Presenters_imp",
           "class TCustomDrawBrushPresenter(TCustomDrawPresenter) unit GIS_Presenters_imp",
           "class TCustomDrawPresenter(TEarthPresenter) unit GIS_Presenters_imp",
           "class TPointPresenter(TCustomDrawPresenter) unit GIS_Presenters_imp",
           "class TPoly32Presenter(TEarthPresenter) unit GIS_Presenters_imp",
           "class TPolyPresenter(TBasePolyPresenter) unit GIS_Presenters_imp",
           "class TPolygon32Presenter(TPoly32Presenter) unit GIS_Presenters_imp",
           "class TPolygonPresenter(TBasePolyPresenter) unit GIS_Presenters_imp",
           "class TPolyline32Presenter(TPoly32Presenter) unit GIS_Presenters_imp",
           "class TPolylinePresenter(TBasePolyPresenter) unit GIS_Presenters_imp",
           "class TUserDrawBrush32Presenter(TCustomDrawBrush32Presenter) unit GIS_Presenters_imp",
           "class TUserDrawBrushPresenter(TCustomDrawBrushPresenter) unit GIS_Presenters_imp",
           "const ppCircle = 4  {VarType 17 Byte} unit GIS_Presenters_imp",
           "const ppDiamond = 6  {VarType 17 Byte} unit GIS_Presenters_imp",
           "const ppDot = 3  {VarType 17 Byte} unit GIS_Presenters_imp",
           "const ppFontSymbol = 1  {VarType 17 Byte} unit GIS_Presenters_imp",
           "const ppImage = 2  {VarType 17 Byte} unit GIS_Presenters_imp",
           "const ppNone = 0  {VarType 17 Byte} unit GIS_Presenters_imp",
           "const ppSquare = 5  {VarType 17 Byte} unit GIS_Presenters_imp",
           "const ppTriangleDown = 8  {VarType 17 Byte} unit GIS_Presenters_imp",
           "const ppTriangleLeft = 9  {VarType 17 Byte} unit GIS_Presenters_imp",
           "const ppTriangleRight = 10  {VarType 17 Byte} unit GIS_Presenters_imp",
           "const ppTriangleUp = 7  {VarType 17 Byte} unit GIS_Presenters_imp",
           "event TUserRenderObjectEvent = procedure(p0: TCustomEarth; p1: TEarthObject; p2: Word) of object unit "
           "GIS_Presenters_imp",
       }},
      {"GIS_PresentersShapes_imp",
       {
           "class TCirclePresenter(TCustomDrawBrushPresenter) unit GIS_PresentersShapes_imp",
           "class TCircleTPresenter(TCustomDrawBrush32Presenter) unit GIS_PresentersShapes_imp",
           "class TDiamondPresenter(TCustomDrawBrushPresenter) unit GIS_PresentersShapes_imp",
           "class TDiamondTPresenter(TCustomDrawBrush32Presenter) unit GIS_PresentersShapes_imp",
           "class TDotPresenter(TCustomDrawBrushPresenter) unit GIS_PresentersShapes_imp",
           "class TExagonPresenter(TCustomDrawBrushPresenter) unit GIS_PresentersShapes_imp",
           "class TExagonTPresenter(TCustomDrawBrush32Presenter) unit GIS_PresentersShapes_imp",
           "class TOvalPresenter(TCustomDrawBrushPresenter) unit GIS_PresentersShapes_imp",
           "class TOvalTPresenter(TCustomDrawBrush32Presenter) unit GIS_PresentersShapes_imp",
           "class TRectPresenter(TCustomDrawBrushPresenter) unit GIS_PresentersShapes_imp",
           "class TRectTPresenter(TCustomDrawBrush32Presenter) unit GIS_PresentersShapes_imp",
           "class TRoundRectPresenter(TCustomDrawBrushPresenter) unit GIS_PresentersShapes_imp",
           "class TRoundRectTPresenter(TCustomDrawBrush32Presenter) unit GIS_PresentersShapes_imp",
           "class TRoundSquarePresenter(TCustomDrawBrushPresenter) unit GIS_PresentersShapes_imp",
           "class TRoundSquareTPresenter(TCustomDrawBrush32Presenter) unit GIS_PresentersShapes_imp",
           "class TSquarePresenter(TCustomDrawBrushPresenter) unit GIS_PresentersShapes_imp",
           "class TSquareTPresenter(TCustomDrawBrush32Presenter) unit GIS_PresentersShapes_imp",
           "class TTriangleDownPresenter(TCustomDrawBrushPresenter) unit GIS_PresentersShapes_imp",
           "class TTriangleDownTPresenter(TCustomDrawBrush32Presenter) unit GIS_PresentersShapes_imp",
           "class TTriangleLeftPresenter(TCustomDrawBrushPresenter) unit GIS_PresentersShapes_imp",
           "class TTriangleLeftTPresenter(TCustomDrawBrush32Presenter) unit GIS_PresentersShapes_imp",
           "class TTriangleRightPresenter(TCustomDrawBrushPresenter) unit GIS_PresentersShapes_imp",
           "class TTriangleRightTPresenter(TCustomDrawBrush32Presenter) unit GIS_PresentersShapes_imp",
           "class TTriangleUpPresenter(TCustomDrawBrushPresenter) unit GIS_PresentersShapes_imp",
           "class TTriangleUpTPresenter(TCustomDrawBrush32Presenter) unit GIS_PresentersShapes_imp",
       }},
      {"GIS_PresenterImage_imp",
       {
           "  function GetFullImageName: string  {kind 1 register virtual}",
           "  procedure SetImage(p0: TBitmap32)  {kind 1 register virtual}",
           "  procedure SetImageName(const p0: string)  {kind 1 register virtual}",
           "  property Image: TBitmap32",
           "class TImagePresenter(TLinkImagePresenter) unit GIS_PresenterImage_imp",
           "class TLinkImagePresenter(TCustomDrawPresenter) unit GIS_PresenterImage_imp",
       }},
      {"GIS_PresenterThematic_imp",
       {
           "  constructor Create  {kind 3 register result TThematicBreak}",
           "  function SaveEnvironment: TGXML_Element  {kind 1 register virtual}",
           "  procedure CalcBreakValues(p0: TThematicBreakType; p1: TEarthLayer)  {kind 1 register}",
           "  procedure CalcStatistics(p0: TEarthLayer; p1: Integer)  {kind 1 register}",
           "  procedure GradientBreakColors(p0: Integer; p1: Integer)  {kind 1 register}",
           "  procedure LoadEnvironment(p0: TGXML_Element)  {kind 1 register virtual}",
           "  property Breaks[p0: Integer]: TThematicBreak readonly",
           "class TPolygonThematicPresenter(TEarthPresenter) unit GIS_PresenterThematic_imp",
           "class TThematicBreak(TEarthRoot) unit GIS_PresenterThematic_imp",
           "const btPercentile = 2  {VarType 17 Byte} unit GIS_PresenterThematic_imp",
           "const btRange = 0  {VarType 17 Byte} unit GIS_PresenterThematic_imp",
           "const btStdDev = 1  {VarType 17 Byte} unit GIS_PresenterThematic_imp",
       }},
      {"GIS_Projections_imp",
       {
           "class TCartesianPrj(TProjectionModel) unit GIS_Projections_imp",
           "class TFlatCartesianPrj(TCartesianPrj) unit GIS_Projections_imp",
           "class TMercatorPrj(TCartesianPrj) unit GIS_Projections_imp",
           "class TProjectionModel(TCustomProjectionModel) unit GIS_Projections_imp",
           "class TSphericalPrj(TProjectionModel) unit GIS_Projections_imp",
       }},
      {"GIS_ProjectionsMore_imp",
       {
           "class TAlbersEqualAreaConicPrj(TCartesianPrj) unit GIS_ProjectionsMore_imp",
           "class TAzimuthal2EquidistantPrj(TCartesianPrj) unit GIS_ProjectionsMore_imp",
           "class TAzimuthalEquidistantPrj(TAzimuthal2EquidistantPrj) unit GIS_ProjectionsMore_imp",
           "class TBehrmannCylEqualAreaPrj(TCylEqualAreaPrj) unit GIS_ProjectionsMore_imp",
           "class TBonnePrj(TCartesianPrj) unit GIS_ProjectionsMore_imp",
           "class TCylEqualAreaPrj(TCartesianPrj) unit GIS_ProjectionsMore_imp",
           "class TEquidistantPrj(TCartesianPrj) unit GIS_ProjectionsMore_imp",
           "class TGnomonicPrj(TCartesianPrj) unit GIS_ProjectionsMore_imp",
           "class TPetersPrj(TCylEqualAreaPrj) unit GIS_ProjectionsMore_imp",
           "class TSinusoidalPrj(TCartesianPrj) unit GIS_ProjectionsMore_imp",
       }},
  };
}

}  // namespace bt

/*
 * Turns mouse and key events on an Earth view into zooming, measuring, moving and the making of
 * objects, according to the current mode. SetMode tests what a mode needs, Enter clears the old
 * mode's state and applies the new mode's row of kModes, and the mouse handlers then switch on
 * fMode. Tool forms, looked up by name when needed, do much of a mode's work; they and this engine
 * meet in the Earth's ToolsPoints store, whose OnChange leads to the tool or to the distance
 * drawing. The insert menus pick a presenter or generator and enter the matching mode, or add maps
 * through the host.
 */
#include "EarthModes.h"

#include <QImage>
#include <QPainter>
#include <cmath>

#include "EarthWin.h"
#include "Forms.h"
#include "GIS_ClassesLayers.h"
#include "GIS_ClassesPresenters.h"
#include "GIS_Earth.h"
#include "GIS_EarthObjects.h"
#include "GIS_EarthObjectsTexture.h"
#include "GIS_PointsGenerators.h"
#include "GIS_PresenterImage.h"
#include "IDEForms.h"
#include "ProgramSettings.h"
#include "SGISEngine.h"

TR_CLASS_IMPL(TEngineForEarthModes) {}

namespace {
// One row of kModes, which is indexed by the TProgramModes value. The rows must therefore stay in
// the order of that enumeration, and a new mode needs its row at the same position.
struct TModeRec {
  const char* Cursor;  // nil: the cross
  bool EarthMenu;
  // The buttons given to the Earth view's own zooming, selecting and rotating; mzbNone gives that
  // action no button. In mdDistance rotation is on the right button, which leaves the left one for
  // setting the two points.
  TEarthMouseButton Zoom, Select, Rotate;
  // An empty name means that the mode has no tool form: Enter opens none and ModeTool() returns
  // nullptr.
  const char* ToolName;
  const char* Button;
  // When true, Enter switches the drawing of the points on and ties their OnChange to
  // ToolPointsChanged. It is false for mdDistance, which gets its own handler there.
  bool Points;  // ToolsPoints drawn by the tool
};
// clang-format off
const TModeRec kModes[15] = {
    {"xCURnormal",  true,  mzbNone, mzbLeft, mzbLeft,  "",                           "ButtonModeNormal",            false},
    {nullptr,       false, mzbNone, mzbNone, mzbNone,  "DlgClipboardPointsTool",     "ButtonModeClipboardPoints",   true},
    {"xCURZOOM",    false, mzbNone, mzbNone, mzbLeft,  "",                           "ButtonModeZoom",              false},
    {nullptr,       false, mzbLeft, mzbLeft, mzbNone,  "",                           "ButtonModeZoomRect",          false},
    {nullptr,       false, mzbNone, mzbNone, mzbRight, "DlgMoonSunRise",             "ButtonModeSunrise",           false},
    {nullptr,       false, mzbNone, mzbNone, mzbRight, "DlgDistance",                "ButtonModeDistance",          false},
    {"xCURObjEdit", false, mzbNone, mzbLeft, mzbRight, "DlgMoveTool",                "ButtonMoveObject",            false},
    {"xCURObjEdit", false, mzbNone, mzbNone, mzbRight, "DlgObjPointsTool",           "ButtonModeObjPoints",         true},
    {nullptr,       false, mzbNone, mzbNone, mzbNone,  "DlgObjGroupsTool",           "ButtonModeObjGroups",         true},
    {nullptr,       false, mzbNone, mzbNone, mzbRight, "DlgObjPolygonGeneratorTool", "ButtonModePolygonGenerator",  false},
    {nullptr,       false, mzbNone, mzbNone, mzbLeft,  "",                           "ButtonModeInsertPointObject", false},
    {nullptr,       false, mzbNone, mzbNone, mzbLeft,  "",                           "",                            false},
    {nullptr,       false, mzbNone, mzbNone, mzbLeft,  "",                           "",                            false},
    {nullptr,       false, mzbNone, mzbNone, mzbNone,  "DlgObjPolyLineTool",         "ButtonModeInsertPolyline",    true},
    {nullptr,       false, mzbNone, mzbNone, mzbNone,  "DlgObjPolygonTool",          "ButtonModeInsertPolygon",     true},
};
// clang-format on

constexpr Integer kMaxAltitude = 2147483647;

// The program's cursor pictures, drawn here: an arrow, an arrow with a
// cross of arrows for editing, a magnifier.
HCURSOR ModeCursor(const char* name) {
  QImage img(32, 32, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::white);
  AnsiString n = name;
  // The hot spot is the arrow's tip at (0, 0). For the magnifier it is the middle of the lens: a
  // circle 16 wide that starts at 2 has its centre at 10.
  Integer hotX = 0, hotY = 0;
  if (n == "xCURZOOM") {
    p.drawEllipse(QRectF(2, 2, 16, 16));
    p.setPen(QPen(Qt::black, 3));
    p.drawLine(QPointF(16, 16), QPointF(28, 28));
    hotX = hotY = 10;
  } else {
    // Any name other than "xCURZOOM" gets the arrow; "xCURObjEdit" adds the cross at its lower
    // right.
    const QPointF arrow[] = {{0, 0}, {0, 17}, {4, 13}, {8, 21}, {11, 20}, {7, 12}, {12, 12}};
    p.drawPolygon(arrow, 7);
    if (n == "xCURObjEdit") {
      p.setPen(QPen(Qt::black, 2));
      p.drawLine(QPointF(16, 22), QPointF(30, 22));
      p.drawLine(QPointF(23, 15), QPointF(23, 29));
    }
  }
  // The painter has to let go of the image before its pixels are read below.
  p.end();
  TBitmap bmp;
  terrova::ide::MaskedBitmap(img, bmp);
  // By VCL custom the bottom-left pixel gives a bitmap's transparent colour. None of the pictures
  // draws there; the arrow, for one, ends at y 21.
  bmp.Canvas()->SetPixel(0, 31, clFuchsia);
  return terrova::CreateCursorHandle(&bmp, hotX, hotY);
}

// Gives back the host's menu when there is one, else makes a menu that own keeps. Callers thus get
// a menu in either case, and only those made here are freed with the engine.
TPopupMenu* MenuOr(TPopupMenu* given, std::unique_ptr<TPopupMenu>& own) {
  if (given) return given;
  own = std::make_unique<TPopupMenu>(nullptr);
  return own.get();
}

TToolsWin* ToolsWindow() { return dynamic_cast<TToolsWin*>(FindIDEForm("ToolsWin", nullptr)); }
}  // namespace

// Mode is used as an index without a range check. A mode without a tool gives an empty string, not
// nullptr.
const char* ModeToolName(TProgramModes Mode) { return kModes[Mode].ToolName; }
const char* ModeButtonName(TProgramModes Mode) { return kModes[Mode].Button; }

TEngineForEarthModes::TEngineForEarthModes(TEarth* Earth, TIDEEngineHost* Host)
    : fEarth(Earth), fHost(Host), fItemsOwner(std::make_unique<TComponent>(nullptr)) {
  // A plain host owned by the engine stands in for a missing one, so the code below can use fHost
  // without testing it. It must be in place before BuildMenus and SetMode, which both use it.
  if (!fHost) {
    fNoHost = std::make_unique<TIDEEngineHost>();
    fHost = fNoHost.get();
  }
  BuildMenus();
  SetMode(mdNormal);
}

TEngineForEarthModes::~TEngineForEarthModes() {
  // The items call back into this object: they go first (a menu freed before took its items along).
  fItemsOwner.reset();
  // The overlay is a child of the Earth's widget and keeps a pointer to this engine, so it is
  // deleted here and not left to its parent. If it was never made, the delete gets null and does
  // nothing.
  delete fOverlay.data();
  if (fEarth) {
    TSPointsStore* points = fEarth->ToolsPoints();
    // The points store is the Earth's and can outlive this engine, while its OnChange may still be
    // bound to a method of this object.
    points->OnChange.Clear();
    points->Draw = false;
  }
}

TSPointsStore* TEngineForEarthModes::ToolsPoints() const { return fEarth ? fEarth->ToolsPoints() : nullptr; }

// Returns nullptr for an empty name, for a form that is not found and for a form of another class,
// so callers test the result. The form is looked up on each call because the user may close it at
// any time.
TEarthModeTool* TEngineForEarthModes::Tool(const char* Name) const {
  if (!Name || !*Name) return nullptr;
  return dynamic_cast<TEarthModeTool*>(FindIDEForm(Name, nullptr));
}

TEarthModeTool* TEngineForEarthModes::ModeTool() const { return Tool(kModes[fMode].ToolName); }

TEarthLayer* TEngineForEarthModes::WorkingLayer() const { return fEarth ? fEarth->SelectedLayer() : nullptr; }

// False when there is no Earth or the pixel cannot be turned into a position; callers use p only
// after true.
bool TEngineForEarthModes::ClickLL(Integer X, Integer Y, TPointLL& p) const {
  return fEarth && fEarth->MouseXYToLL(X, Y, p);
}

// ---- entering and leaving -------------------------------------------------------------------------

void TEngineForEarthModes::LeaveMode() {
  // Drops what the old mode left behind: tool forms, points, their handler, the rubber line and a
  // drag in progress. It does not touch fMode, which Enter sets.
  if (!fEarth) return;
  fEarth->RedrawLayers();
  CloseToolForms();
  TSPointsStore* points = fEarth->ToolsPoints();
  points->Clear();
  points->Draw = false;
  points->OnChange.Clear();
  RubberDrawn = false;
  Dragging = false;
  // Comes after RubberDrawn is cleared, so that RubberEnds reports no line and the old line's
  // place is repainted without it.
  RepaintOverlay();
}

// Takes a mode as a plain number; a negative one or one beyond mdObjPolygon, the last mode, gives
// mdNormal.
void TEngineForEarthModes::SetModeOrdinal(Integer Value) {
  SetMode(Value < 0 || Value > Integer(mdObjPolygon) ? mdNormal : TProgramModes(Value));
}

void TEngineForEarthModes::SetMode(TProgramModes Value) {
  switch (Value) {
    case mdObjPolyline:
    case mdObjPolygon:
      // Without a selected layer there is nowhere to put the new object, so the present mode stays
      // in force, with its tool and points untouched.
      if (!WorkingLayer()) return;
      Enter(Value);
      return;
    case mdObjBmpObject:
    case mdObjBmpStoredObject: {
      // The old mode is left before the file dialog opens, so its tool and points are gone while
      // the user chooses. Enter calls LeaveMode again, which then finds nothing more to clear.
      LeaveMode();
      BitmapFileName.clear();
      TOpenDialog* d = fHost->OpenPictureDialog;
      if (d) d->SetInitialDir(GetProgramSettings()->DirForEarthSurfaceImages);
      if (d && d->Execute()) {
        BitmapFileName = d->FileName();
        Enter(Value);
      } else {
        // Without a picture dialog, or after a cancel, there is no bitmap to place, so the normal
        // mode is entered.
        Enter(mdNormal);
      }
      return;
    }
    default: Enter(Value); return;
  }
}

void TEngineForEarthModes::SetEarthCursor(const char* Name) {
  if (!Name) {
    fEarth->SetCursor(crCross);
    return;
  }
  // The same cursor slot serves all mode pictures, so the picture is put there before the Earth is
  // told to use it.
  if (Screen) Screen->SetCursors(crModeCursor, ModeCursor(Name));
  fEarth->SetCursor(crModeCursor);
}

void TEngineForEarthModes::Enter(TProgramModes Value) {
  // The mode is recorded even when there is no Earth; everything after the test below needs one.
  fMode = Value;
  // Must come before the points and their handler are set up further down, since it clears both.
  LeaveMode();
  if (!fEarth) return;
  const TModeRec& m = kModes[Value];
  // The popup menu is taken away outside the normal mode, where a right click can have a meaning
  // of its own, such as ending a polyline.
  fEarth->SetPopupMenu(m.EarthMenu ? fHost->EarthRightButtonMenu() : nullptr);
  SetEarthCursor(m.Cursor);
  fEarth->MouseZoomButton = m.Zoom;
  fEarth->MouseSelectButton = m.Select;
  fEarth->MouseRotateButton = m.Rotate;
  if (*m.ToolName) {
    // The object the tool form works on is the Earth, except that sunrise and distance get none
    // and the polygon generator tool gets the generator chosen from the menu, which is null if
    // none was chosen yet.
    TObject* object = fEarth;
    if (Value == mdSunrise || Value == mdDistance) object = nullptr;
    if (Value == mdObjPolygonGenerator) object = fGenerator.get();
    OpenIDEForm(m.ToolName, object, nullptr, "", 0);
  }
  TSPointsStore* points = fEarth->ToolsPoints();
  // Distance measuring draws its path itself, so OnChange goes to DistancePath and not to the
  // tool.
  if (Value == mdDistance) {
    points->Clear();
    points->Draw = true;
    points->OnChange = MakeMethod<&TEngineForEarthModes::DistancePath>(this);
  } else if (m.Points) {
    points->Draw = true;
    points->OnChange = MakeMethod<&TEngineForEarthModes::ToolPointsChanged>(this);
  }
  if (TToolsWin* tools = ToolsWindow()) tools->PushButton(m.Button);
}

void TEngineForEarthModes::ToolPointsChanged(TObject* Sender) {
  if (TEarthModeTool* tool = ModeTool()) tool->DrawToolPoints(Sender);
}

// ---- keys -----------------------------------------------------------------------------------------

void TEngineForEarthModes::SendKey(char& Key) {
  if (TIDEEngine* e = IDEEngine(); e && e->GISEngine()) e->GISEngine()->OnEarthFormKeyPress(Key);
}

void TEngineForEarthModes::EarthKeyDown(Word& Key, TShiftState Shift) {
  if (TIDEEngine* e = IDEEngine(); e && e->GISEngine()) e->GISEngine()->OnEarthFormKeyDown(Key, Shift);
  // Tested after the GIS engine has seen the key. Key is a reference, so if the engine changes it,
  // Escape (27) no longer ends the mode.
  if (Key == 27) SetMode(mdNormal);
}

// ---- the mouse ------------------------------------------------------------------------------------

void TEngineForEarthModes::EarthMouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (!fEarth) return;
  TEarthProjection* prj = fEarth->Projection();
  // The middle button sets the altitude to 0 in every mode and returns before the drag position is
  // recorded.
  if (Button == mbMiddle) {
    prj->SetAltitude(0);
    return;
  }
  // Kept as the starting point from which EarthMouseMove measures the first step of a drag.
  LastX = X, LastY = Y;
  const bool left = Button == mbLeft, right = Button == mbRight;
  const bool ctrl = Shift.Contains(ssCtrl);
  TSPointsStore* points = fEarth->ToolsPoints();
  TPointLL p{};
  switch (fMode) {
    case mdClipboardPointsTool:
      if (TEarthModeTool* tool = ModeTool()) {
        // The left button adds a point and the right one selects; a drag starts only if
        // SelectPointAt says so.
        if (left) tool->AddPointAt(X, Y);
        else if (right) Dragging = tool->SelectPointAt(X, Y, ctrl);
      }
      break;
    case mdZoom:
      if (!left && !right) break;
      // The clicked position is brought to the centre first, then the altitude changes; a click
      // that gives no position changes the altitude alone.
      if (ClickLL(X, Y, p)) fEarth->LocateToLL(p.iLongX, p.iLatY);
      {
        // Left goes down to 80 percent and right up to 120: an altitude of 1000 becomes 800 or
        // 1200. The product is held in 64 bits because 2000000000 times 1.2 is 2400000000, more
        // than an Integer can hold; such a step up is dropped by the test below.
        Int64 alt = Int64(Round(prj->Altitude() * (left ? 0.8 : 1.2)));
        if (left || alt < kMaxAltitude) prj->SetAltitude(Integer(alt));
      }
      break;
    case mdSunrise:
      if (left)
        if (TEarthModeTool* tool = ModeTool()) tool->ComputeAt(X, Y);
      break;
    case mdDistance:
      if (left) DistanceDown(X, Y);
      break;
    case mdObjMove:
      if (!left && !right) break;
      // Opened on each click, so a move tool that the user closed comes back.
      OpenIDEForm("DlgMoveTool", fEarth, nullptr, "", 0);
      // With nothing selected there is nothing to drag, and mouse moves are then ignored.
      if (left) Dragging = fEarth->SelectedObjectsCount() > 0;
      break;
    case mdObjPointsTool:
      if (left)
        if (TEarthModeTool* tool = ModeTool()) Dragging = tool->SelectPointAt(X, Y, ctrl);
      break;
    case mdObjGroupsTool:
      if (left && ClickLL(X, Y, p)) {
        // The point is added before DoChange, so the handler already sees it. The right button
        // closes the group instead.
        points->AddPoint(p);
        points->DoChange();
      } else if (right) {
        NewPointGroup();
      }
      break;
    case mdObjPolygonGenerator:
      if (!left) break;
      if (WorkingLayer()) {
        if (TEarthModeTool* tool = ModeTool()) tool->GenerateAt(X, Y);
      } else {
        // Without a selected layer nothing is generated; the click opens the generator's tool form
        // instead.
        OpenIDEForm("DlgObjPolygonGeneratorTool", fGenerator.get(), nullptr, "", 0);
      }
      break;
    case mdObjPointObject:
      // The mode stays on after a click, so several points can be placed in a row until the right
      // button ends it.
      if (left) NewPointObject(X, Y);
      else if (right) SetMode(mdNormal);
      break;
    case mdObjBmpObject:
    case mdObjBmpStoredObject:
      if (left) {
        // One click places one bitmap and returns to the normal mode; to place another, the user
        // chooses a picture again.
        NewBitmapObject(X, Y, fMode == mdObjBmpStoredObject);
        SetMode(mdNormal);
      } else if (right) {
        BitmapFileName.clear();
        SetMode(mdNormal);
      }
      break;
    case mdObjPolyline:
    case mdObjPolygon:
      if (left && ClickLL(X, Y, p)) {
        points->AddPoint(p);
        // The tool is told through CollectPoints before DoChange leads to its DrawToolPoints; both
        // come after the new point is in the store.
        if (TEarthModeTool* tool = ModeTool()) tool->CollectPoints();
        points->DoChange();
      } else if (right) {
        // The right button finishes the shape from the points set so far and adds none of its own.
        // The mode stays on for the next shape.
        NewPoly(fMode == mdObjPolygon);
      }
      break;
    default: break;
  }
}

void TEngineForEarthModes::EarthMouseMove(TShiftState Shift, Integer X, Integer Y) {
  if (!fEarth) return;
  TSPointsStore* points = fEarth->ToolsPoints();
  TPointLL mouse{};
  switch (fMode) {
    case mdClipboardPointsTool:
    case mdObjPointsTool:
      if (Dragging) {
        // The step is in pixels since the last move. With the start moved along each time, a drag
        // from 10 over 13 to 17 gives steps of 3 and 4.
        if (TEarthModeTool* tool = ModeTool()) tool->MoveSelectedPoints(X - LastX, Y - LastY);
        LastX = X, LastY = Y;
      }
      break;
    case mdObjMove:
      if (Dragging) {
        TPointLL from{}, to{};
        // Both ends are converted with the view as it is now, and the objects move by the
        // difference in longitude and latitude. If either end gives no position this step moves
        // nothing.
        if (ClickLL(X, Y, to) && ClickLL(LastX, LastY, from)) {
          Integer dLon = to.iLongX - from.iLongX, dLat = to.iLatY - from.iLatY;
          if (TEarthModeTool* tool = Tool("DlgMoveTool")) {
            tool->MoveSelectedObjects(dLon, dLat, true);
          } else {
            // Without the move tool the objects move here, as the tool moves them.
            for (Integer i = 0; i < fEarth->SelectedObjectsCount(); ++i)
              if (TEarthObject* o = fEarth->SelectedObjects(i)) o->MoveDelta(dLon, dLat);
            fEarth->RedrawLayers();
          }
        }
        // Advances even when nothing was moved, so the next step starts from here and makes no
        // jump.
        LastX = X, LastY = Y;
      }
      break;
    case mdDistance:
      // A count of 1 means that the first point is set and the second is awaited. The tool shows a
      // running result here; DistanceDown passes true once the second point is set.
      if (points->Count() == 1 && ClickLL(X, Y, mouse)) {
        TPointLL first{};
        points->GetPoint(0)->GetPointLL(first);
        RubberLine(first, X, Y);
        if (TEarthModeTool* tool = ModeTool()) tool->ShowResult(first, mouse, false);
      }
      break;
    case mdObjGroupsTool:
    case mdObjPolyline:
    case mdObjPolygon:
      // The line runs from the last point set to the mouse, and the tool shows the length of that
      // piece.
      if (points->Count() >= 1 && ClickLL(X, Y, mouse)) {
        TPointLL last{};
        points->GetPoint(points->Count() - 1)->GetPointLL(last);
        RubberLine(last, X, Y);
        if (TEarthModeTool* tool = ModeTool()) tool->ShowDistance(last, mouse);
      }
      break;
    default: break;
  }
}

void TEngineForEarthModes::EarthMouseUp(TMouseButton, TShiftState, Integer, Integer) {
  switch (fMode) {
    case mdClipboardPointsTool:
    case mdObjMove: Dragging = false; break;
    case mdObjPointsTool:
      // The explorer is told once, when the drag ends, and not on each mouse move.
      if (Dragging) {
        if (TEarthModeTool* tool = ModeTool(); tool && tool->EditedPoints())
          fHost->ExplorerObjectsChanged(tool->EditedPoints(), true);
        Dragging = false;
      }
      break;
    default: break;
  }
}

// ---- the rubber line and the distance path --------------------------------------------------------

void TEngineForEarthModes::RubberLine(const TPointLL& Anchor, Integer X, Integer Y) {
  RubberAnchor = Anchor;
  RubberX = X, RubberY = Y;
  RubberDrawn = true;
  LastX = X, LastY = Y;
  RepaintOverlay();
}

namespace {
// A window over the Earth view, transparent and blind to the mouse, that
// draws the rubber line: the view's cached picture shows through it, so a
// move repaints only the line's neighbourhood from that picture.
class TRubberOverlay : public QWidget {
 public:
  TRubberOverlay(QWidget* parent, const TEngineForEarthModes* modes) : QWidget(parent), fModes(modes) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    TPoint a{}, b{};
    if (!fModes->RubberEnds(a, b)) return;
    QPainter p(this);
    // With a black pen this mode inverts the pixels under the line: white becomes black and black
    // becomes white, so the line shows on light and dark ground alike.
    p.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
    p.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    p.drawLine(a.X, a.Y, b.X, b.Y);
  }

 private:
  const TEngineForEarthModes* fModes;
};

// The ends can come in any order, so each edge takes the smaller or larger value, with 2 pixels
// added for the pen. (30, 5) and (10, 20) give a box from (8, 3) to (32, 22).
QRect LineBox(const TPoint& a, const TPoint& b) {
  return QRect(QPoint(std::min(a.X, b.X), std::min(a.Y, b.Y)), QPoint(std::max(a.X, b.X), std::max(a.Y, b.Y)))
      .adjusted(-2, -2, 2, 2);
}
}  // namespace

// False when no line is wanted, there is no Earth, or the anchor has no place in the present view.
// Painting then draws nothing, and RepaintOverlay takes the line's box as empty.
bool TEngineForEarthModes::RubberEnds(TPoint& From, TPoint& To) const {
  if (!RubberDrawn || !fEarth) return false;
  if (!fEarth->LLToMouseXY(RubberAnchor.iLongX, RubberAnchor.iLatY, From)) return false;
  To = TPoint{RubberX, RubberY};
  return true;
}

// Shows the line as it is now: the old line's place and the new one's are repainted.
void TEngineForEarthModes::RepaintOverlay() {
  QWidget* view = fEarth ? fEarth->Widget() : nullptr;
  if (!view) return;
  // Made when first needed, as a child of the view. Its size is compared with the view's on each
  // call, so it follows when the view is resized.
  if (!fOverlay) fOverlay = new TRubberOverlay(view, this);
  if (fOverlay->geometry() != view->rect()) fOverlay->setGeometry(view->rect());
  if (!fOverlay->isVisible()) fOverlay->show();
  QRect now;
  TPoint a{}, b{};
  if (RubberEnds(a, b)) now = LineBox(a, b);
  // The old box is needed to wipe the old line and the new one to draw the new line. If the line
  // is gone, now is empty and the old place alone is repainted.
  fOverlay->update(fOverlayDrawn.united(now));
  fOverlayDrawn = now;
}

// The OnChange handler of mdDistance: draws the path between the points into the Earth's bitmap,
// under the overlay.
void TEngineForEarthModes::DistancePath(TObject*) {
  TSPointsStore* points = fEarth->ToolsPoints();
  if (!points->Draw) return;
  // The drawn path takes the place of the rubber line, so that is switched off before the count is
  // tested.
  RubberDrawn = false;
  if (points->Count() < 2) return;
  TCanvas* c = Cast<TCanvas>(fEarth->Bitmap()->CanvasObject());
  if (!c) return;
  // The canvas is shared with other drawing, so each pen property the line depends on is set here.
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetColor(clBlack);
  c->Pen()->SetWidth(1);
  c->Pen()->SetMode(pmCopy);
  for (Integer i = 1; i < points->Count(); ++i) {
    TPointLL p0{}, p1{};
    points->GetPoint(i - 1)->GetPointLL(p0);
    points->GetPoint(i)->GetPointLL(p1);
    TPoint a{}, b{};
    // A piece with either end outside what the view can show is left out, and the rest is still
    // drawn.
    if (!fEarth->LLToMouseXY(p0.iLongX, p0.iLatY, a) || !fEarth->LLToMouseXY(p1.iLongX, p1.iLatY, b)) continue;
    c->MoveTo(a.X, a.Y);
    c->LineTo(b.X, b.Y);
  }
}

void TEngineForEarthModes::DistanceDown(Integer X, Integer Y) {
  TSPointsStore* points = fEarth->ToolsPoints();
  TPointLL p{};
  // The first click adds a point and returns at the next test; the second completes the pair.
  if (points->Count() > 1 || !ClickLL(X, Y, p)) return;
  points->AddPoint(p);
  if (points->Count() < 2) return;
  // The path is drawn while both points are still in the store. They are cleared at the very end,
  // which lets the next click start a new measurement.
  points->DoChange();
  TPointLL first{}, second{};
  points->GetPoint(0)->GetPointLL(first);
  points->GetPoint(1)->GetPointLL(second);
  if (TEarthModeTool* tool = ModeTool()) tool->ShowResult(first, second, true);
  points->Clear();
}

// ---- making objects -------------------------------------------------------------------------------

void TEngineForEarthModes::NewPointGroup() {
  TEarthModeTool* tool = ModeTool();
  TGroupsStore* groups = tool ? tool->EditedGroups() : nullptr;
  // Without the groups tool, or when it has no groups under edit, the points are kept and nothing
  // is made.
  if (!groups) return;
  TSPointsStore* points = fEarth->ToolsPoints();
  // The group is made from the points before they are cleared, and the tool is told last, when its
  // groups already hold the new one.
  groups->Add(points->CreatePointStore());
  points->Clear();
  tool->GroupsChanged();
}

void TEngineForEarthModes::NewPoly(bool Polygon) {
  TEarthLayer* layer = WorkingLayer();
  if (!layer || !layer->Objects()) return;
  TSPointsStore* points = fEarth->ToolsPoints();
  if (Polygon) {
    // Closing the ring needs its first point: without one nothing is made.
    if (points->Count() == 0) return;
    TPointLL first{};
    points->GetPoint(0)->GetPointLL(first);
    // The first point is repeated at the end to close the ring: clicks at A, B and C give the
    // points A, B, C, A.
    points->AddPoint(first);
  }
  TEarthObjectStore* store = layer->Objects();
  // The group is held here until the object's PointsGroups takes it over through release(), so it
  // is freed if making the object fails.
  std::unique_ptr<TPointStore> group(points->CreatePointStore());
  auto* obj = new TGeoDataObject(store);
  obj->SetClosed(Polygon);
  obj->PointsGroups()->Add(group.release());
  points->Clear();
  // Called after the points are cleared, so the tool collects from the emptied store and is ready
  // for the next shape.
  if (TEarthModeTool* tool = ModeTool()) tool->CollectPoints();
  // The ID was chosen in the insert menu by PresenterMenuClick.
  obj->SetPresenterID(Polygon ? PolygonPresenterID : PolylinePresenterID);
  fEarth->RedrawLayers();
  fHost->ExplorerObjectsChanged(store, true);
}

void TEngineForEarthModes::NewPointObject(Integer X, Integer Y) {
  TEarthLayer* layer = WorkingLayer();
  TPointLL p{};
  // Everything is tested before the object is made, so a click that gives no position leaves
  // nothing in the layer.
  if (!layer || !layer->Objects() || !ClickLL(X, Y, p)) return;
  TEarthObjectStore* store = layer->Objects();
  auto* obj = new TGeoDataObject(store);
  obj->SetCentroid(p);
  obj->SetPresenterID(PointPresenterID);
  fEarth->RedrawLayers();
  fHost->ExplorerObjectsChanged(store, true);
}

void TEngineForEarthModes::NewBitmapObject(Integer X, Integer Y, bool Stored) {
  TEarthLayer* layer = WorkingLayer();
  TPointLL p{};
  // The file name was chosen in SetMode; when it is empty, as after a right click, nothing is
  // made.
  if (!layer || !layer->Objects() || BitmapFileName.empty() || !ClickLL(X, Y, p)) return;
  TEarthObjectStore* store = layer->Objects();
  TBitmapObject* obj = Stored ? new TBitmapStoredObject(store) : new TBitmapObject(store);
  // A picture that cannot be read takes its object with it.
  try {
    obj->SetEarthUnitsPerPixel(0, 180000);
    obj->SetEarthUnitsPerPixel(1, 180000);
    obj->SetCentroid(p);
    obj->SetMAPFileName(BitmapFileName);
  } catch (...) {
    store->Delete(obj);
    // The exception goes on to the caller, so neither the redraw nor the notice to the explorer
    // happens for the removed object.
    throw;
  }
  fEarth->RedrawLayers();
  fHost->ExplorerObjectsChanged(store, true);
}

// ---- the insert menus -----------------------------------------------------------------------------

void TEngineForEarthModes::BuildMenus() {
  using terrova::ide::TClassMenu;
  const TNotifyEvent presenterClick = MakeMethod<&TEngineForEarthModes::PresenterMenuClick>(this);
  // The items belong to this component and not to the menus, because the host's menus can outlive
  // the engine. The destructor can then remove all items at once.
  TComponent* owner = fItemsOwner.get();
  fPointMenu =
      std::make_unique<TClassMenu>(MenuOr(fHost->PopupMenuForPointObject, fOwnMenus[0]), owner, presenterClick);
  fPolylineMenu =
      std::make_unique<TClassMenu>(MenuOr(fHost->PopupMenuForPolyline, fOwnMenus[1]), owner, presenterClick);
  fPolygonMenu = std::make_unique<TClassMenu>(MenuOr(fHost->PopupMenuForPolygon, fOwnMenus[2]), owner, presenterClick);
  fGeneratorMenu = std::make_unique<TClassMenu>(MenuOr(fHost->PopupMenuForGenerators, fOwnMenus[3]), owner,
                                                MakeMethod<&TEngineForEarthModes::GeneratorMenuClick>(this));
  auto cls = [](const AnsiString& name) { return terrova::GisGetClass(name); };

  // This entry and the next stand for no class. PresenterMenuClick recognises such entries by
  // negative tags, -1 for no presenter and -2 for the last one.
  fPointMenu->Add(nullptr, "Point With NO Presenter", nullptr, true);
  fPointMenu->Add(nullptr, "Point With Last Presenter", nullptr, true);
  fPointMenu->Add(nullptr, nullptr);
  fPointMenu->Add(cls("TDotPresenter"), "Point With A Dot Presenter");
  fPointMenu->Add(cls("TPointPresenter"), "Point With Point MultiPresenter");
  fPointMenu->Add(cls("TImagePresenter"), "Point With Stored Image Presenter");
  fPointMenu->Add(cls("TLinkImagePresenter"), "Point With Link Image Presenter");
  // Runs twice over the 12 shapes. The first pass looks up class names ending in "Presenter" for
  // one submenu, the second names ending in "TPresenter" for the transparent ones; the captions
  // are the same in both.
  for (const char* twin : {"", "T"})
    for (int i = 0; i < 12; ++i)
      fPointMenu->Add(cls("T" + AnsiString(terrova::ide::kShapeClasses[i]) + twin + "Presenter"),
                      ("Point With " + AnsiString(terrova::ide::kShapeCaptions[i]) + " Presenter").c_str(),
                      *twin ? "Basic Trasparent Shapes" : "Basic Shapes");

  fPolylineMenu->Add(nullptr, "Polyline With NO Presenter", nullptr, true);
  fPolylineMenu->Add(nullptr, "Polyline With Last Presenter", nullptr, true);
  fPolylineMenu->Add(nullptr, nullptr);
  fPolylineMenu->Add(cls("TPolylinePresenter"), "Simple Polyline Presenter");
  fPolylineMenu->Add(cls("TPolyline32Presenter"), "Transparent Polyline Presenter");

  fPolygonMenu->Add(nullptr, "Polygon With NO Presenter", nullptr, true);
  fPolygonMenu->Add(nullptr, "Polygon With Last Presenter", nullptr, true);
  fPolygonMenu->Add(nullptr, nullptr);
  fPolygonMenu->Add(cls("TPolygonPresenter"), "Simple Polygon Presenter");
  fPolygonMenu->Add(cls("TPolygon32Presenter"), "Transparent Polygon Presenter");
  fPolygonMenu->Add(cls("TPolygonThematicPresenter"), "Thematic Polygon Presenter");

  for (auto [c, caption] : terrova::ide::kGenerators) fGeneratorMenu->Add(cls(c), caption);

  fMapMenu = MenuOr(fHost->MenuForMapObjects, fOwnMenus[4]);
  fMapStoredMenu = MenuOr(fHost->MenuForMapStoredObjects, fOwnMenus[5]);
  const char* const captions[6] = {"With Terrova Map File",     "-",
                                   "With ADRG Raster Map File", "With ADRI Raster Map File",
                                   "With DTED Raster Map File", "With Old Raster Map File"};
  // The same six captions go into both menus and the tag tells them apart: 101 to 106 for linked
  // maps, 201 to 206 for stored ones. MapMenuClick depends on this numbering and on the order of
  // the captions.
  for (auto [menu, base] : {std::pair{fMapMenu, 100}, std::pair{fMapStoredMenu, 200}})
    for (int i = 0; i < 6; ++i) {
      auto* item = new TMenuItem(owner);
      item->SetCaption(captions[i]);
      menu->Items()->Add(item);
      // The second caption is the separator, which gets no tag and no handler; 102 and 202 are
      // thus not used.
      if (i == 1) continue;
      item->SetTag(base + i + 1);
      item->OnClick = MakeMethod<&TEngineForEarthModes::MapMenuClick>(this);
    }
}

void TEngineForEarthModes::PresenterMenuClick(TObject* Sender) {
  auto* item = dynamic_cast<TMenuItem*>(Sender);
  TEarthLayer* layer = WorkingLayer();
  if (!item || !layer || !layer->Objects()) return;
  terrova::ide::TClassMenu* menu = nullptr;
  Integer* id = nullptr;
  TProgramModes mode = mdNormal;
  // The menu that holds the clicked item decides which presenter ID is set and which mode follows.
  for (auto [m, i, md] : {std::tuple{fPointMenu.get(), &PointPresenterID, mdObjPointObject},
                          std::tuple{fPolylineMenu.get(), &PolylinePresenterID, mdObjPolyline},
                          std::tuple{fPolygonMenu.get(), &PolygonPresenterID, mdObjPolygon}})
    if (item->GetParentMenu() == m->Menu()) menu = m, id = i, mode = md;
  if (!menu) return;
  TEarthPresenterStore* store = layer->Objects()->Presenters();
  // An entry with a class makes a new presenter in the layer's store, numbered one above the
  // count: with 3 presenters the new one is asked for as 4. Tag -1 sets the ID to 0, and tag -2
  // sets it to the count, which by this numbering is the last presenter.
  if (item->Tag() >= 0) {
    TClass c = menu->ClassOf(item);
    TEarthPresenter* p = c ? terrova::CreatePresenter(c, store, store->Count() + 1) : nullptr;
    if (!p) return;
    // The leading "T" of the class name is dropped and the store's count added: "TDotPresenter"
    // gives "DotPresenter4" when the count is 4.
    p->SetName(AnsiString(c->Name).substr(1) + IntToStr(store->Count()));
    *id = p->PresenterID();
    // A linked image presenter for points needs a picture file. Without a dialog or a choice the
    // normal mode is entered and not the point mode.
    if (auto* link = dynamic_cast<TLinkImagePresenter*>(p); link && menu == fPointMenu.get()) {
      TOpenDialog* d = fHost->OpenPictureDialog;
      if (d) d->SetInitialDir(GetProgramSettings()->DirForEarthSurfaceImages);
      if (!d || !d->Execute()) {
        SetMode(mdNormal);
        return;
      }
      link->SetImageName(d->FileName());
    }
    fHost->ExplorerObjectsChanged(store, true);
  } else if (item->Tag() == -1) {
    *id = 0;
  } else if (item->Tag() == -2) {
    *id = store->Count();
  }
  // Comes last, as the mode's clicks use the presenter ID set above.
  SetMode(mode);
}

void TEngineForEarthModes::GeneratorMenuClick(TObject* Sender) {
  TClass c = fGeneratorMenu->ClassOf(Sender);
  // The class must offer a Create function, and there must be a layer to generate into.
  if (!c || !c->Create || !WorkingLayer()) return;
  // The old generator is destroyed before the next one is made, so the two do not exist at the
  // same time. SetMode comes after both steps because Enter hands fGenerator to the tool form.
  fGenerator.reset();
  fGenerator.reset(dynamic_cast<TBasePointsGenerator*>(c->Create(nullptr)));
  SetMode(mdObjPolygonGenerator);
}

void TEngineForEarthModes::MapMenuClick(TObject* Sender) {
  auto* item = dynamic_cast<TMenuItem*>(Sender);
  TEarthLayer* layer = WorkingLayer();
  if (!item || !layer) return;
  Integer tag = item->Tag();
  Integer kind = 0;
  // The last two digits are the item's place in the menu, which differs from the kind numbers of
  // the program module. Tag 204 is place 4, ADRI, so kind 2, and being 200 or more it adds stored
  // maps. Place 6, the old raster map, takes the default, kind 0.
  switch (tag % 100) {
    case 1: kind = 4; break;
    case 3: kind = 1; break;
    case 4: kind = 2; break;
    case 5: kind = 3; break;
    default: kind = 0; break;
  }
  // The explorer is refreshed only when the host reports 1, so a cancelled dialog changes nothing
  // there.
  if (fHost->AddMapObjects(fEarth, layer, kind, tag >= 200) == 1 && layer->Objects())
    fHost->ExplorerObjectsChanged(layer->Objects(), true);
}

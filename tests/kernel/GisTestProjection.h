// An Earth view with a real projection for the model tests: a canvas that
// records what the models draw, and counters of the view's calls.
#pragma once

#include <vector>

#include "GIS_CustomEarthCanvas.h"
#include "GIS_ProjectionsMore.h"

// The point buffer is the Earth canvas's buffer A, grown by the canvas.
struct RecordingCanvas : TProjectionCanvas {
  // This canvas is used only for its point buffer; the drawing calls below are recorded and never
  // reach it.
  TCustomEarthCanvas points;
  Integer width = 600, height = 400;
  struct Poly {
    Integer count, flags, margin;
    std::vector<TPoint> points;
  };
  std::vector<Poly> polys;
  Integer textureMaps = 0;
  std::vector<std::vector<TPointLL>> triangles;

  TPoint* PointBuffer(Integer count) override {
    // The buffer is grown before its address is taken, so the returned pointer has room for count
    // points.
    points.EnsurePointCapacity(count);
    return points.PointsA();
  }
  TPoint* buffer() { return points.PointsA(); }
  Integer CanvasWidth() override { return width; }
  Integer CanvasHeight() override { return height; }
  Integer ScreenPixelsPerInch() override { return 96; }
  void DrawClippedPoly(Integer count, Integer flags, Integer margin) override {
    // The call carries no points: the caller has already put them in the buffer it got from
    // PointBuffer. The first count of them are copied out here, because the next figure reuses the
    // same buffer and would overwrite them.
    polys.push_back({count, flags, margin, std::vector<TPoint>(buffer(), buffer() + count)});
  }
  void RenderTextureMap(TTextureData*) override { ++textureMaps; }
  void RenderTextureTriangle(const TPointLL& a, const TPointLL& b, const TPointLL& c, TTextureData*) override {
    triangles.push_back({a, b, c});
  }
};

class FakeEarth : public TEarthHost, public TEarthProjectionView {
 public:
  RecordingCanvas canvas;
  Integer redraws = 0, scrollUpdates = 0, zoomed = 0, panned = 0;
  TRect viewRect;
  TTextureData* texture = nullptr;
  bool cache3D = false;

  explicit FakeEarth(Integer w = 600, Integer h = 400) {
    canvas.width = w;
    canvas.height = h;
    // The canvas size is set first, so a projection that asks for the client size while it is
    // being built gets w and h.
    fProjection = new TEarthProjection(this);
  }
  // The body runs before the members are destroyed, so the canvas still exists while the
  // projection is deleted.
  ~FakeEarth() override { delete fProjection; }
  TEarthProjection* P() const { return fProjection; }
  // There is no range check: i must be below a count that PointBuffer has already been asked for.
  TPoint Slot(Integer i) { return canvas.buffer()[i]; }

  Integer NextMRU() override { return ++fMRU; }
  void SetDataDirectory(const AnsiString& dir) override { fDataDirectory = dir; }
  void Notify(TEarthNotification, TObject*) override {}
  void RedrawLayers() override { ++redraws; }
  bool ProgressMessage(TGISProgressMessage, const AnsiString&) override { return true; }
  void UpdateTotalMemoryInUse() override {}
  Integer CacheUsedDelta(Integer d) override { return d; }
  Integer ReduceCacheMemory(Integer t) override { return t; }
  TSaveMetaDataLocation SaveMetaDataLocation() override { return smdDiscard; }

  TProjectionCanvas* ProjectionCanvas() override { return &canvas; }
  Integer ClientWidth() override { return canvas.width; }
  Integer ClientHeight() override { return canvas.height; }
  void UpdateScrollBars() override { ++scrollUpdates; }
  TRect ViewRect() override { return viewRect; }
  // The rectangle is only stored for ViewRect to hand back; no redraw or scroll update is counted.
  void SetViewRect(const TRect& r) override { viewRect = r; }
  void LocateToLL(Integer, Integer) override {}
  bool IsLoading() override { return false; }
  // Both events are bound to the counting methods below, so a test can tell from zoomed and panned
  // how often they were fired.
  TNotifyEvent OnZoomedEvent() override { return TNotifyEvent::Bind<&FakeEarth::Zoomed>(this); }
  TNotifyEvent OnPannedEvent() override { return TNotifyEvent::Bind<&FakeEarth::Panned>(this); }
  TTextureData* SurfaceTexture() override { return texture; }
  bool Cache3DPoints() override { return cache3D; }

  void Zoomed(TObject*) { ++zoomed; }
  void Panned(TObject*) { ++panned; }
};



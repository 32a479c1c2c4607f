// An Earth view for the presenter and layer tests and benchmarks: a real
// projection and layer store over an Earth canvas that records the primitives
// it is asked to draw (and, when Draw is set, also draws them).
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "ClassesStreams.h"
#include "GIS_ClassesAttributes.h"
#include "GIS_ClassesCanvas.h"
#include "GIS_ClassesLayers.h"
#include "GIS_EarthObjects.h"

// The overrides log a call first and then decide whether to pass it on. Calls that change the
// canvas state, such as selecting an object or setting a colour, go to TEarthCanvas whatever Draw
// says; the figures, text, pixels and bitmaps go there only when Draw is set.
class TRecordingEarthCanvas : public TEarthCanvas {
 public:
  struct Call {
    std::string op;
    std::vector<Integer> a;
    std::string text;
  };
  std::vector<Call> calls;
  // Independent of Draw: with Record off and Draw on the canvas paints without the log growing.
  bool Record = true;
  bool Draw = false;

  explicit TRecordingEarthCanvas(TEarthHost* earth) : TEarthCanvas(earth) {}
  void Add(const char* op, std::vector<Integer> a, std::string text = {}) {
    if (Record) calls.push_back({op, std::move(a), std::move(text)});
  }
  void AddPoints(const char* op, const TPoint* p, Integer n) {
    // Leaving here spares the building of the coordinate list when nothing is to be kept.
    if (!Record) return;
    std::vector<Integer> a;
    // The points are flattened to x, y pairs, so (1, 2) and (3, 4) are logged as {1, 2, 3, 4} and
    // the list holds 2 * n numbers.
    for (Integer i = 0; i < n; ++i) a.push_back(p[i].X), a.push_back(p[i].Y);
    calls.push_back({op, std::move(a), {}});
  }
  // The calls of one kind.
  std::vector<Call> Of(const std::string& op) const {
    // The matches are copied in the order they were made, so the result outlives a later clearing
    // of calls.
    std::vector<Call> r;
    for (auto& c : calls)
      if (c.op == op) r.push_back(c);
    return r;
  }
  std::vector<std::string> Ops() const {
    std::vector<std::string> r;
    for (auto& c : calls) r.push_back(c.op);
    return r;
  }

  HGDIOBJ gSelectObject(HGDIOBJ h) override {
    Add("select", {Integer(h)});
    // Forwarded even when Draw is off, so the selection really changes and the caller gets the
    // real return value, which it may need to restore the old object.
    return TEarthCanvas::gSelectObject(h);
  }
  Integer gSetBkMode(Integer m) override {
    Add("bkmode", {m});
    return TEarthCanvas::gSetBkMode(m);
  }
  void gSetBkColor(TColor c) override {
    Add("bkcolor", {Integer(c)});
    TEarthCanvas::gSetBkColor(c);
  }
  void gSetTextColor(TColor c) override {
    Add("textcolor", {Integer(c)});
    TEarthCanvas::gSetTextColor(c);
  }
  Integer gSetTextAlign(Integer f) override {
    Add("align", {f});
    return TEarthCanvas::gSetTextAlign(f);
  }
  bool gGetTextExtentPoint(const AnsiString& text, Integer count, TSize& size) override {
    // Fixed text metrics of 8 by 12 per character keep layouts independent of the installed fonts:
    // a count of 3 gives 24 by 12. The text itself is not looked at, and the call is not logged.
    size = {8 * count, 12};
    return true;
  }
// Defines one override for a figure given by four edges. The base call is qualified with
// TEarthCanvas, so it does not come back to the override itself.
#define REC4(name, op)                                             \
  void name(Integer l, Integer t, Integer r, Integer b) override { \
    Add(op, {l, t, r, b});                                         \
    if (Draw) TEarthCanvas::name(l, t, r, b);                      \
  }
  REC4(gDrawEllipse, "ellipse")
  REC4(gDrawEllipse32, "ellipse32")
  REC4(gDrawRectangle32, "rectangle32")
  REC4(gDrawRoundRect32, "roundrect32")
#undef REC4
  void gDrawCircle(Integer x, Integer y, Integer r) override {
    Add("circle", {x, y, r});
    if (Draw) TEarthCanvas::gDrawCircle(x, y, r);
  }
  void gDrawCircle32(Integer x, Integer y, Integer r) override {
    Add("circle32", {x, y, r});
    if (Draw) TEarthCanvas::gDrawCircle32(x, y, r);
  }
  bool gDrawRectangle(Integer l, Integer t, Integer r, Integer b) override {
    Add("rectangle", {l, t, r, b});
    // With Draw off the base is not called and the result is False, although the call has been
    // logged.
    return Draw && TEarthCanvas::gDrawRectangle(l, t, r, b);
  }
  bool gDrawRoundRect(Integer l, Integer t, Integer r, Integer b, Integer w, Integer h) override {
    Add("roundrect", {l, t, r, b, w, h});
    return Draw && TEarthCanvas::gDrawRoundRect(l, t, r, b, w, h);
  }
  void gDrawPolygon(const TPoint* p, Integer n) override {
    AddPoints("polygon", p, n);
    if (Draw) TEarthCanvas::gDrawPolygon(p, n);
  }
  void gDrawPolyline(const TPoint* p, Integer n) override {
    AddPoints("polyline", p, n);
    if (Draw) TEarthCanvas::gDrawPolyline(p, n);
  }
  void gDrawPolygon32(const TPoint* p, Integer n) override {
    AddPoints("polygon32", p, n);
    if (Draw) TEarthCanvas::gDrawPolygon32(p, n);
  }
  void gDrawPolyLine32(const TPoint* p, Integer n) override {
    AddPoints("polyline32", p, n);
    if (Draw) TEarthCanvas::gDrawPolyLine32(p, n);
  }
  void gDrawTextOut(Integer x, Integer y, const AnsiString& text) override {
    Add("text", {x, y}, text);
    if (Draw) TEarthCanvas::gDrawTextOut(x, y, text);
  }
  void gDrawPixel(Integer x, Integer y, TColor c) override {
    Add("pixel", {x, y, Integer(c)});
    if (Draw) TEarthCanvas::gDrawPixel(x, y, c);
  }
  void gStretchDrawBitMap32(TBitmap32* b, const TRect& r) override {
    // Only the target rectangle is logged; which bitmap was drawn has to be checked in another
    // way.
    Add("stretch", {r.Left, r.Top, r.Right, r.Bottom});
    if (Draw) TEarthCanvas::gStretchDrawBitMap32(b, r);
  }
};

class TTestView : public TEarthHost, public TEarthProjectionView {
 public:
  TBitmap32 bitmap;
  // The same object as fEarthCanvas, kept under its own type so that tests can reach the log and
  // the switches.
  TRecordingEarthCanvas* canvas;
  std::vector<TEarthNotification> notes;
  Integer redraws = 0;

  explicit TTestView(Integer w = 600, Integer h = 400) {
    bitmap.SetSize(w, h);
    // The order matters: the bitmap has its size before the canvas is attached to it, and the
    // model is created last, when the canvas and the projection are both in place.
    fEarthCanvas = canvas = new TRecordingEarthCanvas(this);
    canvas->SetBitmap(&bitmap);
    fProjection = new TEarthProjection(this);
    CreateModel();
  }
  ~TTestView() override {
    // The model goes before the projection, the reverse of the order in which the constructor made
    // them.
    FreeModel();
    delete fProjection;
  }
  TEarthProjection* P() const { return fProjection; }
  // A vector object of one group in a new layer's store (or the given store).
  TGeoDataObject* Object(TEarthObjectStore* s, std::initializer_list<TPointLL> pts, Integer presenter = 0) {
    auto* o = new TGeoDataObject(s);
    // An empty list adds no group at all, which is different from an object with one empty group.
    if (pts.size() > 0) {
      TPointStore* g = o->PointsGroups()->AddNew();
      for (const TPointLL& p : pts) g->Add(p);
    }
    o->SetPresenterID(presenter);
    return o;
  }

  Integer NextMRU() override { return ++fMRU; }
  void SetDataDirectory(const AnsiString& dir) override { fDataDirectory = dir; }
  void Notify(TEarthNotification n, TObject*) override { notes.push_back(n); }
  void RedrawLayers() override { ++redraws; }
  bool ProgressMessage(TGISProgressMessage, const AnsiString&) override { return false; }
  void UpdateTotalMemoryInUse() override {}
  Integer CacheUsedDelta(Integer d) override { return d; }
  Integer ReduceCacheMemory(Integer t) override { return t; }
  TSaveMetaDataLocation SaveMetaDataLocation() override { return smdDiscard; }

  TProjectionCanvas* ProjectionCanvas() override { return canvas; }
  Integer ClientWidth() override { return bitmap.Width(); }
  Integer ClientHeight() override { return bitmap.Height(); }
  void UpdateScrollBars() override {}
  TRect ViewRect() override { return {}; }
  void SetViewRect(const TRect&) override {}
  void LocateToLL(Integer, Integer) override {}
  bool IsLoading() override { return false; }
  TNotifyEvent OnZoomedEvent() override { return {}; }
  TNotifyEvent OnPannedEvent() override { return {}; }
  TTextureData* SurfaceTexture() override { return nullptr; }
  bool Cache3DPoints() override { return false; }
};

// Sets giFileVersion for a scope.
struct TFileVersion {
  // The initialiser saves the global before the constructor body overwrites it, so nested scopes
  // give back the earlier versions one by one as they end. Because the version is global, it holds
  // for all code that runs within the scope.
  Word old;
  explicit TFileVersion(Word v) : old(giFileVersion) { giFileVersion = v; }
  ~TFileVersion() { giFileVersion = old; }
};

// The binary body an object writes, and reading one back; ReadBody is False
// unless every byte was read.
template <class T> std::string Body(T* x) {
  TMemoryStream m;
  TEarthStreamWriter w(&m);
  x->WriteProperties(&w);
  return std::string(m.Bytes());
}
// A reader that stops early leaves the position short of the size and gives False. A body that is
// too short does not give False: the reader raises EReadError, which passes through to the caller.
template <class T> bool ReadBody(T* x, const std::string& bytes) {
  TMemoryStream m;
  m.WriteBuffer(bytes.data(), Integer(bytes.size()));
  // Writing leaves the position at the end, so without this step the reader would find nothing to
  // read.
  m.SetPosition(0);
  TEarthStreamReader r(&m);
  x->ReadProperties(&r);
  return m.Position() == m.Size();
}

// The shell's lookup exits with 0 only when the tool is found, and its output is thrown away. If
// no shell can be started the result is not 0 either, and the tool counts as absent.
inline bool HaveXmllint() { return std::system("command -v xmllint >/dev/null 2>&1") == 0; }

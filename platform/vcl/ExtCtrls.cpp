/*
 * Implements a timer and four simple visual controls: paint box, image, bevel and panel. The timer
 * wraps a QTimer, which UpdateTimer stops and, if the settings allow, starts again. The image
 * keeps its graphic in a TStreamedPicture, which stores the class name with the data, and learns
 * of changes through the picture's OnChange. Bevels and panels draw edges with Frame3D, which
 * shrinks the rectangle it is given so that one call can nest inside another.
 */
#include "ExtCtrls.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>

#include "ClassesFiler.h"
#include "ClassesStreams.h"
#include "Pictures.h"
#include "ScopeGuard.h"
#include "VclBridge.h"
#include "VclDraw.h"
#include "VclPublish.h"
#include "VclQt.h"

using namespace terrova::vcl;

// Draws Width nested one-pixel frames and leaves Rect as the area inside them. Right and Bottom
// are exclusive, so they move in by one for the drawing and out again at the end: a 50 by 50
// rectangle at 0,0 with Width 1 is drawn along 0 and 49 and comes back as 1,1,49,49. With Width 0
// Rect ends unchanged.
void Frame3D(TCanvas* Canvas, TRect& Rect, TColor TopColor, TColor BottomColor, Integer Width) {
  Canvas->Pen()->SetWidth(1);
  --Rect.Bottom;
  --Rect.Right;
  while (Width-- > 0) {
    TPoint tl{Rect.Left, Rect.Top}, tr{Rect.Right, Rect.Top}, br{Rect.Right, Rect.Bottom}, bl{Rect.Left, Rect.Bottom};
    Canvas->Pen()->SetColor(TopColor);
    Canvas->Polyline(std::vector<TPoint>{bl, tl, tr});
    Canvas->Pen()->SetColor(BottomColor);
    --bl.X;
    Canvas->Polyline(std::vector<TPoint>{tr, br, bl});
    InflateRect(Rect, -1, -1);
  }
  ++Rect.Bottom;
  ++Rect.Right;
}

// ---- timers ------------------------------------------------------------------------------------------------

TR_CLASS_IMPL(TTimer) {
  c.prop("Enabled", &T::Enabled, &T::SetEnabled).Default(true);
  c.prop("Interval", &T::Interval, &T::SetInterval).Default(Cardinal(1000));
  c.prop("OnTimer", &T::OnTimer, &T::SetOnTimer);
}

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {}

TTimer::~TTimer() {
  if (fTimer) fTimer->stop();
}

void TTimer::SetEnabled(bool v) {
  if (terrova::StoreIfChanged(fEnabled, v)) UpdateTimer();
}

void TTimer::SetInterval(Cardinal v) {
  if (terrova::StoreIfChanged(fInterval, v)) UpdateTimer();
}

void TTimer::DefineProperties(TFiler* Filer) {
  TComponent::DefineProperties(Filer);
  DefineDesignPosition(this, Filer);
}

// UpdateTimer does not start anything while the component is loading, so the timer gets its start
// here, once all its properties are in place.
void TTimer::Loaded() {
  TComponent::Loaded();
  UpdateTimer();
}

bool TTimer::Running() const { return fTimer && fTimer->isActive(); }

// Stops first, so a restart begins a full new interval. The timer runs only outside loading and
// the designer, when enabled, with an interval above 0 and a handler. The QTimer is made when
// first needed, after the Qt application has been ensured.
void TTimer::UpdateTimer() {
  if (fTimer) fTimer->stop();
  if (ComponentState().Contains(csLoading) || ComponentState().Contains(csDesigning)) return;
  if (!fEnabled || fInterval == 0 || !fOnTimer) return;
  terrova::EnsureQtApplication();
  if (!fTimer) {
    fTimer = std::make_unique<QTimer>();
    // The connection ends with the QTimer, which this object owns, so the captured pointer does
    // not outlive it.
    QObject::connect(fTimer.get(), &QTimer::timeout, [this] { terrova::CallGuarded(this, [&] { Timer(); }); });
  }
  // QTimer takes a signed int, so an interval of 3000000000 is cut to 2147483647 instead of
  // turning negative.
  fTimer->start(int(std::min<Cardinal>(fInterval, 0x7FFFFFFF)));
}

void TTimer::Timer() {
  if (fOnTimer) fOnTimer(this);
}

// ---- paint boxes -------------------------------------------------------------------------------------------

TR_CLASS_IMPL(TPaintBox) {
  PublishAlign(c);
  PublishColor(c, clBtnFace);
  PublishConstraints(c);
  PublishDrag(c);
  c.prop("Enabled", &T::Enabled, &T::SetEnabled).Default(true);
  PublishFont(c);
  PublishParentsToPopup(c);
  c.prop("Visible", &T::Visible, &T::SetVisible).Default(true);
  PublishClicks(c);
  PublishContextPopup(c);
  PublishMouse(c);
  PublishWheel(c);
  c.prop("OnPaint", &T::OnPaint);
}

TPaintBox::TPaintBox(TComponent* AOwner) : TGraphicControl(AOwner) {
  fControlStyle += TControlStyle{csReplicatable};
  SetBounds(0, 0, 105, 105);
}

void TPaintBox::Paint() {
  Canvas()->SetFont(Font());
  Canvas()->Brush()->SetColor(Color());
  if (OnPaint) OnPaint(this);
}

// ---- images -----------------------------------------------------------------------------------------------

namespace {
// A picture that streams its graphic as "Picture.Data": the graphic's class
// name, then the graphic's own data (bitmaps and JPEG images with a size first).
class TStreamedPicture : public TPicture {
  TR_CLASS(TStreamedPicture, TPicture)
  TStreamedPicture() = default;
  void DefineProperties(TFiler* Filer) override {
    // The last argument says whether there is anything to write. WriteData relies on it, as it
    // uses Graphic() without a null test.
    Filer->DefineBinaryProperty("Data", MakeMethod<&TStreamedPicture::ReadData>(this),
                                MakeMethod<&TStreamedPicture::WriteData>(this), Graphic() && !Graphic()->Empty());
  }
  // Expects a length byte, the class name and the data. A bitmap of 100 bytes comes as 7,
  // "TBitmap", the 4-byte size 100 and its data, 112 bytes in all. Graphics other than bitmaps and
  // JPEG images carry no size and run to the end of the stream.
  void ReadData(TStream* Stream) {
    Byte n = 0;
    Stream->ReadBuffer(&n, 1);
    AnsiString cls(n, '\0');
    if (n) Stream->ReadBuffer(cls.data(), n);
    TClass c = GetClass(cls);
    // Known names are matched here when the class lookup fails, including two more names for PNG
    // images. Each path ends in a TGraphic class or throws, which the static_cast below depends
    // on.
    if (!c || !c->InheritsFrom(TGraphic::StaticClass())) {
      if (SameText(cls, "TPNGObject") || SameText(cls, "TPngImage")) c = TPngImage::StaticClass();
      else if (SameText(cls, "TJPEGImage")) c = TJPEGImage::StaticClass();
      else if (SameText(cls, "TBitmap")) c = TBitmap::StaticClass();
      else if (SameText(cls, "TIcon")) c = TIcon::StaticClass();
      else if (SameText(cls, "TGIFImage")) c = TGIFImage::StaticClass();
      else throw EReadError(Format("Unknown picture class %s", cls));
    }
    std::unique_ptr<TGraphic> g(static_cast<TGraphic*>(c->CreateInstance()));
    Int64 left = Stream->Size() - Stream->Position();
    if (c->InheritsFrom(TBitmap::StaticClass()) || c->InheritsFrom(TJPEGImage::StaticClass())) {
      Integer size = 0;
      Stream->ReadBuffer(&size, 4);
      // Checked before the buffer is allocated, so a damaged size cannot ask for more than the
      // stream holds. left still includes the 4 bytes of the size itself.
      if (size < 0 || size > left - 4) throw EReadError("Invalid picture data size");
      left = size;
    }
    std::vector<Byte> bytes(static_cast<size_t>(left));
    if (left > 0) Stream->ReadBuffer(bytes.data(), LongInt(left));
    g->LoadFromBytes(bytes.data(), bytes.size());
    // g is destroyed on return, so this depends on SetGraphic keeping a copy of its own.
    SetGraphic(g.get());
  }
  void WriteData(TStream* Stream) {
    TGraphic* g = Graphic();
    AnsiString cls = g->ClassName();
    Byte n = Byte(std::min<size_t>(cls.size(), 255));
    Stream->WriteBuffer(&n, 1);
    Stream->WriteBuffer(cls.data(), n);
    // Saved to memory first because the size must come before the data. The count of 0 in CopyFrom
    // below means the whole source from its start.
    TMemoryStream data;
    g->SaveToStream(&data);
    if (g->InheritsFrom(TBitmap::StaticClass()) || g->InheritsFrom(TJPEGImage::StaticClass())) {
      Integer size = Integer(data.Size());
      Stream->WriteBuffer(&size, 4);
    }
    Stream->CopyFrom(&data, 0);
  }
};
}  // namespace

TR_CLASS_IMPL(TStreamedPicture) {}

TR_CLASS_IMPL(TImage) {
  PublishAlign(c);
  c.prop("AutoSize", &T::AutoSize, &T::SetAutoSize).Default(false);
  c.prop("Center", &T::Center, &T::SetCenter).Default(false);
  PublishConstraints(c);
  PublishDrag(c);
  c.prop("Enabled", &T::Enabled, &T::SetEnabled).Default(true);
  c.prop("IncrementalDisplay", &T::IncrementalDisplay, &T::SetIncrementalDisplay).Default(false);
  PublishHints(c);
  c.prop("Picture", &T::Picture, &T::SetPicture);
  PublishPopup(c);
  c.prop("Proportional", &T::Proportional, &T::SetProportional).Default(false);
  c.prop("Stretch", &T::Stretch, &T::SetStretch).Default(false);
  c.prop("Transparent", &T::Transparent, &T::SetTransparent).Default(false);
  c.prop("Visible", &T::Visible, &T::SetVisible).Default(true);
  PublishClicks(c);
  PublishContextPopup(c);
  PublishMouse(c);
}

TImage::TImage(TComponent* AOwner) : TGraphicControl(AOwner), fPicture(std::make_unique<TStreamedPicture>()) {
  fControlStyle += TControlStyle{csReplicatable};
  fPicture->OnChange = MakeMethod<&TImage::PictureChanged>(this);
  SetBounds(0, 0, 105, 105);
}

// Unhooked first, so a change reported while the picture is being destroyed does not call back
// into the image.
TImage::~TImage() { fPicture->OnChange = nullptr; }

void TImage::PictureChanged(TObject*) {
  if (AutoSize() && fPicture->Width() > 0 && fPicture->Height() > 0)
    SetBounds(Left(), Top(), fPicture->Width(), fPicture->Height());
  // A change reported during Paint must not ask for another paint, or the control could go on
  // repainting itself.
  if (!fDrawing) Invalidate();
}

// Gives the canvas of the picture's bitmap, not of the control, so what is drawn here stays in the
// picture. Without a graphic it first makes a white bitmap of the control's size, at least 1 by 1.
// The bitmap is then fetched from fPicture, since b ends with its block.
TCanvas* TImage::Canvas() {
  if (!fPicture->Graphic()) {
    TBitmap b;
    b.SetSize(std::max(1, Width()), std::max(1, Height()));
    b.Canvas()->Brush()->SetColor(clWhite);
    b.Canvas()->FillRect(Rect(0, 0, b.Width(), b.Height()));
    fPicture->SetGraphic(&b);
  }
  TBitmap* bmp = Cast<TBitmap>(fPicture->Graphic());
  if (!bmp) throw EInvalidOperation("Can only modify an image if it contains a bitmap");
  return bmp->Canvas();
}

void TImage::SetTransparent(bool v) {
  fTransparent = v;
  if (fPicture->Graphic()) fPicture->Graphic()->SetTransparent(v);
  Invalidate();
}

// Stretch fits the picture to the client area, while Proportional alone only shrinks one that is
// too big. The longer side is fitted first, then the other if the result still overflows: 200 by
// 100 in an area of 100 by 20 first gives 100 by 50, which is too high, and ends as 40 by 20.
TRect TImage::DestRect() {
  Integer w = fPicture->Width(), h = fPicture->Height();
  Integer cw = ClientWidth(), ch = ClientHeight();
  if (fStretch || (fProportional && (w > cw || h > ch))) {
    if (fProportional && w > 0 && h > 0) {
      double aspect = double(w) / double(h);
      if (w > h) {
        w = cw;
        h = Integer(Trunc(cw / aspect));
        if (h > ch) {
          h = ch;
          w = Integer(Trunc(ch * aspect));
        }
      } else {
        h = ch;
        w = Integer(Trunc(ch * aspect));
        if (w > cw) {
          w = cw;
          h = Integer(Trunc(cw / aspect));
        }
      }
    } else {
      w = cw;
      h = ch;
    }
  }
  TRect r = Rect(0, 0, w, h);
  // The offset is negative for a picture larger than the area: 200 wide in 100 gives -50, which
  // cuts both sides equally.
  if (fCenter) OffsetRect(r, (cw - w) / 2, (ch - h) / 2);
  return r;
}

void TImage::Paint() {
  TGraphic* g = fPicture->Graphic();
  if (!g || g->Empty()) return;
  fDrawing = true;
  terrova::TScopeGuard done([this] { fDrawing = false; });
  // The base class is named because TImage::Canvas would draw into the picture itself.
  TGraphicControl::Canvas()->StretchDraw(DestRect(), g);
}

bool TImage::CanAutoSize(Integer& NewWidth, Integer& NewHeight) {
  if (fPicture->Width() <= 0 || fPicture->Height() <= 0) return true;
  NewWidth = fPicture->Width();
  NewHeight = fPicture->Height();
  return true;
}

// ---- bevels --------------------------------------------------------------------------------------------------

TR_CLASS_IMPL(TBevel) {
  PublishAlign(c);
  PublishConstraints(c);
  PublishHints(c);
  c.prop("Shape", &T::Shape, &T::SetShape).Default(bsBox);
  c.prop("Style", &T::Style, &T::SetStyle).Default(bsLowered);
  c.prop("Visible", &T::Visible, &T::SetVisible).Default(true);
}

TBevel::TBevel(TComponent* AOwner) : TGraphicControl(AOwner) {
  fControlStyle += TControlStyle{csReplicatable};
  SetBounds(0, 0, 50, 50);
}

void TBevel::Paint() {
  TCanvas* c = TGraphicControl::Canvas();
  TColor c1 = fStyle == bsLowered ? clBtnShadow : clBtnHighlight;
  TColor c2 = fStyle == bsLowered ? clBtnHighlight : clBtnShadow;
  Integer w = Width(), h = Height();
  auto line = [&](TColor col, Integer x1, Integer y1, Integer x2, Integer y2) {
    c->Pen()->SetColor(col);
    c->MoveTo(x1, y1);
    c->LineTo(x2, y2);
  };
  c->Pen()->SetWidth(1);
  switch (fShape) {
    case bsBox: {
      TRect r = Rect(0, 0, w, h);
      Frame3D(c, r, c1, c2, 1);
      break;
    }
    case bsFrame: {
      TRect r = Rect(0, 0, w - 1, h - 1);
      if (fStyle == bsRaised) std::swap(c1, c2);
      Frame3D(c, r, c1, c1, 1);
      r = Rect(1, 1, w, h);
      Frame3D(c, r, c2, c2, 1);
      break;
    }
    // The line shapes are two one-pixel lines side by side in opposite shades, which look like a
    // groove or a ridge. At a height of 50 the bottom line takes rows 48 and 49.
    case bsTopLine:
      line(c1, 0, 0, w, 0);
      line(c2, 0, 1, w, 1);
      break;
    case bsBottomLine:
      line(c1, 0, h - 2, w, h - 2);
      line(c2, 0, h - 1, w, h - 1);
      break;
    case bsLeftLine:
      line(c1, 0, 0, 0, h);
      line(c2, 1, 0, 1, h);
      break;
    case bsRightLine:
      line(c1, w - 2, 0, w - 2, h);
      line(c2, w - 1, 0, w - 1, h);
      break;
    case bsSpacer: break;
  }
}

// ---- panels ---------------------------------------------------------------------------------------------------

TR_CLASS_IMPL(TCustomPanel) {}

TR_CLASS_IMPL(TPanel) {
  PublishAlign(c);
  c.prop("Alignment", &T::Alignment, &T::SetAlignment).Default(taCenter);
  c.prop("AutoSize", &T::AutoSize, &T::SetAutoSize).Default(false);
  c.prop("BevelInner", &T::BevelInner, &T::SetBevelInner).Default(bvNone);
  c.prop("BevelOuter", &T::BevelOuter, &T::SetBevelOuter).Default(bvRaised);
  c.prop("BevelWidth", &T::BevelWidth, &T::SetBevelWidth).Default(1);
  PublishBiDi(c);
  c.prop("BorderWidth", &T::BorderWidth, &T::SetBorderWidth).Default(0);
  c.prop("BorderStyle", &T::BorderStyle, &T::SetBorderStyle).Default(bsNone);
  PublishCaption(c);
  PublishColor(c, clBtnFace);
  PublishConstraints(c);
  PublishCtl3D(c);
  PublishDrag(c);
  c.prop("Enabled", &T::Enabled, &T::SetEnabled).Default(true);
  c.prop("FullRepaint", &T::FullRepaint, &T::SetFullRepaint).Default(true);
  PublishFont(c);
  c.prop("Locked", &T::Locked, &T::SetLocked).Default(false);
  PublishPadding(c);
  c.prop("ParentBackground", &T::ParentBackground, &T::SetParentBackground).Default(true);
  PublishParentsToPopup(c);
  c.prop("ShowCaption", &T::ShowCaption, &T::SetShowCaption).Default(true);
  PublishTab(c, false);
  c.prop("VerticalAlignment", &T::VerticalAlignment, &T::SetVerticalAlignment).Default(taVerticalCenter);
  c.prop("Visible", &T::Visible, &T::SetVisible).Default(true);
  PublishResize(c);
  PublishClicks(c);
  PublishContextPopup(c);
  PublishFocus(c);
  PublishMouse(c);
}

TCustomPanel::TCustomPanel(TComponent* AOwner) : TCustomControl(AOwner) {
  fControlStyle = TControlStyle{csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csOpaque,
                                csDoubleClicks, csReplicatable, csPannable};
  SetBounds(0, 0, 185, 41);
  SetColor(clBtnFace);
  // Has to follow SetColor, because in the VCL setting a colour turns ParentColor off.
  SetParentColor(true);
}

// Bevels and borders take room from the children, so these are aligned again as well as the panel
// repainted.
void TCustomPanel::Changed() {
  Realign();
  Invalidate();
}

void TCustomPanel::SetBevelWidth(TBevelWidth v) {
  fBevelWidth = std::max(1, v);
  Changed();
}
void TCustomPanel::SetBorderWidth(TBorderWidth v) {
  fBorderWidth = std::max(0, v);
  Changed();
}
void TCustomPanel::SetBorderStyle(TBorderStyle v) {
  fBorderStyle = v;
  Changed();
  UpdateWidgetBounds();
  // The border moves the origin of the client area, so each child has to be placed again even
  // though its own Left and Top are the same.
  for (Integer i = 0; i < ControlCount(); ++i) terrova::vcl::TBridge::PlaceChild(Controls(i));
}
// Must use the same 2 pixels as ClientOffset. With a single border, a panel of 185 by 41 has a
// client area of 181 by 37 that starts at 2,2.
TRect TCustomPanel::GetClientRect() {
  Integer b = fBorderStyle == bsSingle ? 2 : 0;
  return Rect(0, 0, std::max(0, Width() - 2 * b), std::max(0, Height() - 2 * b));
}

TPoint TCustomPanel::ClientOffset() {
  Integer b = fBorderStyle == bsSingle ? 2 : 0;
  return {b, b};
}

// Has to take off as much as Paint draws: a BorderWidth of 5 and two bevels of width 1 give 7
// pixels on each side.
void TCustomPanel::AdjustClientRect(TRect& Rect) {
  TCustomControl::AdjustClientRect(Rect);
  Integer bevel = fBorderWidth;
  if (fBevelOuter != bvNone) bevel += fBevelWidth;
  if (fBevelInner != bvNone) bevel += fBevelWidth;
  InflateRect(Rect, -bevel, -bevel);
}

// Works from the outside in. Each Frame3D call shrinks r, so the order of outer bevel, border and
// inner bevel decides where each one lands, and what remains is filled and holds the caption. The
// border is drawn in the panel's own colour because csOpaque promises that the whole area is
// painted.
void TCustomPanel::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  auto colors = [](TPanelBevel b, TColor& top, TColor& bottom) {
    top = b == bvLowered ? clBtnShadow : clBtnHighlight;
    bottom = b == bvLowered ? clBtnHighlight : clBtnShadow;
  };
  TColor top, bottom;
  if (fBevelOuter != bvNone) {
    colors(fBevelOuter, top, bottom);
    Frame3D(c, r, top, bottom, fBevelWidth);
  }
  Frame3D(c, r, Color(), Color(), fBorderWidth);
  if (fBevelInner != bvNone) {
    colors(fBevelInner, top, bottom);
    Frame3D(c, r, top, bottom, fBevelWidth);
  }
  FillSolid(c, r, Color());
  if (!fShowCaption || Caption().empty()) return;
  c->Brush()->SetStyle(bsClear);
  c->SetFont(Font());
  // DT_VCENTER and DT_BOTTOM work only together with DT_SINGLELINE, so the caption is laid out as
  // one line.
  Cardinal flags = DT_EXPANDTABS | DT_SINGLELINE;
  flags |= fAlignment == taLeftJustify ? Cardinal(DT_LEFT) : fAlignment == taRightJustify ? Cardinal(DT_RIGHT) : Cardinal(DT_CENTER);
  flags |= fVerticalAlignment == taAlignTop ? Cardinal(DT_TOP)
           : fVerticalAlignment == taAlignBottom ? Cardinal(DT_BOTTOM)
                                                 : Cardinal(DT_VCENTER);
  AnsiString text = Caption();
  DrawTextOn(c, text, r, flags);
}

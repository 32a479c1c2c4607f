// The viewer's window: one Earth view filling a form. The wheel zooms about
// the centre, the right button drags a zoom rectangle, the left button selects
// and turns the globe, the middle button pans, the scroll bars and the arrow
// keys pan, Home fits the whole map, Escape closes the window.
#pragma once

#include <cmath>

#include "Controls.h"
#include "Forms.h"
#include "GIS_Earth.h"
#include "GisTool.h"
#include "TypInfo.h"
#include "VirtualKeys.h"

namespace terrova::gistool {

class TViewForm : public TForm {
  TR_CLASS(TViewForm, TForm)
  TEarth* Earth;
  // Set when closing the window should end the program.
  bool TerminateOnClose = true;

  explicit TViewForm(TComponent* owner) : TForm(owner) {
    SetCaption("gis-view");
    SetKeyPreview(true);
    Earth = new TEarth(this);
    Earth->SetParent(this);
    Earth->SetAlign(alClient);
    Earth->SetColor(TColor(0x301008));
    Earth->SetSurfaceColor(TColor(0x7A4A1E));
    OnMouseWheel = MakeMethod<&TViewForm::Wheel>(this);
    OnKeyDown = MakeMethod<&TViewForm::Key>(this);
    Earth->TCustomEarthBase::OnMouseDown = MakeMethod<&TViewForm::Down>(this);
    Earth->TCustomEarthBase::OnMouseMove = MakeMethod<&TViewForm::Move>(this);
    Earth->TCustomEarthBase::OnMouseUp = MakeMethod<&TViewForm::Up>(this);
    Earth->OnObjectSelectChange = MakeMethod<&TViewForm::Selected>(this);
    OnClose = MakeMethod<&TViewForm::Closed>(this);
  }

  bool Panning() const { return fPanning; }

  // Shows the window; without a view file of its own the whole map then fits
  // the picture beside the scroll bars.
  void ShowView(bool fitWholeMap) {
    Show();
    Application->ProcessMessages();
    if (fitWholeMap) FitWholeMap(*Earth);
  }

 private:
  void Wheel(TObject*, TShiftState, Integer delta, TPoint, bool& handled) {
    TEarthProjection* p = Earth->Projection();
    p->SetScaleFactor(p->ScaleFactor() * std::pow(1.25, delta / 120.0));
    handled = true;
  }
  void Key(TObject*, Word& key, TShiftState) {
    TRect v = Earth->ViewRect();
    switch (key) {
      case VK_LEFT: Earth->PanViewXY(-v.Right / 10, 0); break;
      case VK_RIGHT: Earth->PanViewXY(v.Right / 10, 0); break;
      case VK_UP: Earth->PanViewXY(0, -v.Bottom / 10); break;
      case VK_DOWN: Earth->PanViewXY(0, v.Bottom / 10); break;
      case VK_HOME: FitWholeMap(*Earth); break;
      case VK_ESCAPE: Close(); break;
      default: return;
    }
    key = 0;
  }
  void Down(TObject*, TMouseButton b, TShiftState, Integer x, Integer y, TCustomLayer*) {
    if (b == mbMiddle) fPanning = true, fLast = {x, y};
  }
  void Move(TObject*, TShiftState, Integer x, Integer y, TCustomLayer*) {
    if (!fPanning) return;
    Extended sf = Earth->Projection()->ScaleFactor();
    Earth->PanViewXY(Integer(Round((fLast.X - x) / sf)), Integer(Round((fLast.Y - y) / sf)));
    fLast = {x, y};
  }
  void Up(TObject*, TMouseButton b, TShiftState, Integer, Integer, TCustomLayer*) {
    if (b == mbMiddle) fPanning = false;
  }
  void Selected(TCustomEarth*, TEarthObject* o) {
    SetCaption(o && o->Selected() ? "gis-view: " + o->Title() : AnsiString("gis-view"));
  }
  void Closed(TObject*, TCloseAction&) {
    if (TerminateOnClose) Application->Terminate();
  }
  bool fPanning = false;
  TPoint fLast;
};
inline TR_CLASS_IMPL(TViewForm) {}

// The viewer's window as the program's main form, its client area
// width x height: Application->Run shows it and returns once it is closed.
inline TViewForm* NewViewForm(Integer width, Integer height) {
  TViewForm* form = nullptr;
  Application->CreateForm(form);
  form->SetClientWidth(width);
  form->SetClientHeight(height);
  return form;
}

}  // namespace terrova::gistool

/*
 * Lets the user drag a bar to resize the neighbouring control that shares its Align. A left press
 * stores that neighbour in fControl, with its size and the mouse position in parent coordinates.
 * Mouse moves turn the distance travelled into a new size, which ApplySize limits, offers to
 * OnCanResize and writes to the neighbour's bounds. Releasing the left button clears fControl and
 * fires OnMoved. MaxSize and ApplySize need fControl and a parent, so they run during a drag.
 */
#include <algorithm>

#include "ExtCtrls.h"
#include "VclDraw.h"
#include "VclPublish.h"

using namespace terrova::vcl;

// The defaults of Align, Cursor, AutoSnap, Beveled, MinSize and ResizeStyle repeat what the
// constructor and the field initialisers set; change both together.
TR_CLASS_IMPL(TSplitter) {
  c.prop("Align", &T::Align, &T::SetAlign).Default(alLeft);
  c.prop("AutoSnap", &T::AutoSnap, &T::SetAutoSnap).Default(true);
  c.prop("Beveled", &T::Beveled, &T::SetBeveled).Default(false);
  PublishColor(c, clBtnFace);
  PublishConstraints(c);
  c.prop("Cursor", &T::Cursor, &T::SetCursor).Type(TypeInfo_TCursor()).Default(crHSplit);
  c.prop("MinSize", &T::MinSize, &T::SetMinSize).Default(30);
  PublishParentColor(c);
  c.prop("ResizeStyle", &T::ResizeStyle, &T::SetResizeStyle).Default(rsPattern);
  c.prop("Visible", &T::Visible, &T::SetVisible).Default(true);
  c.prop("OnCanResize", &T::OnCanResize);
  c.prop("OnMoved", &T::OnMoved);
  c.prop("OnPaint", &T::OnPaint);
}

TSplitter::TSplitter(TComponent* AOwner) : TGraphicControl(AOwner) {
  SetAlign(alLeft);
  SetBounds(0, 0, 3, 100);
  SetCursor(crHSplit);
}

bool TSplitter::Horizontal() const { return Align() == alLeft || Align() == alRight; }

TControl* TSplitter::ResizeControl() {
  TWinControl* p = Parent();
  if (!p) return nullptr;
  // The point just outside the splitter's edge on the side of its control.
  TPoint pt{Left(), Top()};
  switch (Align()) {
    case alLeft: --pt.X; break;
    case alRight: pt.X += Width(); break;
    case alTop: --pt.Y; break;
    case alBottom: pt.Y += Height(); break;
    default: return nullptr;
  }
  for (Integer i = 0; i < p->ControlCount(); ++i) {
    TControl* c = p->Controls(i);
    if (c == this || !c->Visible() || !c->Enabled() || c->Align() != Align()) continue;
    TRect r = c->BoundsRect();
    // A control pushed to nothing still counts on its own edge.
    if (r.Width() == 0) (Align() == alLeft || Align() == alTop) ? --r.Left : ++r.Right;
    // A top-aligned control of height 0 at Top 0 becomes -1 to 0 here, which covers the probe
    // point -1 of a bar at Top 0, so it can be dragged open again.
    if (r.Height() == 0) (Align() == alLeft || Align() == alTop) ? --r.Top : ++r.Bottom;
    if (Horizontal() ? pt.X >= r.Left && pt.X < r.Right : pt.Y >= r.Top && pt.Y < r.Bottom) return c;
  }
  return nullptr;
}

Integer TSplitter::SizeOf(TControl* c) const { return Horizontal() ? c->Width() : c->Height(); }

// The splitter counts among the other controls, and fMinSize is held back for the rest of the
// parent: 400 wide, a 3 pixel bar and MinSize 30 give 367.
Integer TSplitter::MaxSize() const {
  // What the parent's client area leaves after the other controls aligned on this axis.
  TWinControl* p = Parent();
  Integer room = Horizontal() ? p->ClientWidth() : p->ClientHeight();
  for (Integer i = 0; i < p->ControlCount(); ++i) {
    TControl* c = p->Controls(i);
    if (c == fControl || !c->Visible()) continue;
    bool same = Horizontal() ? (c->Align() == alLeft || c->Align() == alRight)
                             : (c->Align() == alTop || c->Align() == alBottom);
    if (same) room -= SizeOf(c);
  }
  return std::max(0, room - fMinSize);
}

bool TSplitter::CanResize(Integer& NewSize) {
  bool accept = true;
  if (OnCanResize) OnCanResize(this, NewSize, accept);
  return accept;
}

// With MinSize 30, a wanted size of 20 becomes 0 under AutoSnap, otherwise 30, or the limit if
// that is smaller.
void TSplitter::ApplySize(Integer size) {
  Integer limit = MaxSize();
  if (size > limit) size = limit;
  // Below the least size the control snaps shut, or stops there.
  if (size < fMinSize) size = fAutoSnap ? 0 : std::min(fMinSize, limit);
  // OnCanResize may change the size after the limits were applied, and its value is used as it
  // stands.
  if (!CanResize(size) || size == SizeOf(fControl)) return;
  // The edge on the parent's side stays put and the edge at the bar moves.
  TRect r = fControl->BoundsRect();
  switch (Align()) {
    case alLeft: r.Right = r.Left + size; break;
    case alRight: r.Left = r.Right - size; break;
    case alTop: r.Bottom = r.Top + size; break;
    case alBottom: r.Top = r.Bottom - size; break;
    default: return;
  }
  fControl->SetBoundsRect(r);
}

void TSplitter::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  fControl = ResizeControl();
  if (!fControl) return;
  fDownPos = TPoint{X + Left(), Y + Top()};  // in the parent: the splitter moves
  fDownSize = SizeOf(fControl);
}

void TSplitter::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  TGraphicControl::MouseMove(Shift, X, Y);
  if (!fControl || !Shift.Contains(ssLeft)) return;
  TPoint at{X + Left(), Y + Top()};
  Integer delta = 0;
  switch (Align()) {
    case alLeft: delta = at.X - fDownPos.X; break;
    case alRight: delta = fDownPos.X - at.X; break;
    case alTop: delta = at.Y - fDownPos.Y; break;
    case alBottom: delta = fDownPos.Y - at.Y; break;
    default: break;
  }
  ApplySize(fDownSize + delta);
}

void TSplitter::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // Decided before the inherited call, whose handlers could change fControl.
  bool sizing = fControl && Button == mbLeft;
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  if (sizing) StopSizing();
}

void TSplitter::StopSizing() {
  // Cleared first, so OnMoved already sees the drag as finished.
  fControl = nullptr;
  if (OnMoved) OnMoved(this);
}

void TSplitter::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  FillSolid(c, r, Color());
  if (fBeveled) {
    // Two raised lines along the bar.
    if (Horizontal()) InflateRect(r, -1, 2);
    else InflateRect(r, 2, -1);
    TRect a = r;
    Frame3D(c, a, clBtnHighlight, clBtnShadow, 1);
  }
  if (OnPaint) OnPaint(this);
}

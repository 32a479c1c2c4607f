// Inside the control layer: what the control classes ask of their Qt side.
// Not for users of the layer.
#pragma once

#include <functional>
#include <utility>

#include "Controls.h"

namespace terrova::vcl {

// A non-visual component's place on its form in the designer ("Left" and
// "Top" of the stream, kept in DesignInfo's low and high words).
void DefineDesignPosition(TComponent* c, TFiler* Filer);

// Points a component's field at another component (an image list ...) that
// tells it when it goes; false when the field held it already.
template <class T> bool LinkComponent(TComponent* self, T*& field, T* v) {
  if (field == v) return false;
  if (field) field->RemoveFreeNotification(self);
  field = v;
  if (v) v->FreeNotification(self);
  return true;
}

// Calls an event's handler with the arguments when one is set.
template <class E, class... A> void CallHandler(const E& handler, A&&... args) {
  if (handler) handler(std::forward<A>(args)...);
}

struct TBridge {
  // Repaint requests.
  static void UpdateWidget(TControl* c);    // schedules a repaint
  static void RepaintPending(TControl* c);  // repaints now when one is pending
  static void Restack(TControl* c, bool top);
  static void RaiseWindow(TControl* c, bool top);
  static void UpdateFocusPolicy(TWinControl* c);
  static void UpdateTabChain(TWinControl* parent);
  static TPoint ClientOffsetOf(TControl* c);
  // Calls a protected member of a control.
  static void Paint(TControl* c, QWidget* w);
  // Runs paint with the canvas drawing on pic (another picture than its own,
  // or its own): the canvas locked and painting, an exception handled.
  static void PaintOn(TControlCanvas* cv, QImage& pic, const std::function<void()>& paint);
  // Runs paint on the canvas's own picture: locked and painting, an exception handled.
  static void PaintGuarded(TControlCanvas* cv, const std::function<void()>& paint);
  static void MakeWidget(TControl* c) { c->CreateWidgetNow(); }
  static void PlaceChild(TControl* c) { c->UpdateWidgetBounds(); }
  static void DropWidget(TControl* c) { c->DestroyWidget(); }
  static void SetAnchorMove(TControl* c, bool v) { c->fAnchorMove = v; }
  // A control's canvas, made on the first use that asks for one.
  static TControlCanvas* LazyCanvas(std::unique_ptr<TControlCanvas>& canvas, TControl* owner, bool create);
  // What the window system did to a form's window.
  static void WindowResized(TCustomForm* f, Integer w, Integer h);
  static void PlaceWindow(TCustomForm* f);
  static void WindowMoved(TCustomForm* f, Integer x, Integer y);
  static void WindowActivated(TCustomForm* f, bool active);
};

}  // namespace terrova::vcl

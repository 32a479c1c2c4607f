// ExtCtrls: timers, paint boxes, images, bevels, panels and splitters.
#pragma once

#include <memory>

#include "Controls.h"
#include "VclClass.h"

class QTimer;

TR_ENUM(TBevelShape, bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer)
TR_ENUM(TBevelStyle, bsLowered, bsRaised)
TR_ENUM(TVerticalAlignment, taAlignTop, taAlignBottom, taVerticalCenter)
using TPanelBevel = TBevelCut;
using TBevelWidth = Integer;
using TBorderWidth = Integer;
TR_ENUM(TResizeStyle, rsNone, rsLine, rsUpdate, rsPattern)
using TNaturalNumber = Integer;

using TCanResizeSplitEvent = terrova::Delegate<void(TObject* Sender, Integer& NewSize, bool& Accept)>;
TR_METHOD_TYPE(TCanResizeSplitEvent, "Sender", "NewSize", "Accept")

// Draws Width nested rectangles, top and left in TopColor, bottom and right in
// BottomColor, and leaves Rect inside them.
void Frame3D(TCanvas* Canvas, TRect& Rect, TColor TopColor, TColor BottomColor, Integer Width);

// A timer on the event loop: OnTimer runs every Interval milliseconds while
// Enabled, Interval is positive and OnTimer is assigned.
class TTimer : public TComponent {
  TR_CLASS(TTimer, TComponent)
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;
  TR_SETTER_PROPERTY(bool, Enabled);
  TR_SETTER_PROPERTY(Cardinal, Interval);
  TR_FIELD_PROPERTY_THEN(TNotifyEvent, OnTimer, UpdateTimer())
  void Loaded() override;
  void DefineProperties(TFiler* Filer) override;
  bool Running() const;

 protected:
  virtual void Timer();

 private:
  void UpdateTimer();
  std::unique_ptr<QTimer> fTimer;
  bool fEnabled = true;
  Cardinal fInterval = 1000;
  TNotifyEvent fOnTimer;
};

class TPaintBox : public TGraphicControl {
  TR_CLASS(TPaintBox, TGraphicControl)
  explicit TPaintBox(TComponent* AOwner);
  void Paint() override;
  TNotifyEvent OnPaint;
};

class TImage : public TGraphicControl {
  TR_CLASS(TImage, TGraphicControl)
  explicit TImage(TComponent* AOwner);
  ~TImage() override;
  TPicture* Picture() { return fPicture.get(); }
  void SetPicture(TPicture* v) { fPicture->Assign(v); }
  // Draws on the picture's bitmap (made at the control's size when the picture is empty).
  TCanvas* Canvas();
  TR_FIELD_PROPERTY_THEN(bool, Center, Invalidate())
  TR_FIELD_PROPERTY_THEN(bool, Proportional, Invalidate())
  TR_FIELD_PROPERTY_THEN(bool, Stretch, Invalidate())
  TR_SETTER_PROPERTY(bool, Transparent);
  TR_FIELD_PROPERTY(bool, IncrementalDisplay)
  // Where the picture is drawn in the control.
  TRect DestRect();
  void Paint() override;
  bool CanAutoSize(Integer& NewWidth, Integer& NewHeight) override;

 private:
  void PictureChanged(TObject*);
  std::unique_ptr<TPicture> fPicture;
  bool fCenter = false, fProportional = false, fStretch = false, fTransparent = false, fIncrementalDisplay = false;
  bool fDrawing = false;
};

class TBevel : public TGraphicControl {
  TR_CLASS(TBevel, TGraphicControl)
  explicit TBevel(TComponent* AOwner);
  TR_FIELD_PROPERTY_THEN(TBevelShape, Shape, Invalidate())
  TR_FIELD_PROPERTY_THEN(TBevelStyle, Style, Invalidate())
  void Paint() override;

 private:
  TBevelShape fShape = bsBox;
  TBevelStyle fStyle = bsLowered;
};

class TCustomPanel : public TCustomControl {
  TR_CLASS(TCustomPanel, TCustomControl)
  explicit TCustomPanel(TComponent* AOwner);
  TR_FIELD_PROPERTY_THEN(TAlignment, Alignment, Invalidate())
  TR_FIELD_PROPERTY_THEN(TVerticalAlignment, VerticalAlignment, Invalidate())
  TR_FIELD_PROPERTY_THEN(TPanelBevel, BevelInner, Changed())
  TR_FIELD_PROPERTY_THEN(TPanelBevel, BevelOuter, Changed())
  TR_SETTER_PROPERTY(TBevelWidth, BevelWidth);
  TR_SETTER_PROPERTY(TBorderWidth, BorderWidth);
  TR_SETTER_PROPERTY(TBorderStyle, BorderStyle);
  TR_FIELD_PROPERTY(bool, FullRepaint)
  TR_FIELD_PROPERTY(bool, Locked)
  TR_FIELD_PROPERTY(bool, ParentBackground)
  TR_FIELD_PROPERTY_THEN(bool, ShowCaption, Invalidate())
  void AdjustClientRect(TRect& Rect) override;
  TRect GetClientRect() override;
  TPoint ClientOffset() override;
  void Paint() override;

 protected:
  void Changed();

 private:
  TAlignment fAlignment = taCenter;
  TVerticalAlignment fVerticalAlignment = taVerticalCenter;
  TPanelBevel fBevelInner = bvNone;
  TPanelBevel fBevelOuter = bvRaised;
  TBevelWidth fBevelWidth = 1;
  TBorderWidth fBorderWidth = 0;
  TBorderStyle fBorderStyle = bsNone;
  bool fFullRepaint = true, fLocked = false, fParentBackground = true, fShowCaption = true;
};

TR_PUBLISHED_CLASS(TPanel, TCustomPanel);

// A bar between an aligned control and the rest of its parent: dragging it
// resizes that control (the one it touches on the side its Align names).
class TSplitter : public TGraphicControl {
  TR_CLASS(TSplitter, TGraphicControl)
  explicit TSplitter(TComponent* AOwner);
  TR_FIELD_PROPERTY(bool, AutoSnap)
  TR_FIELD_PROPERTY_THEN(bool, Beveled, Invalidate())
  TNaturalNumber MinSize() const { return fMinSize; }
  void SetMinSize(TNaturalNumber v) { fMinSize = v < 1 ? 1 : v; }
  TR_FIELD_PROPERTY(TResizeStyle, ResizeStyle)
  // The control the splitter resizes now (nullptr when none touches it).
  TControl* ResizeControl();
  using TGraphicControl::CanResize;
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  TCanResizeSplitEvent OnCanResize;
  TNotifyEvent OnMoved;
  TNotifyEvent OnPaint;

 protected:
  virtual bool CanResize(Integer& NewSize);
  virtual void StopSizing();

 private:
  bool Horizontal() const;
  // The resized control's size along the splitter's axis, and the most it may take.
  Integer SizeOf(TControl* c) const;
  Integer MaxSize() const;
  void ApplySize(Integer size);
  TControl* fControl = nullptr;
  TPoint fDownPos;
  Integer fDownSize = 0;
  Integer fMinSize = 30;
  TResizeStyle fResizeStyle = rsPattern;
  bool fAutoSnap = true, fBeveled = false;
};

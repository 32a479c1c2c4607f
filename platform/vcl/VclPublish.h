// Inside the control layer: groups of published properties that many control
// classes publish alike (each class lists the groups it has, in its order).
#pragma once

#include "ActnList.h"
#include "Controls.h"
#include "Menus.h"
#include "StdCtrls.h"

namespace terrova::vcl {

template <class T> void PublishAction(TClassBuilder<T>& c) { c.prop("Action", &T::Action, &T::SetAction); }
// Default names the value the filer may leave out of a stream; it does not set the property. The
// class's constructor must start from the same value, or a form saved without the property loads
// differently.
template <class T> void PublishAlign(TClassBuilder<T>& c) {
  c.prop("Align", &T::Align, &T::SetAlign).Default(alNone);
  // Two tests meet here: IsAnchorsStored can keep the value out of the stream altogether, and left
  // with top counts as the default.
  c.prop("Anchors", &T::Anchors, &T::SetAnchors).Stored(&T::IsAnchorsStored).Default(TAnchors{akLeft, akTop});
}
// The default is a parameter because classes start with different colours; PublishMemo passes
// clWindow. The type info is the one InitVcl registers the colour names for, so a value can be
// streamed as an identifier.
template <class T> void PublishColor(TClassBuilder<T>& c, TColor def) {
  c.prop("Color", &T::Color, &T::SetColor).Type(TypeInfo_TColor()).Stored(&T::IsColorStored).Default(def);
}
// Pass false for a class that starts with a colour of its own, as PublishMemo does, so that its
// default agrees with the one given to PublishColor.
template <class T> void PublishParentColor(TClassBuilder<T>& c, bool def = true) {
  c.prop("ParentColor", &T::ParentColor, &T::SetParentColor).Default(def);
}
template <class T> void PublishFont(TClassBuilder<T>& c) {
  // A font is an object with no constant to compare with, so IsFontStored alone decides.
  c.prop("Font", &T::Font, &T::SetFont).Stored(&T::IsFontStored);
}
template <class T> void PublishParentFont(TClassBuilder<T>& c) {
  c.prop("ParentFont", &T::ParentFont, &T::SetParentFont).Default(true);
}
template <class T> void PublishConstraints(TClassBuilder<T>& c) {
  c.prop("Constraints", &T::Constraints, &T::SetConstraints);
}
template <class T> void PublishCaption(TClassBuilder<T>& c) {
  c.prop("Caption", &T::Caption, &T::SetCaption).Type(TypeInfo_TCaption());
}
template <class T> void PublishText(TClassBuilder<T>& c) {
  c.prop("Text", &T::Text, &T::SetText).Type(TypeInfo_TCaption());
}
// A class that already calls PublishConstraintsToFont has Enabled from there and should publish
// Visible by itself, as PublishMemo does; calling both would list Enabled twice.
template <class T> void PublishVisibility(TClassBuilder<T>& c) {
  c.prop("Enabled", &T::Enabled, &T::SetEnabled).Default(true);
  c.prop("Visible", &T::Visible, &T::SetVisible).Default(true);
}
template <class T> void PublishHints(TClassBuilder<T>& c) {
  c.prop("ParentShowHint", &T::ParentShowHint, &T::SetParentShowHint).Default(true);
  c.prop("ShowHint", &T::ShowHint, &T::SetShowHint).Stored(&T::IsShowHintStored).Default(false);
}
template <class T> void PublishPopup(TClassBuilder<T>& c) { c.prop("PopupMenu", &T::PopupMenu, &T::SetPopupMenu); }
template <class T> void PublishDrag(TClassBuilder<T>& c) {
  c.prop("DragMode", &T::DragMode, &T::SetDragMode).Default(dmManual);
}
template <class T> void PublishBiDi(TClassBuilder<T>& c) {
  c.prop("BiDiMode", &T::BiDiMode, &T::SetBiDiMode).Default(bdLeftToRight);
}
template <class T> void PublishTab(TClassBuilder<T>& c, bool tabStopDefault) {
  // The cast gives -1 the property's own type.
  c.prop("TabOrder", &T::TabOrder, &T::SetTabOrder).Default(TTabOrder(-1));
  // Whether Tab stops at a control differs between classes, so each caller states it.
  c.prop("TabStop", &T::TabStop, &T::SetTabStop).Default(tabStopDefault);
}
template <class T> void PublishClicks(TClassBuilder<T>& c) {
  // Events are given by their member alone: no setter and no default, unlike the properties above.
  c.prop("OnClick", &T::OnClick);
  c.prop("OnDblClick", &T::OnDblClick);
}
template <class T> void PublishContextPopup(TClassBuilder<T>& c) { c.prop("OnContextPopup", &T::OnContextPopup); }
template <class T> void PublishMouse(TClassBuilder<T>& c) {
  c.prop("OnMouseDown", &T::OnMouseDown);
  c.prop("OnMouseEnter", &T::OnMouseEnter);
  c.prop("OnMouseLeave", &T::OnMouseLeave);
  c.prop("OnMouseMove", &T::OnMouseMove);
  c.prop("OnMouseUp", &T::OnMouseUp);
}
template <class T> void PublishWheel(TClassBuilder<T>& c) {
  c.prop("OnMouseWheel", &T::OnMouseWheel);
  c.prop("OnMouseWheelDown", &T::OnMouseWheelDown);
  c.prop("OnMouseWheelUp", &T::OnMouseWheelUp);
}
template <class T> void PublishResize(TClassBuilder<T>& c) {
  c.prop("OnCanResize", &T::OnCanResize);
  c.prop("OnConstrainedResize", &T::OnConstrainedResize);
  c.prop("OnResize", &T::OnResize);
}
template <class T> void PublishFocus(TClassBuilder<T>& c) {
  c.prop("OnEnter", &T::OnEnter);
  c.prop("OnExit", &T::OnExit);
}
template <class T> void PublishKeys(TClassBuilder<T>& c) {
  c.prop("OnKeyDown", &T::OnKeyDown);
  c.prop("OnKeyPress", &T::OnKeyPress);
  c.prop("OnKeyUp", &T::OnKeyUp);
}
template <class T> void PublishCtl3D(TClassBuilder<T>& c) {
  c.prop("Ctl3D", &T::Ctl3D, &T::SetCtl3D).Default(true);
  c.prop("ParentCtl3D", &T::ParentCtl3D, &T::SetParentCtl3D).Default(true);
}
// Constraints, Ctl3D, DragMode, Enabled and Font, as most windowed controls publish them.
template <class T> void PublishConstraintsToFont(TClassBuilder<T>& c) {
  // The calls run in publishing order, so moving one changes the order in which each class using
  // this group lists its properties.
  PublishConstraints(c);
  PublishCtl3D(c);
  PublishDrag(c);
  // Enabled is written out because PublishVisibility would bring Visible too, and that belongs
  // later in the order.
  c.prop("Enabled", &T::Enabled, &T::SetEnabled).Default(true);
  PublishFont(c);
}
// ParentColor, ParentFont, the hints and PopupMenu.
template <class T> void PublishParentsToPopup(TClassBuilder<T>& c, bool parentColorDefault = true) {
  // Only the ParentColor default varies; ParentFont and the hints keep theirs.
  PublishParentColor(c, parentColorDefault);
  PublishParentFont(c);
  PublishHints(c);
  PublishPopup(c);
}
template <class T> void PublishPadding(TClassBuilder<T>& c) { c.prop("Padding", &T::Padding, &T::SetPadding); }

// OnChange and the clicks, context pop-up, focus, keys and mouse, as edits publish them.
template <class T> void PublishEditEvents(TClassBuilder<T>& c) {
  c.prop("OnChange", &T::OnChange);
  PublishClicks(c);
  PublishContextPopup(c);
  PublishFocus(c);
  PublishKeys(c);
  PublishMouse(c);
}

// What memos and rich edits publish alike, in their order.
template <class T> void PublishMemo(TClassBuilder<T>& c) {
  PublishAlign(c);
  c.prop("Alignment", &T::Alignment, &T::SetAlignment).Default(taLeftJustify);
  PublishBiDi(c);
  c.prop("BorderStyle", &T::BorderStyle, &T::SetBorderStyle).Default(bsSingle);
  PublishColor(c, clWindow);
  PublishConstraintsToFont(c);
  c.prop("HideSelection", &T::HideSelection, &T::SetHideSelection).Default(true);
  c.prop("Lines", &T::Lines, &T::SetLines);
  c.prop("MaxLength", &T::MaxLength, &T::SetMaxLength).Default(0);
  // False goes with the clWindow default above: a memo starts with its own colour rather than its
  // parent's.
  PublishParentsToPopup(c, false);
  c.prop("ReadOnly", &T::ReadOnly, &T::SetReadOnly).Default(false);
  c.prop("ScrollBars", &T::ScrollBars, &T::SetScrollBars).Default(ssNone);
  PublishTab(c, true);
  // Only Visible is left to publish; Enabled came with PublishConstraintsToFont.
  c.prop("Visible", &T::Visible, &T::SetVisible).Default(true);
  c.prop("WantReturns", &T::WantReturns, &T::SetWantReturns).Default(true);
  c.prop("WantTabs", &T::WantTabs, &T::SetWantTabs).Default(false);
  c.prop("WordWrap", &T::WordWrap, &T::SetWordWrap).Default(true);
  // Events come last, after all the properties.
  PublishEditEvents(c);
}

}  // namespace terrova::vcl

/*
 * Implements the base classes of visual controls: their bounds, layout inside a parent, inherited
 * look, input events and streaming. A size change runs from SetBounds through CheckNewSize to
 * DoSetBounds, which asks the parent to align; the parent lays out its aligned children side by
 * side, then moves the anchored ones, through PlaceChild. Fonts, colors and hint settings travel
 * the other way, from a parent down to the children that still inherit them. Widget work is handed
 * to TBridge and the UpdateWidget methods. Flags such as fAnchorMove, fUpdatingFont and the align
 * level keep these paths from feeding back into themselves, so the order of steps in them matters.
 */
#include "Controls.h"

#include <algorithm>
#include <unordered_map>

#include "ClassesFiler.h"
#include "ActnList.h"
#include "Forms.h"
#include "Menus.h"
#include "VclBridge.h"
#include "ScopeGuard.h"
#include "VclIdents.h"

TMouse* Mouse = nullptr;

// Gives the anchors that match an alignment: the edges that stay fixed when the parent is resized.
// SetAlign stores the result, so choosing alTop leaves a control anchored left, top and right.
TAnchors AnchorAlign(TAlign align) {
  switch (align) {
    case alTop: return {akLeft, akTop, akRight};
    case alBottom: return {akLeft, akRight, akBottom};
    case alLeft: return {akLeft, akTop, akBottom};
    case alRight: return {akRight, akTop, akBottom};
    case alClient: return {akLeft, akTop, akRight, akBottom};
    default: return {akLeft, akTop};
  }
}

namespace {
// Runs body, then after, whether body returns or throws.
template <class Body, class After> void RunThen(Body body, After after) {
  terrova::TScopeGuard guard(std::move(after));
  body();
}
}  // namespace

// ---- cursors and modal results ---------------------------------------------------------------

namespace {
// Serves both directions of the cursor conversion, so a cursor added here can be written by name
// and read back.
constexpr terrova::vcl::TIdentEntry kCursorNames[] = {
    {crDefault, "crDefault"},   {crArrow, "crArrow"},       {crCross, "crCross"},         {crIBeam, "crIBeam"},
    {crSizeNESW, "crSizeNESW"}, {crSizeNS, "crSizeNS"},     {crSizeNWSE, "crSizeNWSE"},   {crSizeWE, "crSizeWE"},
    {crUpArrow, "crUpArrow"},   {crHourGlass, "crHourGlass"}, {crDrag, "crDrag"},         {crNoDrop, "crNoDrop"},
    {crHSplit, "crHSplit"},     {crVSplit, "crVSplit"},     {crMultiDrag, "crMultiDrag"}, {crSQLWait, "crSQLWait"},
    {crNo, "crNo"},             {crAppStart, "crAppStart"}, {crHelp, "crHelp"},           {crHandPoint, "crHandPoint"},
    {crSizeAll, "crSizeAll"},   {crNone, "crNone"},         {crSize, "crSize"},
};
}  // namespace

bool CursorToIdent(Integer cursor, AnsiString& ident) { return terrova::vcl::IntToIdentIn(kCursorNames, cursor, ident); }

bool IdentToCursor(const AnsiString& ident, Integer& cursor) {
  return terrova::vcl::IdentToIntIn(kCursorNames, ident, cursor);
}

AnsiString CursorToString(TCursor cursor) {
  AnsiString s;
  // A cursor without a name becomes its decimal number, which StringToCursor accepts in turn, so
  // custom cursor numbers survive a round trip.
  return CursorToIdent(cursor, s) ? s : IntToStr(Integer(cursor));
}

TCursor StringToCursor(const AnsiString& s) {
  Integer v = 0;
  // Names are tried first; text that matches none is handed to StrToInt as a number.
  if (IdentToCursor(s, v)) return TCursor(v);
  return TCursor(StrToInt(s));
}

bool IsPositiveResult(TModalResult r) { return r == mrOk || r == mrYes || r == mrAll || r == mrYesToAll; }
bool IsNegativeResult(TModalResult r) { return r == mrNo || r == mrNoToAll; }
bool IsAbortResult(TModalResult r) { return r == mrCancel || r == mrAbort; }
bool IsAnAllResult(TModalResult r) { return r == mrAll || r == mrNoToAll || r == mrYesToAll; }
// Maps an answer given for all items to its single form, so callers can compare with mrOk, mrYes
// or mrNo. mrAll becomes mrOk, not mrYes.
TModalResult StripAllFromResult(TModalResult r) {
  switch (r) {
    case mrAll: return mrOk;
    case mrNoToAll: return mrNo;
    case mrYesToAll: return mrYes;
    default: return r;
  }
}

// A hint can hold two texts split by a bar: "Save|Writes the file" gives "Save" here and "Writes
// the file" from GetLongHint. Without a bar both return the whole text.
AnsiString GetShortHint(const AnsiString& Hint) {
  size_t bar = Hint.find('|');
  return bar == AnsiString::npos ? Hint : Hint.substr(0, bar);
}

AnsiString GetLongHint(const AnsiString& Hint) {
  size_t bar = Hint.find('|');
  // Cuts after the first bar, so further bars stay part of the long text.
  return bar == AnsiString::npos ? Hint : Hint.substr(bar + 1);
}

// ---- helper persistents ------------------------------------------------------------------

TR_CLASS_IMPL(TControlFont) {
  c.prop("Charset", &T::Charset, &T::SetCharset).Type(terrova::vcl::TypeInfo_TFontCharset());
  c.prop("Color", &T::Color, &T::SetColor).Type(terrova::vcl::TypeInfo_TColor());
  c.prop("Height", &T::Height, &T::SetHeight);
  c.prop("Name", &T::Name, &T::SetName);
  c.prop("Pitch", &T::Pitch, &T::SetPitch).Default(fpDefault);
  // Kept out of the stream, which carries Height instead.
  c.prop("Size", &T::Size, &T::SetSize).Stored(false);
  c.prop("Style", &T::StyleSet, &T::SetStyleSet).Default(TSet<TFontStyle>());
}

TControlFont::TControlFont() {
  SetName("Tahoma");
  SetHeight(-11);
}

TR_CLASS_IMPL(TSizeConstraints) {
  // For these limits 0 means no limit, as CheckNewSize tests each for being above 0.
  c.prop("MaxHeight", &T::MaxHeight, &T::SetMaxHeight).Default(0);
  c.prop("MaxWidth", &T::MaxWidth, &T::SetMaxWidth).Default(0);
  c.prop("MinHeight", &T::MinHeight, &T::SetMinHeight).Default(0);
  c.prop("MinWidth", &T::MinWidth, &T::SetMinWidth).Default(0);
}

// A negative limit counts as 0. A maximum below its minimum pulls the minimum
// down to it, a minimum above its maximum pulls the maximum up.
void TSizeConstraints::SetLimit(Integer& limit, Integer& other, bool isMax, Integer v) {
  v = std::max(0, v);
  if (!terrova::StoreIfChanged(limit, v)) return;
  // A maximum of 0 means unlimited and must not drag the minimum down, nor be raised by a minimum.
  // With a minimum of 100, setting the maximum to 50 makes both 50; with a maximum of 50, setting
  // the minimum to 80 makes both 80.
  if (isMax ? v > 0 && v < other : other > 0 && v > other) other = v;
  Change();
}
void TSizeConstraints::SetMaxHeight(Integer v) { SetLimit(fMaxHeight, fMinHeight, true, v); }
void TSizeConstraints::SetMaxWidth(Integer v) { SetLimit(fMaxWidth, fMinWidth, true, v); }
void TSizeConstraints::SetMinHeight(Integer v) { SetLimit(fMinHeight, fMaxHeight, false, v); }
void TSizeConstraints::SetMinWidth(Integer v) { SetLimit(fMinWidth, fMaxWidth, false, v); }

void TSizeConstraints::Assign(TPersistent* Source) {
  if (auto* s = Cast<TSizeConstraints>(Source)) {
    // Copies the fields directly rather than through the setters, so the pairs are not adjusted
    // halfway through the copy and Change runs once.
    fMaxHeight = s->fMaxHeight;
    fMaxWidth = s->fMaxWidth;
    fMinHeight = s->fMinHeight;
    fMinWidth = s->fMinWidth;
    Change();
    return;
  }
  TPersistent::Assign(Source);
}

// Puts the new limits into effect by setting the control's bounds to their present values:
// SetBounds clamps them through CheckNewSize and stops there if they already fit. While the
// control loads this is skipped, since its bounds may not have been read yet.
void TSizeConstraints::Change() {
  if (fControl && !fControl->ComponentState().Contains(csLoading))
    fControl->SetBounds(fControl->Left(), fControl->Top(), fControl->Width(), fControl->Height());
  if (OnChange) OnChange(this);
}

TR_CLASS_IMPL(TPadding) {
  c.prop("Left", &T::Left, &T::SetLeft).Default(0);
  c.prop("Top", &T::Top, &T::SetTop).Default(0);
  c.prop("Right", &T::Right, &T::SetRight).Default(0);
  c.prop("Bottom", &T::Bottom, &T::SetBottom).Default(0);
}

void TPadding::Set(Integer& field, Integer v) {
  // The padding narrows the area that AdjustClientRect leaves for the children, so a changed value
  // means laying them out again.
  if (terrova::StoreIfChanged(field, v) && fControl) fControl->Realign();
}

void TPadding::Assign(TPersistent* Source) {
  if (auto* s = Cast<TPadding>(Source)) {
    fLeft = s->fLeft;
    fTop = s->fTop;
    fRight = s->fRight;
    fBottom = s->fBottom;
    // One layout pass for the four values, where the setters could cause up to four.
    if (fControl) fControl->Realign();
    return;
  }
  TPersistent::Assign(Source);
}

// ---- TControl --------------------------------------------------------------------------------

TR_CLASS_IMPL(TControl) {
  c.prop("Left", &T::Left, &T::SetLeft);
  c.prop("Top", &T::Top, &T::SetTop);
  c.prop("Width", &T::Width, &T::SetWidth);
  c.prop("Height", &T::Height, &T::SetHeight);
  c.prop("Cursor", &T::Cursor, &T::SetCursor).Type(terrova::vcl::TypeInfo_TCursor()).Default(crDefault);
  c.prop("Hint", &T::Hint, &T::SetHint);
  c.prop("HelpContext", &T::HelpContext, &T::SetHelpContext).Default(0);
}

TControl::TControl(TComponent* AOwner) : TComponent(AOwner), fFont(std::make_unique<TControlFont>()) {
  // Lets edits made directly on the font object reach the control, which then repaints and stops
  // following its parent's font.
  fFont->OnChange = MakeMethod<&TControl::FontObjectChanged>(this);
}

namespace {
// One outside holder of a pointer to a control, with the function to call when that control is
// destroyed.
struct Link {
  void* Holder;
  terrova::vcl::TLinkCleared Cleared;
};
// Keyed by the control pointed at, which may have several holders. The map is a local static, so
// it is constructed on first use, whatever the order in which other globals are initialized.
std::unordered_multimap<TControl*, Link>& Links() {
  static std::unordered_multimap<TControl*, Link> m;
  return m;
}
}  // namespace

void terrova::vcl::LinkControl(TControl* target, void* holder, TLinkCleared cleared) {
  // Adds an entry without looking for an earlier one, so linking the same holder twice needs two
  // calls of UnlinkControl.
  Links().emplace(target, Link{holder, cleared});
}

void terrova::vcl::UnlinkControl(TControl* target, void* holder) {
  auto [b, e] = Links().equal_range(target);
  for (auto it = b; it != e; ++it)
    if (it->second.Holder == holder) {
      // Erasing invalidates the iterator, so the loop must end here. One call removes one entry.
      Links().erase(it);
      return;
    }
}

// Detaches the control from whatever still refers to it: mouse capture, widget, parent, popup
// menu, action and lastly the registered links. RemoveControl on the parent clears fParent and
// takes this control out of the parent's lists.
TControl::~TControl() {
  if (GetCaptureControl() == this) SetCaptureControl(nullptr);
  DestroyWidget();
  if (fParent) fParent->RemoveControl(this);
  SetPopupMenu(nullptr);
  SetAction(nullptr);
  if (!Links().empty()) {
    auto [b, e] = Links().equal_range(this);
    // The links are copied and erased before the callbacks run. A callback may link or unlink
    // controls itself, which would change the map under a running iteration.
    std::vector<Link> gone;
    for (auto it = b; it != e; ++it) gone.push_back(it->second);
    Links().erase(this);
    for (const Link& l : gone) l.Cleared(l.Holder);
  }
}

// Releases the mouse capture before destruction starts, while the object is still complete.
void TControl::BeforeDestruction() {
  TComponent::BeforeDestruction();
  if (GetCaptureControl() == this) SetCaptureControl(nullptr);
}

void TControl::SetParent(TWinControl* AParent) {
  if (fParent == AParent) return;
  // Catches just the direct case; InsertControl rejects a parent that lies deeper inside this
  // control.
  if (AParent == this) throw EInvalidOperation("A control cannot have itself as its parent");
  // Leaves the old parent first, so that the control is never listed by two parents.
  if (fParent) fParent->RemoveControl(this);
  if (AParent) AParent->InsertControl(this);
}

// Climbs to the topmost ancestor and returns it if it is a form, otherwise null. A form without a
// parent returns itself, and a form placed inside another yields the outer one.
TCustomForm* TControl::ParentForm() {
  TControl* c = this;
  while (c->fParent) c = c->fParent;
  return Cast<TCustomForm>(c);
}

// Settles the size a control may take, changing the arguments in place; false means the change was
// refused. Negative sizes become 0, then CanResize may alter or veto them, and the limits come
// last, so they also bind what CanResize chose.
bool TControl::CheckNewSize(Integer& NewWidth, Integer& NewHeight) {
  if (NewWidth < 0) NewWidth = 0;
  if (NewHeight < 0) NewHeight = 0;
  if (!CanResize(NewWidth, NewHeight)) return false;
  Integer minW = 0, minH = 0, maxW = 0, maxH = 0;
  if (fConstraints) {
    minW = fConstraints->MinWidth();
    minH = fConstraints->MinHeight();
    maxW = fConstraints->MaxWidth();
    maxH = fConstraints->MaxHeight();
  }
  // Handlers get the limits by reference and may replace them for this one check; the stored
  // constraints stay as they are.
  ConstrainedResize(minW, minH, maxW, maxH);
  // The minimum is tested first and so wins over a smaller maximum: with a minimum of 100 and a
  // maximum of 50, a width of 70 becomes 100.
  if (minW > 0 && NewWidth < minW) NewWidth = minW;
  else if (maxW > 0 && NewWidth > maxW) NewWidth = maxW;
  if (minH > 0 && NewHeight < minH) NewHeight = minH;
  else if (maxH > 0 && NewHeight > maxH) NewHeight = maxH;
  return true;
}

void TControl::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  // A size that is still waiting is settled first, so that the comparison below works with real
  // values.
  SettleSize();
  if (!CheckNewSize(AWidth, AHeight)) return;
  // Compared after the limits were applied: a request that is clamped back to the present bounds
  // causes no repaint and no alignment.
  if (ALeft == fLeft && ATop == fTop && AWidth == fWidth && AHeight == fHeight) return;
  DoSetBounds(ALeft, ATop, AWidth, AHeight);
}

// Stores the bounds before telling others of them, since the widget, the parent's layout and the
// resize handler read them back from the fields. Resize comes last, after the parent was asked to
// align, and is held back while loading.
void TControl::DoSetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  bool sized = AWidth != fWidth || AHeight != fHeight;
  fLeft = ALeft;
  fTop = ATop;
  fWidth = AWidth;
  fHeight = AHeight;
  UpdateAnchorRules();
  UpdateWidgetBounds();
  if (sized) Invalidate();
  RequestAlign();
  if (sized && !ComponentState().Contains(csLoading)) Resize();
}

TRect TControl::GetClientRect() { return Rect(0, 0, Width(), Height()); }

// Adds the part of the width that lies outside the client area. With a width of 200 and a client
// width of 196, asking for 100 sets the width to 104.
void TControl::SetClientWidth(Integer v) { SetWidth(v + (Width() - ClientWidth())); }
void TControl::SetClientHeight(Integer v) { SetHeight(v + (Height() - ClientHeight())); }

// Adds up the positions along the parent chain. A control without a parent starts from its own
// Left and Top.
TPoint TControl::GetClientOrigin() {
  if (!fParent) return {fLeft, fTop};
  TPoint o = fParent->ClientOrigin();
  return {o.X + fLeft, o.Y + fTop};
}

TPoint TControl::ClientToScreen(const TPoint& p) {
  TPoint o = ClientOrigin();
  return {p.X + o.X, p.Y + o.Y};
}

TPoint TControl::ScreenToClient(const TPoint& p) {
  TPoint o = ClientOrigin();
  return {p.X - o.X, p.Y - o.Y};
}

// Adds the offsets of the controls on the way up to AParent, with null standing for the direct
// parent. For a control at (10, 5) in a panel at (20, 30), the point (1, 1) becomes (31, 36) in
// the panel's parent.
TPoint TControl::ClientToParent(const TPoint& p, TWinControl* AParent) {
  if (!AParent) AParent = fParent;
  if (!AParent) throw EInvalidOperation(Format("Control '%s' has no parent window", Name()));
  TPoint r = p;
  TControl* c = this;
  while (c && c != AParent) {
    r.X += c->fLeft;
    r.Y += c->fTop;
    c = c->fParent;
  }
  // The walk ran past the top without meeting AParent, so no offset between the two exists.
  if (!c) throw EInvalidOperation(Format("'%s' is not a parent of '%s'", AParent->Name(), Name()));
  return r;
}

TPoint TControl::ParentToClient(const TPoint& p, TWinControl* AParent) {
  // Maps the origin upwards to get the offset between the two controls, then takes it off the
  // point. The checks and exceptions of ClientToParent apply here too.
  TPoint z = ClientToParent(TPoint{}, AParent);
  return {p.X - z.X, p.Y - z.Y};
}

void TControl::SetAlign(TAlign v) {
  if (fAlign == v) return;
  // SizeMayWait allows a waiting size for alNone with plain anchors, so it must be settled before
  // either of them changes.
  SettleSize();
  TAlign old = fAlign;
  fAlign = v;
  fAnchors = AnchorAlign(v);
  if (!ComponentState().Contains(csLoading) && old != alNone && v == alNone && fParent) {
    // Taken out of the alignment: keeps its place.
  }
  UpdateAnchorRules();
  RequestAlign();
}

void TControl::SetAnchors(TAnchors v) {
  // Settled ahead of the store for the same reason as in SetAlign, and just when the anchors
  // really change.
  if (v != fAnchors) SettleSize();
  if (!terrova::StoreIfChanged(fAnchors, v)) return;
  UpdateAnchorRules();
  RequestAlign();
}

// Records the control's bounds together with the parent's client size; AnchorChildren later
// measures the parent's growth against this pair. It is skipped while the parent itself is placing
// the control, so the reference stays that of the last explicit change and rounding does not add
// up.
void TControl::UpdateAnchorRules() {
  if (fAnchorMove || !fParent) return;
  // A waiting size is left alone: the rules of a control anchored at the left and top go unused.
  fAnchorBounds = Bounds(fLeft, fTop, fWidth, fHeight);
  TPoint ds = fParent->DesignSize();
  // While the parent is being read, its current size may differ from the one its children were
  // laid out for, so the streamed design size is taken. A negative X marks that none was read.
  if (fParent->ComponentState().Contains(csReading) && ds.X >= 0) {
    fOriginalParentSize = ds;
  } else {
    TRect r = fParent->ClientRect();
    fOriginalParentSize = {r.Width(), r.Height()};
  }
}

TSizeConstraints* TControl::Constraints() {
  // Limits rule out a waiting size, so it is settled before the object comes into being. The
  // object is created on first request; until then CheckNewSize works without limits.
  SettleSize();
  if (!fConstraints) fConstraints = std::make_unique<TSizeConstraints>(this);
  return fConstraints.get();
}

void TControl::SetAutoSize(bool v) {
  if (v != fAutoSize) SettleSize();
  if (terrova::StoreIfChanged(fAutoSize, v) && v) AdjustSize();
}

// Fits the control to its content: CanAutoSize changes the width and height in place or refuses by
// returning false. SetBounds then applies the usual limits and skips an unchanged size.
void TControl::AdjustSize() {
  if (!fAutoSize || ComponentState().Contains(csLoading) || AutoSizeWaits()) return;
  SettleSize();
  Integer w = fWidth, h = fHeight;
  if (CanAutoSize(w, h)) SetBounds(fLeft, fTop, w, h);
}

// A size may wait only while nothing listed here depends on it: no widget shows it, no limit,
// alignment or special anchor uses it, and no handler would be told of it.
bool TControl::SizeMayWait() const {
  return !fWidget && !fConstraints && fAlign == alNone && fAnchors == TAnchors{akLeft, akTop} && !OnResize &&
         !OnCanResize && !OnConstrainedResize;
}

void TControl::SizeWaits() {
  fSizeWaits = true;
  RequestAlign();
}

// Applies a waited size without raising the three resize events: their handlers are taken off for
// the call and put back even if SetBounds throws.
void TControl::SetWaitedSize(Integer AWidth, Integer AHeight) {
  TNotifyEvent resize = std::exchange(OnResize, {});
  TCanResizeEvent canResize = std::exchange(OnCanResize, {});
  TConstrainedResizeEvent constrained = std::exchange(OnConstrainedResize, {});
  RunThen([&] { SetBounds(fLeft, fTop, AWidth, AHeight); },
          [&] {
            OnResize = resize;
            OnCanResize = canResize;
            OnConstrainedResize = constrained;
          });
}

void TControl::SetVisible(bool v) {
  if (fVisible == v) return;
  // Runs while fVisible still holds the old value.
  VisibleChanging();
  fVisible = v;
  VisibleChanged();
}

void TControl::VisibleChanged() {
  UpdateWidgetVisible();
  // Hidden controls take no space in DoAlign, so showing or hiding one shifts its aligned
  // neighbours.
  RequestAlign();
}

void TControl::SetEnabled(bool v) {
  if (terrova::StoreIfChanged(fEnabled, v)) EnabledChanged();
}

void TControl::EnabledChanged() {
  UpdateWidgetEnabled();
  Invalidate();
}

void TControl::SetColor(TColor v) {
  // Setting the present color is still a change while the color is inherited: it has to end the
  // inheritance.
  if (fColor == v && !fParentColor) return;
  fColor = v;
  fParentColor = false;
  ColorChanged();
}

void TControl::ColorChanged() {
  UpdateWidgetColors();
  Invalidate();
}

void TControl::SetParentColor(bool v) {
  if (terrova::StoreIfChanged(fParentColor, v) && v) ParentColorChanged();
}

void TControl::ParentColorChanged() {
  if (!fParentColor || !fParent) return;
  if (fColor != fParent->Color()) {
    // Written to the field directly, because SetColor would clear fParentColor and cut the control
    // off from later changes. ColorChanged then passes the color on to the children of a windowed
    // control.
    fColor = fParent->Color();
    ColorChanged();
  }
}

void TControl::FontObjectChanged(TObject*) {
  // An edit of the font ends the inheritance, unless the edit is the copy made by
  // ParentFontChanged.
  if (!fUpdatingFont) fParentFont = false;
  FontChanged();
}

void TControl::FontChanged() {
  UpdateWidgetFont();
  Invalidate();
  // Text may need a different amount of room in the new font, so an auto-sized control is measured
  // again.
  AdjustSize();
}

void TControl::SetParentFont(bool v) {
  if (terrova::StoreIfChanged(fParentFont, v) && v) ParentFontChanged();
}

void TControl::ParentFontChanged() {
  if (!fParentFont || !fParent) return;
  fUpdatingFont = true;
  // The assignment fires the font's OnChange, which leads back to FontObjectChanged; the flag
  // tells it that the parent caused the change. It is reset even if the copy throws, or later
  // edits by the program would go on counting as inherited.
  RunThen([&] { fFont->Assign(fParent->Font()); }, [&] { fUpdatingFont = false; });
}

void TControl::SetCursor(TCursor v) {
  if (terrova::StoreIfChanged(fCursor, v)) UpdateWidgetCursor();
}

void TControl::SetHint(const AnsiString& v) {
  fHint = v;
  UpdateWidgetHint();
}

void TControl::SetShowHint(bool v) {
  // Cleared before the comparison, so that setting the value already in force also ends the
  // inheritance.
  fParentShowHint = false;
  if (!terrova::StoreIfChanged(fShowHint, v)) return;
  UpdateWidgetHint();
  if (auto* w = Cast<TWinControl>(this)) w->NotifyChildren(&TControl::ParentShowHintChanged);
}

void TControl::SetParentShowHint(bool v) {
  if (terrova::StoreIfChanged(fParentShowHint, v) && v) ParentShowHintChanged();
}

void TControl::ParentShowHintChanged() {
  if (!fParentShowHint || !fParent) return;
  if (fShowHint != fParent->ShowHint()) {
    fShowHint = fParent->ShowHint();
    UpdateWidgetHint();
    // Passes the setting down level by level. The walk stops at a child that does not inherit or
    // already has the value.
    if (auto* w = Cast<TWinControl>(this)) w->NotifyChildren(&TControl::ParentShowHintChanged);
  }
}

// The menu keeps a list of the controls that use it, so the old menu is told before the pointer is
// replaced.
void TControl::SetPopupMenu(TPopupMenu* v) {
  if (fPopupMenu == v) return;
  if (fPopupMenu) fPopupMenu->RemoveUser(this);
  fPopupMenu = v;
  if (v) v->AddUser(this);
}

void TControl::SetText(const AnsiString& v) {
  if (terrova::StoreIfChanged(fText, v)) TextChanged();
}

void TControl::TextChanged() {
  UpdateWidgetText();
  Invalidate();
  AdjustSize();
}

void TControl::Changed() {
  if (fParent) fParent->Invalidate();
}

void TControl::SetAction(TBasicAction* v) { terrova::vcl::LinkAction(this, fAction, v); }

// Copies the action's properties to the control. With CheckDefaults, a property the program has
// already set is kept: a caption "Save" stays, an empty one takes the action's caption, and a
// disabled control stays disabled.
void TControl::ActionChange(TBasicAction* Sender, bool CheckDefaults) {
  auto* a = Cast<TCustomAction>(Sender);
  if (!a) return;
  if (!CheckDefaults || Caption().empty()) SetCaption(a->Caption());
  if (!CheckDefaults || Enabled()) SetEnabled(a->Enabled());
  if (!CheckDefaults || Hint().empty()) SetHint(a->Hint());
  if (!CheckDefaults || Visible()) SetVisible(a->Visible());
  if (!CheckDefaults || HelpContext() == 0) SetHelpContext(a->HelpContext());
}

void TControl::InitiateAction() {
  if (fAction) fAction->Update();
}

void TControl::Click() {
  // The action goes first; OnClick runs only if ClickAction reports that it did not deal with the
  // click.
  if (!terrova::vcl::ClickAction(this, fAction) && OnClick) OnClick(this);
}

void TControl::DblClick() { terrova::vcl::CallHandler(OnDblClick, this); }

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  terrova::vcl::CallHandler(OnMouseDown, this, Button, Shift, X, Y);
}

void TControl::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  terrova::vcl::CallHandler(OnMouseMove, this, Shift, X, Y);
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  terrova::vcl::CallHandler(OnMouseUp, this, Button, Shift, X, Y);
}

// Offers the turn to OnMouseWheel, and if that leaves it unhandled, to the handler for the
// direction. A negative delta means down, a positive one up, and 0 reaches neither. The result
// tells whether some handler took it.
bool TControl::DoMouseWheel(TShiftState Shift, Integer WheelDelta, TPoint MousePos) {
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, Shift, WheelDelta, MousePos, handled);
  if (!handled) {
    if (WheelDelta < 0) handled = DoMouseWheelDown(Shift, MousePos);
    else if (WheelDelta > 0) handled = DoMouseWheelUp(Shift, MousePos);
  }
  return handled;
}

bool TControl::DoMouseWheelDown(TShiftState Shift, TPoint MousePos) {
  bool handled = false;
  if (OnMouseWheelDown) OnMouseWheelDown(this, Shift, MousePos, handled);
  return handled;
}

bool TControl::DoMouseWheelUp(TShiftState Shift, TPoint MousePos) {
  bool handled = false;
  if (OnMouseWheelUp) OnMouseWheelUp(this, Shift, MousePos, handled);
  return handled;
}

void TControl::DoContextPopup(TPoint MousePos, bool& Handled) {
  terrova::vcl::CallHandler(OnContextPopup, this, MousePos, Handled);
}

void TControl::CMMouseEnter() {
  // Set before the handler runs, so that code called from it sees the new state.
  fMouseInClient = true;
  if (OnMouseEnter) OnMouseEnter(this);
}

void TControl::CMMouseLeave() {
  fMouseInClient = false;
  if (OnMouseLeave) OnMouseLeave(this);
}

void TControl::Resize() { terrova::vcl::CallHandler(OnResize, this); }

// The handler can refuse the size or change it through the references; without a handler each size
// is accepted.
bool TControl::CanResize(Integer& NewWidth, Integer& NewHeight) {
  bool result = true;
  if (OnCanResize) OnCanResize(this, NewWidth, NewHeight, result);
  return result;
}

// Accepts the size as it is, so auto-sizing changes nothing here unless a derived class works out
// its own size.
bool TControl::CanAutoSize(Integer&, Integer&) { return true; }

void TControl::ConstrainedResize(Integer& MinWidth, Integer& MinHeight, Integer& MaxWidth, Integer& MaxHeight) {
  terrova::vcl::CallHandler(OnConstrainedResize, this, MinWidth, MinHeight, MaxWidth, MaxHeight);
}

void TControl::RequestAlign() {
  if (fParent) fParent->AlignControl(this);
}

TComponent* TControl::GetParentComponent() { return fParent; }

void TControl::SetParentComponent(TComponent* Value) {
  // A component that is no windowed control cannot be a parent; it is ignored and the present
  // parent stays.
  if (auto* w = Cast<TWinControl>(Value)) SetParent(w);
}

// The value has to be read even though it is dropped, or the reader would take it for the start of
// the next property.
void TControl::ReadIgnoredInteger(TReader* Reader) { Reader->ReadInteger(); }
void TControl::ReadIgnoredBoolean(TReader* Reader) { Reader->ReadBoolean(); }

namespace {
// The design position is packed into one 32-bit number: left in the low 16 bits, top in the high
// 16. Left 16 and top 32 give 0x00200010.
void ReadDesignLeft(void* c, TReader* r) {
  auto* comp = static_cast<TComponent*>(c);
  Cardinal d = Cardinal(comp->DesignInfo());
  // The mask keeps the sign bits of a negative left out of the top half: -8 is stored as 0xFFF8.
  comp->SetDesignInfo(Integer((d & 0xFFFF0000u) | (Cardinal(r->ReadInteger()) & 0xFFFFu)));
}
void ReadDesignTop(void* c, TReader* r) {
  auto* comp = static_cast<TComponent*>(c);
  Cardinal d = Cardinal(comp->DesignInfo());
  // The shift pushes the upper bits of the value out, which leaves its low 16 bits in the top
  // half.
  comp->SetDesignInfo(Integer((d & 0xFFFFu) | (Cardinal(r->ReadInteger()) << 16)));
}
// The cast to SmallInt brings the sign back, so 0xFFF8 is written as -8.
void WriteDesignLeft(void* c, TWriter* w) { w->WriteInteger(SmallInt(static_cast<TComponent*>(c)->DesignInfo() & 0xFFFF)); }
void WriteDesignTop(void* c, TWriter* w) { w->WriteInteger(SmallInt(Cardinal(static_cast<TComponent*>(c)->DesignInfo()) >> 16)); }
}  // namespace

void terrova::vcl::DefineDesignPosition(TComponent* c, TFiler* Filer) {
  Cardinal d = Cardinal(c->DesignInfo());
  // The halves are judged separately, and a 0 is not written: a component at left 0 and top 32
  // stores just Top.
  Filer->DefineProperty("Left", TReaderProc(&ReadDesignLeft, c), TWriterProc(&WriteDesignLeft, c), (d & 0xFFFF) != 0);
  Filer->DefineProperty("Top", TReaderProc(&ReadDesignTop, c), TWriterProc(&WriteDesignTop, c), (d >> 16) != 0);
}

void TControl::DefineProperties(TFiler* Filer) {
  TComponent::DefineProperties(Filer);
  // Written by newer designers; their values follow from the others.
  TReaderProc skip = MakeMethod<&TControl::ReadIgnoredInteger>(this);
  // With no writer and the last argument false, these names are accepted on reading and never
  // written.
  for (const char* name : {"ExplicitLeft", "ExplicitTop", "ExplicitWidth", "ExplicitHeight"})
    Filer->DefineProperty(name, skip, nullptr, false);
  Filer->DefineProperty("IsControl", MakeMethod<&TControl::ReadIgnoredBoolean>(this), nullptr, false);
}

void TControl::Loaded() {
  TComponent::Loaded();
  // Takes the anchor reference once more, now that the streamed properties are in place.
  UpdateAnchorRules();
}

void TControl::Invalidate() {
  // Asks for the canvas without creating one, since a control that never painted has no picture to
  // drop.
  if (TControlCanvas* c = PaintCanvas(false)) c->InvalidatePicture();
  terrova::vcl::TBridge::UpdateWidget(this);
}

void TControl::Update() { terrova::vcl::TBridge::RepaintPending(this); }

void TControl::Repaint() {
  Invalidate();
  Update();
}

void TControl::SetZOrder(bool TopMost) {
  // A control without a parent has no siblings to be ordered among, so its window is raised or
  // lowered instead.
  if (!fParent) {
    terrova::vcl::TBridge::RaiseWindow(this, TopMost);
    return;
  }
  fParent->MoveChild(this, TopMost);
}

// ---- TControlCanvas -----------------------------------------------------------------------

TR_CLASS_IMPL(TControlCanvas) {}

// ---- TWinControl ----------------------------------------------------------------------------

TR_CLASS_IMPL(TWinControl) {}

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {
  // Lets windowed controls take other controls as children by default.
  fControlStyle.Include(csAcceptsControls);
}

TWinControl::~TWinControl() {
  // Children that the destruction did not free yet (one freed without Free).
  while (ControlCount() > 0) {
    TControl* c = Controls(ControlCount() - 1);
    // Destroying a child removes it from this control's lists through RemoveControl, which is what
    // brings the loop to its end.
    c->Free();
  }
}

void TWinControl::BeforeDestruction() {
  TControl::BeforeDestruction();
  DestroyWidget();
  while (ControlCount() > 0) Controls(ControlCount() - 1)->Free();
}

// Presents two lists as one: controls without a window first, then the windowed ones. With two in
// fGraphics and three in fWinControls, index 3 is fWinControls[1].
TControl* TWinControl::Controls(Integer Index) const {
  if (Index < 0 || Index >= ControlCount())
    throw EListError(Format("List index out of bounds (%d)", Index));
  size_t i = size_t(Index);
  if (i < fGraphics.size()) return fGraphics[i];
  return fWinControls[i - fGraphics.size()];
}

void TWinControl::InsertControl(TControl* AControl) {
  if (!AControl || AControl->fParent == this) return;
  if (auto* w = Cast<TWinControl>(AControl)) {
    // Putting a control into its own descendant would close a ring, and the loops that follow
    // fParent upwards would never end.
    if (w->ContainsControl(this) || w == this) throw EInvalidOperation("A control cannot be its own parent");
    fWinControls.push_back(w);
    fTabList.push_back(w);
  } else {
    fGraphics.push_back(AControl);
  }
  // Has to precede the calls below, which do nothing while the child has no parent.
  AControl->fParent = this;
  AControl->ParentFontChanged();
  AControl->ParentColorChanged();
  AControl->ParentShowHintChanged();
  AControl->UpdateAnchorRules();
  // The child gets a widget now if the parent already has one.
  if (fWidget && !ComponentState().Contains(csDestroying)) AControl->CreateWidgetNow();
  AlignControl(AControl);
}

// Takes the child out and lays out the rest. The widget and the focus are dealt with first, while
// the child is still listed and knows its parent.
void TWinControl::RemoveControl(TControl* AControl) {
  if (!AControl || AControl->fParent != this) return;
  AControl->DestroyWidget();
  if (TCustomForm* f = ParentForm()) f->DefocusControl(AControl, true);
  // By address: a control being destroyed no longer knows its own class.
  auto drop = [AControl](auto& list) {
    // Searches from the back, where the child stands when children are freed last to first.
    auto it = std::find_if(list.rbegin(), list.rend(), [AControl](TControl* c) { return c == AControl; });
    if (it == list.rend()) return false;
    // Turns the reverse iterator into a forward one for the same element: base() points one place
    // behind it, which next() makes up for.
    list.erase(std::next(it).base());
    return true;
  };
  // Being found among the windowed controls also tells that the child has a place in the tab list.
  if (drop(fWinControls)) drop(fTabList);
  else drop(fGraphics);
  AControl->fParent = nullptr;
  if (!ComponentState().Contains(csDestroying)) Realign();
}

// The end of a list is the top of the stacking order, which ControlAtPos relies on. A child moves
// within its own list, and its tab position stays.
void TWinControl::MoveChild(TControl* AControl, bool TopMost) {
  auto move = [&](auto& list, auto* c) {
    auto it = std::find(list.begin(), list.end(), c);
    if (it == list.end()) return;
    list.erase(it);
    if (TopMost) list.push_back(c);
    else list.insert(list.begin(), c);
  };
  if (auto* w = Cast<TWinControl>(AControl)) move(fWinControls, w);
  else move(fGraphics, AControl);
  terrova::vcl::TBridge::Restack(AControl, TopMost);
}

// Counts the control as containing itself; null is contained in nothing.
bool TWinControl::ContainsControl(TControl* Control) {
  for (TControl* c = Control; c; c = c->fParent)
    if (c == this) return true;
  return false;
}

// Looks at direct children alone, ignoring case, and returns the first match or null.
TControl* TWinControl::FindChildControl(const AnsiString& ControlName) {
  for (Integer i = 0; i < ControlCount(); ++i)
    if (SameText(Controls(i)->Name(), ControlName)) return Controls(i);
  return nullptr;
}

// Finds the topmost child under a point given in this control's client coordinates. The lists are
// searched from the back, where the topmost controls are, and windowed controls come before those
// without a window.
TControl* TWinControl::ControlAtPos(const TPoint& Pos, bool AllowDisabled, bool AllowWinControls, bool AllLevels) {
  auto hit = [&](TControl* c) {
    return c->Visible() && (AllowDisabled || c->Enabled()) && PtInRect(c->BoundsRect(), Pos);
  };
  TControl* found = nullptr;
  if (AllowWinControls)
    for (auto it = fWinControls.rbegin(); it != fWinControls.rend() && !found; ++it)
      if (hit(*it)) found = *it;
  if (!found)
    for (auto it = fGraphics.rbegin(); it != fGraphics.rend() && !found; ++it)
      if (hit(*it)) found = *it;
  if (found && AllLevels) {
    if (auto* w = Cast<TWinControl>(found)) {
      // Restates the point relative to the child: (30, 40) over a child at (20, 10) becomes (10,
      // 30). If nothing inside is hit, the child itself stays the result.
      TPoint p{Pos.X - found->Left(), Pos.Y - found->Top()};
      if (TControl* inner = w->ControlAtPos(p, AllowDisabled, AllowWinControls, true)) found = inner;
    }
  }
  return found;
}

// Undoes one DisableAlign. When the last hold is lifted, the requests noted meanwhile are met by a
// single layout pass.
void TWinControl::EnableAlign() {
  if (fAlignLevel > 0) --fAlignLevel;
  if (fAlignLevel == 0 && fControlState.Contains(csAlignmentNeeded)) Realign();
}

void TWinControl::AlignControl(TControl* AControl) {
  if (ComponentState().Contains(csDestroying)) return;
  if (fAlignLevel != 0 || ComponentState().Contains(csLoading)) {
    // Just noted for now; EnableAlign or Loaded makes up for it.
    fControlState.Include(csAlignmentNeeded);
    return;
  }
  WithAlignHeld([&] {
    TRect r = GetClientRect();
    AlignControls(AControl, r);
  });
}

void TWinControl::AdjustClientRect(TRect& Rect) {
  Rect.Left += fPadding.Left();
  Rect.Top += fPadding.Top();
  Rect.Right -= fPadding.Right();
  Rect.Bottom -= fPadding.Bottom();
}

void TWinControl::AlignControls(TControl* AControl, TRect& Rect) {
  fControlState.Include(csAligning);
  RunThen(
      [&] {
        AdjustClientRect(Rect);
        // The order decides who gets the corners: top and bottom controls span the full width,
        // left and right ones fit between them, and client controls get what remains.
        for (TAlign a : {alTop, alBottom, alLeft, alRight, alClient, alCustom}) DoAlign(a, AControl, Rect);
        // Comes after the aligned controls. It works from the whole client area, not from the
        // rectangle left over.
        AnchorChildren();
      },
      [&] { fControlState.Exclude(csAligning); });
  ControlsAligned();
}

namespace {
// The order in which the platform places the controls of one alignment: the
// control that asked first, the others in list order, by their edge nearest
// the side they stick to. Controls at the same place keep list order at the
// top and left, and the reverse at the bottom and right.
Integer AlignKey(TControl* c, TAlign a) {
  switch (a) {
    case alTop: return c->Top();
    // Negated so that an ascending sort begins at the far edge: bottom edges at 300 and 200 give
    // -300 and -200, and the control at 300 is placed first.
    case alBottom: return -(c->Top() + c->Height());
    case alLeft: return c->Left();
    case alRight: return -(c->Left() + c->Width());
    default: return 0;
  }
}
}  // namespace

// Places the visible children of one alignment one after another, each cutting its share off Rect
// for those that follow. In a 200 by 100 area, a top control 20 high leaves Top at 20, and a
// bottom control 30 high then lands at 70.
void TWinControl::DoAlign(TAlign AAlign, TControl* AControl, TRect& Rect) {
  std::vector<TControl*> list;
  auto takes = [&](TControl* c) { return c->Align() == AAlign && c->Visible(); };
  // Put first so that the control that asked wins a tie at the top or left: the stable sort keeps
  // equal keys in list order.
  if (AControl && AControl->fParent == this && takes(AControl)) list.push_back(AControl);
  for (Integer i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    if (c != AControl && takes(c)) list.push_back(c);
  }
  if (list.empty()) return;
  if (AAlign == alBottom || AAlign == alRight) std::reverse(list.begin(), list.end());
  if (AAlign != alClient && AAlign != alCustom)
    std::stable_sort(list.begin(), list.end(),
                     [AAlign](TControl* x, TControl* y) { return AlignKey(x, AAlign) < AlignKey(y, AAlign); });
  for (TControl* c : list) {
    Integer w = Rect.Right - Rect.Left;
    // A negative width means that earlier controls have used up more than there was; the control
    // then keeps its own width.
    if (w < 0 || AAlign == alLeft || AAlign == alRight || AAlign == alCustom) w = c->Width();
    Integer h = Rect.Bottom - Rect.Top;
    if (h < 0 || AAlign == alTop || AAlign == alBottom || AAlign == alCustom) h = c->Height();
    Integer l = Rect.Left, t = Rect.Top;
    switch (AAlign) {
      case alTop: Rect.Top += h; break;
      case alBottom:
        Rect.Bottom -= h;
        t = Rect.Bottom;
        break;
      case alLeft: Rect.Left += w; break;
      case alRight:
        Rect.Right -= w;
        l = Rect.Right;
        break;
      case alCustom:
        l = c->Left();
        t = c->Top();
        break;
      default: break;
    }
    PlaceChild(c, l, t, w, h);
    // A control that kept another size gives the rest back (or takes it).
    if (c->Width() != w || c->Height() != h) {
      switch (AAlign) {
        case alTop: Rect.Top -= h - c->Height(); break;
        case alBottom: Rect.Bottom += h - c->Height(); break;
        case alLeft: Rect.Left -= w - c->Width(); break;
        case alRight: Rect.Right += w - c->Width(); break;
        case alClient:
          Rect.Right += w - c->Width();
          Rect.Bottom += h - c->Height();
          break;
        default: break;
      }
    }
  }
}

// Moves and stretches children by how far the parent's client area has grown since their reference
// was taken. Starting from the saved bounds, not the current ones, keeps repeated resizing from
// drifting.
void TWinControl::AnchorChildren() {
  TRect cr = GetClientRect();
  TPoint ps{cr.Width(), cr.Height()};
  const TAnchors plain{akLeft, akTop};
  for (Integer i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    if (c->Align() != alNone || c->Anchors() == plain) continue;
    TPoint ops = c->fOriginalParentSize;
    // No usable reference size has been recorded, so there is nothing to measure the growth
    // against.
    if (ops.X <= 0 && ops.Y <= 0) continue;
    const TRect& ab = c->fAnchorBounds;
    TAnchors a = c->Anchors();
    Integer l = c->Left(), t = c->Top(), w = c->Width(), h = c->Height();
    // Let the parent grow from 200 to 260. Anchored left and right, a width of 50 becomes 110;
    // anchored right alone, a left of 140 becomes 200.
    if (a.Contains(akRight)) {
      if (a.Contains(akLeft)) w = ab.Width() + (ps.X - ops.X);
      else l = ab.Left + (ps.X - ops.X);
    } else if (!a.Contains(akLeft) && ops.X > 0) {
      // With neither side anchored, the centre keeps its relative place. For a left of 60 and a
      // width of 40 in a parent grown from 200 to 260, the centre moves from 80 to 104 and the
      // left to 84.
      l = MulDiv(ab.Left + ab.Width() / 2, ps.X, ops.X) - ab.Width() / 2;
    }
    if (a.Contains(akBottom)) {
      if (a.Contains(akTop)) h = ab.Height() + (ps.Y - ops.Y);
      else t = ab.Top + (ps.Y - ops.Y);
    } else if (!a.Contains(akTop) && ops.Y > 0) {
      t = MulDiv(ab.Top + ab.Height() / 2, ps.Y, ops.Y) - ab.Height() / 2;
    }
    PlaceChild(c, l, t, w, h);
  }
}

void TWinControl::ScrollBy(Integer DeltaX, Integer DeltaY) {
  if (DeltaX == 0 && DeltaY == 0) return;
  WithAlignHeld([&] {
    for (Integer i = 0; i < ControlCount(); ++i) {
      TControl* c = Controls(i);
      PlaceChild(c, c->Left() + DeltaX, c->Top() + DeltaY, c->Width(), c->Height());
      // PlaceChild leaves the anchor reference alone, so it is shifted by hand; otherwise the next
      // pass of AnchorChildren would undo the scrolling.
      c->fAnchorBounds.Left += DeltaX;
      c->fAnchorBounds.Right += DeltaX;
      c->fAnchorBounds.Top += DeltaY;
      c->fAnchorBounds.Bottom += DeltaY;
    }
  });
}

// Runs body with alignment held. Moving children makes them ask for alignment; these requests are
// cleared before the hold is lifted, or EnableAlign would start the same layout over again.
template <class F> void TWinControl::WithAlignHeld(F body) {
  DisableAlign();
  RunThen(body, [&] {
    fControlState.Exclude(csAlignmentNeeded);
    EnableAlign();
  });
}

// Moves a child on the parent's behalf. The flag keeps UpdateAnchorRules from taking the new place
// as a reference, and it is cleared even if SetBounds throws.
void TWinControl::PlaceChild(TControl* c, Integer l, Integer t, Integer w, Integer h) {
  c->fAnchorMove = true;
  RunThen([&] { c->SetBounds(l, t, w, h); }, [&] { c->fAnchorMove = false; });
}

void TWinControl::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  Integer w = Width(), h = Height();
  TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  // Compares the size actually reached, since limits may have altered the request. A mere move
  // leaves the children where they are.
  if (Width() != w || Height() != h) Realign();
}

void TWinControl::SetParent(TWinControl* AParent) { TControl::SetParent(AParent); }

// Calls one method on the direct children. Deeper levels are reached when a child's own change
// method notifies its children in turn.
void TWinControl::NotifyChildren(void (TControl::*change)()) {
  for (Integer i = 0; i < ControlCount(); ++i) (Controls(i)->*change)();
}

void TWinControl::FontChanged() {
  TControl::FontChanged();
  NotifyChildren(&TControl::ParentFontChanged);
}

void TWinControl::ColorChanged() {
  TControl::ColorChanged();
  NotifyChildren(&TControl::ParentColorChanged);
}

void TWinControl::SetTabStop(bool v) {
  if (terrova::StoreIfChanged(fTabStop, v)) terrova::vcl::TBridge::UpdateFocusPolicy(this);
}

// Reports the actual position in the parent's tab list. Without a parent it is the stored number,
// and -1 if the list does not hold this control.
TTabOrder TWinControl::TabOrder() const {
  if (!Parent()) return fTabOrder;
  const auto& list = Parent()->fTabList;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? TTabOrder(-1) : TTabOrder(it - list.begin());
}

void TWinControl::SetTabOrder(TTabOrder v) {
  fTabOrder = v;
  // While loading, the number is just remembered: siblings that are still to come would shift the
  // positions. Loaded on the parent sorts by it later.
  if (!Parent() || ComponentState().Contains(csLoading)) return;
  auto& list = Parent()->fTabList;
  auto it = std::find(list.begin(), list.end(), this);
  if (it == list.end()) return;
  list.erase(it);
  // Worked out after the removal, so v is the final index: in A, B, C, moving A to 1 gives B, A,
  // C. A negative or too large value puts the control at the end.
  size_t at = v < 0 || size_t(v) > list.size() ? list.size() : size_t(v);
  list.insert(list.begin() + std::ptrdiff_t(at), this);
  terrova::vcl::TBridge::UpdateTabChain(Parent());
}

// Collects the tab stops depth first, a container ahead of its children. Children are visited even
// if their container is no tab stop.
void TWinControl::GetTabOrderList(std::vector<TWinControl*>& List) {
  for (TWinControl* w : fTabList) {
    if (w->TabStop()) List.push_back(w);
    w->GetTabOrderList(List);
  }
}

// Requires this control and its ancestors to be visible and enabled, and a form at the top of the
// chain.
bool TWinControl::CanFocus() {
  for (TControl* c = this; c; c = c->Parent())
    if (!c->Visible() || !c->Enabled()) return false;
  return ParentForm() != nullptr;
}

void TWinControl::GetChildren(const TGetChildProc& Proc, TComponent* Root) {
  for (Integer i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    // Passes on the children that Root owns; a child with another owner is left out.
    if (c->Owner() == Root) Proc(c);
  }
}

void TWinControl::SetChildOrder(TComponent* Child, Integer Order) {
  // A child without a window has no place in the tab list and is ignored.
  if (auto* w = Cast<TWinControl>(Child)) w->SetTabOrder(TTabOrder(Order));
}

void TWinControl::Loaded() {
  TControl::Loaded();
  // Tab orders read for the children take effect now, in their order.
  std::stable_sort(fTabList.begin(), fTabList.end(), [](TWinControl* a, TWinControl* b) {
    // Children without an order go to the end, and equal keys keep their order of insertion: 2, 0,
    // -1 ends up as 0, 2, -1.
    auto key = [](TWinControl* w) { return w->fTabOrder < 0 ? Integer(0x7FFF) : Integer(w->fTabOrder); };
    return key(a) < key(b);
  });
  terrova::vcl::TBridge::UpdateTabChain(this);
  // The design size counts during reading alone; from here on, anchor references use the real
  // client size.
  fDesignSize = {-1, -1};
  // Makes up for the alignment requests that AlignControl put off during loading.
  Realign();
}

// Reads width and then height as a two-item list, in the order WriteDesignSize puts them.
// UpdateAnchorRules uses the pair as the reference for children read afterwards.
void TWinControl::ReadDesignSize(TReader* Reader) {
  Reader->ReadListBegin();
  Integer w = Reader->ReadInteger();
  Integer h = Reader->ReadInteger();
  Reader->ReadListEnd();
  fDesignSize = {w, h};
}

void TWinControl::WriteDesignSize(TWriter* Writer) {
  TRect r = GetClientRect();
  Writer->WriteListBegin();
  Writer->WriteInteger(r.Width());
  Writer->WriteInteger(r.Height());
  Writer->WriteListEnd();
}

void TWinControl::DefineProperties(TFiler* Filer) {
  TControl::DefineProperties(Filer);
  // The design size is needed only if some child departs from plain left and top anchors, since
  // AnchorChildren skips the plain ones. The loop ends at the first such child.
  bool anchored = false;
  for (Integer i = 0; i < ControlCount() && !anchored; ++i) {
    TAnchors a = Controls(i)->Anchors();
    anchored = a.Contains(akRight) || a.Contains(akBottom) || !a.Contains(akLeft) || !a.Contains(akTop);
  }
  Filer->DefineProperty("DesignSize", MakeMethod<&TWinControl::ReadDesignSize>(this),
                        MakeMethod<&TWinControl::WriteDesignSize>(this), anchored);
}

// ---- TCustomControl and TGraphicControl -------------------------------------------------------

TR_CLASS_IMPL(TCustomControl) {}
TR_CLASS_IMPL(TGraphicControl) {}

// Creates the canvas on the first request that allows it and returns null before that, so controls
// that never paint carry none.
TControlCanvas* terrova::vcl::TBridge::LazyCanvas(std::unique_ptr<TControlCanvas>& canvas, TControl* owner,
                                                  bool create) {
  if (!canvas && create) canvas = std::make_unique<TControlCanvas>(owner);
  return canvas.get();
}

namespace terrova::vcl {
template <class Base> TSelfPainting<Base>::TSelfPainting(TComponent* AOwner) : Base(AOwner) {
  // The base depends on the template parameter, so its member has to be reached through this.
  this->fPaintsItself = true;
}
template <class Base> TSelfPainting<Base>::~TSelfPainting() = default;
template <class Base> TControlCanvas* TSelfPainting<Base>::PaintCanvas(bool create) {
  return TBridge::LazyCanvas(fCanvas, this, create);
}
template <class Base> TCanvas* TSelfPainting<Base>::Canvas() { return PaintCanvas(); }
template <class Base> void TSelfPainting<Base>::PaintControl() { Paint(); }

// The member definitions are in this source file, so the two bases in use are instantiated here
// for other sources to link against. A further base needs its own line.
template class TSelfPainting<TWinControl>;
template class TSelfPainting<TControl>;
}  // namespace terrova::vcl

// ---- TMouse -----------------------------------------------------------------------------------

TR_CLASS_IMPL(TMouse) {}

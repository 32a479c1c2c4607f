/*
 * Implements the standard controls over Qt widgets: labels and group boxes paint themselves, while
 * the others keep their state in fields and mirror it into a widget once there is one. The Update,
 * Apply and Fill methods push that state out, mostly under a TInternalGuard, and the handlers for
 * typing, clicks and scrolling do nothing while a guard is active, so a change made by code isn't
 * taken for the user's. What the user does comes back through those handlers, which update the
 * fields and then raise the events. Getters for the selection ask the live widget and fall back to
 * the fields without one. TControlItems holds the items of list and combo boxes and moves their
 * selection along before it has the widget filled again.
 */
#include "StdCtrls.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <algorithm>
#include <functional>

#include "Clipbrd.h"
#include "Forms.h"
#include "RtlConsts.h"
#include "ScopeGuard.h"
#include "VclBridge.h"
#include "VclDraw.h"
#include "VclPublish.h"
#include "VclQt.h"

using namespace terrova::vcl;

namespace {
// Sets the widget's colours from the control's colour and font colour.
void SetPalette(QWidget* w, TColor base, TColor text) {
  // Starts from the widget's current palette, so roles not set here keep their colours. The font
  // colour goes to three roles because Qt widgets differ in which one they draw their text with.
  QPalette p = w->palette();
  p.setColor(QPalette::Base, QColorOf(base));
  p.setColor(QPalette::Text, QColorOf(text));
  p.setColor(QPalette::WindowText, QColorOf(text));
  p.setColor(QPalette::ButtonText, QColorOf(text));
  w->setPalette(p);
}

AnsiString Cased(const AnsiString& s, TEditCharCase c) {
  switch (c) {
    case ecUpperCase: return AnsiUpperCase(s);
    case ecLowerCase: return AnsiLowerCase(s);
    default: return s;
  }
}

// Line breaks as the controls keep them (CR LF) and as Qt does (LF).
AnsiString ToQtBreaks(const AnsiString& s) {
  AnsiString r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // A CR LF pair and a lone CR both become one LF, and a lone LF is copied as it is, so mixed
    // breaks come out alike: "a\r\nb\rc" gives "a\nb\nc".
    if (s[i] == '\r') {
      r += '\n';
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      r += s[i];
    }
  }
  return r;
}

AnsiString FromQtBreaks(const AnsiString& s) {
  AnsiString r;
  r.reserve(s.size() + s.size() / 16);
  for (char ch : s) {
    // Each LF grows to CR LF without a look at the character before it, so the input must hold
    // Qt's breaks only: "a\r\nb" would come out as "a\r\r\nb".
    if (ch == '\n') r += "\r\n";
    else r += ch;
  }
  return r;
}
}  // namespace

// What check boxes and radio buttons publish alike, in their order.
template <class T> void PublishButtonLook(terrova::TClassBuilder<T>& c) {
  PublishColor(c, clBtnFace);
  PublishConstraintsToFont(c);
  PublishParentsToPopup(c);
}
template <class T> void PublishButtonTail(terrova::TClassBuilder<T>& c, bool tabStop) {
  PublishTab(c, tabStop);
  c.prop("Visible", &T::Visible, &T::SetVisible).Default(true);
  c.prop("WordWrap", &T::WordWrap, &T::SetWordWrap).Default(false);
  PublishClicks(c);
  PublishContextPopup(c);
  PublishFocus(c);
  PublishKeys(c);
  PublishMouse(c);
}

// ---- labels -------------------------------------------------------------------------------------------

TR_CLASS_IMPL(TCustomLabel) {}

TR_CLASS_IMPL(TLabel) {
  PublishAlign(c);
  c.prop("Alignment", &T::Alignment, &T::SetAlignment).Default(taLeftJustify);
  c.prop("AutoSize", &T::AutoSize, &T::SetAutoSize).Default(true);
  PublishBiDi(c);
  PublishCaption(c);
  PublishColor(c, clBtnFace);
  PublishConstraints(c);
  PublishDrag(c);
  c.prop("EllipsisPosition", &T::EllipsisPosition, &T::SetEllipsisPosition).Default(epNone);
  c.prop("Enabled", &T::Enabled, &T::SetEnabled).Default(true);
  c.prop("FocusControl", &T::FocusControl, &T::SetFocusControl);
  PublishFont(c);
  c.prop("Layout", &T::Layout, &T::SetLayout).Default(tlTop);
  PublishParentsToPopup(c);
  c.prop("ShowAccelChar", &T::ShowAccelChar, &T::SetShowAccelChar).Default(true);
  c.prop("Transparent", &T::Transparent, &T::SetTransparent).Default(false);
  c.prop("Visible", &T::Visible, &T::SetVisible).Default(true);
  c.prop("WordWrap", &T::WordWrap, &T::SetWordWrap).Default(false);
  PublishClicks(c);
  PublishContextPopup(c);
  PublishMouse(c);
}

TCustomLabel::TCustomLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
  fControlStyle += TControlStyle{csOpaque, csReplicatable};
  SetBounds(0, 0, 65, 17);
  SetAutoSize(true);
}

// Alignment and layout only move the text within the bounds, so a repaint is enough. Word wrap and
// the accelerator setting change the measured size, and their setters call AdjustBounds as well.
void TCustomLabel::SetAlignment(TAlignment v) {
  if (terrova::StoreIfChanged(fAlignment, v)) Invalidate();
}

void TCustomLabel::SetLayout(TTextLayout v) {
  if (terrova::StoreIfChanged(fLayout, v)) Invalidate();
}

void TCustomLabel::SetWordWrap(bool v) {
  if (!terrova::StoreIfChanged(fWordWrap, v)) return;
  AdjustBounds();
  Invalidate();
}

void TCustomLabel::SetShowAccelChar(bool v) {
  if (!terrova::StoreIfChanged(fShowAccelChar, v)) return;
  AdjustBounds();
  Invalidate();
}

// Transparency is kept in the control style: the constructor puts csOpaque in and this takes it
// out. Paint fills the background only for a label that isn't transparent.
void TCustomLabel::SetTransparent(bool v) {
  if (Transparent() == v) return;
  if (v) fControlStyle.Exclude(csOpaque);
  else fControlStyle.Include(csOpaque);
  Invalidate();
}

// Unlinks from the focus control, so the callback registered in SetFocusControl can't run on a
// label that is gone.
TCustomLabel::~TCustomLabel() { SetFocusControl(nullptr); }

// The old link is undone before the new one is made, so a control that is no longer the focus
// control can't clear the field later. The callback sets fFocusControl to null, which keeps the
// label from holding a pointer to a control that went away.
void TCustomLabel::SetFocusControl(TWinControl* v) {
  if (fFocusControl == v) return;
  if (fFocusControl) UnlinkControl(fFocusControl, this);
  fFocusControl = v;
  if (v) LinkControl(v, this, [](void* label) { static_cast<TCustomLabel*>(label)->fFocusControl = nullptr; });
}

// Takes text, font and accelerator setting as parameters instead of reading the label, so
// ApplyWaitingSize can measure a snapshot. The size comes back in r through DT_CALCRECT in the
// flags. Empty text, or a lone "&" that would be swallowed as a prefix, gets a space, so the label
// keeps the height of a line.
void TCustomLabel::MeasureText(AnsiString text, TFont* font, bool showAccelChar, TRect& r, Cardinal flags) {
  if (text.empty() || (showAccelChar && text == "&")) text += ' ';
  if (!showAccelChar) flags |= DT_NOPREFIX;
  // Measuring needs no picture of the label's own.
  SetCanvasFont(MeasureCanvas(), font);
  DrawTextOn(MeasureCanvas(), text, r, flags);
}

void TCustomLabel::DoDrawText(TRect& r, Cardinal flags) {
  // Measuring leaves before the ellipsis flag is added, so it gives the size of the whole text and
  // not of a shortened one.
  if (flags & DT_CALCRECT) return MeasureText(GetLabelText(), Font(), fShowAccelChar, r, flags);
  AnsiString text = GetLabelText();
  if (!fShowAccelChar) flags |= DT_NOPREFIX;
  if (fEllipsisPosition == epEndEllipsis) flags |= DT_END_ELLIPSIS;
  TCanvas* c = Canvas();
  SetCanvasFont(c, Font());
  if (!Enabled()) {
    // Disabled text is drawn twice for an engraved look: in the highlight colour one pixel right
    // and down, then in the shadow colour at its own place. The rectangle must be moved back in
    // between, as the last call below draws with it.
    OffsetRect(r, 1, 1);
    c->Font()->SetColor(clBtnHighlight);
    DrawTextOn(c, text, r, flags);
    OffsetRect(r, -1, -1);
    c->Font()->SetColor(clBtnShadow);
  }
  DrawTextOn(c, text, r, flags);
}

void TCustomLabel::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  if (!Transparent()) {
    FillSolid(c, r, Color());
  }
  // With a clear brush the text is drawn without a background of its own, so what lies behind a
  // transparent label stays visible between the letters.
  c->Brush()->SetStyle(bsClear);
  Cardinal align = fAlignment == taRightJustify ? Cardinal(DT_RIGHT) : fAlignment == taCenter ? Cardinal(DT_CENTER) : Cardinal(DT_LEFT);
  Cardinal flags = DT_EXPANDTABS | align | (fWordWrap ? Cardinal(DT_WORDBREAK) : 0u);
  // The text is measured in a copy of the rectangle and the real one is then shifted. In a label
  // 40 high with text 16 high, tlBottom moves it down by 24 and centring by 12.
  if (fLayout != tlTop) {
    TRect calc = r;
    DoDrawText(calc, flags | DT_CALCRECT);
    if (fLayout == tlBottom) OffsetRect(r, 0, Height() - calc.Bottom);
    else OffsetRect(r, 0, (Height() - calc.Bottom) / 2);
  }
  DoDrawText(r, flags);
}

bool TCustomLabel::CanAutoSize(Integer& NewWidth, Integer& NewHeight) {
  // With word wrap the text is broken at the label's current width. Without it the width starts at
  // 0 and the text's own lines decide how wide the result is.
  TRect r = Rect(0, 0, fWordWrap ? Width() : 0, 0);
  DoDrawText(r, DT_EXPANDTABS | DT_CALCRECT | (fWordWrap ? Cardinal(DT_WORDBREAK) : 0u));
  NewWidth = r.Right;
  NewHeight = r.Bottom;
  return true;
}

// Does nothing while the component is read or loaded, when text, font and wrapping may still be on
// their way; Loaded calls it again. AutoSizeWaits has to be the last test, because it has an
// effect: when it returns true it has stored a snapshot and marked the size as waiting.
void TCustomLabel::AdjustBounds() {
  if (!AutoSize() || ComponentState().Contains(csReading) || ComponentState().Contains(csLoading) || AutoSizeWaits())
    return;
  Integer w = Width(), h = Height();
  CanAutoSize(w, h);
  Integer x = Left();
  // Right-justified text keeps its right edge: a label at 100 that shrinks from 50 to 30 wide
  // moves to 120.
  if (fAlignment == taRightJustify) x += Width() - w;
  SetBounds(x, Top(), w, h);
}

// A plain label measured unwrapped keeps its left edge whatever the size: its
// measurement may wait until the size is read. The first font a label is
// given is often not its last, and measuring loads each font.
bool TCustomLabel::AutoSizeWaits() {
  // Only a TLabel itself may wait; a descendant is measured at once. Wrapped text depends on the
  // width, and right-justified text needs the new width to find its left edge, so neither can be
  // put off.
  if (ClassType() != TLabel::StaticClass() || fWordWrap || fAlignment == taRightJustify || !SizeMayWait()) return false;
  if (!fWaiting) fWaiting = std::make_unique<TWaitingSize>();
  // The snapshot holds what the measurement depends on. A later change of text or font runs
  // AdjustBounds again, which either replaces the snapshot or measures at once.
  fWaiting->Text = GetLabelText();
  fWaiting->Font.SetPixelsPerInch(Font()->PixelsPerInch());
  fWaiting->Font.Assign(Font());
  fWaiting->ShowAccelChar = fShowAccelChar;
  SizeWaits();
  return true;
}

// Measures the snapshot with the same flags CanAutoSize uses for unwrapped text, so the late size
// equals the one an immediate measurement would have given. It reads fWaiting without a test and
// so relies on AutoSizeWaits having filled it.
void TCustomLabel::ApplyWaitingSize() {
  TGraphicControl::ApplyWaitingSize();
  TRect r = Rect(0, 0, 0, 0);
  MeasureText(fWaiting->Text, &fWaiting->Font, fWaiting->ShowAccelChar, r, DT_EXPANDTABS | DT_CALCRECT);
  SetWaitedSize(r.Right, r.Bottom);
}

void TCustomLabel::Loaded() {
  TGraphicControl::Loaded();
  AdjustBounds();
}

void TCustomLabel::TextChanged() {
  Invalidate();
  AdjustBounds();
}

void TCustomLabel::FontChanged() {
  TGraphicControl::FontChanged();
  AdjustBounds();
}

// ---- edits --------------------------------------------------------------------------------------------

TR_CLASS_IMPL(TCustomEdit) {}

TR_CLASS_IMPL(TEdit) {
  PublishAlign(c);
  c.prop("AutoSelect", &T::AutoSelect, &T::SetAutoSelect).Default(true);
  c.prop("AutoSize", &T::AutoSize, &T::SetAutoSize).Default(true);
  PublishBiDi(c);
  c.prop("BorderStyle", &T::BorderStyle, &T::SetBorderStyle).Default(bsSingle);
  c.prop("CharCase", &T::CharCase, &T::SetCharCase).Default(ecNormal);
  PublishColor(c, clWindow);
  PublishConstraintsToFont(c);
  c.prop("HideSelection", &T::HideSelection, &T::SetHideSelection).Default(true);
  c.prop("MaxLength", &T::MaxLength, &T::SetMaxLength).Default(0);
  PublishParentColor(c, false);
  PublishParentFont(c);
  PublishHints(c);
  c.prop("PasswordChar", &T::PasswordChar, &T::SetPasswordChar).Default(char(0));
  PublishPopup(c);
  c.prop("ReadOnly", &T::ReadOnly, &T::SetReadOnly).Default(false);
  PublishTab(c, true);
  PublishText(c);
  c.prop("Visible", &T::Visible, &T::SetVisible).Default(true);
  PublishEditEvents(c);
}

TCustomEdit::TCustomEdit(TComponent* AOwner) : TWinControl(AOwner) {
  // Assigned, not added to, so the style flags set by the base constructors are replaced by
  // exactly these.
  fControlStyle = TControlStyle{csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks, csFixedHeight};
  SetBounds(0, 0, 121, 21);
  SetTabStop(true);
  SetColor(clWindow);
  SetAutoSize(true);
}

// A single border takes 2 pixels on each side, so an edit of 121 by 21 has a client area of 117 by
// 17. The lower limit of 0 keeps a very small control from getting a negative size.
TRect TCustomEdit::GetClientRect() {
  Integer b = fBorderStyle == bsSingle ? 2 : 0;
  return Rect(0, 0, std::max(0, Width() - 2 * b), std::max(0, Height() - 2 * b));
}

QWidget* TCustomEdit::CreateWidget(QWidget* parentWidget) {
  auto* e = new QLineEdit(parentWidget);
  QObject::connect(e, &QLineEdit::textChanged, [this](const QString& s) {
    if (!TInternalGuard::Active()) terrova::CallGuarded(this, [&] { TextEdited(AStr(s)); });
  });
  // Runs under a guard too, since it only records the selection and raises no event. Moving the
  // cursor with nothing selected doesn't send this signal, which is why WidgetDestroying reads the
  // position once more.
  QObject::connect(e, &QLineEdit::selectionChanged, [this, e] {
    if (e->hasSelectedText()) {
      fSelStart = e->selectionStart();
      fSelLength = Integer(e->selectedText().size());
    } else {
      fSelStart = e->cursorPosition();
      fSelLength = 0;
    }
  });
  return e;
}

void TCustomEdit::WidgetCreated() {
  TWinControl::WidgetCreated();
  ApplyEditState();
}

// Saves the selection while the widget can still be asked; afterwards the getters answer from
// these two fields.
void TCustomEdit::WidgetDestroying() {
  fSelStart = GetSelStart();
  fSelLength = GetSelLength();
}

void TCustomEdit::ApplyEditState() {
  auto* e = dynamic_cast<QLineEdit*>(fWidget);
  if (!e) return;
  TInternalGuard guard;
  e->setReadOnly(fReadOnly);
  // A MaxLength of 0 or less means no limit, for which the widget gets QLineEdit's own default
  // maximum.
  e->setMaxLength(fMaxLength > 0 ? fMaxLength : 32767);
  e->setEchoMode(fPasswordChar ? QLineEdit::Password : QLineEdit::Normal);
  e->setFrame(fBorderStyle == bsSingle);
}

void TCustomEdit::UpdateWidgetText() {
  TInternalGuard guard;
  if (auto* e = dynamic_cast<QLineEdit*>(fWidget)) {
    QString t = QStr(fText);
    // Setting a QLineEdit's text moves its cursor to the end and drops its undo history, so text
    // that is already there isn't set again.
    if (e->text() != t) e->setText(t);
  }
}

void TCustomEdit::UpdateWidgetColors() {
  if (fWidget) SetPalette(fWidget, Color(), Font()->Color());
}

AnsiString TCustomEdit::CasedText(const AnsiString& s) const { return Cased(s, fCharCase); }

// Takes in text typed into the widget. If casing changes it, fText is set first because
// UpdateWidgetText copies from it, and the guard in there keeps the correction from coming back
// here as typing. With ecUpperCase, "aB" becomes "AB" in field and widget. Unlike TextChanged,
// this marks the edit as modified.
void TCustomEdit::TextEdited(const AnsiString& s) {
  AnsiString t = CasedText(s);
  if (t != s) {
    fText = t;
    UpdateWidgetText();
  } else {
    fText = s;
  }
  fModified = true;
  Change();
}

// Brings newly stored text into form before anyone sees it: casing first, then the cut at
// MaxLength, so a limit of 5 turns "abcdefg" into "abcde". A memo's text isn't cut. The widget is
// updated before Change, so an OnChange handler finds field and widget agreeing.
void TCustomEdit::TextChanged() {
  fText = CasedText(fText);
  if (fMaxLength > 0 && Integer(fText.size()) > fMaxLength && !Cast<TCustomMemo>(this)) fText.resize(size_t(fMaxLength));
  UpdateWidgetText();
  Change();
}

// A handler that changes the text ends up here again; fChanging makes that inner call return, so
// OnChange isn't raised from within itself. The scope guard clears the flag on every way out, an
// exception included.
void TCustomEdit::Change() {
  if (fChanging) return;
  fChanging = true;
  terrova::TScopeGuard done([this] { fChanging = false; });
  if (OnChange) OnChange(this);
}

void TCustomEdit::SetCharCase(TEditCharCase v) {
  if (terrova::StoreIfChanged(fCharCase, v)) SetText(CasedText(fText));
}

void TCustomEdit::SetMaxLength(Integer v) {
  fMaxLength = std::max(0, v);
  ApplyEditState();
}

Integer TCustomEdit::GetSelStart() {
  if (auto* e = dynamic_cast<QLineEdit*>(fWidget))
    return e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
  return fSelStart;
}

// Setting the start drops the selection, so callers set the start first and the length after it.
void TCustomEdit::SetSelStart(Integer v) {
  fSelStart = std::clamp(v, 0, Integer(fText.size()));
  fSelLength = 0;
  if (auto* e = dynamic_cast<QLineEdit*>(fWidget)) e->setCursorPosition(fSelStart);
}

Integer TCustomEdit::GetSelLength() {
  if (auto* e = dynamic_cast<QLineEdit*>(fWidget)) return Integer(e->selectedText().size());
  return fSelLength;
}

void TCustomEdit::SetSelLength(Integer v) {
  Integer start = GetSelStart();
  // The length is cut to what follows the start: in a text of 5 characters with the start at 3, at
  // most 2 can be selected.
  fSelLength = std::clamp(v, 0, std::max(0, Integer(fText.size()) - start));
  fSelStart = start;
  if (auto* e = dynamic_cast<QLineEdit*>(fWidget)) e->setSelection(start, fSelLength);
}

AnsiString TCustomEdit::GetSelText() {
  if (auto* e = dynamic_cast<QLineEdit*>(fWidget)) return AStr(e->selectedText());
  // Without a widget the fields may be left over from a longer text. Both are clamped first, since
  // substr throws for a start past the end.
  Integer s = std::clamp(fSelStart, 0, Integer(fText.size()));
  return fText.substr(size_t(s), size_t(std::clamp(fSelLength, 0, Integer(fText.size()) - s)));
}

// Replaces the selection, or inserts at the cursor if nothing is selected. Start and length are
// read before SetText, which may move the widget's cursor. In "abcdef" with start 2 and length 3,
// "X" gives "abXf" and the cursor lands at 3, behind the new text.
void TCustomEdit::SetSelText(const AnsiString& v) {
  Integer s = std::clamp(GetSelStart(), 0, Integer(fText.size()));
  Integer n = std::clamp(GetSelLength(), 0, Integer(fText.size()) - s);
  AnsiString t = fText.substr(0, size_t(s)) + v + fText.substr(size_t(s + n));
  SetText(t);
  SetSelStart(s + Integer(v.size()));
}

bool TCustomEdit::CanUndo() {
  if (auto* e = dynamic_cast<QLineEdit*>(fWidget)) return e->isUndoAvailable();
  return false;
}

void TCustomEdit::Clear() { SetText(""); }

void TCustomEdit::CopyToClipboard() {
  AnsiString s = GetSelText();
  if (!s.empty()) Clipboard()->SetAsText(s);
}

void TCustomEdit::CutToClipboard() {
  CopyToClipboard();
  // Cutting from a read-only edit still copies, but leaves the text alone.
  if (!fReadOnly) ClearSelection();
}

void TCustomEdit::PasteFromClipboard() {
  if (!fReadOnly) SetSelText(Clipboard()->AsText());
}

void TCustomEdit::Undo() {
  if (auto* e = dynamic_cast<QLineEdit*>(fWidget)) e->undo();
}

// Uses a side effect of QLineEdit: setting the text, even the same one, drops the undo history.
// The guard keeps this from counting as typing.
void TCustomEdit::ClearUndo() {
  if (auto* e = dynamic_cast<QLineEdit*>(fWidget)) {
    TInternalGuard guard;
    QString t = e->text();
    e->setText(t);
  }
}

void TCustomEdit::SelectAll() {
  fSelStart = 0;
  fSelLength = Integer(fText.size());
  if (auto* e = dynamic_cast<QLineEdit*>(fWidget)) e->selectAll();
}

// ---- memos -----------------------------------------------------------------------------------------------

// The lines of a memo, read from and written to its text.
class TCustomMemo::TMemoStrings : public TStrings {
 public:
  explicit TMemoStrings(TCustomMemo* memo) : fMemo(memo) {}
  void Clear() override { Set({}); }
  // Each change splits the memo's text into a fresh list, edits that and writes the whole back
  // through Set. As no list is kept, the lines can't fall out of step with the text, but each
  // access, Get and GetCount included, costs a pass over all of it.
  void Delete(Integer Index) override {
    auto l = Lines();
    Check(l, Index, false);
    l.erase(l.begin() + Index);
    Set(l);
  }
  void Insert(Integer Index, const AnsiString& S) override {
    auto l = Lines();
    Check(l, Index, true);
    l.insert(l.begin() + Index, S);
    Set(l);
  }
  AnsiString Get(Integer Index) override {
    auto l = Lines();
    Check(l, Index, false);
    return l[size_t(Index)];
  }
  void Put(Integer Index, const AnsiString& S) override {
    auto l = Lines();
    Check(l, Index, false);
    l[size_t(Index)] = S;
    Set(l);
  }
  Integer GetCount() override { return Integer(Lines().size()); }
  AnsiString GetTextStr() override { return fMemo->Text(); }
  void SetTextStr(const AnsiString& text) override { fMemo->SetText(text); }

 private:
  // Inserting may name the place right after the last line, the other calls may not: with 3 lines,
  // index 3 is valid for Insert only.
  static void Check(const std::vector<AnsiString>& l, Integer i, bool insert) {
    if (i < 0 || i > Integer(l.size()) || (!insert && i == Integer(l.size())))
      throw EStringListError(Format("List index out of bounds (%d)", i));
  }
  // The lines of the text: split at CR LF, a last line without a break counts.
  std::vector<AnsiString> Lines() {
    std::vector<AnsiString> out;
    AnsiString t = fMemo->Text();
    size_t start = 0;
    while (start < t.size()) {
      size_t e = t.find_first_of("\r\n", start);
      if (e == AnsiString::npos) {
        out.push_back(t.substr(start));
        break;
      }
      out.push_back(t.substr(start, e - start));
      // Steps over CR LF as one break and over a lone CR or LF likewise. "a\r\n\r\nb" gives "a",
      // "" and "b", while a break at the very end adds no empty line after it.
      start = e + ((t[e] == '\r' && e + 1 < t.size() && t[e + 1] == '\n') ? 2 : 1);
    }
    return out;
  }
  void Set(const std::vector<AnsiString>& l) {
    AnsiString t;
    // The last line gets a break too; without it an empty last line would be lost when Lines
    // splits the text again.
    for (const AnsiString& s : l) t += s + "\r\n";
    fMemo->SetText(t);
  }
  TCustomMemo* fMemo;
};

TR_CLASS_IMPL(TCustomMemo) {}

TR_CLASS_IMPL(TMemo) {
  PublishMemo(c);
}

TCustomMemo::TCustomMemo(TComponent* AOwner) : TCustomEdit(AOwner), fLines(std::make_unique<TMemoStrings>(this)) {
  SetAutoSize(false);
  SetBounds(0, 0, 185, 89);
}

TCustomMemo::~TCustomMemo() = default;

QWidget* TCustomMemo::CreateWidget(QWidget* parentWidget) {
  auto* e = new QPlainTextEdit(parentWidget);
  // Qt delivers a scroll area's mouse events to its viewport, not to the widget around it, so the
  // viewport is attached to the control as well.
  Attach(e->viewport(), this);
  QObject::connect(e, &QPlainTextEdit::textChanged, [this, e] {
    if (!TInternalGuard::Active()) terrova::CallGuarded(this, [&] { TextEdited(FromQtBreaks(AStr(e->toPlainText()))); });
  });
  return e;
}

void TCustomMemo::WidgetCreated() {
  TWinControl::WidgetCreated();
  ApplyEditState();
}

void TCustomMemo::ApplyEditState() {
  auto* e = dynamic_cast<QPlainTextEdit*>(fWidget);
  if (!e) return;
  TInternalGuard guard;
  e->setReadOnly(fReadOnly);
  // A horizontal scroll bar wins over word wrap, since text wrapped at the widget's width would
  // leave nothing to scroll sideways.
  e->setLineWrapMode(fWordWrap && fScrollBars != ssHorizontal && fScrollBars != ssBoth ? QPlainTextEdit::WidgetWidth
                                                                                       : QPlainTextEdit::NoWrap);
  bool h = fScrollBars == ssHorizontal || fScrollBars == ssBoth;
  bool v = fScrollBars == ssVertical || fScrollBars == ssBoth;
  e->setHorizontalScrollBarPolicy(h ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  e->setVerticalScrollBarPolicy(v ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  e->setFrameShape(fBorderStyle == bsSingle ? QFrame::StyledPanel : QFrame::NoFrame);
  e->setTabChangesFocus(!fWantTabs);
}

void TCustomMemo::UpdateWidgetText() {
  TInternalGuard guard;
  if (auto* e = dynamic_cast<QPlainTextEdit*>(fWidget)) {
    // The comparison is made in Qt's form, since toPlainText gives LF breaks and would differ from
    // fText at each CR LF. Equal text isn't set again because setPlainText resets the cursor and
    // the undo history.
    QString t = QStr(ToQtBreaks(fText));
    if (e->toPlainText() != t) e->setPlainText(t);
  }
}

bool TCustomMemo::WantsKey(Word Key) {
  // With WantReturns off, Return isn't claimed for the memo and is left to whoever asked; the same
  // goes for Tab below.
  if (Key == VK_RETURN) return fWantReturns;
  if (Key == VK_TAB) return fWantTabs;
  return false;
}

namespace {
// Character positions count CR LF as two, as the platform's memo does.
Integer PlatformPos(const AnsiString& text, Integer qtPos) {
  // Counts Qt's characters in i, skipping CR, and adds one for each line break passed. In
  // "ab\r\ncd", Qt's position 3, just before "c", gives 4.
  Integer lines = 0, i = 0;
  for (size_t k = 0; k < text.size() && i < qtPos; ++k) {
    if (text[k] == '\r') continue;
    if (text[k] == '\n') ++lines;
    ++i;
  }
  return qtPos + lines;
}
Integer QtPos(const AnsiString& text, Integer pos) {
  // The way back from PlatformPos: in "ab\r\ncd", 4 gives 3. A position between CR and LF, here 3,
  // gives 2, the end of the line before the break.
  Integer q = 0;
  for (Integer k = 0; k < pos && size_t(k) < text.size(); ++k)
    if (text[size_t(k)] != '\r') ++q;
  return q;
}
}  // namespace

Integer TCustomMemo::GetSelStart() {
  if (auto* e = dynamic_cast<QPlainTextEdit*>(fWidget)) return PlatformPos(fText, e->textCursor().selectionStart());
  return fSelStart;
}

void TCustomMemo::SetSelStart(Integer v) {
  fSelStart = std::clamp(v, 0, Integer(fText.size()));
  fSelLength = 0;
  if (auto* e = dynamic_cast<QPlainTextEdit*>(fWidget)) {
    QTextCursor c = e->textCursor();
    c.setPosition(QtPos(fText, fSelStart));
    // textCursor hands out a copy, so a change to it has no effect on the widget until it is set
    // back.
    e->setTextCursor(c);
  }
}

Integer TCustomMemo::GetSelLength() {
  if (auto* e = dynamic_cast<QPlainTextEdit*>(fWidget)) {
    QTextCursor c = e->textCursor();
    // The ends are converted one by one because each break between them counts as two: with all of
    // "a\r\nb" selected the length is 4, though Qt counts 3.
    return PlatformPos(fText, c.selectionEnd()) - PlatformPos(fText, c.selectionStart());
  }
  return fSelLength;
}

void TCustomMemo::SetSelLength(Integer v) {
  Integer start = GetSelStart();
  fSelStart = start;
  fSelLength = std::clamp(v, 0, std::max(0, Integer(fText.size()) - start));
  if (auto* e = dynamic_cast<QPlainTextEdit*>(fWidget)) {
    QTextCursor c = e->textCursor();
    // The first call puts both ends of the cursor at the start, and KeepAnchor in the second moves
    // one end only, which makes the selection.
    c.setPosition(QtPos(fText, start));
    c.setPosition(QtPos(fText, start + fSelLength), QTextCursor::KeepAnchor);
    e->setTextCursor(c);
  }
}

AnsiString TCustomMemo::GetSelText() {
  Integer s = std::clamp(GetSelStart(), 0, Integer(fText.size()));
  Integer n = std::clamp(GetSelLength(), 0, Integer(fText.size()) - s);
  return fText.substr(size_t(s), size_t(n));
}

TPoint TCustomMemo::GetCaretPos() {
  Integer pos = GetSelStart() + GetSelLength();
  Integer line = 0, col = 0;
  for (Integer k = 0; k < pos && size_t(k) < fText.size(); ++k) {
    if (fText[size_t(k)] == '\n') {
      ++line;
      col = 0;
    } else if (fText[size_t(k)] != '\r') {
      ++col;
    }
  }
  return {col, line};
}

void TCustomMemo::SetCaretPos(const TPoint& p) {
  Integer pos = 0, line = 0;
  while (line < p.Y && size_t(pos) < fText.size()) {
    if (fText[size_t(pos)] == '\n') ++line;
    ++pos;
  }
  Integer col = 0;
  while (col < p.X && size_t(pos) < fText.size() && fText[size_t(pos)] != '\r' && fText[size_t(pos)] != '\n') {
    ++pos;
    ++col;
  }
  SetSelStart(pos);
}

// ---- buttons ---------------------------------------------------------------------------------------------

TR_CLASS_IMPL(TButtonControl) {}

TButtonControl::TButtonControl(TComponent* AOwner) : TWinControl(AOwner) {
  fControlStyle = TControlStyle{csSetCaption, csDoubleClicks};
  SetTabStop(true);
}

TR_CLASS_IMPL(TButton) {
  PublishAction(c);
  PublishAlign(c);
  PublishBiDi(c);
  c.prop("Cancel", &T::Cancel, &T::SetCancel).Default(false);
  PublishCaption(c);
  PublishConstraints(c);
  c.prop("Default", &T::Default, &T::SetDefault).Default(false);
  PublishDrag(c);
  c.prop("Enabled", &T::Enabled, &T::SetEnabled).Default(true);
  PublishFont(c);
  c.prop("ModalResult", &T::ModalResult, &T::SetModalResult).Type(TypeInfo_TModalResult()).Default(mrNone);
  PublishParentFont(c);
  PublishHints(c);
  PublishPopup(c);
  PublishTab(c, true);
  c.prop("Visible", &T::Visible, &T::SetVisible).Default(true);
  c.prop("WordWrap", &T::WordWrap, &T::SetWordWrap).Default(false);
  c.prop("OnClick", &T::OnClick);
  PublishContextPopup(c);
  PublishFocus(c);
  PublishKeys(c);
  PublishMouse(c);
}

TButton::TButton(TComponent* AOwner) : TButtonControl(AOwner) {
  SetBounds(0, 0, 75, 25);
  SetColor(clBtnFace);
  SetParentColor(true);
}

QWidget* TButton::CreateWidget(QWidget* parentWidget) {
  auto* b = new QPushButton(parentWidget);
  // Qt may make a focused push button of a dialog its default by itself; with this off, only
  // fDefault and SetButtonStyle decide.
  b->setAutoDefault(false);
  b->setDefault(fDefault);
  QObject::connect(b, &QPushButton::clicked, [this] {
    if (!TInternalGuard::Active()) terrova::CallGuarded(this, [&] { Click(); });
  });
  return b;
}

void TButton::UpdateWidgetText() {
  if (auto* b = dynamic_cast<QPushButton*>(fWidget)) b->setText(QStr(fText));
}

void TButton::SetButtonStyle(bool ADefault) {
  if (auto* b = dynamic_cast<QPushButton*>(fWidget)) b->setDefault(ADefault);
}

void TButton::Click() {
  // The form gets the result before the inherited Click runs, so a click handler finds it set and
  // can still replace it.
  if (TCustomForm* f = GetParentForm(this)) f->SetModalResult(fModalResult);
  TButtonControl::Click();
}

// ---- check boxes and radio buttons ----------------------------------------------------------------------

TR_CLASS_IMPL(TCustomCheckBox) {}

TR_CLASS_IMPL(TCheckBox) {
  PublishAction(c);
  PublishAlign(c);
  c.prop("Alignment", &T::Alignment, &T::SetAlignment).Default(taRightJustify);
  c.prop("AllowGrayed", &T::AllowGrayed, &T::SetAllowGrayed).Default(false);
  PublishBiDi(c);
  PublishCaption(c);
  // Not stored, because State below carries the same and can also say grayed.
  c.prop("Checked", &T::Checked, &T::SetChecked).Stored(false);
  PublishButtonLook(c);
  c.prop("State", &T::State, &T::SetState).Default(cbUnchecked);
  PublishButtonTail(c, true);
}

TCustomCheckBox::TCustomCheckBox(TComponent* AOwner) : TButtonControl(AOwner) { SetBounds(0, 0, 97, 17); }

QWidget* TCustomCheckBox::CreateWidget(QWidget* parentWidget) {
  auto* b = new QCheckBox(parentWidget);
  // Qt has already changed its own check mark when this arrives. Toggle works out the next state
  // from fState and UpdateWidgetState sets the widget to it, so the field stays in charge. Setting
  // the widget's state from code doesn't send this signal.
  QObject::connect(b, &QCheckBox::clicked, [this] {
    if (!TInternalGuard::Active()) terrova::CallGuarded(this, [&] { Toggle(); });
  });
  return b;
}

void TCustomCheckBox::UpdateWidgetText() {
  if (auto* b = dynamic_cast<QCheckBox*>(fWidget)) {
    b->setText(QStr(fText));
    b->setLayoutDirection(fAlignment == taLeftJustify ? Qt::RightToLeft : Qt::LeftToRight);
    UpdateWidgetState();
  }
}

void TCustomCheckBox::UpdateWidgetState() {
  if (auto* b = dynamic_cast<QCheckBox*>(fWidget)) {
    TInternalGuard guard;
    b->setTristate(fAllowGrayed);
    b->setCheckState(fState == cbChecked ? Qt::Checked : fState == cbGrayed ? Qt::PartiallyChecked : Qt::Unchecked);
  }
}

void TCustomCheckBox::SetAllowGrayed(bool v) {
  fAllowGrayed = v;
  // A grayed box can't stay grayed once that is not allowed. This goes through SetState and so
  // raises Click, unless the control is loading.
  if (!v && fState == cbGrayed) SetState(cbUnchecked);
  UpdateWidgetState();
}

// While loading, cbGrayed is taken whatever AllowGrayed says and no Click is raised, so reading a
// form runs no click handlers from here. At other times each real change ends in a Click, whether
// the user or code made it; setting the same state again does nothing.
void TCustomCheckBox::SetState(TCheckBoxState v) {
  if (v == cbGrayed && !fAllowGrayed && !ComponentState().Contains(csLoading)) v = cbUnchecked;
  if (!terrova::StoreIfChanged(fState, v)) return;
  UpdateWidgetState();
  if (!ComponentState().Contains(csLoading)) Click();
}

// With AllowGrayed the states go from unchecked to grayed to checked and back to unchecked;
// without it the grayed step is left out.
void TCustomCheckBox::Toggle() {
  switch (fState) {
    case cbUnchecked: SetState(fAllowGrayed ? cbGrayed : cbChecked); break;
    case cbChecked: SetState(cbUnchecked); break;
    case cbGrayed: SetState(cbChecked); break;
  }
}

TR_CLASS_IMPL(TRadioButton) {
  PublishAction(c);
  PublishAlign(c);
  c.prop("Alignment", &T::Alignment, &T::SetAlignment).Default(taRightJustify);
  PublishBiDi(c);
  PublishCaption(c);
  c.prop("Checked", &T::Checked, &T::SetChecked).Default(false);
  PublishButtonLook(c);
  PublishButtonTail(c, false);
}

TRadioButton::TRadioButton(TComponent* AOwner) : TButtonControl(AOwner) {
  SetBounds(0, 0, 113, 17);
  SetTabStop(false);
}

QWidget* TRadioButton::CreateWidget(QWidget* parentWidget) {
  auto* b = new QRadioButton(parentWidget);
  // Qt's own grouping is off because SetChecked clears the other buttons itself, which keeps their
  // fChecked fields right as well as their widgets.
  b->setAutoExclusive(false);
  QObject::connect(b, &QRadioButton::clicked, [this] {
    if (!TInternalGuard::Active()) terrova::CallGuarded(this, [&] {
        // A click on a button that is already checked makes Qt uncheck it, as its grouping is off.
        // The else branch sets the widget back from fChecked.
        if (!fChecked) SetChecked(true);
        else UpdateWidgetText();
      });
  });
  return b;
}

void TRadioButton::UpdateWidgetText() {
  if (auto* b = dynamic_cast<QRadioButton*>(fWidget)) {
    TInternalGuard guard;
    b->setText(QStr(fText));
    b->setLayoutDirection(fAlignment == taLeftJustify ? Qt::RightToLeft : Qt::LeftToRight);
    b->setChecked(fChecked);
  }
}

// The group is made of the radio buttons directly under the same parent. Clearing one calls this
// with false, which neither goes on to others nor raises Click, so the recursion ends there. Click
// comes last, when the rest are already off, so a handler sees one checked button. The others are
// cleared during loading too, but without a Click.
void TRadioButton::SetChecked(bool v) {
  if (!terrova::StoreIfChanged(fChecked, v)) return;
  UpdateWidgetText();
  if (v && Parent())
    for (Integer i = 0; i < Parent()->ControlCount(); ++i)
      if (auto* r = Cast<TRadioButton>(Parent()->Controls(i)); r && r != this) r->SetChecked(false);
  if (v && !ComponentState().Contains(csLoading)) Click();
}

// ---- list items -------------------------------------------------------------------------------------------

TR_CLASS_IMPL(TControlItems) {}

void TControlItems::Check(Integer Index) const {
  if (Index < 0 || size_t(Index) >= fItems.size()) Error(RtlConsts::SListIndexError, Index);
}

// While an update is open the widget is left as it is, and SetUpdateState fills it once at the
// end, which needs UpdateCount to be back at 0 by then. Without an open update, adding 1000 items
// one by one rebuilds the widget 1000 times.
void TControlItems::Refill() {
  if (UpdateCount() > 0) return;
  if (auto* l = Cast<TCustomListBox>(fControl)) l->FillWidget();
  else if (auto* c = Cast<TCustomComboBox>(fControl)) c->FillWidget();
}

void TControlItems::SetUpdateState(bool Updating) {
  if (!Updating) Refill();
}

void TControlItems::Clear() {
  fItems.clear();
  // Index, flags and top position are reset before Refill, because FillWidget takes the selection
  // from them.
  if (auto* l = Cast<TCustomListBox>(fControl)) {
    l->fSelected.clear();
    l->fItemIndex = -1;
    l->fTopIndex = 0;
  } else if (auto* c = Cast<TCustomComboBox>(fControl)) {
    c->fItemIndex = -1;
  }
  Refill();
}

void TControlItems::Delete(Integer Index) {
  Check(Index);
  fItems.erase(fItems.begin() + Index);
  // The selection moves with its item: with index 5, deleting item 2 makes it 4 and deleting item
  // 5 makes it -1. This must happen before Refill, which shows the selection from these fields.
  if (auto* l = Cast<TCustomListBox>(fControl)) {
    if (size_t(Index) < l->fSelected.size()) l->fSelected.erase(l->fSelected.begin() + Index);
    if (l->fItemIndex == Index) l->fItemIndex = -1;
    else if (l->fItemIndex > Index) --l->fItemIndex;
  } else if (auto* c = Cast<TCustomComboBox>(fControl)) {
    if (c->fItemIndex == Index) c->fItemIndex = -1;
    else if (c->fItemIndex > Index) --c->fItemIndex;
  }
  Refill();
}

void TControlItems::Insert(Integer Index, const AnsiString& S) { InsertObject(Index, S, nullptr); }

void TControlItems::InsertObject(Integer Index, const AnsiString& S, TObject* O) {
  if (Index < 0 || size_t(Index) > fItems.size()) Error(RtlConsts::SListIndexError, Index);
  fItems.insert(fItems.begin() + Index, Item{S, O});
  if (auto* l = Cast<TCustomListBox>(fControl)) {
    // The flags may be fewer than the items, so they are first brought to the count before the
    // insertion; then a cleared flag is put in at the new place. An item index of 2 becomes 3
    // after an insertion at 2, so the same item stays current, and -1 stays -1.
    l->fSelected.resize(fItems.size() - 1);
    l->fSelected.insert(l->fSelected.begin() + Index, false);
    if (l->fItemIndex >= Index) ++l->fItemIndex;
  } else if (auto* c = Cast<TCustomComboBox>(fControl)) {
    if (c->fItemIndex >= Index) ++c->fItemIndex;
  }
  Refill();
}

Integer TControlItems::Add(const AnsiString& S) { return AddObject(S, nullptr); }

Integer TControlItems::AddObject(const AnsiString& S, TObject* O) {
  Integer at = Integer(fItems.size());
  if (fSorted) {
    // The binary search needs the items to be in AnsiCompareText order, which SetSorted
    // establishes. A text equal to others goes behind them, so equal texts stay in the order they
    // were added.
    auto it = std::upper_bound(fItems.begin(), fItems.end(), S,
                               [](const AnsiString& s, const Item& i) { return AnsiCompareText(s, i.S) < 0; });
    at = Integer(it - fItems.begin());
  }
  InsertObject(at, S, O);
  return at;
}

AnsiString TControlItems::Get(Integer Index) {
  Check(Index);
  return fItems[size_t(Index)].S;
}

void TControlItems::Put(Integer Index, const AnsiString& S) {
  Check(Index);
  fItems[size_t(Index)].S = S;
  Refill();
}

TObject* TControlItems::GetObject(Integer Index) {
  Check(Index);
  return fItems[size_t(Index)].O;
}

void TControlItems::PutObject(Integer Index, TObject* O) {
  Check(Index);
  fItems[size_t(Index)].O = O;
}

// Gives the first match and ignores case, so "ABC" finds "abc". Combo boxes use it to turn their
// text into an item index.
Integer TControlItems::IndexOf(const AnsiString& S) {
  for (size_t i = 0; i < fItems.size(); ++i)
    if (AnsiSameText(fItems[i].S, S)) return Integer(i);
  return -1;
}

// Turning sorting off leaves the items in their present order. Turning it on sorts at once, and
// equal texts keep their order. Items change their places, so a list box loses its selection,
// which would otherwise sit on different items.
void TControlItems::SetSorted(bool v) {
  if (!terrova::StoreIfChanged(fSorted, v)) return;
  if (!v) return;
  AnsiString current;
  std::stable_sort(fItems.begin(), fItems.end(), [](const Item& a, const Item& b) { return AnsiCompareText(a.S, b.S) < 0; });
  if (auto* l = Cast<TCustomListBox>(fControl)) {
    l->fSelected.assign(fItems.size(), false);
    l->fItemIndex = -1;
  }
  Refill();
}

// ---- list boxes ---------------------------------------------------------------------------------------------

TR_CLASS_IMPL(TCustomListBox) {}

TR_CLASS_IMPL(TListBox) {
  PublishAlign(c);
  PublishBiDi(c);
  c.prop("BorderStyle", &T::BorderStyle, &T::SetBorderStyle).Default(bsSingle);
  PublishColor(c, clWindow);
  c.prop("Columns", &T::Columns, &T::SetColumns).Default(0);
  PublishConstraints(c);
  PublishCtl3D(c);
  PublishDrag(c);
  c.prop("Enabled", &T::Enabled, &T::SetEnabled).Default(true);
  c.prop("ExtendedSelect", &T::ExtendedSelect, &T::SetExtendedSelect).Default(true);
  PublishFont(c);
  c.prop("IntegralHeight", &T::IntegralHeight, &T::SetIntegralHeight).Default(false);
  c.prop("ItemHeight", &T::ItemHeight, &T::SetItemHeight).Default(16);
  c.prop("Items", &T::Items, &T::SetItems);
  c.prop("MultiSelect", &T::MultiSelect, &T::SetMultiSelect).Default(false);
  PublishParentsToPopup(c, false);
  c.prop("ScrollWidth", &T::ScrollWidth, &T::SetScrollWidth).Default(0);
  c.prop("Sorted", &T::Sorted, &T::SetSorted).Default(false);
  c.prop("Style", &T::Style, &T::SetStyle).Default(lbStandard);
  PublishTab(c, true);
  c.prop("Visible", &T::Visible, &T::SetVisible).Default(true);
  PublishClicks(c);
  PublishContextPopup(c);
  PublishFocus(c);
  PublishKeys(c);
  PublishMouse(c);
}

TCustomListBox::TCustomListBox(TComponent* AOwner) : TWinControl(AOwner), fItems(std::make_unique<TControlItems>(this)) {
  fControlStyle = TControlStyle{csSetCaption, csDoubleClicks};
  SetBounds(0, 0, 121, 97);
  SetTabStop(true);
  SetColor(clWindow);
}

TCustomListBox::~TCustomListBox() = default;

TRect TCustomListBox::GetClientRect() {
  Integer b = fBorderStyle == bsSingle ? 2 : 0;
  return Rect(0, 0, std::max(0, Width() - 2 * b), std::max(0, Height() - 2 * b));
}

QWidget* TCustomListBox::CreateWidget(QWidget* parentWidget) {
  auto* l = new QListWidget(parentWidget);
  Attach(l->viewport(), this);
  // The rows all get the same height, so Qt may measure one of them and use that for the rest.
  l->setUniformItemSizes(true);
  QObject::connect(l, &QListWidget::itemSelectionChanged, [this] {
    if (!TInternalGuard::Active()) terrova::CallGuarded(this, [&] {
        // The fields are brought up to date before Click, so a handler that changes items or
        // selection starts from what the user sees.
        SelectionFromWidget();
        Click();
      });
  });
  return l;
}

void TCustomListBox::WidgetCreated() {
  TWinControl::WidgetCreated();
  FillWidget();
}

void TCustomListBox::WidgetDestroying() { SelectionFromWidget(); }

// Rebuilds the widget from the fields: the items, their selection, the current row and the scroll
// position. Clearing the widget loses its own selection, so the fields must be current before this
// is called. The guard keeps the selection signals sent meanwhile from reaching Click.
void TCustomListBox::FillWidget() {
  auto* l = dynamic_cast<QListWidget*>(fWidget);
  if (!l) return;
  TInternalGuard guard;
  l->clear();
  l->setSelectionMode(fMultiSelect ? (fExtendedSelect ? QAbstractItemView::ExtendedSelection
                                                      : QAbstractItemView::MultiSelection)
                                   : QAbstractItemView::SingleSelection);
  // New flags come in as false, and the loop below can then read one for each item.
  fSelected.resize(fItems->fItems.size());
  for (size_t i = 0; i < fItems->fItems.size(); ++i) {
    auto* item = new QListWidgetItem(QStr(fItems->fItems[i].S), l);
    item->setSizeHint(QSize(-1, fItemHeight));
    if (fMultiSelect && fSelected[i]) item->setSelected(true);
  }
  if (fItemIndex >= 0 && fItemIndex < l->count()) {
    // With multiple selection only the current row moves and the selected rows stay as set above;
    // in a single-selection list the row is selected too.
    l->setCurrentRow(fItemIndex, fMultiSelect ? QItemSelectionModel::Current : QItemSelectionModel::ClearAndSelect);
  }
  if (fTopIndex > 0 && fTopIndex < l->count()) l->scrollToItem(l->item(fTopIndex), QAbstractItemView::PositionAtTop);
}

void TCustomListBox::SelectionFromWidget() {
  auto* l = dynamic_cast<QListWidget*>(fWidget);
  if (!l) return;
  fItemIndex = l->currentRow();
  // A single-selection widget can have a current row with nothing selected, which counts as no
  // item here.
  if (!fMultiSelect && l->selectedItems().isEmpty()) fItemIndex = -1;
  fSelected.assign(fItems->fItems.size(), false);
  // Both lengths are checked because the items may have changed in an open update while the widget
  // still shows the old ones.
  for (Integer i = 0; i < l->count() && size_t(i) < fSelected.size(); ++i) fSelected[size_t(i)] = l->item(i)->isSelected();
  // An empty widget has no item at its top corner; the stored top index is then kept.
  if (QListWidgetItem* top = l->itemAt(0, 0)) fTopIndex = l->row(top);
}

Integer TCustomListBox::GetItemIndex() {
  if (auto* l = dynamic_cast<QListWidget*>(fWidget)) {
    if (!fMultiSelect && l->selectedItems().isEmpty()) return -1;
    return l->currentRow();
  }
  return fItemIndex;
}

// An index out of range means no selection and isn't an error: with 3 items, 7 becomes -1. The
// fields are set first, so the answer is right without a widget too, and the guard keeps this from
// raising a Click.
void TCustomListBox::SetItemIndex(Integer v) {
  if (v < -1 || v >= Count()) v = -1;
  fItemIndex = v;
  if (!fMultiSelect) {
    fSelected.assign(fItems->fItems.size(), false);
    if (v >= 0) fSelected[size_t(v)] = true;
  }
  if (auto* l = dynamic_cast<QListWidget*>(fWidget)) {
    TInternalGuard guard;
    if (v < 0) {
      if (!fMultiSelect) l->clearSelection();
      l->setCurrentRow(-1);
    } else {
      l->setCurrentRow(v, fMultiSelect ? QItemSelectionModel::Current : QItemSelectionModel::ClearAndSelect);
    }
  }
}

bool TCustomListBox::Selected(Integer Index) {
  fItems->Check(Index);
  if (auto* l = dynamic_cast<QListWidget*>(fWidget)) return l->item(Index)->isSelected();
  return size_t(Index) < fSelected.size() && fSelected[size_t(Index)];
}

void TCustomListBox::SetSelected(Integer Index, bool v) {
  fItems->Check(Index);
  // A single selection is held by the item index, so this goes through SetItemIndex. Clearing an
  // item that isn't the selected one changes nothing.
  if (!fMultiSelect) {
    if (v) SetItemIndex(Index);
    else if (GetItemIndex() == Index) SetItemIndex(-1);
    return;
  }
  fSelected.resize(fItems->fItems.size());
  fSelected[size_t(Index)] = v;
  if (auto* l = dynamic_cast<QListWidget*>(fWidget)) {
    TInternalGuard guard;
    l->item(Index)->setSelected(v);
  }
}

Integer TCustomListBox::SelCount() {
  // Counting makes sense for multiple selection only; a single-selection list answers -1.
  if (!fMultiSelect) return -1;
  Integer n = 0;
  for (Integer i = 0; i < Count(); ++i)
    if (Selected(i)) ++n;
  return n;
}

Integer TCustomListBox::TopIndex() {
  if (auto* l = dynamic_cast<QListWidget*>(fWidget))
    if (QListWidgetItem* top = l->itemAt(0, 0)) return l->row(top);
  return fTopIndex;
}

void TCustomListBox::SetTopIndex(Integer v) {
  fTopIndex = std::clamp(v, 0, std::max(0, Count() - 1));
  if (auto* l = dynamic_cast<QListWidget*>(fWidget); l && fTopIndex < l->count())
    l->scrollToItem(l->item(fTopIndex), QAbstractItemView::PositionAtTop);
}

void TCustomListBox::SetItemHeight(Integer v) {
  if (v <= 0 || fItemHeight == v) return;
  fItemHeight = v;
  FillWidget();
}

// Divides the distance from the top by the row height: with top item 3 and rows of 16, a Y of 40
// gives item 5. Below the last item the answer is -1 or, if Existing is false, the item count;
// outside the client area it is -1 either way. SetItemHeight turns away heights of 0 and less,
// which the division could not take.
Integer TCustomListBox::ItemAtPos(const TPoint& Pos, bool Existing) {
  TRect cr = GetClientRect();
  if (!PtInRect(cr, Pos)) return -1;
  Integer i = TopIndex() + Pos.Y / fItemHeight;
  if (i < Count()) return i;
  return Existing ? -1 : Count();
}

TRect TCustomListBox::ItemRect(Integer Index) {
  TRect cr = GetClientRect();
  // Rows above the top one get negative positions: with top item 3 and rows of 16, item 1 starts
  // at -32.
  Integer top = (Index - TopIndex()) * fItemHeight;
  return Rect(0, top, cr.Width(), top + fItemHeight);
}

void TCustomListBox::ClearSelection() {
  if (fMultiSelect) {
    for (Integer i = 0; i < Count(); ++i) SetSelected(i, false);
  } else {
    SetItemIndex(-1);
  }
}

void TCustomListBox::DeleteSelected() {
  if (fMultiSelect) {
    // Goes from the last item to the first, so a deletion doesn't shift the indexes still to be
    // looked at.
    for (Integer i = Count() - 1; i >= 0; --i)
      if (Selected(i)) fItems->Delete(i);
  } else if (Integer i = GetItemIndex(); i >= 0) {
    fItems->Delete(i);
  }
}

void TCustomListBox::SelectAll() {
  if (!fMultiSelect) return;
  for (Integer i = 0; i < Count(); ++i) SetSelected(i, true);
}

// ---- combo boxes ----------------------------------------------------------------------------------------------

TR_CLASS_IMPL(TCustomComboBox) {}

TR_CLASS_IMPL(TComboBox) {
  PublishAlign(c);
  PublishBiDi(c);
  c.prop("CharCase", &T::CharCase, &T::SetCharCase).Default(ecNormal);
  PublishColor(c, clWindow);
  PublishConstraints(c);
  PublishCtl3D(c);
  PublishDrag(c);
  c.prop("DropDownCount", &T::DropDownCount, &T::SetDropDownCount).Default(8);
  c.prop("Enabled", &T::Enabled, &T::SetEnabled).Default(true);
  PublishFont(c);
  c.prop("ItemHeight", &T::ItemHeight, &T::SetItemHeight).Default(16);
  c.prop("ItemIndex", &T::ItemIndex, &T::SetItemIndex).Default(-1);
  c.prop("Items", &T::Items, &T::SetItems);
  c.prop("MaxLength", &T::MaxLength, &T::SetMaxLength).Default(0);
  PublishParentsToPopup(c, false);
  c.prop("Sorted", &T::Sorted, &T::SetSorted).Default(false);
  c.prop("Style", &T::Style, &T::SetStyle).Default(csDropDown);
  PublishTab(c, true);
  PublishText(c);
  c.prop("Visible", &T::Visible, &T::SetVisible).Default(true);
  c.prop("OnChange", &T::OnChange);
  PublishClicks(c);
  c.prop("OnCloseUp", &T::OnCloseUp);
  PublishContextPopup(c);
  c.prop("OnDrawItem", &T::OnDrawItem);
  c.prop("OnDropDown", &T::OnDropDown);
  PublishFocus(c);
  PublishKeys(c);
  c.prop("OnMeasureItem", &T::OnMeasureItem);
  c.prop("OnSelect", &T::OnSelect);
}

namespace {
class TVclComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  // Called with true before the list opens, so a handler can still fill in items, and with false
  // after it has closed.
  std::function<void(bool)> Popped;
  // Set for the owner-drawn styles: draws the edit part in the given rectangle.
  std::function<void(QPainter&, const QRect&)> PaintEdit;
  void showPopup() override {
    if (Popped) Popped(true);
    QComboBox::showPopup();
  }
  void hidePopup() override {
    QComboBox::hidePopup();
    if (Popped) Popped(false);
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    if (!PaintEdit) {
      QComboBox::paintEvent(e);
      return;
    }
    QStylePainter p(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    // With text and icon emptied, the style draws only the frame, the field and the arrow;
    // PaintEdit then draws the content in the place the style gives for it.
    opt.currentText.clear();
    opt.currentIcon = QIcon();
    p.drawComplexControl(QStyle::CC_ComboBox, opt);
    PaintEdit(p, style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this));
  }
};

// Owner-drawn items are at most as high as the platform's combo boxes allow.
Integer ClampItemHeight(Integer h) { return std::clamp<Integer>(h, 1, 255); }
}  // namespace

// The list's items of the owner-drawn styles: their heights and painting come from the control.
class TCustomComboBox::TItemDelegate : public QAbstractItemDelegate {
 public:
  explicit TItemDelegate(QComboBox* cb) : QAbstractItemDelegate(cb), fBox(cb) {}
  QPointer<QAbstractItemDelegate> Previous;  // Qt's, back for the standard styles
  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
    auto* c = Cast<TCustomComboBox>(ControlOf(fBox));
    QWidget* surface = fBox->view() ? fBox->view()->viewport() : nullptr;
    if (!c || !surface) return;
    // A new picture starts with undefined pixels. PaintOwnerItem fills an item's rectangle before
    // drawing in it and copies nothing but that rectangle, so the rest never shows.
    if (fPicture.size() != surface->size()) fPicture = QImage(surface->size(), QImage::Format_ARGB32);
    TOwnerDrawState state;
    if (o.state & QStyle::State_Selected) state += {odSelected, odFocused};  // the list's hot item
    if (!(o.state & QStyle::State_Enabled)) state.Include(odDisabled);
    c->PaintOwnerItem(*p, fPicture, i.row(), RectOfQ(o.rect), state);
  }
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& i) const override {
    int h = i.data(Qt::SizeHintRole).toSize().height();
    // FillWidget stores a height with each item. One that has none yet takes the control's item
    // height, or 16 when no control is found.
    if (h <= 0) {
      auto* c = Cast<TCustomComboBox>(ControlOf(fBox));
      h = c ? c->fItemHeight : 16;
    }
    return QSize(0, h);
  }

 private:
  QComboBox* fBox;
  mutable QImage fPicture;  // the viewport's size: items are drawn where they lie
};

TCustomComboBox::TCustomComboBox(TComponent* AOwner)
    : TWinControl(AOwner), fItems(std::make_unique<TControlItems>(this)) {
  fControlStyle = TControlStyle{csCaptureMouse, csSetCaption, csDoubleClicks, csFixedHeight};
  SetBounds(0, 0, 145, 21);
  SetTabStop(true);
  SetColor(clWindow);
}

TCustomComboBox::~TCustomComboBox() = default;

QWidget* TCustomComboBox::CreateWidget(QWidget* parentWidget) {
  auto* cb = new TVclComboBox(parentWidget);
  cb->setEditable(fStyle == csDropDown || fStyle == csSimple);
  // Otherwise Return in the edit would add the typed text to the widget's list, and the widget
  // would have an item that fItems lacks.
  cb->setInsertPolicy(QComboBox::NoInsert);
  // Only an editable box has a line edit. It is a widget of its own that receives the keys and the
  // mouse, so it is attached to the control too.
  if (cb->lineEdit()) Attach(cb->lineEdit(), this);
  cb->Popped = [this](bool down) {
    terrova::CallGuarded(this, [&] {
      if (down) DropDown();
      else CloseUp();
    });
  };
  QObject::connect(cb, QOverload<int>::of(&QComboBox::activated), [this](int i) {
    if (!TInternalGuard::Active()) terrova::CallGuarded(this, [&] { Selected(i); });
  });
  QObject::connect(cb, &QComboBox::editTextChanged, [this, cb](const QString& s) {
    if (TInternalGuard::Active() || !cb->isEditable()) return;
    terrova::CallGuarded(this, [&] {
      fText = AStr(s);
      // The index follows the typed text: text equal to an item, case aside, makes that item
      // current, and other text gives -1.
      fItemIndex = fItems->IndexOf(fText);
      Change();
    });
  });
  return cb;
}

void TCustomComboBox::WidgetCreated() {
  TWinControl::WidgetCreated();
  ApplyOwnerDraw();
  FillWidget();
}

TControlCanvas* TCustomComboBox::PaintCanvas(bool create) { return TBridge::LazyCanvas(fCanvas, this, create); }

void TCustomComboBox::ApplyOwnerDraw() {
  auto* cb = dynamic_cast<TVclComboBox*>(fWidget);
  if (!cb) return;
  bool owner = IsOwnerDrawn();
  // Whether PaintEdit is set tells which mode the widget is in. A call that changes nothing must
  // stop here, or a second delegate would be put in with the first as its Previous.
  if (owner == bool(cb->PaintEdit)) return;
  if (!owner) {
    cb->PaintEdit = nullptr;
    if (auto* mine = dynamic_cast<TItemDelegate*>(cb->itemDelegate())) {
      // Previous is a QPointer, which turns null if that delegate has been deleted; a new styled
      // delegate then takes its place.
      cb->setItemDelegate(mine->Previous ? mine->Previous.data() : new QStyledItemDelegate(cb));
      mine->deleteLater();
    }
    cb->update();
    return;
  }
  auto* mine = new TItemDelegate(cb);
  mine->Previous = cb->itemDelegate();
  cb->setItemDelegate(mine);
  cb->PaintEdit = [cb](QPainter& p, const QRect& r) {
    auto* c = Cast<TCustomComboBox>(ControlOf(cb));
    if (!c) return;
    TControlCanvas* cv = c->PaintCanvas();
    // The picture covers the whole box, so the edit part can be drawn at its own coordinates.
    cv->SetPictureSize(cb->width(), cb->height());
    TOwnerDrawState state{odComboBoxEdit};
    if (!c->Enabled()) state.Include(odDisabled);
    else if (cb->hasFocus() && !c->DroppedDown()) state += {odSelected, odFocused};
    c->PaintOwnerItem(p, cv->Picture(), c->fItemIndex, RectOfQ(r), state);
  };
  cb->update();
}

// Draws one item into pic at r and copies that rectangle to p, for the edit part as well as for
// rows of the list. An index without an item, such as -1, gives only the background, and the focus
// frame if asked for.
void TCustomComboBox::PaintOwnerItem(QPainter& p, QImage& pic, Integer index, const TRect& r, TOwnerDrawState state) {
  if (pic.isNull() || r.Width() <= 0 || r.Height() <= 0) return;
  TControlCanvas* cv = PaintCanvas();
  QRect qr = QRectOf(r);
  {
    // This painter must end before PaintOn draws on the same picture, since an image takes one
    // active painter at a time; the inner block sees to that.
    QPainter erase(&pic);
    erase.fillRect(qr, QColorOf(Color()));
  }
  TBridge::PaintOn(cv, pic, [&] {
    SetCanvasFont(cv, Font());
    cv->Brush()->SetStyle(bsSolid);
    cv->Brush()->SetColor(Color());
    // The highlight colours are set before DrawItem, so an OnDrawItem handler finds brush and font
    // ready for the item's state.
    if (index >= 0 && state.Contains(odSelected)) {
      cv->Brush()->SetColor(clHighlight);
      cv->Font()->SetColor(clHighlightText);
    }
    if (index >= 0 && index < fItems->Count()) DrawItem(index, r, state);
    else cv->FillRect(r);
    // The focus frame comes after the item, which would otherwise paint over it.
    if (state.Contains(odFocused)) cv->DrawFocusRect(r);
  });
  p.drawImage(qr, pic, qr);
}

void TCustomComboBox::DrawItem(Integer Index, const TRect& Rect, TOwnerDrawState State) {
  // A handler takes over the whole drawing, background included; what follows is the default look
  // without one.
  if (OnDrawItem) {
    OnDrawItem(this, Index, Rect, State);
    return;
  }
  TCanvas* cv = Canvas();
  cv->FillRect(Rect);
  if (Index >= 0 && Index < fItems->Count()) cv->TextOut(Rect.Left + 2, Rect.Top, fItems->Get(Index));
}

void TCustomComboBox::MeasureItem(Integer Index, Integer& Height) { CallHandler(OnMeasureItem, this, Index, Height); }

void TCustomComboBox::SetItemHeight(Integer v) {
  if (v <= 0 || v == fItemHeight) return;
  // A height above the limit is cut, not refused: 300 is stored as 255. Only owner-drawn styles
  // give their items a height in FillWidget, so only they need a new fill.
  fItemHeight = ClampItemHeight(v);
  if (IsOwnerDrawn()) FillWidget();
}

Integer TCustomComboBox::GetItemHt() {
  auto* cb = dynamic_cast<QComboBox*>(fWidget);
  // In the standard styles Qt decides how high a row is, so the first row is measured. Without a
  // widget or items, and for the owner-drawn styles, the stored height is the answer.
  if (IsOwnerDrawn() || !cb || !cb->view() || cb->count() == 0) return fItemHeight;
  return cb->view()->sizeHintForRow(0);
}

void TCustomComboBox::Invalidate() {
  TWinControl::Invalidate();
  // The drop-down list is a window of its own, which a repaint of the box doesn't reach.
  if (auto* cb = dynamic_cast<QComboBox*>(fWidget); cb && cb->view()) cb->view()->viewport()->update();
}

void TCustomComboBox::FillWidget() {
  auto* cb = dynamic_cast<QComboBox*>(fWidget);
  if (!cb) return;
  TInternalGuard guard;
  cb->clear();
  for (const auto& i : fItems->fItems) cb->addItem(QStr(i.S));
  if (IsOwnerDrawn())
    for (Integer i = 0; i < Integer(fItems->fItems.size()); ++i) {
      // Each item starts from the common height; in the variable style MeasureItem may change it,
      // and the result is clamped before it is stored.
      Integer h = fItemHeight;
      if (fStyle == csOwnerDrawVariable) terrova::CallGuarded(this, [&] { MeasureItem(i, h); });
      cb->setItemData(i, QSize(0, ClampItemHeight(h)), Qt::SizeHintRole);
    }
  cb->setMaxVisibleItems(std::max(1, fDropDownCount));
  // Index and text come after the items: Qt makes the first item added to an empty box current,
  // and setting the index puts that item's text into the edit. Typed text that matches no item
  // would be lost in any other order.
  cb->setCurrentIndex(fItemIndex);
  if (cb->isEditable()) cb->setEditText(QStr(fText));
}

void TCustomComboBox::UpdateWidgetText() {
  auto* cb = dynamic_cast<QComboBox*>(fWidget);
  if (!cb) return;
  TInternalGuard guard;
  // The index first: an editable box given no index clears its text.
  cb->setCurrentIndex(fItemIndex);
  if (cb->isEditable()) cb->setEditText(QStr(fText));
}

// A list style can show only its items: text that matches one takes that item's spelling, so "ABC"
// becomes "abc" if the item reads so, and other text becomes empty with index -1. An editable box
// keeps its text as given and only looks up the index.
void TCustomComboBox::TextChanged() {
  if (IsListStyle()) {
    Integer i = fItems->IndexOf(fText);
    fItemIndex = i;
    fText = i >= 0 ? fItems->Get(i) : AnsiString();
  } else {
    fItemIndex = fItems->IndexOf(fText);
  }
  UpdateWidgetText();
}

// An index out of range counts as -1 and empties the text. The widget is updated under a guard, so
// choosing an item from code raises neither OnSelect nor OnChange here.
void TCustomComboBox::SetItemIndex(Integer v) {
  if (v < -1 || v >= fItems->Count()) v = -1;
  fItemIndex = v;
  fText = v >= 0 ? fItems->Get(v) : AnsiString();
  UpdateWidgetText();
}

// Handles an item the user picked. Index and text are stored before Click and Select, so their
// handlers read the new item.
void TCustomComboBox::Selected(Integer index) {
  fItemIndex = index;
  fText = index >= 0 && index < fItems->Count() ? fItems->Get(index) : AnsiString();
  Click();
  Select();
}

void TCustomComboBox::SetStyle(TComboBoxStyle v) {
  if (!terrova::StoreIfChanged(fStyle, v)) return;
  if (auto* cb = dynamic_cast<QComboBox*>(fWidget)) {
    TInternalGuard guard;
    cb->setEditable(v == csDropDown || v == csSimple);
    // Making a box editable gives it a new line edit, which has to be attached again; the change
    // of mode also touches the text, which FillWidget then restores from the fields.
    if (cb->lineEdit()) Attach(cb->lineEdit(), this);
    ApplyOwnerDraw();
    FillWidget();
  }
}

void TCustomComboBox::SetDropDownCount(Integer v) {
  fDropDownCount = v;
  if (auto* cb = dynamic_cast<QComboBox*>(fWidget)) cb->setMaxVisibleItems(std::max(1, v));
}

bool TCustomComboBox::DroppedDown() {
  auto* cb = dynamic_cast<QComboBox*>(fWidget);
  return cb && cb->view() && cb->view()->isVisible();
}

void TCustomComboBox::SetDroppedDown(bool v) {
  auto* cb = dynamic_cast<QComboBox*>(fWidget);
  if (!cb) return;
  if (v) cb->showPopup();
  else cb->hidePopup();
}

void TCustomComboBox::Clear() {
  fItems->Clear();
  SetText("");
}

void TCustomComboBox::SelectAll() {
  if (auto* cb = dynamic_cast<QComboBox*>(fWidget); cb && cb->lineEdit()) cb->lineEdit()->selectAll();
}

void TCustomComboBox::Change() { CallHandler(OnChange, this); }

void TCustomComboBox::Select() {
  // OnSelect takes the place of OnChange when a user picks an item; only without a handler for it
  // is OnChange raised.
  if (OnSelect) OnSelect(this);
  else Change();
}

void TCustomComboBox::DropDown() { CallHandler(OnDropDown, this); }

void TCustomComboBox::CloseUp() { CallHandler(OnCloseUp, this); }

// ---- scroll bars ---------------------------------------------------------------------------------------------

TR_CLASS_IMPL(TScrollBar) {
  PublishAlign(c);
  PublishBiDi(c);
  PublishConstraints(c);
  PublishCtl3D(c);
  PublishDrag(c);
  c.prop("Enabled", &T::Enabled, &T::SetEnabled).Default(true);
  c.prop("Kind", &T::Kind, &T::SetKind).Default(sbHorizontal);
  c.prop("LargeChange", &T::LargeChange, &T::SetLargeChange).Default(1);
  c.prop("Max", &T::Max, &T::SetMax).Default(100);
  c.prop("Min", &T::Min, &T::SetMin).Default(0);
  c.prop("PageSize", &T::PageSize, &T::SetPageSize);
  PublishHints(c);
  PublishPopup(c);
  c.prop("Position", &T::Position, &T::SetPosition).Default(0);
  c.prop("SmallChange", &T::SmallChange, &T::SetSmallChange).Default(1);
  PublishTab(c, true);
  c.prop("Visible", &T::Visible, &T::SetVisible).Default(true);
  c.prop("OnChange", &T::OnChange);
  PublishContextPopup(c);
  PublishFocus(c);
  PublishKeys(c);
  c.prop("OnScroll", &T::OnScroll);
}

TScrollBar::TScrollBar(TComponent* AOwner) : TWinControl(AOwner) {
  fControlStyle = TControlStyle{csFramed, csDoubleClicks, csOpaque};
  SetBounds(0, 0, 121, 17);
  SetTabStop(true);
}

void TScrollBar::SetKind(TScrollBarKind v) {
  if (!terrova::StoreIfChanged(fKind, v)) return;
  // Turning the bar swaps its sides, so 121 by 17 becomes 17 by 121. While loading the size is
  // left as it is.
  if (!ComponentState().Contains(csLoading)) SetBounds(Left(), Top(), Height(), Width());
  UpdateBar();
}

void TScrollBar::SetPageSize(Integer v) {
  // The page must fit into the range: from 0 to 100 it can be 101 at most. While loading this
  // isn't tested, as the range may not be complete yet; a negative page is refused even then.
  if (v < 0 || (!ComponentState().Contains(csLoading) && v > fMax - fMin + 1))
    throw EInvalidOperation("Scroll bar property out of range");
  fPageSize = v;
  UpdateBar();
}

void TScrollBar::SetSmallChange(Integer v) {
  fSmallChange = std::max(1, v);
  UpdateBar();
}

void TScrollBar::SetLargeChange(Integer v) {
  fLargeChange = std::max(1, v);
  UpdateBar();
}

// Sets the three values together because each limits the others. Outside loading, a range that is
// reversed or smaller than the page is refused before anything is stored. OnChange comes last and
// only if the position moved, so a handler sees the new range as well.
void TScrollBar::SetParams(Integer APosition, Integer AMin, Integer AMax) {
  if (!ComponentState().Contains(csLoading) && (AMax < AMin || AMax - AMin + 1 < fPageSize))
    throw EInvalidOperation("Scroll bar property out of range");
  // A position outside the range is moved to its nearer end: 150 in 0 to 100 becomes 100. While
  // loading the maximum may still lie below the minimum, and std::clamp needs its upper limit not
  // to be below the lower one.
  APosition = std::clamp(APosition, AMin, std::max(AMin, AMax));
  bool moved = APosition != fPosition;
  fMin = AMin;
  fMax = AMax;
  fPosition = APosition;
  UpdateBar();
  if (moved && !ComponentState().Contains(csLoading)) Change();
}

void TScrollBar::Change() { CallHandler(OnChange, this); }

void TScrollBar::Scroll(TScrollCode ScrollCode, Integer& ScrollPos) {
  CallHandler(OnScroll, this, ScrollCode, ScrollPos);
}

QWidget* TScrollBar::CreateWidget(QWidget* parentWidget) {
  auto* b = new QScrollBar(fKind == sbHorizontal ? Qt::Horizontal : Qt::Vertical, parentWidget);
  QObject::connect(b, &QAbstractSlider::actionTriggered, [this, b](int action) {
    if (TInternalGuard::Active()) return;
    TScrollCode code = scPosition;
    switch (action) {
      case QAbstractSlider::SliderSingleStepAdd: code = scLineDown; break;
      case QAbstractSlider::SliderSingleStepSub: code = scLineUp; break;
      case QAbstractSlider::SliderPageStepAdd: code = scPageDown; break;
      case QAbstractSlider::SliderPageStepSub: code = scPageUp; break;
      case QAbstractSlider::SliderToMinimum: code = scTop; break;
      case QAbstractSlider::SliderToMaximum: code = scBottom; break;
      case QAbstractSlider::SliderMove: code = scTrack; break;
      default: return;
    }
    terrova::CallGuarded(this, [&] {
      // At this point Qt has moved the slider but not yet its value, so this is the position asked
      // for. Scroll may change it; SetPosition then stores the outcome.
      Integer pos = b->sliderPosition();
      Scroll(code, pos);
      SetPosition(pos);
    });
  });
  QObject::connect(b, &QAbstractSlider::sliderReleased, [this] {
    if (TInternalGuard::Active()) return;
    terrova::CallGuarded(this, [&] {
      // The end of a drag is reported in two steps, the final position and then the end of
      // scrolling. The position itself was already stored by the moves before.
      Integer pos = fPosition;
      Scroll(scPosition, pos);
      Scroll(scEndScroll, pos);
    });
  });
  return b;
}

void TScrollBar::WidgetCreated() {
  TWinControl::WidgetCreated();
  UpdateBar();
}

void TScrollBar::UpdateBar() {
  auto* b = dynamic_cast<QScrollBar*>(fWidget);
  if (!b) return;
  TInternalGuard guard;
  b->setOrientation(fKind == sbHorizontal ? Qt::Horizontal : Qt::Vertical);
  // Qt's maximum is the last place the slider can take, while Max here includes the page: 0 to 100
  // with a page of 10 gives 91, and a page of 0 or 1 gives 100. The range must be set before the
  // value, which Qt would otherwise cut to the old range.
  b->setRange(fMin, std::max(fMin, fMax - std::max(0, fPageSize - 1)));
  // Without a page size the large change decides how far a page step goes.
  b->setPageStep(fPageSize > 0 ? fPageSize : fLargeChange);
  b->setSingleStep(fSmallChange);
  b->setValue(fPosition);
}

// ---- group boxes ---------------------------------------------------------------------------------------------

TR_CLASS_IMPL(TCustomGroupBox) {}

TR_CLASS_IMPL(TGroupBox) {
  PublishAlign(c);
  PublishBiDi(c);
  PublishCaption(c);
  PublishColor(c, clBtnFace);
  PublishConstraintsToFont(c);
  PublishPadding(c);
  PublishParentsToPopup(c);
  PublishTab(c, false);
  c.prop("Visible", &T::Visible, &T::SetVisible).Default(true);
  PublishClicks(c);
  PublishContextPopup(c);
  PublishFocus(c);
  PublishMouse(c);
}

TCustomGroupBox::TCustomGroupBox(TComponent* AOwner) : TCustomControl(AOwner) {
  fControlStyle = TControlStyle{csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks,
                                csReplicatable};
  SetBounds(0, 0, 185, 105);
  SetColor(clBtnFace);
  SetParentColor(true);
}

// Leaves room for the caption and the frame: the top moves down by a line of text, then all sides
// move in by 1 pixel, or by 2 with Ctl3D. With text 13 high and Ctl3D, the top moves by 15 and the
// other sides by 2.
void TCustomGroupBox::AdjustClientRect(TRect& Rect) {
  TCustomControl::AdjustClientRect(Rect);
  SetCanvasFont(MeasureCanvas(), Font());
  Rect.Top += MeasureCanvas()->TextHeight("0");
  InflateRect(Rect, -1, -1);
  if (Ctl3D()) InflateRect(Rect, -1, -1);
}

void TCustomGroupBox::Paint() {
  TCanvas* c = Canvas();
  c->SetFont(Font());
  Integer h = c->TextHeight("0");
  // The frame starts at about half the caption's height, at 5 for text 13 high, so its top line
  // meets the middle of the caption.
  TRect r = Rect(0, h / 2 - 1, Width(), Height());
  // An etched frame: the shadow line, then the highlight one pixel in.
  c->Brush()->SetColor(clBtnHighlight);
  c->FrameRect(Rect(r.Left + 1, r.Top + 1, r.Right, r.Bottom));
  c->Brush()->SetColor(clBtnShadow);
  // Drawn after the highlight frame, so the shadow lies on top where the two cross.
  c->FrameRect(Rect(r.Left, r.Top, r.Right - 1, r.Bottom - 1));
  AnsiString text = Caption();
  if (text.empty()) return;
  TRect tr = Rect(8, 0, 0, h);
  // This first call only measures, setting the rectangle to the caption's size from 8 pixels in.
  // The second draws with a solid brush in the box's colour, which covers the frame's line behind
  // the caption.
  DrawTextOn(c, text, tr, DT_LEFT | DT_SINGLELINE | DT_CALCRECT);
  c->Brush()->SetColor(Color());
  c->Brush()->SetStyle(bsSolid);
  DrawTextOn(c, text, tr, DT_LEFT | DT_SINGLELINE);
}

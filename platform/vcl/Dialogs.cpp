/*
 * Shows message boxes, input boxes and the file, colour and font dialogs. The free functions and
 * the Execute methods gather their settings into a question and take back the answer; the asking
 * itself is left to the object that DialogService() returns. TWidgetDialogs, near the end, answers
 * with Qt's widgets once InstallWidgetDialogs has made it current. The dialog components call
 * DoShow before the question and DoClose after it, and change their stored choice only on a
 * confirmed answer. CreateMessageDialog is different: it builds a form and leaves showing it to
 * the caller.
 */
#include "Dialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include "ExtCtrls.h"
#include "StdCtrls.h"
#include "ScopeGuard.h"
#include "SysUtilsOS.h"
#include "VclBridge.h"
#include "VclPublish.h"
#include "VclQt.h"

using namespace terrova::vcl;

// ---- message boxes -------------------------------------------------------------------------------------

AnsiString MessageDlgCaption(TMsgDlgType DlgType) {
  switch (DlgType) {
    case mtWarning: return "Warning";
    case mtError: return "Error";
    case mtInformation: return "Information";
    case mtConfirmation: return "Confirm";
    default: return ApplicationTitle();
  }
}

// Tries the buttons in order of preference, not of the enumeration, and takes the first one in the
// set: {mbNo, mbCancel} gives mbNo. mbHelp is not a candidate, so a set with Help alone gives
// mbOK, as an empty set does.
TMsgDlgBtn DefaultButtonOf(TMsgDlgButtons Buttons) {
  for (TMsgDlgBtn b : {mbOK, mbYes, mbYesToAll, mbAll, mbRetry, mbNo, mbNoToAll, mbIgnore, mbAbort, mbCancel, mbClose})
    if (Buttons.Contains(b)) return b;
  return mbOK;
}

void ShowMessage(const AnsiString& Msg) { ::MessageDlg(ApplicationTitle(), Msg, mtCustom, {mbOK}, mbOK); }

void ShowMessagePos(const AnsiString& Msg, Integer, Integer) { ShowMessage(Msg); }

Integer MessageDlg(const AnsiString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, Integer HelpCtx) {
  return MessageDlg(Msg, DlgType, Buttons, HelpCtx, DefaultButtonOf(Buttons));
}

Integer MessageDlg(const AnsiString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, Integer,
                   TMsgDlgBtn DefaultButton) {
  // A box without buttons could not be answered, so an empty set becomes a single OK.
  if (Buttons.Empty()) Buttons = TMsgDlgButtons{mbOK};
  return ::MessageDlg(MessageDlgCaption(DlgType), Msg, DlgType, Buttons, DefaultButton);
}

Integer MessageDlgPos(const AnsiString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, Integer HelpCtx, Integer,
                      Integer) {
  return MessageDlg(Msg, DlgType, Buttons, HelpCtx);
}

Integer MessageDlgPosHelp(const AnsiString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, Integer HelpCtx,
                          Integer, Integer, const AnsiString&) {
  return MessageDlg(Msg, DlgType, Buttons, HelpCtx);
}

Integer TaskMessageDlg(const AnsiString& Title, const AnsiString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                       Integer) {
  if (Buttons.Empty()) Buttons = TMsgDlgButtons{mbOK};
  return ::MessageDlg(Title.empty() ? MessageDlgCaption(DlgType) : Title, Msg, DlgType, Buttons,
                      DefaultButtonOf(Buttons));
}

bool InputQuery(const AnsiString& ACaption, const AnsiString& APrompt, AnsiString& Value) {
  TInputQuestion q;
  q.Caption = ACaption;
  q.Prompt = APrompt;
  // The service works on a copy, so Value keeps its old text on cancel. InputBox counts on this to
  // return its default.
  AnsiString v = Value;
  if (!DialogService().InputQuery(q, v)) return false;
  Value = v;
  return true;
}

AnsiString InputBox(const AnsiString& ACaption, const AnsiString& APrompt, const AnsiString& ADefault) {
  AnsiString v = ADefault;
  InputQuery(ACaption, APrompt, v);
  return v;
}

// Makes the text, then one button for each member of the set in table order, then the positions,
// which need the number of buttons and so wait for the loop. Both tables are indexed by the value
// of TMsgDlgBtn and must keep its order. The label and buttons are owned by the form and are freed
// with it.
TForm* CreateMessageDialog(const AnsiString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons) {
  static const char* const kNames[] = {"Yes", "No", "OK", "Cancel", "Abort", "Retry", "Ignore", "All", "No to All",
                                       "Yes to All", "Help", "Close"};
  static const char* const kIds[] = {"Yes", "No", "OK", "Cancel", "Abort", "Retry", "Ignore", "All", "NoToAll",
                                     "YesToAll", "Help", "Close"};
  auto* f = new TForm(Application);
  // Frees the half-built form if a later step throws; Dismiss at the end leaves the finished form
  // to the caller.
  terrova::TScopeGuard drop([f] { f->Free(); });
  f->SetBorderStyle(bsDialog);
  f->SetPosition(poScreenCenter);
  f->SetCaption(MessageDlgCaption(DlgType));
  auto* text = new TLabel(f);
  text->SetName("Message");
  text->SetParent(f);
  text->SetWordWrap(true);
  text->SetBounds(16, 16, 320, 13);
  text->SetCaption(Msg);
  Integer y = text->Top() + text->Height() + 16;
  std::vector<TButton*> buttons;
  TMsgDlgBtn def = DefaultButtonOf(Buttons);
  for (size_t b = 0; b < std::size(kNames); ++b) {
    if (!Buttons.Contains(TMsgDlgBtn(b))) continue;
    auto* btn = new TButton(f);
    btn->SetName(kIds[b]);
    btn->SetParent(f);
    btn->SetCaption(kNames[b]);
    btn->SetModalResult(ModalResultOf(TMsgDlgBtn(b)));
    btn->SetDefault(TMsgDlgBtn(b) == def);
    // Cancel ties a button to the Escape key. When the set has no Cancel button, No takes that
    // part, so a Yes/No form can still be left with Escape.
    btn->SetCancel(TMsgDlgBtn(b) == mbCancel || (!Buttons.Contains(mbCancel) && TMsgDlgBtn(b) == mbNo));
    buttons.push_back(btn);
  }
  // Buttons are 75 wide with gaps of 8, so three take 3 * 75 + 2 * 8 = 241. With a label 320 wide
  // the form is 352 wide, and the row starts at (352 - 241) / 2 = 55, then 138 and 221. The max
  // keeps the gap count from becoming -1 when there are no buttons.
  Integer total = Integer(buttons.size()) * 75 + std::max(0, Integer(buttons.size()) - 1) * 8;
  Integer width = std::max(text->Width() + 32, total + 32);
  Integer x = (width - total) / 2;
  for (TButton* b : buttons) {
    b->SetBounds(x, y, 75, 25);
    x += 83;
  }
  f->SetClientWidth(width);
  f->SetClientHeight(y + 25 + 16);
  drop.Dismiss();
  return f;
}

// ---- dialog components ---------------------------------------------------------------------------------

TR_CLASS_IMPL(TCommonDialog) {}

void TCommonDialog::DefineProperties(TFiler* Filer) {
  TComponent::DefineProperties(Filer);
  DefineDesignPosition(this, Filer);
}

void TCommonDialog::DoShow() { CallHandler(OnShow, this); }

void TCommonDialog::DoClose() { CallHandler(OnClose, this); }

// The defaults must match the initial field values in the class: by the VCL's streaming rules a
// value equal to its default is not written, so after loading the property has whatever the
// constructor gave it.
TR_CLASS_IMPL(TOpenDialog) {
  c.prop("Ctl3D", &T::Ctl3D, &T::SetCtl3D).Default(true);
  c.prop("DefaultExt", &T::DefaultExt, &T::SetDefaultExt);
  c.prop("FileEditStyle", &T::FileEditStyle, &T::SetFileEditStyle).Default(fsEdit);
  c.prop("FileName", &T::FileName, &T::SetFileName);
  c.prop("Filter", &T::Filter, &T::SetFilter);
  c.prop("FilterIndex", &T::FilterIndex, &T::SetFilterIndex).Default(1);
  c.prop("HelpContext", &T::HelpContext, &T::SetHelpContext).Default(0);
  c.prop("HistoryList", &T::HistoryList, &T::SetHistoryList);
  c.prop("InitialDir", &T::InitialDir, &T::SetInitialDir);
  c.prop("Options", &T::Options, &T::SetOptions).Default(TOpenOptions{ofHideReadOnly, ofEnableSizing});
  c.prop("OptionsEx", &T::OptionsEx, &T::SetOptionsEx).Default(TOpenOptionsEx());
  c.prop("Title", &T::Title, &T::SetTitle);
  c.prop("OnCanClose", &T::OnCanClose);
  c.prop("OnClose", &T::OnClose);
  c.prop("OnFolderChange", &T::OnFolderChange);
  c.prop("OnSelectionChange", &T::OnSelectionChange);
  c.prop("OnShow", &T::OnShow);
  c.prop("OnTypeChange", &T::OnTypeChange);
}

TOpenDialog::TOpenDialog(TComponent* AOwner)
    : TCommonDialog(AOwner), fFiles(std::make_unique<TStringList>()), fHistory(std::make_unique<TStringList>()) {}

TOpenDialog::~TOpenDialog() = default;

bool TOpenDialog::DoCanClose() {
  bool can = true;
  if (OnCanClose) OnCanClose(this, can);
  return can;
}

// Shared by the open and save dialogs, which differ only in the Save flag. On cancel the stored
// names and filter index stay as they were.
bool TOpenDialog::Ask(bool save) {
  const TFileQuestion q{.Save = save,
                        .Title = fTitle,
                        .Filter = fFilter,
                        .FilterIndex = fFilterIndex,
                        .DefaultExt = fDefaultExt,
                        .InitialDir = fInitialDir,
                        .FileName = fFileName,
                        .MultiSelect = fOptions.Contains(ofAllowMultiSelect),
                        .MustExist = fOptions.Contains(ofFileMustExist),
                        .OverwritePrompt = fOptions.Contains(ofOverwritePrompt)};
  DoShow();
  TFileAnswer a;
  bool ok = DialogService().FileDlg(q, a);
  if (ok) {
    fFiles->Clear();
    for (AnsiString f : a.Files) {
      // A name without an extension takes the default one.
      if (!fDefaultExt.empty() && ExtractFileExt(f).empty()) f += "." + fDefaultExt;
      fFiles->Add(f);
    }
    fFileName = fFiles->Count() > 0 ? fFiles->Get(0) : AnsiString();
    if (a.FilterIndex > 0) fFilterIndex = a.FilterIndex;
    // Asked after the results are stored, so an OnCanClose handler can look at FileName and Files.
    // A refusal makes Execute return false.
    ok = DoCanClose();
  }
  DoClose();
  return ok;
}

bool TOpenDialog::Execute() { return Ask(false); }

TR_CLASS_IMPL(TSaveDialog) {}

bool TSaveDialog::Execute() { return Ask(true); }

TR_CLASS_IMPL(TColorDialog) {
  c.prop("Color", &T::Color, &T::SetColor).Type(TypeInfo_TColor()).Default(clBlack);
  c.prop("Ctl3D", &T::Ctl3D, &T::SetCtl3D).Default(true);
  c.prop("CustomColors", &T::CustomColors, &T::SetCustomColors);
  c.prop("HelpContext", &T::HelpContext, &T::SetHelpContext).Default(0);
  c.prop("Options", &T::Options, &T::SetOptions).Default(TColorDialogOptions());
  c.prop("OnClose", &T::OnClose);
  c.prop("OnShow", &T::OnShow);
}

TColorDialog::TColorDialog(TComponent* AOwner) : TCommonDialog(AOwner), fCustomColors(std::make_unique<TStringList>()) {}
TColorDialog::~TColorDialog() = default;

bool TColorDialog::Execute() {
  TColorQuestion q;
  q.Color = ColorToRGB(fColor);
  q.FullOpen = fOptions.Contains(cdFullOpen);
  // Fills all MaxCustomColors places, so that place i belongs to the letter 'A' + i, from A to P.
  // A line "ColorA=FF" is read as hexadecimal "$FF", which is 255. A missing or unreadable line
  // gives white, which keeps the later colours in their places.
  for (Integer i = 0; i < MaxCustomColors; ++i) {
    AnsiString v = fCustomColors->Values(AnsiString("Color") + char('A' + i));
    Integer c = 0;
    if (!v.empty() && TryStrToInt("$" + v, c)) q.CustomColors.push_back(c);
    else q.CustomColors.push_back(Integer(clWhite));
  }
  DoShow();
  Integer chosen = q.Color;
  bool ok = DialogService().ColorDlg(q, chosen);
  if (ok) fColor = chosen;
  DoClose();
  return ok;
}

TR_CLASS_IMPL(TFontDialog) {
  c.prop("Ctl3D", &T::Ctl3D, &T::SetCtl3D).Default(true);
  c.prop("Device", &T::Device, &T::SetDevice).Default(fdScreen);
  c.prop("Font", &T::Font, &T::SetFont);
  c.prop("HelpContext", &T::HelpContext, &T::SetHelpContext).Default(0);
  c.prop("MaxFontSize", &T::MaxFontSize, &T::SetMaxFontSize).Default(0);
  c.prop("MinFontSize", &T::MinFontSize, &T::SetMinFontSize).Default(0);
  c.prop("Options", &T::Options, &T::SetOptions).Default(TFontDialogOptions{fdEffects});
  c.prop("OnClose", &T::OnClose);
  c.prop("OnShow", &T::OnShow);
}

TFontDialog::TFontDialog(TComponent* AOwner) : TCommonDialog(AOwner), fFont(std::make_unique<TControlFont>()) {}
TFontDialog::~TFontDialog() = default;

// The font's values travel in a separate TFontChoice, so fFont is not touched until the choice is
// confirmed.
bool TFontDialog::Execute() {
  TFontChoice f;
  f.Name = fFont->Name();
  f.Size = fFont->Size();
  f.Color = ColorToRGB(fFont->Color());
  f.Style = fFont->Style();
  f.Charset = fFont->Charset();
  DoShow();
  bool ok = DialogService().FontDlg(f);
  if (ok) {
    // The limits are applied to the answer, and 0 means no limit on that side. With 8 and 72, a
    // size of 6 becomes 8 and 80 becomes 72. The upper limit comes last, so it wins if the two
    // cross.
    if (fOptions.Contains(fdLimitSize)) {
      if (fMinFontSize > 0 && f.Size < fMinFontSize) f.Size = fMinFontSize;
      if (fMaxFontSize > 0 && f.Size > fMaxFontSize) f.Size = fMaxFontSize;
    }
    fFont->SetName(f.Name);
    fFont->SetSize(f.Size);
    fFont->SetColor(f.Color);
    fFont->SetStyle(f.Style);
    fFont->SetCharset(f.Charset);
  }
  DoClose();
  return ok;
}

// ---- the dialogs that ask a person ---------------------------------------------------------------------

namespace {

// Turns pairs of label and masks into Qt's filter list. A label that already shows its masks is
// kept, so "Text (*.txt)" stays as it is while "All" with "*.*" becomes "All (*.*)". The entry at
// the 1-based index also goes to selected, which is left alone when the index is out of range.
QString QtFilter(const AnsiString& filter, Integer index, QString* selected) {
  // "Text (*.txt)|*.txt|All|*.*" becomes "Text (*.txt) (*.txt);;All (*.*)".
  QStringList parts = QStr(filter).split('|');
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString masks = parts[i + 1];
    masks.replace(';', ' ');
    QString entry = parts[i].contains('(' + masks + ')') ? parts[i] : parts[i] + " (" + masks + ")";
    out << entry;
    if (selected && (i / 2 + 1) == index) *selected = entry;
  }
  return out.join(";;");
}

class TWidgetDialogs : public TDialogService {
 public:
  TModalResult MessageDlg(const TDialogQuestion& q) override {
    // Indexed by TMsgDlgBtn. Qt has no standard button for All, so the entry at mbAll only fills
    // the place, and the loop adds a button with its own text instead.
    static const QMessageBox::StandardButton kButtons[] = {
        QMessageBox::Yes,    QMessageBox::No,       QMessageBox::Ok,       QMessageBox::Cancel,
        QMessageBox::Abort,  QMessageBox::Retry,    QMessageBox::Ignore,   QMessageBox::YesToAll,
        QMessageBox::NoToAll, QMessageBox::YesToAll, QMessageBox::Help,    QMessageBox::Close};
    QMessageBox box;
    box.setWindowTitle(QStr(q.Caption));
    box.setText(QStr(q.Text));
    switch (q.Type) {
      case mtWarning: box.setIcon(QMessageBox::Warning); break;
      case mtError: box.setIcon(QMessageBox::Critical); break;
      case mtInformation: box.setIcon(QMessageBox::Information); break;
      case mtConfirmation: box.setIcon(QMessageBox::Question); break;
      default: break;
    }
    std::map<QAbstractButton*, TMsgDlgBtn> which;
    for (size_t b = 0; b < std::size(kButtons); ++b) {
      if (!q.Buttons.Contains(TMsgDlgBtn(b))) continue;
      QAbstractButton* button = b == size_t(mbAll) ? box.addButton("All", QMessageBox::AcceptRole)
                                                   : box.addButton(kButtons[b]);
      which[button] = TMsgDlgBtn(b);
      if (TMsgDlgBtn(b) == q.DefaultButton) box.setDefaultButton(static_cast<QPushButton*>(button));
    }
    box.exec();
    // clickedButton can be null, for which the lookup finds nothing. The answer is then Cancel if
    // that was offered, otherwise the default button.
    auto it = which.find(box.clickedButton());
    if (it != which.end()) return ModalResultOf(it->second);
    return q.Buttons.Contains(mbCancel) ? mrCancel : ModalResultOf(q.DefaultButton);
  }

  bool InputQuery(const TInputQuestion& q, AnsiString& value) override {
    bool ok = false;
    QString t = QInputDialog::getText(nullptr, QStr(q.Caption), QStr(q.Prompt),
                                      q.Password ? QLineEdit::Password : QLineEdit::Normal, QStr(value), &ok);
    if (ok) value = AStr(t);
    return ok;
  }

  bool FileDlg(const TFileQuestion& q, TFileAnswer& a) override {
    // Goes both ways: QtFilter puts in the entry to start with, and Qt's dialog replaces it with
    // the one the user ended on.
    QString selected;
    QString filter = QtFilter(q.Filter, q.FilterIndex, &selected);
    QString dir = QStr(q.InitialDir);
    if (!q.FileName.empty()) dir = dir.isEmpty() ? QStr(q.FileName) : dir + "/" + QStr(q.FileName);
    QFileDialog::Options opts;
    if (!q.OverwritePrompt) opts |= QFileDialog::DontConfirmOverwrite;
    QStringList files;
    if (q.Save) {
      QString f = QFileDialog::getSaveFileName(nullptr, QStr(q.Title), dir, filter, &selected, opts);
      if (!f.isEmpty()) files << f;
    } else if (q.MultiSelect) {
      files = QFileDialog::getOpenFileNames(nullptr, QStr(q.Title), dir, filter, &selected, opts);
    } else {
      QString f = QFileDialog::getOpenFileName(nullptr, QStr(q.Title), dir, filter, &selected, opts);
      if (!f.isEmpty()) files << f;
    }
    if (files.isEmpty()) return false;
    a.Files.clear();
    for (const QString& f : files) a.Files.push_back(AStr(f));
    QStringList entries = filter.split(";;");
    // indexOf counts from 0 and gives -1 when nothing matches, so adding 1 gives a 1-based index
    // or 0. For 0, the index from the question is handed back.
    a.FilterIndex = Integer(entries.indexOf(selected)) + 1;
    if (a.FilterIndex <= 0) a.FilterIndex = q.FilterIndex;
    return true;
  }

  bool ColorDlg(const TColorQuestion& q, Integer& color) override {
    for (size_t i = 0; i < q.CustomColors.size() && int(i) < QColorDialog::customCount(); ++i)
      QColorDialog::setCustomColor(int(i), QColorOf(q.CustomColors[i]));
    QColor c = QColorDialog::getColor(QColorOf(q.Color));
    if (!c.isValid()) return false;
    color = ColorOfQ(c);
    return true;
  }

  // Qt's font dialog offers neither colour nor character set, so those two fields go back as they
  // came.
  bool FontDlg(TFontChoice& font) override {
    TControlFont f;
    f.SetName(font.Name);
    f.SetSize(font.Size);
    f.SetStyle(font.Style);
    bool ok = false;
    QFont q = QFontDialog::getFont(&ok, QFontOf(&f));
    if (!ok) return false;
    font.Name = AStr(q.family());
    // pointSize is -1 for a font sized in pixels. The pixels are then converted at 96 to the inch,
    // so 16 pixels give 12 points.
    font.Size = q.pointSize() > 0 ? q.pointSize() : Integer(q.pixelSize() * 72 / 96);
    font.Style = Byte((q.bold() ? 1 : 0) | (q.italic() ? 2 : 0) | (q.underline() ? 4 : 0) | (q.strikeOut() ? 8 : 0));
    return true;
  }

  bool HasPerson() const override { return true; }
};

}  // namespace

void terrova::InstallWidgetDialogs() {
  static TWidgetDialogs service;  // lives for the whole run
  // The service is installed by address, so it has to be a static object. A repeated call finds it
  // in place and does nothing.
  if (&DialogService() != &service) SetDialogService(&service);
}

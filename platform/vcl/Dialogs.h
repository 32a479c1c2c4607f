// Dialogs: message boxes, input boxes and the file, colour and font dialogs.
// All of them ask through the dialog service, so that tests answer them.
#pragma once

#include <memory>

#include "Controls.h"
#include "DialogService.h"
#include "Forms.h"
#include "VclClass.h"

TR_ENUM(TOpenOption, ofReadOnly, ofOverwritePrompt, ofHideReadOnly, ofNoChangeDir, ofShowHelp, ofNoValidate,
        ofAllowMultiSelect, ofExtensionDifferent, ofPathMustExist, ofFileMustExist, ofCreatePrompt, ofShareAware,
        ofNoReadOnlyReturn, ofNoTestFileCreate, ofNoNetworkButton, ofNoLongNames, ofOldStyleDialog,
        ofNoDereferenceLinks, ofEnableIncludeNotify, ofEnableSizing, ofDontAddToRecent, ofForceShowHidden)
TR_SET(TOpenOptions, TOpenOption)
TR_ENUM(TOpenOptionEx, ofExNoPlacesBar)
TR_SET(TOpenOptionsEx, TOpenOptionEx)
TR_ENUM(TFileEditStyle, fsEdit, fsComboBox)
TR_ENUM(TColorDialogOption, cdFullOpen, cdPreventFullOpen, cdShowHelp, cdSolidColor, cdAnyColor)
TR_SET(TColorDialogOptions, TColorDialogOption)
TR_ENUM(TFontDialogOption, fdAnsiOnly, fdTrueTypeOnly, fdEffects, fdFixedPitchOnly, fdForceFontExist, fdNoFaceSel,
        fdNoOEMFonts, fdNoSimulations, fdNoSizeSel, fdNoStyleSel, fdNoVectorFonts, fdShowHelp, fdWysiwyg,
        fdLimitSize, fdScalableOnly, fdApplyButton)
TR_SET(TFontDialogOptions, TFontDialogOption)
TR_ENUM(TFontDialogDevice, fdScreen, fdPrinter, fdBoth)

inline constexpr Integer MaxCustomColors = 16;
inline const TMsgDlgButtons mbYesNo{mbYes, mbNo};
inline const TMsgDlgButtons mbYesNoCancel{mbYes, mbNo, mbCancel};
inline const TMsgDlgButtons mbYesAllNoAllCancel{mbYes, mbYesToAll, mbNo, mbNoToAll, mbCancel};
inline const TMsgDlgButtons mbOKCancel{mbOK, mbCancel};
inline const TMsgDlgButtons mbAbortRetryIgnore{mbAbort, mbRetry, mbIgnore};
inline const TMsgDlgButtons mbAbortIgnore{mbAbort, mbIgnore};

// The caption of a message box of a kind ("Warning", "Error" ...; the
// application's title for mtCustom).
AnsiString MessageDlgCaption(TMsgDlgType DlgType);
// The button a message box has as its default: OK, else Yes, else Retry ...
TMsgDlgBtn DefaultButtonOf(TMsgDlgButtons Buttons);

void ShowMessage(const AnsiString& Msg);
void ShowMessagePos(const AnsiString& Msg, Integer X, Integer Y);
template <class... A> void ShowMessageFmt(const AnsiString& Msg, const A&... Args) { ShowMessage(Format(Msg, Args...)); }
Integer MessageDlg(const AnsiString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, Integer HelpCtx);
Integer MessageDlg(const AnsiString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, Integer HelpCtx,
                   TMsgDlgBtn DefaultButton);
Integer MessageDlgPos(const AnsiString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, Integer HelpCtx, Integer X,
                      Integer Y);
Integer MessageDlgPosHelp(const AnsiString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, Integer HelpCtx,
                          Integer X, Integer Y, const AnsiString& HelpFileName);
Integer TaskMessageDlg(const AnsiString& Title, const AnsiString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                       Integer HelpCtx);
// The text typed (Default when cancelled); true when confirmed.
AnsiString InputBox(const AnsiString& ACaption, const AnsiString& APrompt, const AnsiString& ADefault);
bool InputQuery(const AnsiString& ACaption, const AnsiString& APrompt, AnsiString& Value);
// A form that shows the message with its buttons (each closes it with its
// modal result); the caller shows it modally and frees it.
TForm* CreateMessageDialog(const AnsiString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons);

class TCommonDialog : public TComponent {
  TR_CLASS(TCommonDialog, TComponent)
  explicit TCommonDialog(TComponent* AOwner) : TComponent(AOwner) {}
  TR_FIELD_PROPERTY(bool, Ctl3D)
  TR_FIELD_PROPERTY(Integer, HelpContext)
  HWND Handle() const { return 0; }
  // Asks; true when something was chosen.
  virtual bool Execute() { return false; }
  void DefineProperties(TFiler* Filer) override;
  TNotifyEvent OnClose;
  TNotifyEvent OnShow;

 protected:
  virtual void DoShow();
  virtual void DoClose();

 private:
  bool fCtl3D = true;
  Integer fHelpContext = 0;
};

class TOpenDialog : public TCommonDialog {
  TR_CLASS(TOpenDialog, TCommonDialog)
  explicit TOpenDialog(TComponent* AOwner);
  ~TOpenDialog() override;
  TR_FIELD_PROPERTY(const AnsiString&, DefaultExt)
  TR_FIELD_PROPERTY(const AnsiString&, FileName)
  TStrings* Files() { return fFiles.get(); }
  TStrings* HistoryList() { return fHistory.get(); }
  void SetHistoryList(TStrings* v) { fHistory->Assign(v); }
  TR_FIELD_PROPERTY(const AnsiString&, Filter)
  TR_FIELD_PROPERTY(Integer, FilterIndex)
  TR_FIELD_PROPERTY(const AnsiString&, InitialDir)
  TR_FIELD_PROPERTY(TOpenOptions, Options)
  TR_FIELD_PROPERTY(TOpenOptionsEx, OptionsEx)
  TR_FIELD_PROPERTY(const AnsiString&, Title)
  TR_FIELD_PROPERTY(TFileEditStyle, FileEditStyle)
  bool Execute() override;
  virtual bool DoCanClose();

  TCloseQueryEvent OnCanClose;
  TNotifyEvent OnFolderChange;
  TNotifyEvent OnSelectionChange;
  TNotifyEvent OnTypeChange;

 protected:
  bool Ask(bool save);

 private:
  AnsiString fDefaultExt, fFileName, fFilter, fInitialDir, fTitle;
  std::unique_ptr<TStringList> fFiles, fHistory;
  Integer fFilterIndex = 1;
  TOpenOptions fOptions{ofHideReadOnly, ofEnableSizing};
  TOpenOptionsEx fOptionsEx;
  TFileEditStyle fFileEditStyle = fsEdit;
};

class TSaveDialog : public TOpenDialog {
  TR_CLASS(TSaveDialog, TOpenDialog)
  explicit TSaveDialog(TComponent* AOwner) : TOpenDialog(AOwner) {}
  bool Execute() override;
};

class TColorDialog : public TCommonDialog {
  TR_CLASS(TColorDialog, TCommonDialog)
  explicit TColorDialog(TComponent* AOwner);
  ~TColorDialog() override;
  TR_FIELD_PROPERTY(TColor, Color)
  // "ColorA=FFFFFF" ... "ColorP=..." lines of hexadecimal $BBGGRR values.
  TStrings* CustomColors() { return fCustomColors.get(); }
  void SetCustomColors(TStrings* v) { fCustomColors->Assign(v); }
  TR_FIELD_PROPERTY(TColorDialogOptions, Options)
  bool Execute() override;

 private:
  TColor fColor = clBlack;
  std::unique_ptr<TStringList> fCustomColors;
  TColorDialogOptions fOptions;
};

class TFontDialog : public TCommonDialog {
  TR_CLASS(TFontDialog, TCommonDialog)
  explicit TFontDialog(TComponent* AOwner);
  ~TFontDialog() override;
  TFont* Font() { return fFont.get(); }
  void SetFont(TFont* v) { fFont->Assign(v); }
  TR_FIELD_PROPERTY(TFontDialogDevice, Device)
  TR_FIELD_PROPERTY(Integer, MinFontSize)
  TR_FIELD_PROPERTY(Integer, MaxFontSize)
  TR_FIELD_PROPERTY(TFontDialogOptions, Options)
  bool Execute() override;

 private:
  std::unique_ptr<TFont> fFont;
  TFontDialogDevice fDevice = fdScreen;
  Integer fMinFontSize = 0, fMaxFontSize = 0;
  TFontDialogOptions fOptions{fdEffects};
};

namespace terrova {
// Installs the dialog service that asks a person through Qt's dialogs (the
// application does so when the program has a screen).
void InstallWidgetDialogs();
}  // namespace terrova

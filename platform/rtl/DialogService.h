// The one service through which the program asks modal questions. Tests
// replace it with scripted answers, so nothing under test waits on a person.
#pragma once

#include <deque>
#include <optional>
#include <vector>

#include "TypInfo.h"

TR_ENUM(TMsgDlgType, mtWarning, mtError, mtInformation, mtConfirmation, mtCustom)
TR_ENUM(TMsgDlgBtn, mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp,
        mbClose)
TR_SET(TMsgDlgButtons, TMsgDlgBtn)

using TModalResult = Integer;
enum : TModalResult {
  mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7,
  mrAll = 8, mrNoToAll = 9, mrYesToAll = 10, mrClose = 11,
};

// The modal result that pressing the button gives (mbHelp gives mrNone).
TModalResult ModalResultOf(TMsgDlgBtn button);

// A message box: caption, text, icon kind and buttons.
struct TDialogQuestion {
  AnsiString Caption;
  AnsiString Text;
  TMsgDlgType Type = mtInformation;
  TMsgDlgButtons Buttons{mbOK};
  TMsgDlgBtn DefaultButton = mbOK;
};

// A line of text to type (the input box).
struct TInputQuestion {
  AnsiString Caption;
  AnsiString Prompt;
  bool Password = false;  // the text is not shown
};

// A file to open or to save, and what was chosen. Filter is the platform's
// "Description|*.ext;*.ex2|..." list; FilterIndex counts from 1.
struct TFileQuestion {
  bool Save = false;
  AnsiString Title;
  AnsiString Filter;
  Integer FilterIndex = 1;
  AnsiString DefaultExt;
  AnsiString InitialDir;
  AnsiString FileName;
  bool MultiSelect = false;
  bool MustExist = false;        // only an existing file may be chosen
  bool OverwritePrompt = false;  // choosing an existing file to save asks first
};
struct TFileAnswer {
  std::vector<AnsiString> Files;  // one unless MultiSelect
  Integer FilterIndex = 1;
};

// A colour ($00BBGGRR) or a font to choose.
struct TColorQuestion {
  Integer Color = 0;
  std::vector<Integer> CustomColors;
  bool FullOpen = false;
};
struct TFontChoice {
  AnsiString Name;
  Integer Size = 8;     // points
  Integer Color = 0;    // $00BBGGRR
  Byte Style = 0;       // bit 0 bold, 1 italic, 2 underline, 3 strike-out
  Byte Charset = 1;
};

class TDialogService {
 public:
  virtual ~TDialogService() = default;
  // Shows the question modally and answers the modal result of the button
  // pressed. Without a person to ask: the question goes to standard error
  // and the default button is the answer.
  virtual TModalResult MessageDlg(const TDialogQuestion& question);
  // The questions that want a choice answer false for "cancelled" and leave
  // their value as it was. Without a person to ask they go to standard error
  // and are cancelled (nothing is chosen for anybody).
  virtual bool InputQuery(const TInputQuestion& question, AnsiString& value);
  virtual bool FileDlg(const TFileQuestion& question, TFileAnswer& answer);
  virtual bool ColorDlg(const TColorQuestion& question, Integer& color);
  virtual bool FontDlg(TFontChoice& font);
  // True when a person answers (or a test stands in for one): only such an
  // answer may be kept for later.
  virtual bool HasPerson() const { return false; }
};

// The installed service (the one without a person when none is installed).
TDialogService& DialogService();
// Installs a service (not owned; nil: the one without a person) and answers
// the one installed before.
TDialogService* SetDialogService(TDialogService* service);

// Asks through the installed service.
TModalResult MessageDlg(const AnsiString& caption, const AnsiString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                        TMsgDlgBtn defaultButton);

// The application's title, the caption of its message boxes: the program's
// file name without extension unless set.
AnsiString ApplicationTitle();
void SetApplicationTitle(const AnsiString& title);

// Scripted answers for tests: installs itself while it lives, answers the
// queued results in order (the default button when the queue is empty) and
// keeps every question asked.
class TScriptedDialogs : public TDialogService {
 public:
  TScriptedDialogs();
  explicit TScriptedDialogs(std::vector<TModalResult> answers);
  ~TScriptedDialogs() override;
  TScriptedDialogs(const TScriptedDialogs&) = delete;
  TScriptedDialogs& operator=(const TScriptedDialogs&) = delete;

  TModalResult MessageDlg(const TDialogQuestion& question) override;
  bool InputQuery(const TInputQuestion& question, AnsiString& value) override;
  bool FileDlg(const TFileQuestion& question, TFileAnswer& answer) override;
  bool ColorDlg(const TColorQuestion& question, Integer& color) override;
  bool FontDlg(TFontChoice& font) override;
  bool HasPerson() const override { return true; }

  void Answer(TModalResult result) { fAnswers.push_back(result); }
  // The answers of the choosing questions, in order; a question asked when
  // none is queued is cancelled.
  void AnswerInput(const AnsiString& text) { fInputs.push_back(text); }
  void CancelInput() { fInputs.push_back(std::nullopt); }
  void AnswerFiles(std::vector<AnsiString> files, Integer filterIndex = 0);
  void CancelFiles() { fFiles.push_back(std::nullopt); }
  void AnswerColor(Integer color) { fColors.push_back(color); }
  void CancelColor() { fColors.push_back(std::nullopt); }
  void AnswerFont(const TFontChoice& font) { fFonts.push_back(font); }
  void CancelFont() { fFonts.push_back(std::nullopt); }

  const std::vector<TDialogQuestion>& Questions() const { return fQuestions; }
  const std::vector<TInputQuestion>& InputQuestions() const { return fInputQuestions; }
  const std::vector<TFileQuestion>& FileQuestions() const { return fFileQuestions; }
  const std::vector<TColorQuestion>& ColorQuestions() const { return fColorQuestions; }
  const std::vector<TFontChoice>& FontQuestions() const { return fFontQuestions; }

 private:
  TDialogService* fPrevious;
  std::deque<TModalResult> fAnswers;
  std::deque<std::optional<AnsiString>> fInputs;
  std::deque<std::optional<TFileAnswer>> fFiles;
  std::deque<std::optional<Integer>> fColors;
  std::deque<std::optional<TFontChoice>> fFonts;
  std::vector<TDialogQuestion> fQuestions;
  std::vector<TInputQuestion> fInputQuestions;
  std::vector<TFileQuestion> fFileQuestions;
  std::vector<TColorQuestion> fColorQuestions;
  std::vector<TFontChoice> fFontQuestions;
};

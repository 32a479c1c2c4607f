// The one service through which the program asks modal questions. Tests
// replace it with scripted answers, so nothing under test waits on a person.
#pragma once

#include <deque>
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

class TDialogService {
 public:
  virtual ~TDialogService() = default;
  // Shows the question modally and answers the modal result of the button
  // pressed. Without a person to ask: the question goes to standard error
  // and the default button is the answer.
  virtual TModalResult MessageDlg(const TDialogQuestion& question);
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
  void Answer(TModalResult result) { fAnswers.push_back(result); }
  const std::vector<TDialogQuestion>& Questions() const { return fQuestions; }

 private:
  TDialogService* fPrevious;
  std::deque<TModalResult> fAnswers;
  std::vector<TDialogQuestion> fQuestions;
};

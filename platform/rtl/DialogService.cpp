#include "DialogService.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

namespace {
TDialogService gUnattended;
std::atomic<TDialogService*> gService{nullptr};
std::mutex gTitleLock;
AnsiString gTitle;
bool gTitleSet = false;

const char* const kTypeNames[] = {"Warning", "Error", "Information", "Confirmation", "Message"};
const char* const kButtonNames[] = {"Yes", "No", "OK", "Cancel", "Abort", "Retry", "Ignore", "All", "No to All",
                                    "Yes to All", "Help", "Close"};
}  // namespace

TModalResult ModalResultOf(TMsgDlgBtn button) {
  static constexpr TModalResult kResults[] = {mrYes,   mrNo,  mrOk,      mrCancel,   mrAbort, mrRetry,
                                              mrIgnore, mrAll, mrNoToAll, mrYesToAll, mrNone,  mrClose};
  size_t i = size_t(button);
  return i < std::size(kResults) ? kResults[i] : mrNone;
}

TModalResult TDialogService::MessageDlg(const TDialogQuestion& q) {
  AnsiString buttons;
  for (size_t b = 0; b < std::size(kButtonNames); ++b) {
    if (!q.Buttons.Contains(TMsgDlgBtn(b))) continue;
    if (!buttons.empty()) buttons += ", ";
    buttons += kButtonNames[b];
  }
  size_t t = size_t(q.Type) < std::size(kTypeNames) ? size_t(q.Type) : std::size(kTypeNames) - 1;
  size_t d = size_t(q.DefaultButton) < std::size(kButtonNames) ? size_t(q.DefaultButton) : 2;
  std::fprintf(stderr, "[%s] %s\n%s\n(%s; answered: %s)\n", kTypeNames[t], q.Caption.c_str(), q.Text.c_str(),
               buttons.c_str(), kButtonNames[d]);
  std::fflush(stderr);
  return ModalResultOf(q.DefaultButton);
}

TDialogService& DialogService() {
  TDialogService* s = gService.load();
  return s ? *s : gUnattended;
}

TDialogService* SetDialogService(TDialogService* service) {
  TDialogService* previous = gService.exchange(service);
  return previous ? previous : &gUnattended;
}

TModalResult MessageDlg(const AnsiString& caption, const AnsiString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                        TMsgDlgBtn defaultButton) {
  TDialogQuestion q;
  q.Caption = caption;
  q.Text = text;
  q.Type = type;
  q.Buttons = buttons;
  q.DefaultButton = defaultButton;
  return DialogService().MessageDlg(q);
}

AnsiString ApplicationTitle() {
  std::lock_guard<std::mutex> lock(gTitleLock);
  if (gTitleSet) return gTitle;
  AnsiString name = program_invocation_short_name ? program_invocation_short_name : "";
  size_t dot = name.rfind('.');
  if (dot != AnsiString::npos && dot > 0) name.resize(dot);
  return name;
}

void SetApplicationTitle(const AnsiString& title) {
  std::lock_guard<std::mutex> lock(gTitleLock);
  gTitle = title;
  gTitleSet = true;
}

// ---- scripted answers -------------------------------------------------------------------

TScriptedDialogs::TScriptedDialogs() : fPrevious(SetDialogService(this)) {}

TScriptedDialogs::TScriptedDialogs(std::vector<TModalResult> answers)
    : fPrevious(SetDialogService(this)), fAnswers(answers.begin(), answers.end()) {}

TScriptedDialogs::~TScriptedDialogs() {
  TDialogService* expected = this;
  // Only our own installation is undone (a later one stays in force).
  gService.compare_exchange_strong(expected, fPrevious == &gUnattended ? nullptr : fPrevious);
}

TModalResult TScriptedDialogs::MessageDlg(const TDialogQuestion& q) {
  fQuestions.push_back(q);
  if (fAnswers.empty()) return ModalResultOf(q.DefaultButton);
  TModalResult r = fAnswers.front();
  fAnswers.pop_front();
  return r;
}

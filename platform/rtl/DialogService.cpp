/*
 * Sends each modal question to one process-wide service, held in an atomic pointer where null
 * stands for gUnattended. The base service prints the question to standard error and answers with
 * the default button or a cancel. TScriptedDialogs installs itself on construction, records each
 * question before answering it from the queue for its kind, and on destruction puts its
 * predecessor back if it is still the one installed. The application title is separate state under
 * its own mutex.
 */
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
// Indexed by TMsgDlgBtn, so the order must follow that enum.
const char* const kButtonNames[] = {"Yes", "No", "OK", "Cancel", "Abort", "Retry", "Ignore", "All", "No to All",
                                    "Yes to All", "Help", "Close"};
}  // namespace

TModalResult ModalResultOf(TMsgDlgBtn button) {
  // Also in TMsgDlgBtn order, which differs from the numbering of the results: mbYes is 0 and
  // gives mrYes, 6. A value past the end gives mrNone.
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
  // An out-of-range type prints as the last name, Message, and an out-of-range button as index 2,
  // OK, so neither reads past its table.
  size_t t = size_t(q.Type) < std::size(kTypeNames) ? size_t(q.Type) : std::size(kTypeNames) - 1;
  size_t d = size_t(q.DefaultButton) < std::size(kButtonNames) ? size_t(q.DefaultButton) : 2;
  std::fprintf(stderr, "[%s] %s\n%s\n(%s; answered: %s)\n", kTypeNames[t], q.Caption.c_str(), q.Text.c_str(),
               buttons.c_str(), kButtonNames[d]);
  std::fflush(stderr);
  return ModalResultOf(q.DefaultButton);
}

namespace {
void TellUnattended(const char* kind, const AnsiString& caption, const AnsiString& detail) {
  std::fprintf(stderr, "[%s] %s\n%s\n(answered: Cancel)\n", kind, caption.c_str(), detail.c_str());
  std::fflush(stderr);
}
}  // namespace

bool TDialogService::InputQuery(const TInputQuestion& q, AnsiString&) {
  TellUnattended("Input", q.Caption, q.Prompt);
  return false;
}

bool TDialogService::FileDlg(const TFileQuestion& q, TFileAnswer&) {
  TellUnattended(q.Save ? "Save file" : "Open file", q.Title, q.FileName.empty() ? q.Filter : q.FileName);
  return false;
}

bool TDialogService::ColorDlg(const TColorQuestion&, Integer&) {
  TellUnattended("Colour", "", "");
  return false;
}

bool TDialogService::FontDlg(TFontChoice& font) {
  TellUnattended("Font", "", font.Name);
  return false;
}

TDialogService& DialogService() {
  TDialogService* s = gService.load();
  return s ? *s : gUnattended;
}

// Swaps in one atomic step. A null predecessor is reported as gUnattended, so the result can
// always be called or installed again.
TDialogService* SetDialogService(TDialogService* service) {
  TDialogService* previous = gService.exchange(service);
  return previous ? previous : &gUnattended;
}

TModalResult MessageDlg(const AnsiString& caption, const AnsiString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                        TMsgDlgBtn defaultButton) {
  return DialogService().MessageDlg(TDialogQuestion{caption, text, type, buttons, defaultButton});
}

AnsiString ApplicationTitle() {
  std::lock_guard<std::mutex> lock(gTitleLock);
  if (gTitleSet) return gTitle;
  AnsiString name = program_invocation_short_name ? program_invocation_short_name : "";
  // Drops only the last extension: "tool.x.bin" becomes "tool.x". A leading dot is kept, so
  // ".tool" does not become empty.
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
  // compare_exchange_strong overwrites expected on failure, hence the local copy. If the
  // predecessor was gUnattended, null goes back in, the form that means no service is installed.
  TDialogService* expected = this;
  // Only our own installation is undone (a later one stays in force).
  gService.compare_exchange_strong(expected, fPrevious == &gUnattended ? nullptr : fPrevious);
}

namespace {
// The next queued answer into out; false when it is a cancel or none is queued.
template <class T> bool Next(std::deque<std::optional<T>>& queue, T& out) {
  if (queue.empty()) return false;
  // A queued cancel is used up like an answer, but out is left alone, so the caller's value
  // survives.
  bool given = queue.front().has_value();
  if (given) out = *queue.front();
  queue.pop_front();
  return given;
}
}  // namespace

void TScriptedDialogs::AnswerFiles(std::vector<AnsiString> files, Integer filterIndex) {
  TFileAnswer a;
  a.Files = std::move(files);
  a.FilterIndex = filterIndex;
  fFiles.push_back(std::move(a));
}

bool TScriptedDialogs::InputQuery(const TInputQuestion& q, AnsiString& value) {
  fInputQuestions.push_back(q);
  return Next(fInputs, value);
}

bool TScriptedDialogs::FileDlg(const TFileQuestion& q, TFileAnswer& answer) {
  fFileQuestions.push_back(q);
  // Read into a local first, so an empty file list counts as cancelled without changing answer.
  TFileAnswer a;
  if (!Next(fFiles, a) || a.Files.empty()) return false;
  answer = a;
  // AnswerFiles passes 0 unless told otherwise, which keeps the question's filter: a question with
  // FilterIndex 2 is then answered with 2.
  if (answer.FilterIndex <= 0) answer.FilterIndex = q.FilterIndex;
  return true;
}

bool TScriptedDialogs::ColorDlg(const TColorQuestion& q, Integer& color) {
  fColorQuestions.push_back(q);
  return Next(fColors, color);
}

bool TScriptedDialogs::FontDlg(TFontChoice& font) {
  // Recorded before Next, which may overwrite font with the answer.
  fFontQuestions.push_back(font);
  return Next(fFonts, font);
}

TModalResult TScriptedDialogs::MessageDlg(const TDialogQuestion& q) {
  fQuestions.push_back(q);
  if (fAnswers.empty()) return ModalResultOf(q.DefaultButton);
  TModalResult r = fAnswers.front();
  fAnswers.pop_front();
  return r;
}

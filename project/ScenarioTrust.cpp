/*
 * Decides whether a project's scenarios get extended rights and keeps the answers in a text file,
 * read at construction and rewritten whole after a change. Trusted goes by the general setting
 * first, then by a remembered answer, and asks the user last. An answer is tied to the resolved
 * path and to the digest of the project's bytes, so a changed or moved project counts as unknown.
 */
#include "ScenarioTrust.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "DialogService.h"
#include "GIS_KernelServices.h"
#include "QuillRights.h"
#include "Sha256.h"
#include "SysUtilsOS.h"

namespace terrova {

namespace {
// Read turns a word's position into the enum value and Write does the reverse, so the order here
// must follow the enum.
constexpr const char* kQuestionWords[] = {"ask", "always", "never"};

AnsiString HomeFolder(const char* variable, const char* underHome) {
  if (const char* x = std::getenv(variable); x && *x == '/') return AnsiString(x);
  if (const char* h = std::getenv("HOME"); h && *h) return IncludeTrailingPathDelimiter(h) + underHome;
  return "/tmp";
}

// The key of a project file: its absolute path, links resolved; empty for a
// name that cannot be a line of the settings file.
AnsiString ProjectKey(const AnsiString& projectFile) {
  AnsiString key = ResolvedScriptPath(projectFile);
  return key.find_first_of("\r\n") == AnsiString::npos ? key : AnsiString();
}
}  // namespace

TScenarioTrust::TScenarioTrust(AnsiString settingsFile) : fFile(std::move(settingsFile)) { Read(); }

AnsiString TScenarioTrust::DefaultSettingsFile() {
  return IncludeTrailingPathDelimiter(HomeFolder("XDG_CONFIG_HOME", ".config")) + "Terrova/scenario-trust";
}

void TScenarioTrust::Read() {
  // A negative size, an oversized file or a failed read leaves the members as they were
  // initialised.
  if (FileGetSize(fFile) < 0 || size_t(FileGetSize(fFile)) > MaxFileBytes) return;
  AnsiString text;
  try {
    text = ReadFileBytes(fFile);
  } catch (const Exception&) {
    return;
  }
  // "question WORD", or "trusted|refused DIGEST PATH"; other lines are skipped.
  ForEachLine(text, [this](std::string_view line) {
    size_t space = line.find(' ');
    if (space == std::string_view::npos) return;
    std::string_view word = line.substr(0, space), rest = line.substr(space + 1);
    if (word == "question") {
      for (size_t i = 0; i < std::size(kQuestionWords); ++i)
        if (rest == kQuestionWords[i]) fQuestion = TScenarioTrustQuestion(i);
      return;
    }
    if (word != "trusted" && word != "refused") return;
    size_t gap = rest.find(' ');
    // The digest fills positions 0 to 63, the space is at 64 and the path starts at 65. Only the
    // first space is sought, so the path may contain others.
    if (gap != 64 || rest.size() <= 65 || rest[65] != '/' || fProjects.size() >= MaxProjects) return;
    fProjects[AnsiString(rest.substr(65))] = TAnswer{AnsiString(rest.substr(0, 64)), word == "trusted", fNextOrder++};
  });
}

void TScenarioTrust::Write() const {
  AnsiString text = AnsiString("question ") + kQuestionWords[size_t(fQuestion)] + "\n";
  // Lines go out oldest first because Read numbers them from the top; that keeps the age order
  // Remember relies on across restarts.
  std::vector<std::pair<Integer, const AnsiString*>> order;
  for (const auto& [path, answer] : fProjects) order.emplace_back(answer.Order, &path);
  std::sort(order.begin(), order.end());
  for (const auto& [n, path] : order) {
    const TAnswer& a = fProjects.at(*path);
    text += (a.Trusted ? "trusted " : "refused ") + a.Digest + " " + *path + "\n";
  }
  ForceDirectories(ExtractFileDir(fFile));
  WriteFileAtomic(fFile, text);
}

void TScenarioTrust::SetQuestion(TScenarioTrustQuestion question) {
  // Set before writing, so the choice holds in memory even if Write raises; that exception reaches
  // the caller.
  fQuestion = question;
  Write();
}

std::optional<bool> TScenarioTrust::Remembered(const AnsiString& projectFile, std::string_view image) const {
  auto it = fProjects.find(ProjectKey(projectFile));
  // A path with a line break gives an empty key, which is never stored, so it ends here as
  // unknown.
  if (it == fProjects.end() || it->second.Digest != ProjectDigest(image)) return std::nullopt;
  return it->second.Trusted;
}

void TScenarioTrust::Remember(const AnsiString& projectFile, std::string_view image, bool trusted) {
  AnsiString key = ProjectKey(projectFile);
  if (key.empty()) return;
  // Answering again renews the order number, which makes this project the last to be dropped
  // below.
  fProjects[key] = TAnswer{ProjectDigest(image), trusted, fNextOrder++};
  while (fProjects.size() > MaxProjects) {
    auto oldest = fProjects.begin();
    for (auto it = fProjects.begin(); it != fProjects.end(); ++it)
      if (it->second.Order < oldest->second.Order) oldest = it;
    fProjects.erase(oldest);
  }
  Write();
}

bool TScenarioTrust::Trusted(const AnsiString& projectFile, std::string_view image, bool codeRuns) {
  if (fQuestion != TScenarioTrustQuestion::Ask) return fQuestion == TScenarioTrustQuestion::Always;
  if (std::optional<bool> known = Remembered(projectFile, image)) return *known;
  // Nothing is stored here, so the question stays open until the project has code to run.
  if (!codeRuns) return false;
  // Anything but Yes counts as a refusal, and with a person present it is remembered as one.
  bool trusted =
      MessageDlg(ApplicationTitle(),
                 "The project \"" + ExtractFileName(projectFile) +
                     "\" runs scenarios of its own.\r\n\r\nScenarios of a project you trust may load libraries, "
                     "run external routines and reach any file.\r\nScenarios of other projects run without these "
                     "rights.\r\n\r\nDo you trust this project?",
                 mtWarning, {mbYes, mbNo}, mbNo) == mrYes;
  // Without a person the default answered: ask again when one is there.
  if (!DialogService().HasPerson()) return trusted;
  try {
    Remember(projectFile, image, trusted);
  } catch (const Exception& e) {
    // The answer holds for this open all the same.
    MsgToIDE(nullptr, "The answer for \"" + projectFile + "\" was not kept: " + e.Message, 1);
  }
  return trusted;
}

// Remember and Remembered must share this form, and Read accepts only its length of 64 characters.
AnsiString ProjectDigest(std::string_view image) { return Sha256Hex(image); }

AnsiString UserDataFolder() {
  return IncludeTrailingPathDelimiter(HomeFolder("XDG_DATA_HOME", ".local/share")) + "Terrova";
}

std::vector<AnsiString> ScenarioFolders(const AnsiString& projectFile) {
  return {ExtractFileDir(ResolvedScriptPath(projectFile)), UserDataFolder()};
}

}  // namespace terrova

// Whether the scenarios of a project opened from a file run with full rights:
// the user's answer, asked once per project file (through the dialog service)
// and kept in a small program-settings file, or a setting that answers for
// every project. Untrusted scenarios may not load libraries or declare
// external routines, and reach files only in the project's folder and the
// user's data folder.
#pragma once

#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "SysUtils.h"

namespace terrova {

enum class TScenarioTrustQuestion { Ask, Always, Never };  // stored as "ask", "always", "never"

class TScenarioTrust {
 public:
  // Reads the settings file; one that is missing or cannot be read keeps
  // nothing and asks.
  explicit TScenarioTrust(AnsiString settingsFile = DefaultSettingsFile());

  // "scenario-trust" in $XDG_CONFIG_HOME/Terrova, else in ~/.config/Terrova.
  static AnsiString DefaultSettingsFile();
  const AnsiString& SettingsFile() const { return fFile; }

  TScenarioTrustQuestion Question() const { return fQuestion; }
  void SetQuestion(TScenarioTrustQuestion question);  // written at once

  // A project file is known by its full path (links resolved) and the
  // digest of its image: a changed file is asked about again.
  std::optional<bool> Remembered(const AnsiString& projectFile, std::string_view image) const;
  void Remember(const AnsiString& projectFile, std::string_view image, bool trusted);  // written at once

  // The setting, else the remembered answer, else (only when code is about
  // to run) the user's answer, which is remembered. Nothing known and
  // nothing to run: not trusted, and nothing asked.
  bool Trusted(const AnsiString& projectFile, std::string_view image, bool codeRuns);

  static constexpr size_t MaxFileBytes = 1 << 20;  // a bigger settings file is not read
  static constexpr size_t MaxProjects = 4096;      // answers kept; the oldest go first

 private:
  struct TAnswer {
    AnsiString Digest;
    bool Trusted = false;
    Integer Order = 0;
  };
  void Read();
  void Write() const;  // through a temporary file and a rename

  AnsiString fFile;
  TScenarioTrustQuestion fQuestion = TScenarioTrustQuestion::Ask;
  std::map<AnsiString, TAnswer> fProjects;  // by resolved path
  Integer fNextOrder = 0;
};

// SHA-256 of the bytes, in lower-case hexadecimal.
AnsiString ProjectDigest(std::string_view image);
// $XDG_DATA_HOME/Terrova, else ~/.local/share/Terrova.
AnsiString UserDataFolder();
// What an untrusted project's scenarios may reach: its folder and the user's data folder.
std::vector<AnsiString> ScenarioFolders(const AnsiString& projectFile);

}  // namespace terrova

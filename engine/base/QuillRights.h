// What scripts may reach: libraries and external routines, and the folders
// their file routines work in. A scripter holds its rights (full unless
// limited), every run of its code holds them for the calling thread, and the
// built-ins that load libraries or touch files ask before they act.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "SysUtils.h"

// A script reached for what its rights refuse.
TR_EXCEPTION(EScriptAccessDenied, Exception)

namespace terrova {

class TScriptRights;
using TScriptRightsPtr = std::shared_ptr<const TScriptRights>;  // nil: full rights

class TScriptRights {
 public:
  bool MayLoadLibraries = true;  // libraries, their entry points and external routines
  bool AnyFolder = true;         // false: files only inside Folders()
  // Told of every refusal of these rights, with its text.
  std::function<void(const AnsiString&)> OnRefused;

  // Libraries refused, files only inside the given folders.
  static std::shared_ptr<TScriptRights> Limited(const std::vector<AnsiString>& folders);
  // The folder as an absolute path, links resolved, without a trailing "/".
  void AddFolder(const AnsiString& folder);
  const std::vector<AnsiString>& Folders() const { return fFolders; }
  // These rights hold only where each of these holds as well.
  std::vector<TScriptRightsPtr> Within;

  bool IsFull() const;
  // path: absolute, normalised, links resolved (ResolvedScriptPath).
  bool AllowsPath(const AnsiString& path) const;
  // The rights (these or one of Within) that refuse; nil when none does.
  const TScriptRights* RefusesLibraries() const;
  const TScriptRights* RefusesPath(const AnsiString& path) const;

 private:
  std::vector<AnsiString> fFolders;
};

// Holds rights for the calling thread while it lives; nested scopes narrow
// (every rights held must allow). Nil or full rights add nothing.
class TScriptRightsScope {
 public:
  explicit TScriptRightsScope(const TScriptRightsPtr& rights);
  ~TScriptRightsScope();
  TScriptRightsScope(const TScriptRightsScope&) = delete;
  TScriptRightsScope& operator=(const TScriptRightsScope&) = delete;

 private:
  bool fHeld = false;
};

// The rights that hold on the calling thread; nil when they are full.
TScriptRightsPtr CurrentScriptRights();

// Raise EScriptAccessDenied "Access denied: " + what (and tell the refusing
// rights) when the calling thread's rights refuse libraries.
void CheckLibraryRight(std::string_view what);
// The same for the file or folder name as the platform's file routines take
// it (stored or native form, relative to the current folder): what is
// checked is the path made absolute and normalised, links resolved, so that
// neither ".." nor a link leaves the allowed folders.
void CheckFileRight(const AnsiString& name, const AnsiString& what);

// The absolute, normalised path of a name with every link resolved; a part
// that does not exist is taken as spelled. Empty when it cannot be told
// (a ".." below a missing folder, a dangling link).
AnsiString ResolvedScriptPath(const AnsiString& name);

}  // namespace terrova

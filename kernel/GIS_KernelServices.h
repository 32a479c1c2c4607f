// The services of the project kernel that the GIS kernel calls: the message
// hook and the two helpers that keep file references relative to a folder.
#pragma once

#include "SysUtils.h"

// Kinds of MsgToIDE messages.
inline constexpr Integer MSG_KIND_INFORMATION = 0;
inline constexpr Integer MSG_KIND_ERROR = 1;

using TMsgToIDEEvent = terrova::Delegate<void(TObject* Sender, const AnsiString& Text, Integer Kind)>;

// Installs (or, with an empty delegate, removes) the host program's handler.
void SetMsgToIDEHandler(TMsgToIDEEvent handler);
// The installed handler (empty when none).
TMsgToIDEEvent MsgToIDEHandler();
// Installs a handler while it lives and then puts back the one it found.
class TMsgToIDEHandlerScope {
 public:
  explicit TMsgToIDEHandlerScope(TMsgToIDEEvent handler) : fSaved(MsgToIDEHandler()) { SetMsgToIDEHandler(handler); }
  ~TMsgToIDEHandlerScope() { SetMsgToIDEHandler(fSaved); }
  TMsgToIDEHandlerScope(const TMsgToIDEHandlerScope&) = delete;
  TMsgToIDEHandlerScope& operator=(const TMsgToIDEHandlerScope&) = delete;

 private:
  TMsgToIDEEvent fSaved;
};
// Calls the installed handler; does nothing when none is installed.
void MsgToIDE(TObject* Sender, const AnsiString& Text, Integer Kind);

// FileName relative to BaseFolder in the stored form ("\" separators, "..\" parts).
AnsiString FixFilePath(const AnsiString& FileName, const AnsiString& BaseFolder);
// The absolute name of a name made by FixFilePath with the same BaseFolder.
AnsiString UnFixFilePath(const AnsiString& FileName, const AnsiString& BaseFolder);

namespace terrova {
// The rules both routines above follow: the stored relative form of a file
// reference against a base folder, and back: one "..\" more than the folders
// climbed; a file elsewhere (another drive, nothing in common) keeps its name.
// "/" separators count as "\", a leading "/" (or "\") is the root, shared like
// a drive; an expanded name takes the separators of the base folder.
AnsiString FixFilePathRule(const AnsiString& fileName, const AnsiString& baseFolder);
AnsiString UnFixFilePathRule(const AnsiString& fileName, const AnsiString& baseFolder);
}  // namespace terrova

// Other rules in place of those (nil puts them back), as a host or a test needs.
using TFilePathRule = AnsiString (*)(const AnsiString& FileName, const AnsiString& BaseFolder);
void SetFilePathRules(TFilePathRule fix, TFilePathRule unfix);

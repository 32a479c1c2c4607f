// The few Windows routines and numbers no other unit binds: messages sent to
// the program's own controls, the installed font faces, and automation
// objects of the classes the program registers.
#include "ClassesLists.h"
#include "ComObj.h"
#include "FontFaces.h"
#include "ImportUnit.h"
#include "Messages.h"
#include "RtlImports.h"

namespace {
// Parameters are passed on as they are: the handle as the program's window
// handle, the two numbers as its parameters.
Integer SendMessageAOf(Cardinal hWnd, Cardinal msg, Integer wparam, Integer lParam) {
  return Integer(SendMessage(HWND(hWnd), msg, WPARAM(intptr_t(wparam)), LPARAM(lParam)));
}
Integer SendMessageWOf(Cardinal hWnd, Cardinal msg, Integer wparam, Integer lParam) {
  return Integer(SendMessageW(HWND(hWnd), msg, WPARAM(intptr_t(wparam)), LPARAM(lParam)));
}

// Appends the installed faces to the list; nothing for no list.
void GetFontNames(TStrings* AStrings) {
  if (!AStrings) return;
  for (const AnsiString& face : terrova::InstalledFontFaces()) AStrings->Add(face.substr(0, 31));  // LF_FACESIZE - 1
}
}  // namespace

TR_IMPORT_UNIT(AA_ExtraWin_imp) {
  constexpr Byte kStdCall = 3;
  auto send = [&u](const char* name, Integer (*fn)(Cardinal, Cardinal, Integer, Integer)) {
    u.routine(name, fn, {"hWnd", "Msg", "wparam", "lParam"})
        .signature({{"hWnd", "HWND"}, {"Msg", "Cardinal"}, {"wparam", "Integer"}, {"lParam", "Integer"}}, "Integer")
        .conv(kStdCall);
  };
  send("SendMessageA", &SendMessageAOf);
  send("SendMessageW", &SendMessageWOf);
  send("SendMessage", &SendMessageAOf);  // the 8-bit form
  u.routine("GetFontNames", &GetFontNames, {"AStrings"});

  for (auto [name, value] : std::initializer_list<std::pair<const char*, Integer>>{{"EM_UNDO", 199},
                                                                                   {"EM_CANUNDO", 198},
                                                                                   {"EM_EXLINEFROMCHAR", 1078},
                                                                                   {"EM_LINEINDEX", 187},
                                                                                   {"HELP_CONTENTS", 3},
                                                                                   {"HELP_PARTIALKEY", 261},
                                                                                   {"HELP_HELPONHELP", 4}})
    RegisterConst(name, Variant(value));

  u.routine("CreateOleObject", [](const AnsiString& name) { return Variant(CreateOleObject(name).Get()); })
      .signature({{"p0", "string", pmConst}}, "IDispatch");
  u.routine("GetActiveOleObject", [](const AnsiString& name) { return Variant(GetActiveOleObject(name).Get()); })
      .signature({{"p0", "string", pmConst}}, "IDispatch");
}

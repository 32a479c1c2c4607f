// What several import units of the kernel share: checks of the file names
// scripts give, enumeration constants, and results given to the script.
#pragma once

#include <vector>

#include "QuillBind.h"
#include "QuillMarshal.h"
#include "QuillRights.h"
#include "QuillScript.h"
#include "QuillWrapper.h"
#include "SysUtils.h"
#include "TypInfo.h"
#include "Variants.h"

namespace terrova::imports {

// An enumeration's values under their own names, as 8-bit ordinals.
template <class E> void OrdinalConsts() {
  const std::vector<AnsiString>& names = terrova::TypeInfoOf<E>()->Data.NameList;
  for (size_t i = 0; i < names.size(); ++i) RegisterConst(names[i], Variant(Byte(i)));
}

// Members and routines that open the file a script names check the name
// against the script's rights first.

// A member taking the file name first, as a function of the instance:
// methodOf<&FileMember<&T::SaveToFile, kSaveToFile>>("SaveToFile").
inline constexpr char kSaveToFile[] = "SaveToFile";
inline constexpr char kLoadFromFile[] = "LoadFromFile";
template <auto M, const char* What> struct TFileMember;
template <class T, class R, class... A, R (T::*M)(const AnsiString&, A...), const char* What>
struct TFileMember<M, What> {
  static R Call(T* self, const AnsiString& name, A... args) {
    CheckFileRight(name, What);
    return (self->*M)(name, args...);
  }
};
template <auto M, const char* What> inline constexpr auto FileMember = &TFileMember<M, What>::Call;

// A routine taking the file name after one other parameter (or first).
template <auto F, const char* What> struct TFileRoutine;
template <class R, class P, R (*F)(P, const AnsiString&), const char* What> struct TFileRoutine<F, What> {
  static R Call(P first, const AnsiString& name) {
    CheckFileRight(name, What);
    return F(first, name);
  }
};
template <class R, R (*F)(const AnsiString&), const char* What> struct TFileRoutine<F, What> {
  static R Call(const AnsiString& name) {
    CheckFileRight(name, What);
    return F(name);
  }
};
template <auto F, const char* What> inline constexpr auto FileRoutine = &TFileRoutine<F, What>::Call;

// An object that a member makes belongs to the script that asked for it: the
// member's call, then the result given to its wrapper (one per Tag). With
// NilArgOnly, only when the member's last argument held no object (a member
// that fills the object it is given, or makes one when given nil).
template <class Tag, bool NilArgOnly = false> struct TGivesResult {
  static inline TNativeCall Kernel = nullptr;
  static void Call(const TMethodInfo& m, TObject* self, TClass cls, Integer argc, Variant* args, Variant& result) {
    Kernel(m, self, cls, argc, args, result);
    // The kernel took the argument, so it converts.
    if constexpr (NilArgOnly)
      if (argc < 1 || terrova::marshal::Value<TObject*>::From(args[0]) != nullptr) return;
    GiveObjectToWrapper(result, true);
  }
  static void Wrap(bind::MemberReg reg) {
    Kernel = reg.info()->Call;
    reg.info()->Call = &Call;
  }
};

}  // namespace terrova::imports

// What several import units of the kernel share: checks of the file names
// scripts give, and enumeration constants.
#pragma once

#include <vector>

#include "QuillRights.h"
#include "QuillScript.h"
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

}  // namespace terrova::imports

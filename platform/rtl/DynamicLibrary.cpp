/*
 * Opens a shared library on the first Load, trying its names in turn and filling the bound
 * pointers from its symbols, and answers later calls from the kept result.
 */
#include "DynamicLibrary.h"

#include <dlfcn.h>

#include <cstdio>

namespace terrova {

TDynamicLibrary::TDynamicLibrary(const char* what, std::initializer_list<const char*> names,
                                 const std::function<void(TDynamicLibrary&)>& bind)
    : fWhat(what), fNames(names) {
  bind(*this);
}

bool TDynamicLibrary::Load() {
  std::call_once(fOnce, [this] {
    fLoaded = Open();
    if (!fLoaded) std::fprintf(stderr, "%s\n", fError.c_str());
  });
  return fLoaded;
}

AnsiString TDynamicLibrary::Error() const { return fError; }

bool TDynamicLibrary::Open() {
  void* handle = nullptr;
  AnsiString why;
  for (const char* name : fNames) {
    if ((handle = dlopen(name, RTLD_NOW | RTLD_LOCAL))) break;
    const char* e = dlerror();
    // Only the first name's failure is reported, whatever the later ones say.
    if (why.empty() && e) why = e;
  }
  if (!handle) {
    fError = AnsiString(fWhat) + " is not available: " + why;
    return false;
  }
  for (const TBinding& b : fBindings) {
    // Pointers filled before a missing symbol stay set, so Load's answer, not a non-null pointer,
    // tells whether the library is usable.
    if (!(*b.Target = dlsym(handle, b.Name))) {
      fError = AnsiString(fWhat) + " is not available: " + b.Name + " is missing from its library";
      return false;  // the library stays open: a second try would fail the same way
    }
  }
  return true;
}

}  // namespace terrova

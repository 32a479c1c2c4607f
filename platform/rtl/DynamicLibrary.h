// A shared library that only one feature uses, opened when that feature is
// first used rather than at program start.
#pragma once

#include <functional>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "SysUtils.h"

namespace terrova {

class TDynamicLibrary {
 public:
  // what names the feature in the error; names are tried in order; bind
  // binds the functions (see TR_DYNAMIC_POINTER).
  TDynamicLibrary(const char* what, std::initializer_list<const char*> names,
                  const std::function<void(TDynamicLibrary&)>& bind);
  TDynamicLibrary(const TDynamicLibrary&) = delete;
  TDynamicLibrary& operator=(const TDynamicLibrary&) = delete;

  // Opens the library and looks up every function bound before, once; the
  // first failure is written to standard error and kept in Error.
  bool Load();
  // Empty while nothing failed.
  AnsiString Error() const;
  // Looks fn up by name when Load runs.
  template <class F> void Bind(F*& fn, const char* name) { fBindings.push_back({reinterpret_cast<void**>(&fn), name}); }

 private:
  struct TBinding {
    void** Target;
    const char* Name;
  };
  bool Open();
  const char* fWhat;
  std::vector<const char*> fNames;
  std::vector<TBinding> fBindings;
  std::once_flag fOnce;
  bool fLoaded = false;
  AnsiString fError;
};

}  // namespace terrova

// Over a list macro of a library's function names, in a namespace of its own:
//   LIST(TR_DYNAMIC_POINTER)  declares a pointer for each, named as the function;
//   LIST(TR_DYNAMIC_BIND)     binds each, inside a bind callback whose parameter is lib.
#define TR_DYNAMIC_POINTER(f) decltype(&::f) f = nullptr;
#define TR_DYNAMIC_BIND(f)    lib.Bind(f, #f);

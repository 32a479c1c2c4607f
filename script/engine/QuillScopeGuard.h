// Runs a function when the scope it guards is left, by any way out.
#pragma once

#include <utility>

namespace terrova {

template <class F> class TScopeGuard {
 public:
  explicit TScopeGuard(F f) : fF(std::move(f)) {}
  ~TScopeGuard() {
    if (fActive) fF();
  }
  TScopeGuard(const TScopeGuard&) = delete;
  TScopeGuard& operator=(const TScopeGuard&) = delete;
  void Dismiss() { fActive = false; }  // the function will not run

 private:
  F fF;
  bool fActive = true;
};

}  // namespace terrova

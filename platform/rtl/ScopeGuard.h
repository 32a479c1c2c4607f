// Runs a function when the scope it guards is left, by any way out.
#pragma once

#include <exception>
#include <utility>

namespace terrova {

// What the function throws passes on when the scope ends normally; while an
// exception leaves the scope, it is dropped, so the first fault goes on
// instead of ending the process.
template <class F> class TScopeGuard {
 public:
  explicit TScopeGuard(F f) : fF(std::move(f)), fUncaught(std::uncaught_exceptions()) {}
  ~TScopeGuard() noexcept(false) {
    if (!fActive) return;
    if (std::uncaught_exceptions() == fUncaught) {
      fF();
      return;
    }
    try {
      fF();
    } catch (...) {  // the exception under way is the one to report
    }
  }
  TScopeGuard(const TScopeGuard&) = delete;
  TScopeGuard& operator=(const TScopeGuard&) = delete;
  void Dismiss() { fActive = false; }  // the function will not run

 private:
  F fF;
  int fUncaught;
  bool fActive = true;
};

}  // namespace terrova

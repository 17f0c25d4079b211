#pragma once
// Runs a cleanup when the scope ends, however it ends, unless dismissed:
//   auto Undo = plat::ScopeGuard([&] { ::unlink(Temp.c_str()); });
//   ... work that may throw ...
//   Undo.Dismiss();  // kept: nothing to clean up
#include <utility>

namespace plat {

template <class TCleanup>
class [[nodiscard]] TScopeGuard {
 public:
  explicit TScopeGuard(TCleanup Cleanup) : FCleanup(std::move(Cleanup)) {}
  ~TScopeGuard() {
    if (FActive) FCleanup();
  }
  TScopeGuard(const TScopeGuard&) = delete;
  TScopeGuard& operator=(const TScopeGuard&) = delete;
  void Dismiss() { FActive = false; }

 private:
  TCleanup FCleanup;
  bool FActive = true;
};

template <class TCleanup>
TScopeGuard<TCleanup> ScopeGuard(TCleanup Cleanup) {
  return TScopeGuard<TCleanup>(std::move(Cleanup));
}

}  // namespace plat

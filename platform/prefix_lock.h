#pragma once
// One setup run per Wine prefix: an exclusive lock on a file in the prefix
// folder. Installation runs and uninstalls take it before they read anything;
// a second run that finds it held refuses at once. Temporary files of our own
// naming are only taken for stale while this process holds the lock, since no
// other run can be writing them then.
#include <memory>
#include <string>

#include "platform/host_file.h"

namespace plat {

namespace detail {
class TFolderListings;
}

// The lock file of the current prefix ("<prefix>/.quillet-setup.lock").
inline constexpr const char* kPrefixLockFileName = ".quillet-setup.lock";
std::string PrefixLockPath();

class TPrefixLock {
 public:
  TPrefixLock() = default;
  // Releases the lock; the lock file goes with it.
  ~TPrefixLock();
  TPrefixLock(const TPrefixLock&) = delete;
  TPrefixLock& operator=(const TPrefixLock&) = delete;

  // Takes the lock of the current prefix without waiting. False when another
  // process holds it or the lock file cannot be made; Why then says which
  // (naming the lock file and the process that holds it). While it is held,
  // the prefix's folders are listed once for the lookups of names without
  // regard to letter case (folder_listings.h): no other run changes them.
  bool Acquire(std::string& Why);
  bool Held() const { return FFd.Valid(); }
  void Release();

 private:
  TUniqueFd FFd;
  std::string FPath;
  std::shared_ptr<detail::TFolderListings> FListings;  // while held
};

// Whether this process holds the lock of the current prefix.
bool PrefixLockHeld();

// Whether another run holds the lock of the current prefix, found without
// taking it: the lock file is opened for reading only when it is there (it
// is never made nor written) and asked, without waiting, for a shared lock
// that is let go at once. Why then names the lock file and its holder.
bool PrefixLockTakenByOther(std::string& Why);

}  // namespace plat

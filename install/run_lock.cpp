/*
 * Constructing takes the prefix lock, or throws ERunRefused saying why it was refused.
 */
#include "install/run_lock.h"

#include <string>

namespace install {

TRunLock::TRunLock() {
  if (plat::PrefixLockHeld()) return;
  std::string Why;
  if (!FLock.Acquire(Why)) throw ERunRefused("Nothing was changed: " + Why);
}

}  // namespace install

#pragma once
// One run per prefix: what installation runs and uninstalls hold while they
// read or change anything, and the refusal that ends a run before its first
// change.
#include "platform/exceptions.h"
#include "platform/prefix_lock.h"

namespace install {

// The run was refused before it changed anything: a check failed, the
// prefix's lock is held by another run, its wineserver runs.
class ERunRefused : public plat::Exception {
 public:
  using plat::Exception::Exception;
};

// Holds the prefix's lock for as long as it lives, unless this process holds
// it already (then it does nothing). Raises ERunRefused naming the lock when
// another process holds it.
class TRunLock {
 public:
  TRunLock();
  TRunLock(const TRunLock&) = delete;
  TRunLock& operator=(const TRunLock&) = delete;

 private:
  plat::TPrefixLock FLock;
};

}  // namespace install

#include "platform/prefix_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/prefix.h"

namespace plat {

namespace {

// The lock file this process holds, if any.
std::string& HeldPath() {
  static std::string Path;
  return Path;
}

std::string HolderOf(int Fd) {
  char Text[32] = {};
  const ssize_t Got = ::pread(Fd, Text, sizeof Text - 1, 0);
  std::string Pid(Text, Got > 0 ? static_cast<std::size_t>(Got) : 0);
  while (!Pid.empty() && (Pid.back() == '\n' || Pid.back() == ' ')) Pid.pop_back();
  return Pid;
}

}  // namespace

std::string PrefixLockPath() {
  const WinePrefix* Prefix = CurrentPrefix();
  return Prefix ? Prefix->Root + "/.quillet-setup.lock" : std::string();
}

TPrefixLock::~TPrefixLock() { Release(); }

bool TPrefixLock::Acquire(std::string& Why) {
  if (Held()) return true;
  FPath = PrefixLockPath();
  if (FPath.empty()) {
    Why = PrefixError();
    return false;
  }
  // A holder removes the file before it lets go, so a lock taken on a file
  // that is no longer the one at the path is taken again on the new file.
  for (int Attempt = 0; Attempt < 100; ++Attempt) {
    TUniqueFd Fd(::open(FPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!Fd.Valid()) {
      Why = "cannot open the lock file " + FPath + ": " + std::strerror(errno);
      return false;
    }
    if (::flock(Fd.Get(), LOCK_EX | LOCK_NB) != 0) {
      const int Err = errno;
      const std::string Holder = HolderOf(Fd.Get());
      if (Err == EWOULDBLOCK) {
        Why = "another Quillet Setup run is working on this Wine prefix (" +
              (Holder.empty() ? std::string("a process") : "process " + Holder) + " holds the lock " + FPath + ")";
      } else {
        Why = "cannot lock " + FPath + ": " + std::strerror(Err);
      }
      return false;
    }
    struct stat Locked {}, AtPath {};
    if (::fstat(Fd.Get(), &Locked) != 0 || ::stat(FPath.c_str(), &AtPath) != 0 || Locked.st_ino != AtPath.st_ino ||
        Locked.st_dev != AtPath.st_dev)
      continue;
    const std::string Pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(Fd.Get(), 0) != 0 || ::pwrite(Fd.Get(), Pid.data(), Pid.size(), 0) < 0) {
      // The process number is for the messages of others only.
    }
    FFd = std::move(Fd);
    HeldPath() = FPath;
    return true;
  }
  Why = "cannot lock " + FPath + ": it keeps being replaced";
  return false;
}

void TPrefixLock::Release() {
  if (!Held()) return;
  ::unlink(FPath.c_str());
  FFd.Reset();
  HeldPath().clear();
}

bool PrefixLockHeld() { return !HeldPath().empty() && HeldPath() == PrefixLockPath(); }

}  // namespace plat

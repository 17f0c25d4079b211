#include "platform/prefix_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "platform/folder_listings.h"
#include "platform/prefix.h"

namespace plat {

namespace {

// The lock file this process holds, if any.
std::string& HeldPath() {
  static std::string Path;
  return Path;
}

// The process number written in the lock file, when that is what it holds.
std::string HolderOf(int Fd) {
  char Text[32] = {};
  const ssize_t Got = ::pread(Fd, Text, sizeof Text - 1, 0);
  std::string Pid(Text, Got > 0 ? static_cast<std::size_t>(Got) : 0);
  while (!Pid.empty() && (Pid.back() == '\n' || Pid.back() == ' ')) Pid.pop_back();
  // Anything else is not ours to show.
  if (Pid.empty() || Pid.find_first_not_of("0123456789") != std::string::npos) return {};
  return Pid;
}

std::string HeldByAnother(const std::string& Holder, const std::string& Path) {
  return "another Quillet Setup run is working on this Wine prefix (" +
         (Holder.empty() ? std::string("a process") : "process " + Holder) + " holds the lock " + Path + ")";
}

std::string NotAFile(const std::string& Path) {
  return "the lock file " + Path + " is not a regular file; remove it if no Quillet Setup run is working there";
}

bool SameFile(const struct stat& A, const struct stat& B) { return A.st_ino == B.st_ino && A.st_dev == B.st_dev; }

// Whether Fd is the file at Path now (a link at Path is not).
bool IsAtPath(int Fd, const std::string& Path, struct stat& Locked) {
  struct stat AtPath {};
  return ::fstat(Fd, &Locked) == 0 && ::lstat(Path.c_str(), &AtPath) == 0 && SameFile(Locked, AtPath);
}

// Temporary lock files of a take-over: the lock file's name, a dot and six
// characters.
bool IsTakeOverTemporary(const std::string& Name, const std::string& LockName) {
  return Name.size() == LockName.size() + 7 && Name.compare(0, LockName.size() + 1, LockName + ".") == 0;
}

// A lock file with other links (a prefix copied with "cp -al") is not ours to
// write: while its lock is held, a new file of our own, locked before anyone
// can open it, takes its name; the other links keep their bytes. Answers the
// new file, or an invalid one with Why set when it cannot be made.
TUniqueFd TakeOver(const std::string& Path, std::string& Why) {
  std::string Temp = Path + ".XXXXXX";
  TUniqueFd Fd(::mkostemp(Temp.data(), O_CLOEXEC));
  if (!Fd.Valid()) {
    Why = "cannot replace the lock file " + Path + ", which has other links: " + std::strerror(errno);
    return {};
  }
  if (::flock(Fd.Get(), LOCK_EX | LOCK_NB) != 0 || ::fchmod(Fd.Get(), 0644) != 0 ||
      ::rename(Temp.c_str(), Path.c_str()) != 0) {
    Why = "cannot replace the lock file " + Path + ", which has other links: " + std::strerror(errno);
    ::unlink(Temp.c_str());
    return {};
  }
  return Fd;
}

// Take-over temporaries left by a run that was killed in the middle of one.
// Only called while the lock is held: no other run can be making one then.
void RemoveStaleTakeOvers(const std::string& Path) {
  const std::size_t Cut = Path.rfind('/');
  const std::string Folder = Path.substr(0, Cut), LockName = Path.substr(Cut + 1);
  std::unique_ptr<DIR, int (*)(DIR*)> Dir(::opendir(Folder.c_str()), ::closedir);
  if (!Dir) return;
  while (const dirent* Entry = ::readdir(Dir.get())) {
    struct stat St {};
    const std::string Name = Entry->d_name;
    if (IsTakeOverTemporary(Name, LockName) &&
        ::fstatat(::dirfd(Dir.get()), Name.c_str(), &St, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(St.st_mode))
      ::unlinkat(::dirfd(Dir.get()), Name.c_str(), 0);
  }
}

}  // namespace

std::string PrefixLockPath() {
  const WinePrefix* Prefix = CurrentPrefix();
  return Prefix ? Prefix->Root + "/" + kPrefixLockFileName : std::string();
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
    // Never opened when it is not a file: a device or a FIFO is not ours to
    // open, and nothing is written to it.
    struct stat Seen {};
    if (::lstat(FPath.c_str(), &Seen) == 0 && !S_ISREG(Seen.st_mode) && !S_ISLNK(Seen.st_mode)) {
      Why = NotAFile(FPath);
      return false;
    }
    TUniqueFd Fd(::open(FPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644));
    if (!Fd.Valid()) {
      Why = "cannot open the lock file " + FPath + ": " + std::strerror(errno);
      return false;
    }
    if (::flock(Fd.Get(), LOCK_EX | LOCK_NB) != 0) {
      const int Err = errno;
      const std::string Holder = HolderOf(Fd.Get());
      if (Err == EWOULDBLOCK) {
        Why = HeldByAnother(Holder, FPath);
      } else {
        Why = "cannot lock " + FPath + ": " + std::strerror(Err);
      }
      return false;
    }
    struct stat Locked {};
    if (!IsAtPath(Fd.Get(), FPath, Locked)) continue;
    if (!S_ISREG(Locked.st_mode)) {
      Why = NotAFile(FPath);
      return false;
    }
    if (Locked.st_nlink != 1) {
      // Whoever opened the old file finds it locked, or, once it is unlocked,
      // no longer at the path, and opens the new one, which is locked too.
      TUniqueFd Own = TakeOver(FPath, Why);
      if (!Own.Valid()) return false;
      if (!IsAtPath(Own.Get(), FPath, Locked)) continue;
      Fd = std::move(Own);
    }
    const std::string Pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(Fd.Get(), 0) != 0 || ::pwrite(Fd.Get(), Pid.data(), Pid.size(), 0) < 0) {
      // The process number is for the messages of others only.
    }
    FFd = std::move(Fd);
    HeldPath() = FPath;
    RemoveStaleTakeOvers(FPath);
    FListings = std::make_shared<detail::TFolderListings>();
    detail::SetRunFolderListings(FListings);
    return true;
  }
  Why = "cannot lock " + FPath + ": it keeps being replaced";
  return false;
}

void TPrefixLock::Release() {
  if (!Held()) return;
  detail::SetRunFolderListings(nullptr);
  FListings.reset();
  ::unlink(FPath.c_str());
  FFd.Reset();
  HeldPath().clear();
}

bool PrefixLockHeld() { return !HeldPath().empty() && HeldPath() == PrefixLockPath(); }

bool PrefixLockTakenByOther(std::string& Why) {
  const std::string Path = PrefixLockPath();
  struct stat Seen {};
  if (Path.empty() || PrefixLockHeld() || ::lstat(Path.c_str(), &Seen) != 0 || !S_ISREG(Seen.st_mode)) return false;
  TUniqueFd Fd(::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!Fd.Valid()) return false;
  if (::flock(Fd.Get(), LOCK_SH | LOCK_NB) == 0) {
    ::flock(Fd.Get(), LOCK_UN);
    return false;
  }
  if (errno != EWOULDBLOCK) return false;
  Why = HeldByAnother(HolderOf(Fd.Get()), Path);
  return true;
}

}  // namespace plat

// Hive files on disk: fresh loading, atomic saving (through a symbolic link to
// its target, in place for a file with other hard links), the removal of
// temporary files an interrupted save left, the wineserver's lock.
#include "platform/registry_hive_file.h"

#include "platform/prefix_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>

namespace plat::hive {
namespace {

std::string FolderOf(const std::string& Path) {
  const std::size_t Slash = Path.rfind('/');
  if (Slash == std::string::npos) return ".";
  if (Slash == 0) return "/";
  return Path.substr(0, Slash);
}

bool WriteAllBytes(int Fd, const std::string& Text, int& Err) {
  std::size_t Done = 0;
  while (Done < Text.size()) {
    const ssize_t N = ::write(Fd, Text.data() + Done, Text.size() - Done);
    if (N < 0) {
      if (errno == EINTR) continue;
      Err = errno;
      return false;
    }
    Done += static_cast<std::size_t>(N);
  }
  return true;
}

// Whether the open file Fd can be made Size bytes long: within the process's
// file-size limit (beyond it a write raises SIGXFSZ, or fails once that is
// ignored) and within the free space of its file system for what it grows by.
// Checked before the first byte is written; Why says what does not hold.
bool RoomFor(int Fd, std::uint64_t Size, int& Err, std::string& Why) {
  rlimit Limit{};
  if (::getrlimit(RLIMIT_FSIZE, &Limit) == 0 && Limit.rlim_cur != RLIM_INFINITY && Size > Limit.rlim_cur) {
    Err = EFBIG;
    Why = "the new text (" + std::to_string(Size) + " bytes) is larger than the file size limit of this process (" +
          std::to_string(Limit.rlim_cur) + " bytes)";
    return false;
  }
  struct stat St;
  struct statvfs Fs;
  // A file system that reports no size (some virtual ones) cannot be judged.
  if (::fstat(Fd, &St) != 0 || ::fstatvfs(Fd, &Fs) != 0 || Fs.f_blocks == 0 || Fs.f_frsize == 0) return true;
  const std::uint64_t Block = Fs.f_frsize;
  const std::uint64_t Needed = (Size + Block - 1) / Block * Block;
  const std::uint64_t Held = static_cast<std::uint64_t>(St.st_blocks) * 512;
  const std::uint64_t Free = static_cast<std::uint64_t>(Fs.f_bavail) * Block;
  if (Needed > Held && Needed - Held > Free) {
    Err = ENOSPC;
    Why = "its file system has " + std::to_string(Free) + " bytes free, the new text needs " +
          std::to_string(Needed - Held) + " more";
    return false;
  }
  return true;
}

// Temporary files of a save are named by this prefix and six characters.
constexpr std::string_view kTempPrefix = ".quillet-reg";

// The file a path finally names, through any symbolic links; the path itself
// when it does not exist (yet).
std::string FinalTarget(const std::string& Path) {
  char* Real = ::realpath(Path.c_str(), nullptr);
  if (Real == nullptr) return Path;
  std::string Target(Real);
  std::free(Real);
  return Target;
}

// Removes the temporary files an interrupted save left in a folder (a full
// disk, a signal): regular files of our naming that no save holds locked.
void RemoveStaleTemporaries(const std::string& Folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> D(::opendir(Folder.c_str()), ::closedir);
  if (!D) return;
  while (dirent* E = ::readdir(D.get())) {
    const std::string_view Name = E->d_name;
    if (!Name.starts_with(kTempPrefix) || Name.size() != kTempPrefix.size() + 6) continue;
    const std::string Path = Folder + "/" + std::string(Name);
    const int Fd = ::open(Path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (Fd < 0) continue;
    struct stat St;
    if (::fstat(Fd, &St) == 0 && S_ISREG(St.st_mode) && ::flock(Fd, LOCK_EX | LOCK_NB) == 0) ::unlink(Path.c_str());
    ::close(Fd);
  }
}

bool LockHeld(const std::string& LockFile) {
  const int Fd = ::open(LockFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return false;
  struct flock Fl;
  std::memset(&Fl, 0, sizeof Fl);
  Fl.l_type = F_WRLCK;
  Fl.l_whence = SEEK_SET;
  Fl.l_start = 0;
  Fl.l_len = 1;
  const bool Held = ::fcntl(Fd, F_GETLK, &Fl) == 0 && Fl.l_type != F_UNLCK;
  ::close(Fd);
  return Held;
}

}  // namespace

HiveFile::HiveFile(std::string Path, std::string RootName, bool Win64)
    : FPath(std::move(Path)), FRootName(std::move(RootName)), FWin64(Win64), FHive(std::make_unique<Hive>()) {}

HiveFile::Stamp HiveFile::StampOf(const std::string& Path, int& Err) {
  Stamp S;
  struct stat St;
  Err = 0;
  if (::stat(Path.c_str(), &St) != 0) {
    if (errno != ENOENT) Err = errno;
    return S;
  }
  S.Exists = true;
  S.Dev = static_cast<std::uint64_t>(St.st_dev);
  S.Ino = static_cast<std::uint64_t>(St.st_ino);
  S.Size = static_cast<std::uint64_t>(St.st_size);
  S.MtimeSec = St.st_mtim.tv_sec;
  S.MtimeNsec = St.st_mtim.tv_nsec;
  return S;
}

WinError HiveFile::Refresh() {
  int Err = 0;
  const Stamp Now = StampOf(FPath, Err);
  if (Err != 0) {
    FLoaded = false;
    FError = FPath + ": " + std::strerror(Err);
    return WinErrorFromErrno(Err);
  }
  if (FLoaded && Now == FStamp) return kErrSuccess;
  FLoaded = false;
  auto Fresh = std::make_unique<Hive>();
  if (!Now.Exists) {
    Fresh->Preamble = NewPreamble(FRootName, FWin64);
    Fresh->Arch = FWin64 ? "win64" : "win32";
  } else {
    std::ifstream In(FPath, std::ios::binary);
    if (!In) {
      const int E = errno != 0 ? errno : EIO;
      FError = FPath + ": cannot be read (" + std::strerror(E) + ")";
      return WinErrorFromErrno(E);
    }
    std::ostringstream Text;
    Text << In.rdbuf();
    if (In.bad()) {
      FError = FPath + ": read error";
      return kErrReadFault;
    }
    std::string Why;
    if (!ParseHive(Text.str(), NowFileTime(), *Fresh, Why)) {
      FError = FPath + " is not a valid registry file: " + Why;
      return kErrBadRegistryFile;
    }
  }
  FHive = std::move(Fresh);
  FStamp = Now;
  FLoaded = true;
  FError.clear();
  return kErrSuccess;
}

WinError HiveFile::Save(const std::string& ServerCheckPrefix) {
  if (!FLoaded) return kErrInvalidHandle;
  const std::string Text = SerializeHive(*FHive);
  // A hive that is a symbolic link is saved to what it points at, as Wine
  // writes through the link; one with other hard links keeps its inode.
  const std::string Target = FinalTarget(FPath);
  const std::string Folder = FolderOf(Target);
  // Only a run that holds the prefix's lock can tell that no other run is
  // writing one of them now.
  if (PrefixLockHeld()) RemoveStaleTemporaries(Folder);
  struct stat Old;
  const bool Exists = ::stat(Target.c_str(), &Old) == 0;
  if (Exists && Old.st_nlink > 1) return Overwrite(Target, Text, ServerCheckPrefix);
  std::string Temp = Folder + "/" + std::string(kTempPrefix) + "XXXXXX";
  const int Fd = ::mkostemp(Temp.data(), O_CLOEXEC);
  if (Fd < 0) {
    const int E = errno;
    FError = "cannot create a temporary file in " + Folder + ": " + std::strerror(E);
    return WinErrorFromErrno(E);
  }
  // Held while the file is written: a later save takes only unlocked ones for stale.
  ::flock(Fd, LOCK_EX);
  // The new file gets the mode of the one it replaces (0644 for a new hive).
  const mode_t Mode = Exists ? Old.st_mode & 07777 : 0644;
  int Err = 0;
  std::string Why;
  if (!RoomFor(Fd, Text.size(), Err, Why)) {
    ::unlink(Temp.c_str());
    ::close(Fd);
    FError = "cannot write " + Target + ": " + Why;
    return WinErrorFromErrno(Err);
  }
  bool Ok = ::fchmod(Fd, Mode) == 0 || ((Err = errno), false);
  Ok = Ok && WriteAllBytes(Fd, Text, Err);
  Ok = Ok && (::fsync(Fd) == 0 || ((Err = errno), false));
  if (Ok && !ServerCheckPrefix.empty() && ServerRunning(ServerCheckPrefix)) {
    ::unlink(Temp.c_str());
    ::close(Fd);
    FError = FPath + ": a wineserver is running for this prefix";
    return kErrBusy;
  }
  if (Ok && ::rename(Temp.c_str(), Target.c_str()) != 0) {
    Err = errno;
    Ok = false;
  }
  if (!Ok) ::unlink(Temp.c_str());
  ::close(Fd);  // after the rename, so that the file stays locked; fsync has reported any write error
  if (!Ok) {
    FError = "cannot write " + Target + ": " + std::strerror(Err);
    return WinErrorFromErrno(Err);
  }
  // Make the rename itself durable.
  const int Dir = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Dir >= 0) {
    ::fsync(Dir);
    ::close(Dir);
  }
  int StampErr = 0;
  FStamp = StampOf(FPath, StampErr);
  return kErrSuccess;
}

WinError HiveFile::Overwrite(const std::string& Target, const std::string& Text, const std::string& ServerCheckPrefix) {
  // The old text is kept to be put back should the new one not fit.
  std::string OldText;
  {
    std::ifstream In(Target, std::ios::binary);
    std::ostringstream Copy;
    Copy << In.rdbuf();
    if (!In) {
      FError = "cannot write " + Target + ": it cannot be read again";
      return kErrReadFault;
    }
    OldText = Copy.str();
  }
  const int Fd = ::open(Target.c_str(), O_WRONLY | O_CLOEXEC);
  if (Fd < 0) {
    const int E = errno;
    FError = "cannot write " + Target + ": " + std::strerror(E);
    return WinErrorFromErrno(E);
  }
  if (!ServerCheckPrefix.empty() && ServerRunning(ServerCheckPrefix)) {
    ::close(Fd);
    FError = FPath + ": a wineserver is running for this prefix";
    return kErrBusy;
  }
  // Refused before the first byte is written when the new text cannot fit:
  // a write cut off by the size limit or a full disk would leave the hive
  // short of its end.
  int Err = 0;
  std::string Why;
  if (!RoomFor(Fd, Text.size(), Err, Why)) {
    ::close(Fd);
    FError = "cannot write " + Target + ": " + Why;
    return WinErrorFromErrno(Err);
  }
  const auto Put = [Fd](const std::string& Bytes, int& Err) {
    return (::lseek(Fd, 0, SEEK_SET) == 0 || ((Err = errno), false)) && WriteAllBytes(Fd, Bytes, Err) &&
           (::ftruncate(Fd, static_cast<off_t>(Bytes.size())) == 0 || ((Err = errno), false)) &&
           (::fsync(Fd) == 0 || ((Err = errno), false));
  };
  const bool Ok = Put(Text, Err);
  // A write that still fails (the disk filled meanwhile) puts the old text back.
  int RestoreErr = 0;
  const bool Restored = Ok || Put(OldText, RestoreErr);
  ::close(Fd);
  if (!Ok) {
    FError = "cannot write " + Target + ": " + std::strerror(Err);
    if (!Restored) FError += "; its old text could not be put back either: " + std::string(std::strerror(RestoreErr));
    return WinErrorFromErrno(Err);
  }
  int StampErr = 0;
  FStamp = StampOf(FPath, StampErr);
  return kErrSuccess;
}

std::vector<std::string> ServerLockFiles(const std::string& PrefixRoot) {
  std::vector<std::string> Files;
  struct stat St;
  if (::stat(PrefixRoot.c_str(), &St) != 0) return Files;
  char Server[64];
  std::snprintf(Server, sizeof Server, "/server-%llx-%llx", static_cast<unsigned long long>(St.st_dev),
                static_cast<unsigned long long>(St.st_ino));
  Files.push_back("/tmp/.wine-" + std::to_string(::getuid()) + Server + "/lock");
  std::ifstream Named(PrefixRoot + "/wineserver");
  std::string Name;
  if (Named && std::getline(Named, Name)) {
    while (!Name.empty() && (Name.back() == '\r' || Name.back() == ' ' || Name.back() == '\n')) Name.pop_back();
    if (!Name.empty()) Files.push_back((Name[0] == '/' ? Name : "/tmp/" + Name) + Server + "/lock");
  }
  return Files;
}

bool ServerRunning(const std::string& PrefixRoot) {
  for (const std::string& F : ServerLockFiles(PrefixRoot))
    if (LockHeld(F)) return true;
  return false;
}

}  // namespace plat::hive

// Hive files on disk: fresh loading, atomic saving (through a symbolic link to
// its target, in place for a file with other hard links), the removal of
// temporary files an interrupted save left, the wineserver's lock.
#include "platform/registry_hive_file.h"

#include "platform/file_replace.h"
#include "platform/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ios>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace plat::hive {
namespace {

// Temporary files of a save are named by this prefix and six characters.
const std::string kTempPrefix = TemporaryStem("quillet-reg", "");

// Where a hive's old text is kept while it is written in place: one of the
// prefix folder's own files, like the journal and the lock.
std::string InPlaceCopyOf(const std::string& Folder) { return Folder + "/" + kHiveCopyName; }

// Probes with F_GETLK, which takes no lock itself: the kernel answers whether another process
// holds a lock that would conflict with a write lock on byte 0, and leaves l_type as F_UNLCK when
// none would. A lock file that cannot be opened, as when the server folder does not exist, counts
// as not held.
bool LockHeld(const std::string& LockFile) {
  const TUniqueFd Fd(::open(LockFile.c_str(), O_RDONLY | O_CLOEXEC));
  if (!Fd.Valid()) return false;
  struct flock Fl;
  std::memset(&Fl, 0, sizeof Fl);
  Fl.l_type = F_WRLCK;
  Fl.l_whence = SEEK_SET;
  Fl.l_start = 0;
  Fl.l_len = 1;
  return ::fcntl(Fd.Get(), F_GETLK, &Fl) == 0 && Fl.l_type != F_UNLCK;
}

}  // namespace

// FHive starts as an empty Hive, so Tree() has something to point at before the first Refresh.
// FLoaded stays false until a Refresh succeeds.
HiveFile::HiveFile(std::string Path, std::string RootName, bool Win64)
    : FPath(std::move(Path)), FRootName(std::move(RootName)), FWin64(Win64), FHive(std::make_unique<Hive>()) {}

// stat follows symbolic links, so the stamp describes the target. A missing file is not an error:
// Err stays 0 and Exists is false, so a hive that does not exist yet gives equal stamps on every
// call. Any other stat failure sets Err.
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
  // The stamp compares device, inode, size and mtime to the nanosecond, so a rename over the file
  // or any rewrite is noticed.
  if (FLoaded && Now == FStamp) return kErrSuccess;
  // Cleared before reading, so after any failure below the old tree stays in place but counts as
  // not loaded. Save then answers kErrInvalidHandle, and a file that does not parse is never
  // overwritten.
  FLoaded = false;
  auto Fresh = std::make_unique<Hive>();
  if (!Now.Exists) {
    Fresh->Preamble = NewPreamble(FRootName, FWin64);
    Fresh->Arch = FWin64 ? "win64" : "win32";
  } else {
    std::ifstream In(FPath, std::ios::binary);
    if (!In) {
      // ifstream does not always set errno; EIO stands in so the message and the error code are
      // never those of success.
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
  // The new tree replaces the old one only here. FStamp is the stamp taken before the read, so a
  // file changed between the stat and the read has a stamp that will differ on the next Refresh,
  // which then reads it again.
  FHive = std::move(Fresh);
  FStamp = Now;
  FLoaded = true;
  FError.clear();
  return kErrSuccess;
}

WinError HiveFile::Save(const std::string& ServerCheckPrefix) {
  if (!FLoaded) return kErrInvalidHandle;
  // A hive that is a symbolic link is saved to what it points at, as Wine
  // writes through the link; one with other hard links keeps its inode.
  TReplaceRules Rules;
  Rules.TempPrefix = kTempPrefix;
  Rules.RemoveStale = true;
  Rules.InPlaceWhenLinked = true;
  Rules.InPlaceCopy = InPlaceCopyOf(HostFolderOf(FPath));
  // The probe captures the argument by reference, so it is valid only during the ReplaceHostFile
  // call below.
  if (!ServerCheckPrefix.empty()) Rules.MayReplace = [&ServerCheckPrefix] { return !ServerRunning(ServerCheckPrefix); };
  // Serialized with FromTree false: keys not marked Changed are copied from the text they were
  // read from.
  const TReplaceResult R = ReplaceHostFile(FPath, SerializeHive(*FHive), Rules);
  switch (R.Stage) {
    case TReplaceResult::Done:
      break;
    case TReplaceResult::Temporary:
      FError = "cannot create a temporary file in " + R.Folder + ": " + std::strerror(R.Err);
      return WinErrorFromErrno(R.Err);
    case TReplaceResult::Room:
      FError = "cannot write " + R.Target + ": " + R.Why;
      return WinErrorFromErrno(R.Err);
    case TReplaceResult::Reread:
      FError = "cannot write " + R.Target + ": it cannot be read again";
      return kErrReadFault;
    case TReplaceResult::Refused:
      FError = FPath + ": a wineserver is running for this prefix";
      return kErrBusy;
    case TReplaceResult::Write:
      FError = "cannot write " + R.Target + ": " + std::strerror(R.Err);
      if (R.RestoreErr != 0)
        FError += "; its old text could not be put back either: " + std::string(std::strerror(R.RestoreErr));
      return WinErrorFromErrno(R.Err);
  }
  // The stamp is taken again so the next Refresh does not reread the text just written. A stat
  // failure is ignored: the stamp then reads as missing, it differs from the file's, and the next
  // Refresh rereads the file.
  int StampErr = 0;
  FStamp = StampOf(FPath, StampErr);
  return kErrSuccess;
}

// The server folder is named by the prefix root's device and inode in hex. For example, device
// 0x803 and inode 0x1a2b give "/tmp/.wine-<uid>/server-803-1a2b/lock". A root that cannot be
// stat'ed gives no files, so ServerRunning answers false.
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

void RemoveInterruptedSaves(const std::string& Folder) {
  // Temporaries go first, then the in-place copy is put back over whichever of the three hive
  // names it belongs to.
  RemoveStaleTemporaries(Folder, kTempPrefix);
  std::vector<std::string> Hives;
  for (const char* Name : {"system.reg", "user.reg", "userdef.reg"}) Hives.push_back(Folder + "/" + Name);
  PutBackInterruptedInPlaceWrite(InPlaceCopyOf(Folder), Hives);
}

bool ServerRunning(const std::string& PrefixRoot) {
  // Answers true at the first lock file found held.
  for (const std::string& F : ServerLockFiles(PrefixRoot))
    if (LockHeld(F)) return true;
  return false;
}

}  // namespace plat::hive

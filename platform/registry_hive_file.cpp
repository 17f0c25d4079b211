// Hive files on disk: fresh loading, atomic saving, the wineserver's lock.
#include "platform/registry_hive_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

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
  const std::string Folder = FolderOf(FPath);
  std::string Temp = Folder + "/.quillet-regXXXXXX";
  const int Fd = ::mkstemp(Temp.data());
  if (Fd < 0) {
    const int E = errno;
    FError = "cannot create a temporary file in " + Folder + ": " + std::strerror(E);
    return WinErrorFromErrno(E);
  }
  // The new file gets the mode of the one it replaces (0644 for a new hive).
  mode_t Mode = 0644;
  struct stat Old;
  if (::stat(FPath.c_str(), &Old) == 0) Mode = Old.st_mode & 07777;
  int Err = 0;
  bool Ok = ::fchmod(Fd, Mode) == 0 || ((Err = errno), false);
  Ok = Ok && WriteAllBytes(Fd, Text, Err);
  Ok = Ok && (::fsync(Fd) == 0 || ((Err = errno), false));
  if (::close(Fd) != 0 && Ok) {
    Err = errno;
    Ok = false;
  }
  if (Ok && !ServerCheckPrefix.empty() && ServerRunning(ServerCheckPrefix)) {
    ::unlink(Temp.c_str());
    FError = FPath + ": a wineserver is running for this prefix";
    return kErrBusy;
  }
  if (Ok && ::rename(Temp.c_str(), FPath.c_str()) != 0) {
    Err = errno;
    Ok = false;
  }
  if (!Ok) {
    ::unlink(Temp.c_str());
    FError = "cannot write " + FPath + ": " + std::strerror(Err);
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

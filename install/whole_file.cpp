#include "install/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/crc32.h"
#include "engine/extract.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/prefix_lock.h"
#include "platform/streams.h"

namespace install {

namespace {

// The host file behind a Windows path, through symbolic links when it exists,
// so that a replacement lands where other programs read it.
bool HostFileOf(const std::string& WindowsPath, std::string& Host, plat::WinError& Error) {
  const plat::ResolvedPath Resolved = plat::ResolveWindowsPath(WindowsPath);
  if (Resolved.Error != plat::kErrSuccess) {
    Error = Resolved.Error;
    return false;
  }
  if (Resolved.IsDevice) {
    Error = plat::kErrAccessDenied;
    return false;
  }
  char Real[PATH_MAX];
  if (::realpath(Resolved.Host.c_str(), Real)) {
    Host = Real;
    return true;
  }
  if (errno != ENOENT) {
    Error = plat::WinErrorFromErrno(errno);
    return false;
  }
  Host = Resolved.Host;  // a new file
  return true;
}

// Temporary files of a replacement are named after their target, so that
// those a killed process left can be told apart: ".NAME.quillet-" and six
// characters, beside the target.
std::string TemporaryPrefixOf(const std::string& Host) {
  const std::size_t Slash = Host.rfind('/');
  const std::string Folder = Slash == std::string::npos ? "." : Host.substr(0, Slash);
  const std::string Name = Slash == std::string::npos ? Host : Host.substr(Slash + 1);
  return Folder + "/." + Name + ".quillet-";
}

bool WriteAll(int Fd, const std::string& Data) {
  std::size_t Done = 0;
  while (Done < Data.size()) {
    const ssize_t Put = ::write(Fd, Data.data() + Done, Data.size() - Done);
    if (Put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    Done += static_cast<std::size_t>(Put);
  }
  return true;
}

}  // namespace

bool ReadWholeFile(const std::string& WindowsPath, std::string& Content, plat::WinError& Error) {
  std::string Host;
  if (!HostFileOf(WindowsPath, Host, Error)) return false;
  const int Fd = ::open(Host.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) {
    Error = plat::WinErrorFromErrno(errno);
    return false;
  }
  struct stat Info {};
  if (::fstat(Fd, &Info) != 0) {
    Error = plat::WinErrorFromErrno(errno);
    ::close(Fd);
    return false;
  }
  if (!S_ISREG(Info.st_mode)) {
    Error = plat::kErrAccessDenied;
    ::close(Fd);
    return false;
  }
  Content.clear();
  char Buffer[8192];
  for (;;) {
    const ssize_t Got = ::read(Fd, Buffer, sizeof Buffer);
    if (Got < 0) {
      if (errno == EINTR) continue;
      Error = plat::WinErrorFromErrno(errno);
      ::close(Fd);
      return false;
    }
    if (Got == 0) break;
    Content.append(Buffer, static_cast<std::size_t>(Got));
  }
  ::close(Fd);
  return true;
}

bool ReplaceWholeFile(const std::string& WindowsPath, const std::string& Content,
                      plat::WinError& Error) {
  std::string Host;
  if (!HostFileOf(WindowsPath, Host, Error)) return false;
  struct stat Old {};
  const bool Exists = ::stat(Host.c_str(), &Old) == 0;
  // A file the user may not write stays refused, as an in-place rewrite would be.
  if (Exists && ::access(Host.c_str(), W_OK) != 0) {
    Error = plat::WinErrorFromErrno(errno);
    return false;
  }
  const std::size_t Slash = Host.rfind('/');
  const std::string Folder = Slash == std::string::npos ? "." : Host.substr(0, Slash);
  std::string Temp = TemporaryPrefixOf(Host) + "XXXXXX";
  const int Fd = ::mkstemp(Temp.data());
  if (Fd < 0) {
    Error = plat::WinErrorFromErrno(errno);
    return false;
  }
  if (Exists) {
    ::fchmod(Fd, Old.st_mode & 07777);
    if (::fchown(Fd, Old.st_uid, Old.st_gid) != 0) {
      // Not permitted for an ordinary user: the file then belongs to its writer.
    }
  } else {
    ::fchmod(Fd, 0644);
  }
  bool Ok = WriteAll(Fd, Content) && ::fsync(Fd) == 0;
  if (!Ok) Error = plat::WinErrorFromErrno(errno);
  if (::close(Fd) != 0 && Ok) {
    Ok = false;
    Error = plat::WinErrorFromErrno(errno);
  }
  if (Ok && ::rename(Temp.c_str(), Host.c_str()) != 0) {
    Ok = false;
    Error = plat::WinErrorFromErrno(errno);
  }
  if (!Ok) {
    ::unlink(Temp.c_str());
    return false;
  }
  // Make the rename itself durable.
  const int Dir = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Dir >= 0) {
    ::fsync(Dir);
    ::close(Dir);
  }
  return true;
}

std::uint32_t CrcOfBytes(std::string_view Bytes) {
  std::uint32_t Crc = 0xFFFFFFFFu;
  ar::ArCrc32UpdateLong(Crc, Bytes.data(), Bytes.size());
  return ~Crc;
}

std::pair<std::uint64_t, std::uint32_t> FileSizeAndCrc(const std::string& WindowsPath) {
  plat::TFileStream File(WindowsPath, plat::fmOpenRead | plat::fmShareDenyWrite);
  std::uint64_t Size = 0;
  std::uint32_t Crc = 0xFFFFFFFFu;
  std::vector<char> Buffer(64 * 1024);
  for (;;) {
    const std::size_t Got = File.Read(Buffer.data(), Buffer.size());
    if (Got == 0) break;
    ar::ArCrc32UpdateLong(Crc, Buffer.data(), Got);
    Size += Got;
  }
  return {Size, ~Crc};
}

void RemoveLeftoverTemporaries(const std::string& WindowsPath) {
  if (!plat::PrefixLockHeld()) return;
  const plat::ResolvedPath Resolved = plat::ResolveWindowsPath(WindowsPath);
  if (Resolved.Error != plat::kErrSuccess || Resolved.IsDevice) return;
  const std::string Prefix = TemporaryPrefixOf(Resolved.Host);
  const std::string Folder = Prefix.substr(0, Prefix.rfind('/'));
  const std::string NamePrefix = Prefix.substr(Prefix.rfind('/') + 1);
  std::unique_ptr<DIR, int (*)(DIR*)> D(::opendir(Folder.c_str()), ::closedir);
  if (!D) return;
  while (const dirent* Entry = ::readdir(D.get())) {
    const std::string_view Name = Entry->d_name;
    if (Name.size() == NamePrefix.size() + 6 && Name.starts_with(NamePrefix))
      ::unlink((Folder + "/" + std::string(Name)).c_str());
  }
  // And what the engine's extraction of the file left.
  for (const std::string& Partial : ar::ArPartialFilesOf(WindowsPath)) plat::DeleteFile(Partial);
}

}  // namespace install

#include "install/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/crc32.h"
#include "engine/extract.h"
#include "platform/file_replace.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/host_file.h"
#include "platform/path_parts.h"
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
  int Err = 0;
  Host = plat::RealPath(Resolved.Host, &Err);
  if (!Host.empty()) return true;
  if (Err != ENOENT) {
    Error = plat::WinErrorFromErrno(Err);
    return false;
  }
  Host = Resolved.Host;  // a new file
  return true;
}

// Temporary files of a replacement are named after their target, so that
// those a killed process left can be told apart: ".NAME.quillet-" and six
// characters, beside the target.
// The name that earlier versions gave the temporary file of the uninstall
// record, beside it.
constexpr const char* kEarlierRecordTempPrefix = ".quillet-";

std::string TemporaryPrefixOf(const std::string& Host) {
  return plat::TemporaryStem(plat::NamePart(Host, "/"), ".quillet-");
}

// Reads the whole host file; a folder or a device is no file (access denied).
// With NoLink, a symbolic link in the last component is not followed, and a
// link or any other file that is neither regular nor a folder is refused with
// Why saying which.
bool ReadHost(const std::string& Host, bool NoLink, std::string& Content, plat::WinError& Error, std::string& Why) {
  const plat::TUniqueFd Fd(
      ::open(Host.c_str(), O_RDONLY | O_CLOEXEC | (NoLink ? O_NOFOLLOW | O_NONBLOCK : 0)));
  if (!Fd.Valid()) {
    if (NoLink && errno == ELOOP) Why = "it is a symbolic link, not a file of setup's";
    Error = plat::WinErrorFromErrno(errno == ELOOP ? EACCES : errno);
    return false;
  }
  struct stat Info {};
  if (::fstat(Fd.Get(), &Info) != 0) {
    Error = plat::WinErrorFromErrno(errno);
    return false;
  }
  if (!S_ISREG(Info.st_mode)) {
    if (NoLink && !S_ISDIR(Info.st_mode)) Why = "it is not a regular file";
    Error = plat::kErrAccessDenied;
    return false;
  }
  Content.clear();
  char Buffer[8192];
  for (;;) {
    const ssize_t Got = ::read(Fd.Get(), Buffer, sizeof Buffer);
    if (Got < 0) {
      if (errno == EINTR) continue;
      Error = plat::WinErrorFromErrno(errno);
      return false;
    }
    if (Got == 0) break;
    Content.append(Buffer, static_cast<std::size_t>(Got));
  }
  return true;
}

}  // namespace

std::string ReadWholeFile(const std::string& WindowsPath) {
  std::string Host, Content, Why;
  plat::WinError Error = plat::kErrSuccess;
  if (!HostFileOf(WindowsPath, Host, Error) || !ReadHost(Host, false, Content, Error, Why))
    throw plat::EFOpenError(WindowsPath, Error);
  return Content;
}

namespace {

// A file of setup's own at Host, read for Name; Absent tells whether an
// error means that the file is not there.
template <class TAbsent>
std::optional<std::string> ReadOwn(const std::string& Host, const std::string& Name, TAbsent Absent) {
  std::string Content, Why;
  plat::WinError Error = plat::kErrSuccess;
  if (ReadHost(Host, true, Content, Error, Why)) return Content;
  if (!Why.empty()) throw ENotOwnFile(Name, Error, Why);
  if (Absent(Error)) return std::nullopt;
  throw plat::EFOpenError(Name, Error);
}

}  // namespace

std::optional<std::string> ReadOwnFile(const std::string& WindowsPath) {
  const auto Absent = [](plat::WinError Error) {
    return Error == plat::kErrFileNotFound || Error == plat::kErrPathNotFound;
  };
  const plat::ResolvedPath Resolved = plat::ResolveWindowsPath(WindowsPath);
  if (Resolved.Error != plat::kErrSuccess) {
    if (Absent(Resolved.Error)) return std::nullopt;
    throw plat::EFOpenError(WindowsPath, Resolved.Error);
  }
  if (Resolved.IsDevice) throw ENotOwnFile(WindowsPath, plat::kErrAccessDenied, "it is a device, not a file");
  return ReadOwn(Resolved.Host, WindowsPath, Absent);
}

std::optional<std::string> ReadOwnHostFile(const std::string& Host) {
  return ReadOwn(Host, Host, [](plat::WinError Error) { return Error == plat::kErrFileNotFound; });
}

void ReplaceWholeFile(const std::string& WindowsPath, const std::string& Content) {
  std::string Host;
  plat::WinError Error = plat::kErrSuccess;
  if (!HostFileOf(WindowsPath, Host, Error)) throw plat::EFCreateError(WindowsPath, Error);
  plat::TReplaceRules Rules;
  Rules.TempPrefix = TemporaryPrefixOf(Host);
  Rules.AsWriter = true;
  const plat::TReplaceResult Result = plat::ReplaceHostFile(Host, Content, Rules);
  if (!Result.Ok()) throw plat::EFCreateError(WindowsPath, plat::WinErrorFromErrno(Result.Err));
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
  plat::RemoveStaleTemporaries(plat::HostFolderOf(Resolved.Host), TemporaryPrefixOf(Resolved.Host));
  // And what the engine's extraction of the file left.
  for (const std::string& Partial : ar::ArPartialFilesOf(WindowsPath)) plat::DeleteFile(Partial);
}

void RemoveRecordTemporaries(const std::string& RecordPath) {
  if (!plat::PrefixLockHeld()) return;
  RemoveLeftoverTemporaries(RecordPath);
  const plat::ResolvedPath Resolved = plat::ResolveWindowsPath(RecordPath);
  if (Resolved.Error == plat::kErrSuccess && !Resolved.IsDevice)
    plat::RemoveStaleTemporaries(plat::HostFolderOf(Resolved.Host), kEarlierRecordTempPrefix);
}

}  // namespace install

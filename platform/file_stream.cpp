// The file stream: a POSIX file descriptor behind the stream interface. Reads
// and writes go straight to the descriptor (no buffering of its own); the
// engine puts its own buffer in front where it needs one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "platform/dos_time.h"
#include "platform/folder_listings.h"
#include "platform/path_lookup.h"
#include "platform/streams.h"

namespace plat {
namespace {

std::string Describe(const std::string& what, const std::string& fileName, WinError code) {
  return what + " " + fileName + ". " + WinErrorText(code);
}

constexpr const char* kNotRegular = "it is not a regular file";

bool IsNullDevice(const std::string& host) {
  std::string name = host.substr(host.rfind('/') + 1);
  name = name.substr(0, name.find_first_of(".:"));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name.size() == 3 && (name[0] | 0x20) == 'n' && (name[1] | 0x20) == 'u' && (name[2] | 0x20) == 'l';
}

}  // namespace

TFileStream::TFileStream(const std::string& FileName, std::uint16_t Mode)
    : FFileName(FileName), FShownName(FileName), FMode(Mode) {
  const bool create = Mode == fmCreate || Mode == fmCreateNew;
  auto fail = [&](WinError code) {
    if (create) throw EFCreateError(FileName, code);
    throw EFOpenError(FileName, code);
  };
  auto failNotRegular = [&]() {
    if (create) throw EFCreateError(FileName, kErrAccessDenied, kNotRegular);
    throw EFOpenError(FileName, kErrAccessDenied, kNotRegular);
  };
  // Never waiting in open: a FIFO opened for reading would wait for a writer
  // for ever. What was opened is looked at before anything is read.
  int flags = O_CLOEXEC | O_NONBLOCK;
  if (Mode == fmCreate) {
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  } else if (Mode == fmCreateNew) {
    flags |= O_RDWR | O_CREAT | O_EXCL;
  } else {
    // The sharing bits (0x10 to 0x40) are accepted; Linux does not enforce them.
    switch (Mode & 0x3) {
      case fmOpenRead: flags |= O_RDONLY; break;
      case fmOpenWrite: flags |= O_WRONLY; break;
      case fmOpenReadWrite: flags |= O_RDWR; break;
      default: fail(kErrInvalidParameter);
    }
  }
  detail::Lookup L = detail::LookupWindowsPath(FileName);
  if (L.Resolved.Error != kErrSuccess) fail(L.Resolved.Error);
  if (L.Resolved.IsDevice) {
    // The null device swallows writes and reads as empty; no file is made.
    // A device always exists: it is never created new.
    if (Mode == fmCreateNew) fail(kErrFileExists);
    if (!IsNullDevice(L.Resolved.Host)) fail(kErrAccessDenied);
    FDevice = true;
    FHandle.Reset(::open("/dev/null", (flags & ~(O_CREAT | O_TRUNC | O_EXCL | O_NONBLOCK))));
    if (!FHandle.Valid()) fail(WinErrorFromErrno(errno));
    return;
  }
  // What the lookup saw there (itself, not a link's target) is refused
  // before it is opened: opening a device may do something.
  const mode_t seen = L.LinkStat.st_mode;
  if (L.Stated && Mode != fmCreateNew && !S_ISLNK(seen) && !S_ISREG(seen) && !S_ISDIR(seen)) failNotRegular();
  do {
    FHandle.Reset(::open(L.Resolved.Host.c_str(), flags, 0666));
  } while (!FHandle.Valid() && errno == EINTR);
  // No such device or address: a FIFO without a reader opened for writing,
  // a socket.
  if (!FHandle.Valid() && errno == ENXIO) failNotRegular();
  if (!FHandle.Valid()) fail(detail::ErrorForPath(errno, L));
  if (create) detail::NoteAdded(L.Resolved.Host);
  struct stat st{};
  if (::fstat(FHandle.Get(), &st) != 0) {
    fail(WinErrorFromErrno(errno));
  }
  if (!S_ISREG(st.st_mode)) {
    // Opening a folder for writing already failed (EISDIR: access denied).
    if (S_ISDIR(st.st_mode)) fail(kErrAccessDenied);  // a folder is not a file
    failNotRegular();
  }
  // A regular file never waits; reads and writes go on as blocking ones.
  const int status = ::fcntl(FHandle.Get(), F_GETFL);
  if (status < 0 || ::fcntl(FHandle.Get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
    fail(WinErrorFromErrno(errno));
  }
}

TFileStream::~TFileStream() = default;

std::size_t TFileStream::Read(void* Buffer, std::size_t Count) {
  auto* Out = static_cast<std::uint8_t*>(Buffer);
  std::size_t Done = 0;
  while (Done < Count) {
    ssize_t N = ::read(FHandle.Get(), Out + Done, Count - Done);
    if (N < 0) {
      if (errno == EINTR) continue;
      WinError Code = errno == EBADF ? kErrAccessDenied : WinErrorFromErrno(errno);
      throw EInOutError(Describe("Cannot read from file", FShownName, Code), Code);
    }
    if (N == 0) break;
    Done += static_cast<std::size_t>(N);
  }
  return Done;
}

std::size_t TFileStream::Write(const void* Buffer, std::size_t Count) {
  const auto* In = static_cast<const std::uint8_t*>(Buffer);
  std::size_t Done = 0;
  while (Done < Count) {
    ssize_t N = ::write(FHandle.Get(), In + Done, Count - Done);
    if (N < 0) {
      if (errno == EINTR) continue;
      // Writing through a handle opened for reading only is refused access.
      WinError Code = errno == EBADF ? kErrAccessDenied : WinErrorFromErrno(errno);
      throw EInOutError(Describe("Cannot write to file", FShownName, Code), Code);
    }
    if (N == 0) break;
    Done += static_cast<std::size_t>(N);
  }
  return Done;
}

std::int64_t TFileStream::Seek(std::int64_t Offset, SeekOrigin Origin) {
  int whence;
  switch (Origin) {
    case soBeginning: whence = SEEK_SET; break;
    case soCurrent: whence = SEEK_CUR; break;
    case soEnd: whence = SEEK_END; break;
    default:
      throw EInOutError(Describe("Cannot seek in file", FShownName, kErrInvalidParameter), kErrInvalidParameter);
  }
  off_t pos = ::lseek(FHandle.Get(), static_cast<off_t>(Offset), whence);
  if (pos < 0) {
    // lseek refuses a position before the start with EINVAL.
    WinError code = errno == EINVAL ? kErrNegativeSeek : WinErrorFromErrno(errno);
    throw EInOutError(Describe("Cannot seek in file", FShownName, code), code);
  }
  return static_cast<std::int64_t>(pos);
}

std::int64_t TFileStream::Size() {
  struct stat st{};
  if (::fstat(FHandle.Get(), &st) != 0) {
    WinError code = WinErrorFromErrno(errno);
    throw EInOutError(Describe("Cannot get the size of file", FShownName, code), code);
  }
  return static_cast<std::int64_t>(st.st_size);
}

void TFileStream::SetSize(std::int64_t NewSize) {
  WinError code = kErrSuccess;
  if (NewSize < 0) {
    code = kErrNegativeSeek;
  } else if (::ftruncate(FHandle.Get(), static_cast<off_t>(NewSize)) != 0) {
    code = WinErrorFromErrno(errno);
  }
  if (code != kErrSuccess) throw EInOutError(Describe("Cannot set the size of file", FShownName, code), code);
  // A position beyond the new end moves to the end.
  if (Position() > NewSize) Seek(NewSize, soBeginning);
}

bool TFileStream::SetDosDateTime(std::uint16_t DosDate, std::uint16_t DosTime) {
  // The null device is the host's own file: it is never stamped.
  if (FDevice) {
    SetLastError(kErrAccessDenied);
    return false;
  }
  std::optional<std::time_t> t = DosDateTimeToTime(DosDate, DosTime);
  if (!t) {
    SetLastError(kErrInvalidParameter);
    return false;
  }
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = *t;
  times[1].tv_nsec = 0;
  if (::futimens(FHandle.Get(), times) != 0) {
    SetLastError(WinErrorFromErrno(errno));
    return false;
  }
  SetLastError(kErrSuccess);
  return true;
}

bool TFileStream::TakePermissionsOf(const std::string& Path) {
  if (FDevice) {
    SetLastError(kErrAccessDenied);
    return false;
  }
  detail::Lookup L = detail::LookupWindowsPath(Path);
  struct stat st = L.LinkStat;
  const bool found = L.Resolved.Error == kErrSuccess && !L.Resolved.IsDevice && !L.Missing &&
                     (L.Stated || ::lstat(L.Resolved.Host.c_str(), &st) == 0);
  if (!found || !S_ISREG(st.st_mode)) {
    SetLastError(kErrSuccess);
    return true;  // nothing there to take the bits of
  }
  if (::fchmod(FHandle.Get(), st.st_mode & 0777) != 0) {
    SetLastError(WinErrorFromErrno(errno));
    return false;
  }
  SetLastError(kErrSuccess);
  return true;
}

}  // namespace plat

#include "install/help_integration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "install/globalstrings.h"
#include "install/registry_wrapper.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/paths.h"

namespace install {

namespace {

constexpr const char* kHelpFile = "QUILLETB.HLP";
constexpr const char* kLinkLine = ":Link QUILLETB.HLP";
constexpr const char* kIncludeLine = ":Include QUILLETB.CNT";

// The host file behind a Windows path, through symbolic links, so that the
// replacement lands where the IDE reads it and a link stays a link.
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
  if (!::realpath(Resolved.Host.c_str(), Real)) {
    Error = plat::WinErrorFromErrno(errno);
    return false;
  }
  Host = Real;
  return true;
}

bool ReadWholeFile(const std::string& Host, std::string& Content, plat::WinError& Error) {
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
  if (!S_ISREG(Info.st_mode)) {  // a folder or a device is no contents file
    Error = plat::kErrAccessDenied;
    ::close(Fd);
    return false;
  }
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

// Lines end at CR LF, CR or LF; a final line without an ending still counts.
std::vector<std::string> SplitLines(const std::string& Content) {
  std::vector<std::string> Lines;
  std::size_t Start = 0;
  for (std::size_t I = 0; I < Content.size(); ++I) {
    if (Content[I] != '\r' && Content[I] != '\n') continue;
    Lines.push_back(Content.substr(Start, I - Start));
    if (Content[I] == '\r' && I + 1 < Content.size() && Content[I + 1] == '\n') ++I;
    Start = I + 1;
  }
  if (Start < Content.size()) Lines.push_back(Content.substr(Start));
  return Lines;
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

// Writes Content into a new file beside Host and renames it over Host. On any
// failure the temporary file is removed and Host is left as it was.
bool ReplaceFile(const std::string& Host, const std::string& Content, plat::WinError& Error) {
  // A file the user may not write stays refused, as an in-place rewrite would be.
  if (::access(Host.c_str(), W_OK) != 0) {
    Error = plat::WinErrorFromErrno(errno);
    return false;
  }
  const std::size_t Slash = Host.rfind('/');
  const std::string Folder = Slash == std::string::npos ? "." : Host.substr(0, Slash);
  std::string Temp = Folder + "/.cnt-XXXXXX";
  const int Fd = ::mkstemp(Temp.data());
  if (Fd < 0) {
    Error = plat::WinErrorFromErrno(errno);
    return false;
  }
  // The new file keeps the old one's permissions and, where allowed, owner.
  struct stat Old {};
  if (::stat(Host.c_str(), &Old) == 0) {
    ::fchmod(Fd, Old.st_mode & 07777);
    if (::fchown(Fd, Old.st_uid, Old.st_gid) != 0) {
      // Not permitted for an ordinary user: the file then belongs to its writer.
    }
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
  if (!Ok) ::unlink(Temp.c_str());
  return Ok;
}

}  // namespace

void RecordDatabasePath() {
  TRegistryWrapper Registry("MACHINE");
  if (!Registry.HasKey("Software\\Kelverin")) {
    Registry.SelectKey("Software");
    Registry.AddSubKey("Kelverin");
  }
  if (!Registry.HasKey("Software\\Kelverin\\Common")) {
    Registry.SelectKey("Software\\Kelverin");
    Registry.AddSubKey("Common");
  }
  Registry.SelectKey("Software\\Kelverin\\Common");
  Registry.WriteText("Databases", st_ProgramFilesDir + st_DatabaseSubPath);
}

void IntegrateHelp() {
  if (!b_Help || !(b_Delphi3 || b_Delphi4)) return;
  {
    TRegistryWrapper Registry("MACHINE");
    if (Registry.HasKey("Software\\Microsoft\\Windows\\Help")) {
      Registry.SelectKey("Software\\Microsoft\\Windows\\Help");
      Registry.WriteText("QUILLETB.HLP", st_DestDir + "\\Help");
      Registry.WriteText("QUILLETB.CNT", st_DestDir + "\\Help");
    }
  }
  if (b_Delphi3) AddHelpContents(st_Delphi3Root + "\\Help\\Delphi3.Cnt");
  if (b_Delphi4) AddHelpContents(st_Delphi4Root + "\\Help\\Delphi4.Cnt");
}

void AddHelpContents(const std::string& Path) {
  std::string Host;
  std::string Content;
  plat::WinError Error = plat::kErrSuccess;
  if (!HostFileOf(Path, Host, Error) || !ReadWholeFile(Host, Content, Error))
    throw plat::EFOpenError(Path, Error);

  std::vector<std::string> Lines = SplitLines(Content);
  for (const std::string& Line : Lines)
    if (plat::AsciiUpper(Line).find(kHelpFile) != std::string::npos) return;

  // The directives go directly before the last line, the link first. A file
  // without any line gets them as its only lines.
  const std::size_t At = Lines.empty() ? 0 : Lines.size() - 1;
  Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(At), {kLinkLine, kIncludeLine});

  std::string Output;
  for (const std::string& Line : Lines) Output += Line + "\r\n";
  if (!ReplaceFile(Host, Output, Error)) throw plat::EFCreateError(Path, Error);
}

}  // namespace install

#pragma once
// Windows paths (ANSI code page 1252, '\' separators) and their host form.
#include <string>

#include "platform/win_errors.h"

namespace plat {

struct ResolvedPath {
  WinError Error = kErrSuccess;  // 3 path not found, 123 invalid name, ...
  std::string Host;              // the host path (UTF-8); existing components keep their on-disk spelling
  bool IsDevice = false;         // the last component names a device (NUL, CON, ...)
};

// Resolves a Windows path to its host path: drive letters through the
// prefix's dosdevices, "\\?\unix\..." verbatim, relative and drive-less paths
// against the current folder. Missing components keep the spelling given.
ResolvedPath ResolveWindowsPath(const std::string& WindowsPath);

// The path as Windows reads its separators: '/' taken as '\', each run of
// them inside the path as one, and a trailing one dropped unless it is a
// drive's root ("C:\"); a leading "\\" ("\\?\unix", a server) stays. Letter
// case and names stay as given. "C:\Quillet Test\\D3" and "C:\Quillet Test\"
// become "C:\Quillet Test\D3" and "C:\Quillet Test".
std::string SingleSeparators(const std::string& WindowsPath);

// Whether the path's last component names a device (NUL, CON, AUX, PRN,
// COM1-9, LPT1-9, with any extension, in any letter case), as the lookup
// decides it whether or not its folder exists: a "\\?\unix" path naming a
// file that is there is that file.
bool IsDevicePath(const std::string& WindowsPath);

// The host path a "\\?\unix" path names, found without asking the disk: such
// a path is taken literally, each component as it is spelt. Empty for any
// other path, and for one whose last component has a device's name (what it
// names then depends on what is on the disk); ResolveWindowsPath answers for
// those.
std::string LiteralHostPath(const std::string& WindowsPath);

// The Windows form of a host path: the longest drive mapping that holds it,
// else "\\?\unix" followed by the path with '/' turned into '\'. Empty text
// (last error 123) when a character has no ANSI form: never a best-fit
// letter, which would name another path.
std::string WindowsFormOfHostPath(const std::string& HostPath);

// The program's own file in Windows form, and its folder with a trailing '\';
// empty text when its host path has no Windows form, which
// ProgramPathProblem() then explains, naming the folder (else empty text).
std::string ProgramFileName();
// The program's own file as the host names it (absolute); empty text when it
// cannot be read.
std::string ProgramHostPath();
std::string ProgramFolder();
std::string ProgramPathProblem();

}  // namespace plat

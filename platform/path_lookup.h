#pragma once
// Inside the platform layer: the parsed form of a Windows path and the lookup
// that the file functions share. Not for use outside platform/.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/win_errors.h"

namespace plat::detail {

// A Windows path split into its root and its normalised components (ANSI).
struct TWindowsPath {
  bool Unix = false;  // "\\?\unix\..." rather than a drive
  char Drive = 'c';   // lower-case drive letter when !Unix
  std::vector<std::string> Components;
};

// Parses and normalises a Windows path against the current folder.
WinError ParseWindowsPath(const std::string& Path, TWindowsPath& Out);
// "C:\a\b", "C:\" or "\\?\unix\a\b".
std::string FormatWindowsPath(const TWindowsPath& Path);

struct Lookup {
  ResolvedPath Resolved;
  std::string Windows;        // the normalised Windows form of the path
  std::string HostParent;     // host folder holding the last component
  bool ParentExists = false;  // that folder exists
  // What the lookup learnt of Resolved.Host on the way, so that callers need
  // not ask again: its lstat when the path exists as written, or that its
  // folder exists and holds nothing of its name.
  bool Stated = false;
  struct stat LinkStat {};
  bool Missing = false;
};
Lookup LookupWindowsPath(const std::string& Path);

// What the lookup found at the path, asking the disk only what the lookup
// did not learn on its way (GetEntryKind).
TEntryKind EntryKindOf(const Lookup& L);

// The Windows code for a failed system call on a looked-up path: a missing
// file whose folder is missing too is "path not found".
WinError ErrorForPath(int err, const Lookup& L);

// Grows whenever UsePrefix points the process elsewhere; a current folder set
// for one prefix means nothing in the next.
unsigned long PrefixGeneration();

// Host folder a drive letter maps to; empty when the drive does not exist.
std::string DriveRoot(char Drive);

// The host path of the name Name in the host folder Folder.
std::string JoinHost(const std::string& Folder, const std::string& Name);

}  // namespace plat::detail

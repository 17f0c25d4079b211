#pragma once
// What an installation into a destination can have changed: the files and
// folders below the destination, the files in the system folder and in the
// database folder, the maker's folders, lines in the IDEs' two help contents
// files, and the keys and values the run writes. An uninstall record (or a
// journal) is taken back only when every line of it lies within this scope,
// so a forged record cannot make the uninstall touch anything else.
#include <string>
#include <vector>

#include "install/uninstall_entry.h"
#include "install/change.h"

namespace install {

struct TInstallationScope {
  std::string DestDir;
  std::string SystemFolder;           // empty when the prefix has none
  std::vector<std::string> Trees;     // folders whose whole trees the run may make: the maker's, the database folder
  std::vector<std::string> ContentsFiles;
};

// The scope of an installation into DestDir, from the prefix as it is now
// (the IDEs' folders, the program-files and database folders).
TInstallationScope ScopeOf(const std::string& DestDir);

// Empty when the change is one that an installation in the scope can have
// made; otherwise why not.
std::string OutsideScope(const TChange& Change, const TInstallationScope& Scope);

// Whether Path lies below Folder (Path itself may be Folder when OrSame):
// both resolved to their host files, symbolic links on the way followed, so
// that a link inside the folder cannot lead out of it. A path with a "." or
// ".." component is never below anything.
bool WithinFolder(const std::string& Path, const std::string& Folder, bool OrSame);

// The installation whose record a package value points into: the folder in
// front of "\D3\" or "\D4\" of a package path.
std::string InstallationOfPackage(const std::string& ValueName);


// Text of a record's destination line, and whether a line is one.
std::string DestinationLine(const std::string& DestDir);
bool IsDestinationLine(const std::string& Line, std::string& DestDir);

// Text from a record as it is shown: control characters written \xNN (a
// line break as a space), so that a record cannot forge lines of the output.
std::string Shown(const std::string& Text);

// The same folder, letter case and repeated or trailing separators aside.
bool SameFolder(const std::string& A, const std::string& B);

}  // namespace install

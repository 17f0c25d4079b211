#pragma once
// Small Wine prefixes written by hand at test time: drive links in
// dosdevices, a drive_c tree and hive files with Wine's header.
#include <filesystem>
#include <string>

#include "support/host_files.h"

namespace testsupport {

// What the keys of each hive file are relative to, as its header says.
inline constexpr const char* kMachineHive = "REGISTRY\\\\Machine";
inline constexpr const char* kUserHive = "REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000";
inline constexpr const char* kDefaultUserHive = "REGISTRY\\\\User\\\\.Default";

// A hive file: Wine's header for RelativeTo and the architecture, then
// Sections (key sections in Wine's grammar, each starting with a blank line).
inline std::string HiveText(const char* RelativeTo, bool Win64, const std::string& Sections = "") {
  return std::string("WINE REGISTRY Version 2\n;; All keys relative to ") + RelativeTo + "\n\n#arch=" +
         (Win64 ? "win64" : "win32") + "\n" + Sections;
}

// Drive Letter (lower case) of the prefix at Root: a link to Target, which
// is relative to dosdevices or absolute.
inline void LinkDrive(const std::string& Root, char Letter, const std::string& Target) {
  std::filesystem::create_directories(Root + "/dosdevices");
  std::filesystem::create_directory_symlink(Target, Root + "/dosdevices/" + std::string(1, Letter) + ":");
}

struct PrefixLayout {
  bool Win64 = false;
  bool SystemFolder = true;  // C:\windows\system32, and C:\windows\syswow64 in a win64 prefix
  std::string MachineSections;
  std::string UserSections;
};

// A prefix at Root: C: is drive_c (dosdevices/c: -> ../drive_c), drive_c
// holds windows/ and, as Layout says, the system folders; system.reg,
// user.reg and userdef.reg hold Layout's sections.
inline void WriteWinePrefix(const std::string& Root, const PrefixLayout& Layout = {}) {
  std::filesystem::create_directories(Root + "/drive_c/windows");
  if (Layout.SystemFolder) {
    std::filesystem::create_directories(Root + "/drive_c/windows/system32");
    if (Layout.Win64) std::filesystem::create_directories(Root + "/drive_c/windows/syswow64");
  }
  LinkDrive(Root, 'c', "../drive_c");
  WriteHostFile(Root + "/system.reg", HiveText(kMachineHive, Layout.Win64, Layout.MachineSections));
  WriteHostFile(Root + "/user.reg", HiveText(kUserHive, Layout.Win64, Layout.UserSections));
  WriteHostFile(Root + "/userdef.reg", HiveText(kDefaultUserHive, Layout.Win64));
}

}  // namespace testsupport

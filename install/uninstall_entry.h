#pragma once
// The product's entry in the list of installed programs of the prefix (Wine's
// "Add/Remove Programs", `wine uninstaller`), which starts the uninstall.
#include <string>

namespace install {

// Below the local machine (its 32-bit view).
inline constexpr const char* kUninstallEntryKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillet";
inline constexpr const char* kUninstallDisplayName = "Quilmark Editor Component (Demo)";
inline constexpr const char* kUninstallPublisher = "Kelverin";

// The command the list runs to remove the product: Wine's start.exe running
// the uninstaller copy (a host program) on the destination and the prefix,
// every argument that may hold spaces quoted. UTF-8 text.
std::string UninstallEntryCommand(const std::string& UninstallerHost, const std::string& DestDir,
                                  const std::string& PrefixRoot);

// Writes the entry for the installation settings' destination through the
// registry wrapper, every key and value a recorded change; a later
// installation updates it in place.
void WriteUninstallEntry();

// The destination of the newest installation, as its entry names it; empty
// when there is no entry.
std::string NewestInstallation();

}  // namespace install

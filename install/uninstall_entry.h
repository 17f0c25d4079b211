#pragma once
// The product's entry in the list of installed programs of the prefix (Wine's
// "Add/Remove Programs", `wine uninstaller`), which starts the uninstall.
#include <string>

#include "install/change_journal.h"
#include "install/footprint.h"

namespace install {

// Its key is the footprint's kUninstallEntryKey.
inline constexpr const char* kUninstallDisplayName = "Quilmark Editor Component (Demo)";
inline constexpr const char* kUninstallPublisher = "Kelverin";

// The command the list runs to remove the product: the uninstaller copy by
// its Windows path, on the destination, both quoted. Wine starts a host
// program named by a Windows path as it starts its own, and passes the
// program its prefix (WINEPREFIX, or nothing for ~/.wine), so the command
// holds no host path and keeps working when the prefix folder is moved or
// renamed. Trailing separators of the destination are left out. DestDir is
// ANSI text, the command UTF-8.
std::string UninstallEntryCommand(const std::string& DestDir);

// Writes the entry for the installation settings' destination through the
// registry wrapper, every key and value a recorded change; a later
// installation updates it in place.
void WriteUninstallEntry(TRunContext& Run);

// The destination of the newest installation, as its entry names it; empty
// when there is no entry.
std::string NewestInstallation();

}  // namespace install

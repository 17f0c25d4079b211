#pragma once
// The uninstaller copy: the program without its payload, put into the
// destination folder so that the uninstall works after the setup program is
// gone (Wine's list of installed programs starts it from there).
#include <string>

#include "install/change_journal.h"

namespace install {

// The copy's name in the destination folder.
inline constexpr const char* kUninstallerName = "Uninstall-Quillet";

// DestDir + "\" + the copy's name, and the host path of that file.
std::string UninstallerPath(const std::string& DestDir);
std::string UninstallerHostPath(const std::string& DestDir);

// The bytes of the program before its appended archive (the stub), or the
// whole program when the payload is the archive beside it. Raises
// plat::EFOpenError naming the program when it cannot be read.
std::string UninstallerBytes();

// Journals, then writes the copy into the installation settings' destination
// and sets its run bits (0755). Raises plat::EFCreateError naming it when it
// cannot be written.
void WriteUninstallerCopy(TRunContext& Run);

// The file the copy is made of instead of the running program (a host path;
// empty: the running program). For tests, whose program is no setup.
void SetUninstallerSource(const std::string& HostPath);

}  // namespace install

#pragma once
// Whole files named by Windows paths, read at once and replaced atomically:
// the contents files the help step edits and the uninstall record.
#include <string>

#include "platform/win_errors.h"

namespace install {

// Reads the whole file. A folder or a device is no file (access denied).
bool ReadWholeFile(const std::string& WindowsPath, std::string& Content, plat::WinError& Error);
// Writes Content into a new file beside the target and renames it over the
// target, which may exist or not; a symbolic link is followed, so the link
// stays a link. An existing file keeps its permissions and, where allowed, its
// owner, and one the user may not write stays refused. On any failure the
// temporary file is removed and the target is left as it was.
bool ReplaceWholeFile(const std::string& WindowsPath, const std::string& Content,
                      plat::WinError& Error);

}  // namespace install

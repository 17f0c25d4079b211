#pragma once
// Whole files named by Windows paths, read at once and replaced atomically:
// the contents files the help step edits and the uninstall record.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/exceptions.h"
#include "platform/win_errors.h"

namespace install {

// Reads the whole file. A folder or a device is no file (access denied).
// Raises EFOpenError naming the file, with the system's reason, when it
// cannot be read.
std::string ReadWholeFile(const std::string& WindowsPath);
// Reads a file that setup itself writes in the prefix (the uninstall record,
// the journal) without following a symbolic link in its last component (the
// folders on the way may be links, as the drives are): a link, or anything
// that is no regular file, is not read (ENotOwnFile says which it is). A file
// that is not there is no error: no content (for a Windows path, a folder on
// its way that is not there either). Any other failure raises EFOpenError
// naming the file. The host path form is for the prefix folder's files.
std::optional<std::string> ReadOwnFile(const std::string& WindowsPath);
std::optional<std::string> ReadOwnHostFile(const std::string& Host);

// A file of setup's own that is a link or no regular file, and so not read.
class ENotOwnFile : public plat::EFOpenError {
 public:
  ENotOwnFile(const std::string& FileName, plat::WinError Code, const std::string& Why)
      : plat::EFOpenError(FileName, Code, Why), FWhy(Why) {}
  // What the file is instead ("it is a symbolic link, not a file of setup's").
  const std::string& Why() const { return FWhy; }

 private:
  std::string FWhy;
};

// Replaces the target (which may exist or not) with Content through the
// platform's whole-file replacement (plat::ReplaceHostFile): a temporary file
// beside it, flushed and renamed over it, then the folder flushed; a symbolic
// link is followed, so the link stays a link. An existing file keeps its permissions and, where allowed, its
// owner, and one the user may not write stays refused. On any failure the
// temporary file is removed and the target is left as it was, and
// EFCreateError naming the target, with the system's reason, is raised.
void ReplaceWholeFile(const std::string& WindowsPath, const std::string& Content);

// The CRC-32 of bytes, and the size and CRC-32 of a file (read through the
// platform's streams, which raise when it cannot be read).
std::uint32_t CrcOfBytes(std::string_view Bytes);
std::pair<std::uint64_t, std::uint32_t> FileSizeAndCrc(const std::string& WindowsPath);

// Removes what a killed process left beside a file it was replacing: the
// temporary files of ReplaceWholeFile and of the engine's extraction. Only
// called while the prefix's lock is held, when no other run can be writing.
void RemoveLeftoverTemporaries(const std::string& WindowsPath);
// The same for an uninstall record, also under the name that
// earlier versions gave its temporary file (".quillet-" and six characters).
void RemoveRecordTemporaries(const std::string& RecordPath);

}  // namespace install

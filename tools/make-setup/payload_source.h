#pragma once
// What the packer reads: the files and folders of a payload folder, or of a
// payload archive once the engine has extracted it into a temporary folder.
#include <string>
#include <vector>

#include "engine/zip_types.h"

namespace packer {

struct SourceEntry {
  std::string Name;      // relative, '/' separators (UTF-8); a folder's ends in '/'
  std::string HostPath;  // where its content is read from
};

// Every file and folder below Root, folders first within each folder level
// by name order (the order of a sorted tree walk). Throws std::runtime_error
// naming what is not packed: a special file, or the symbolic links below Root
// (all of them, followed nowhere).
std::vector<SourceEntry> CollectFolder(const std::string& Root);

// Extracts the archive at HostArchive into the existing folder HostFolder
// with the engine (folders restored). Throws std::runtime_error naming the
// entries that failed.
void ExtractArchive(const std::string& HostArchive, const std::string& HostFolder);

// The Windows form of a host path for the engine (absolute first).
std::string EnginePath(const std::string& HostPath);
// Keeps the message of each entry that fails to extract in Message (UTF-8),
// for the report the failure event makes.
void KeepEntryMessages(ar::TArZipArchive& Archive, std::string& Message);

}  // namespace packer

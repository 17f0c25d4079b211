#pragma once
// The folder of a file that is written under a temporary name beside its
// target and then renamed over it, looked up once for that file.
#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/host_file.h"
#include "platform/streams.h"

namespace plat {

class TTargetFolder {
 public:
  // Looks Target (a Windows path) up once: what is there, and the folder
  // holding it, which is kept open when it exists and no folder on its host
  // path is a symbolic link.
  explicit TTargetFolder(const std::string& Target);
  ~TTargetFolder();
  TTargetFolder(const TTargetFolder&) = delete;
  TTargetFolder& operator=(const TTargetFolder&) = delete;

  // Whether the folder is held open. The files below are then made, looked
  // at and renamed in that folder, with no further lookup of their paths;
  // otherwise each goes through its path as the functions of files.h do.
  bool Opened() const { return FFolder.Valid(); }
  // What was at the target when it was looked up, as GetEntryKind says it.
  TEntryKind Kind() const { return FKind; }

  // The following take Path, a Windows path naming a file of the target's
  // folder by its exact name (no lookup without regard to case is made
  // for it when the folder is open).

  // What is at Path now, as GetEntryKind says it.
  TEntryKind KindOf(const std::string& Path) const;
  // Creates the new file Path as TFileStream(Path, fmCreateNew) does.
  std::unique_ptr<TFileStream> CreateNew(const std::string& Path) const;
  // Renames the file Path, just seen to be one, over the target as
  // MoveFileReplacing(Path, Target) does; false with the last error set.
  bool ReplaceTargetWith(const std::string& Path) const;

 private:
  std::string FTarget;
  std::string FTargetName;  // the target's host name in the folder
  TUniqueFd FFolder;
  TEntryKind FKind = TEntryKind::None;
};

}  // namespace plat

#pragma once
// The folder of a file that is written under a temporary name beside its
// target and then renamed over it, or, when nothing is at the target, created
// under the target's own name; looked up once for that file.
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
  // path is a symbolic link. A "\\?\unix" path names its file literally:
  // its folder is opened straight away, and what is at the target is asked
  // only when Kind needs it (CreateIfFree settles it for a new file).
  explicit TTargetFolder(const std::string& Target);
  ~TTargetFolder();
  TTargetFolder(const TTargetFolder&) = delete;
  TTargetFolder& operator=(const TTargetFolder&) = delete;

  // Whether the folder is held open. The files below are then made, looked
  // at and renamed in that folder, with no further lookup of their paths;
  // otherwise each goes through its path as the functions of files.h do.
  bool Opened() const { return FFolder.Valid(); }
  // What was at the target when it was looked up, as GetEntryKind says it.
  TEntryKind Kind() const;

  // The following take Path, a Windows path naming a file of the target's
  // folder by its exact name (no lookup without regard to case is made
  // for it when the folder is open).

  // What is at Path now, as GetEntryKind says it.
  TEntryKind KindOf(const std::string& Path) const;
  // What is at the target now, under the name the lookup found.
  TEntryKind TargetKind() const;
  // Creates the new file Path as TFileStream(Path, fmCreateNew) does.
  std::unique_ptr<TFileStream> CreateNew(const std::string& Path) const;
  // Creates the target itself as TFileStream(Target, fmCreateNew) does: under
  // the name the lookup found free, so that anything there now fails it.
  std::unique_ptr<TFileStream> CreateTarget() const;
  // The target created new when nothing is there (Kind is None then);
  // nullptr, creating nothing, when something is (Kind says what) or Target
  // names a folder. Other failures raise EFCreateError.
  std::unique_ptr<TFileStream> CreateIfFree() const;
  // Removes the target this object created (CreateTarget), a file.
  void RemoveCreatedTarget() const;
  // Renames the file Path, just seen to be one, over the target as
  // MoveFileReplacing(Path, Target) does; false with the last error set.
  bool ReplaceTargetWith(const std::string& Path) const;

 private:
  TEntryKind KindInFolder(const std::string& Name) const;
  std::unique_ptr<TFileStream> CreateInFolder(const std::string& Path, const std::string& Name) const;

  // The host path of the name Name in the folder, for the run's listings.
  std::string InFolder(const std::string& Name) const;

  std::string FTarget;
  std::string FFolderHost;  // the folder's host path
  std::string FTargetName;  // the target's host name in the folder
  TUniqueFd FFolder;
  mutable TEntryKind FKind = TEntryKind::None;
  mutable bool FKindKnown = true;
};

}  // namespace plat

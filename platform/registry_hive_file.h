#pragma once
// A hive file of the prefix on disk: loaded when first used and again
// whenever the file changed since, saved atomically (temp file in the same
// folder, fsync, rename). Also tells whether the prefix's wineserver runs:
// while it does, the files must not be written (it would overwrite them).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry_hive.h"
#include "platform/win_errors.h"

namespace plat::hive {

// The copy of a hive file kept while it is written in place (see
// TReplaceRules::InPlaceCopy), beside the hives in the prefix's folder.
inline constexpr const char* kHiveCopyName = ".quillet-setup.hive-copy";

class HiveFile {
 public:
  // RootName is what the header comment of a new file says the keys are
  // relative to, as written in the file (e.g. "REGISTRY\\\\Machine" in C++).
  HiveFile(std::string Path, std::string RootName, bool Win64);
  HiveFile(const HiveFile&) = delete;
  HiveFile& operator=(const HiveFile&) = delete;

  // Brings the tree up to date with the file. A missing file is an empty
  // hive; a file that does not parse answers kErrBadRegistryFile (and
  // ErrorText() says why) and is never written.
  WinError Refresh();
  Hive& Tree() { return *FHive; }
  // Writes the tree over the file, atomically: a temporary file beside it,
  // then renamed over it. A file that is a symbolic link is written at its
  // target; a file with other hard links is written in place. Temporary
  // files that an interrupted save left are removed first. ServerCheckPrefix,
  // when not empty, is probed again just before the rename (kErrBusy, file
  // untouched). A text larger than the process's file-size limit, or growing
  // the file by more than its file system has free, is refused before any
  // byte is written (kErrFileTooLarge, kErrDiskFull; ErrorText() says why).
  WinError Save(const std::string& ServerCheckPrefix);
  // Forgets the tree, so the next Refresh reads the file again.
  void Invalidate() { FLoaded = false; }

  const std::string& Path() const { return FPath; }
  const std::string& ErrorText() const { return FError; }

 private:
  struct Stamp {
    bool Exists = false;
    std::uint64_t Dev = 0, Ino = 0, Size = 0;
    std::int64_t MtimeSec = 0, MtimeNsec = 0;
    bool operator==(const Stamp&) const = default;
  };
  static Stamp StampOf(const std::string& Path, int& Err);

  std::string FPath, FRootName;
  bool FWin64;
  bool FLoaded = false;
  Stamp FStamp;
  std::unique_ptr<Hive> FHive;
  std::string FError;
};

// The lock files a wineserver of the prefix would hold: the upstream server
// folder below /tmp/.wine-<uid> and the one named by the prefix's
// "wineserver" file (Debian's build).
std::vector<std::string> ServerLockFiles(const std::string& PrefixRoot);
// True when some process holds the write lock on byte 0 of one of them.
bool ServerRunning(const std::string& PrefixRoot);
// Removes the temporary files that interrupted saves left in Folder, and puts
// back the old text of a hive whose in-place write was cut short, while this
// process holds the prefix's lock.
void RemoveInterruptedSaves(const std::string& Folder);

}  // namespace plat::hive

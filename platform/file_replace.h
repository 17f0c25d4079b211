#pragma once
// The one way a host file is rewritten whole: the new bytes go to a
// temporary file beside the target, are flushed to disk and renamed over the
// target, and the folder is flushed so that the rename survives a power loss;
// a failure at any step removes the temporary file and leaves the old file
// as it was. A file with other hard links can instead be written in place
// (keeping its inode, as Wine keeps a hive's), with the old bytes put back
// when the new ones cannot be written whole.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// The one naming of the files written beside a target before they take its
// place: "." + Name + Tag, followed by the writer's unique characters (and, for
// the engine's partial entries, their suffix). Name is the target's file name;
// for a file of the product's own that is hidden already, its name without
// the leading dot.
std::string TemporaryStem(std::string_view Name, std::string_view Tag);

struct TReplaceRules {
  // Temporary files are named TempPrefix and six characters, beside the
  // target.
  std::string TempPrefix;
  // Before the write, those of that naming that no writer holds locked are
  // removed (while this process holds the prefix's lock). Off where a folder
  // may hold many targets, whose leftovers the uninstall removes one by one.
  bool RemoveStale = false;
  // An existing file the user may not write is refused (as an in-place
  // rewrite would be), and the new file gets its owner where that is allowed.
  bool AsWriter = false;
  // A file with other hard links is written in place, keeping its links.
  bool InPlaceWhenLinked = false;
  // In place: before the first byte, the old bytes are kept in this host file
  // (see KeepForInPlaceWrite), flushed to disk, and removed once the new bytes
  // are; a kill in between leaves it for PutBackInterruptedInPlaceWrite.
  std::string InPlaceCopy;
  // Asked just before the new bytes take the old ones' place; false refuses
  // the replacement, with the old file untouched.
  std::function<bool()> MayReplace;
};

// What a replacement came to.
struct TReplaceResult {
  enum TStage {
    Done,       // the file holds the new bytes
    Temporary,  // no temporary file could be made in Folder
    Room,       // refused before the first byte: Why says what does not hold
    Write,      // a write, flush or rename failed
    Reread,     // in place: the old bytes could not be read to be kept
    Refused,    // MayReplace said no
  };
  TStage Stage = Done;
  int Err = 0;         // the errno of what failed
  std::string Why;     // Room: the limit or the free space that does not suffice
  std::string Target;  // the file written: the path given, through its symbolic links
  std::string Folder;  // the target's folder
  int RestoreErr = 0;  // in place, Write: why the old bytes could not be put back either; 0 when they were
  bool Ok() const { return Stage == Done; }
};

// Replaces the file at HostPath (which may not exist yet) with Bytes. A
// symbolic link is followed, so that the link stays a link. The new file
// gets the permission bits of the one it replaces (0644 for a new file). A
// text larger than the process's file-size limit, or growing the file by more
// than its file system has free, is refused before any byte is written.
TReplaceResult ReplaceHostFile(const std::string& HostPath, std::string_view Bytes, const TReplaceRules& Rules);

// A copy kept before an in-place write: a first line naming the target and
// the old bytes' size, then those bytes. When the copy at CopyPath is whole
// and names one of Targets (real host paths), the target gets its old bytes
// back in place, keeping its links; a copy cut short (the write never began)
// or naming anything else is only removed. Only while this process holds the
// prefix's lock. True when a target was put back.
bool PutBackInterruptedInPlaceWrite(const std::string& CopyPath, const std::vector<std::string>& Targets);

// Removes the temporary files of this naming in Folder that an interrupted
// replacement left: regular files no writer holds locked. Only while this
// process holds the prefix's lock, when no other run can be writing them.
void RemoveStaleTemporaries(const std::string& Folder, std::string_view TempPrefix);

// A test hook, called before each step of a replacement with the step's name
// ("write", "sync", "rename"; in place "write" and "sync"); a non-zero answer
// makes that step fail with it as its errno. Empty by default.
using TReplaceHook = int (*)(const char* Step);
void SetReplaceHook(TReplaceHook Hook);

}  // namespace plat

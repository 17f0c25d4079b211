#pragma once
// Inside the platform layer: the names of the prefix's folders as one run has
// read them, so that a name looked up without regard to letter case costs one
// read of its folder per run instead of one per lookup. Not for use outside
// platform/.
//
// A listing is kept while this process holds the prefix's lock (the lock
// owns it), keyed by the folder's device and inode, and kept current by every
// function of this layer that makes, renames or removes a name. Before it is
// used, the folder's change time is compared with the one it had when the
// listing was last used: a folder that changed, and not through this run, is
// read again. What is not seen: a name that another program adds to a folder
// after a change of the run's own there and before the run's next lookup in
// it (or within the file system's time resolution). A file is still created
// exclusively, so no existing file of the exact name is ever overwritten.
#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace plat::detail {

class TFolderListings {
 public:
  // The host name in the folder at HostFolder whose ANSI form is Wanted
  // (upper-cased) without regard to case, the first in the order the folder
  // was read; empty text when none is. FolderStat is the folder's stat, just
  // made. A name found is known to be there still (one lstat): one that is
  // gone sends the folder to be read again.
  std::string Find(const std::string& HostFolder, const struct stat& FolderStat, const std::string& Wanted);

  // This run made the name HostPath (a file or a folder).
  void Added(const std::string& HostPath);
  // This run removed HostPath; the listing of a folder removed there goes too.
  void Removed(const std::string& HostPath);
  // This run renamed From to To, replacing whatever was at To.
  void Renamed(const std::string& From, const std::string& To);

 private:
  struct TId {
    dev_t FDev;
    ino_t FIno;
    bool operator<(const TId& Other) const { return std::tie(FDev, FIno) < std::tie(Other.FDev, Other.FIno); }
  };
  struct TListing {
    struct timespec FStamp{};  // the folder's change time when the listing was last used
    bool FChanged = false;     // this run has changed the folder since
    // The host names by the upper-case form of their exact ANSI form, each
    // list in the order read; a name without an exact ANSI form is left out,
    // since it never matches.
    std::unordered_map<std::string, std::vector<std::string>> FNames;
  };

  TListing* ListingAt(const std::string& HostFolder);
  void AddName(const std::string& HostPath);
  void RemoveName(const std::string& HostPath);
  // Forgets which listings were reached through HostPath or a path below it;
  // with DropListings the listings themselves go as well.
  void ForgetPaths(const std::string& HostPath, bool DropListings);

  std::mutex FMutex;
  std::map<TId, TListing> FListings;
  // The host paths through which each listing was reached, for the functions
  // that change a folder by its path.
  std::map<std::string, TId> FPaths;
};

// The listings of the run: those of the prefix lock that this process holds
// on the current prefix; null when it holds none, and each lookup then reads
// the folder.
std::shared_ptr<TFolderListings> RunFolderListings();
// Makes Listings the run's (null: none), as the prefix lock does when it is
// taken and let go.
void SetRunFolderListings(std::shared_ptr<TFolderListings> Listings);

// The host name in the folder at HostFolder that matches Wanted (upper-case
// ANSI) without regard to case, from the run's listing when there is one,
// else read from the folder; empty text when none matches. FolderStat, when
// given, is the folder's stat just made (else the listing asks for one).
std::string FindInFolder(const std::string& HostFolder, const struct stat* FolderStat, const std::string& Wanted);

// What the functions that change the prefix tell the run's listings; nothing
// when the run keeps none.
void NoteAdded(const std::string& HostPath);
void NoteRemoved(const std::string& HostPath);
void NoteRenamed(const std::string& From, const std::string& To);

}  // namespace plat::detail

// The run's listings of the prefix's folders, for the lookup of names without
// regard to letter case.
#include "platform/folder_listings.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/host_file.h"
#include "platform/path_lookup.h"
#include "platform/prefix_lock.h"

namespace plat::detail {
namespace {

std::mutex RunMutex;
std::shared_ptr<TFolderListings> RunListings;  // set while the prefix lock is held

bool SameTime(const struct timespec& A, const struct timespec& B) {
  return A.tv_sec == B.tv_sec && A.tv_nsec == B.tv_nsec;
}

// Calls Each with every name of the folder (not "." and ".."), with the
// upper-case form of its exact ANSI form, until Each answers false; names
// without an exact ANSI form are passed over: their best-fit form would be
// another name. False when the folder cannot be read.
bool ForEachName(const std::string& HostFolder,
                 const std::function<bool(const std::string& Name, std::string Upper)>& Each) {
  const std::unique_ptr<DIR, int (*)(DIR*)> Dir(::opendir(HostFolder.c_str()), ::closedir);
  if (!Dir) return false;
  while (const dirent* Entry = ::readdir(Dir.get())) {
    const std::string Name = Entry->d_name;
    if (Name == "." || Name == "..") continue;
    std::string Ansi;
    if (Utf8ToAnsiExact(Name, Ansi) && !Each(Name, AnsiUpper(Ansi))) break;
  }
  return true;
}

// The name of a host path's last component.
std::string LastName(const std::string& HostPath) { return HostPath.substr(HostPath.rfind('/') + 1); }

}  // namespace

std::string TFolderListings::Find(const std::string& HostFolder, const struct stat& FolderStat,
                                  const std::string& Wanted) {
  const std::lock_guard<std::mutex> Lock(FMutex);
  const TId Id{FolderStat.st_dev, FolderStat.st_ino};
  for (int Pass = 0; Pass < 2; ++Pass) {
    auto It = FListings.find(Id);
    // A folder that changed since, and not through this run, is read again;
    // so is a folder whose listing named a file that is gone.
    const bool Current =
        Pass == 0 && It != FListings.end() && (It->second.FChanged || SameTime(It->second.FStamp, FolderStat.st_ctim));
    if (!Current) {
      TListing Fresh;
      const bool Read = ForEachName(HostFolder, [&Fresh](const std::string& Name, std::string Upper) {
        Fresh.FNames[std::move(Upper)].push_back(Name);
        return true;
      });
      if (!Read) {
        if (It != FListings.end()) FListings.erase(It);
        return {};
      }
      It = FListings.insert_or_assign(Id, std::move(Fresh)).first;
    }
    TListing& Listing = It->second;
    Listing.FStamp = FolderStat.st_ctim;
    Listing.FChanged = false;
    FPaths[HostFolder] = Id;
    const auto Hit = Listing.FNames.find(Wanted);
    if (Hit == Listing.FNames.end()) return {};
    const std::string& Name = Hit->second.front();
    struct stat There{};
    if (!Current || ::lstat(JoinHost(HostFolder, Name).c_str(), &There) == 0 || errno != ENOENT) return Name;
  }
  return {};
}

TFolderListings::TListing* TFolderListings::ListingAt(const std::string& HostFolder) {
  const auto Path = FPaths.find(HostFolder);
  if (Path == FPaths.end()) return nullptr;
  const auto It = FListings.find(Path->second);
  return It == FListings.end() ? nullptr : &It->second;
}

void TFolderListings::AddName(const std::string& HostPath) {
  TListing* Listing = ListingAt(HostFolderOf(HostPath));
  if (Listing == nullptr) return;
  const std::string Name = LastName(HostPath);
  std::string Ansi;
  if (!Utf8ToAnsiExact(Name, Ansi)) return;
  std::vector<std::string>& Names = Listing->FNames[AnsiUpper(Ansi)];
  if (std::find(Names.begin(), Names.end(), Name) != Names.end()) return;  // there already
  Names.push_back(Name);
  Listing->FChanged = true;
}

void TFolderListings::RemoveName(const std::string& HostPath) {
  TListing* Listing = ListingAt(HostFolderOf(HostPath));
  if (Listing == nullptr) return;
  Listing->FChanged = true;
  const std::string Name = LastName(HostPath);
  std::string Ansi;
  if (!Utf8ToAnsiExact(Name, Ansi)) return;
  const auto It = Listing->FNames.find(AnsiUpper(Ansi));
  if (It == Listing->FNames.end()) return;
  std::erase(It->second, Name);
  if (It->second.empty()) Listing->FNames.erase(It);
}

void TFolderListings::ForgetPaths(const std::string& HostPath, bool DropListings) {
  const auto Forget = [&](std::map<std::string, TId>::iterator It) {
    if (DropListings) FListings.erase(It->second);
    return FPaths.erase(It);
  };
  if (const auto It = FPaths.find(HostPath); It != FPaths.end()) Forget(It);
  // The paths below it: those that begin with HostPath and a '/'.
  const std::string Below = HostPath == "/" ? HostPath : HostPath + "/";
  for (auto It = FPaths.lower_bound(Below); It != FPaths.end() && It->first.starts_with(Below);) It = Forget(It);
}

void TFolderListings::Added(const std::string& HostPath) {
  const std::lock_guard<std::mutex> Lock(FMutex);
  ForgetPaths(HostPath, false);  // a folder that was there before is another folder
  AddName(HostPath);
}

void TFolderListings::Removed(const std::string& HostPath) {
  const std::lock_guard<std::mutex> Lock(FMutex);
  // A folder's device and inode may be given to the next folder made.
  ForgetPaths(HostPath, true);
  RemoveName(HostPath);
}

void TFolderListings::Renamed(const std::string& From, const std::string& To) {
  const std::lock_guard<std::mutex> Lock(FMutex);
  // A folder moved keeps its listing, found again by its device and inode
  // under its new path; what was at To is gone.
  ForgetPaths(From, false);
  ForgetPaths(To, true);
  RemoveName(From);
  AddName(To);
}

std::shared_ptr<TFolderListings> RunFolderListings() {
  std::shared_ptr<TFolderListings> Listings;
  {
    const std::lock_guard<std::mutex> Lock(RunMutex);
    Listings = RunListings;
  }
  // Only for the prefix that is locked: UsePrefix may have pointed elsewhere.
  return Listings && PrefixLockHeld() ? Listings : nullptr;
}

void SetRunFolderListings(std::shared_ptr<TFolderListings> Listings) {
  const std::lock_guard<std::mutex> Lock(RunMutex);
  RunListings = std::move(Listings);
}

std::string FindInFolder(const std::string& HostFolder, const struct stat* FolderStat, const std::string& Wanted) {
  if (const auto Listings = RunFolderListings()) {
    struct stat St{};
    if (FolderStat == nullptr && ::stat(HostFolder.c_str(), &St) != 0) return {};
    return Listings->Find(HostFolder, FolderStat ? *FolderStat : St, Wanted);
  }
  std::string Found;
  ForEachName(HostFolder, [&](const std::string& Name, const std::string& Upper) {
    if (Upper == Wanted) Found = Name;
    return Found.empty();
  });
  return Found;
}

void NoteAdded(const std::string& HostPath) {
  if (const auto Listings = RunFolderListings()) Listings->Added(HostPath);
}

void NoteRemoved(const std::string& HostPath) {
  if (const auto Listings = RunFolderListings()) Listings->Removed(HostPath);
}

void NoteRenamed(const std::string& From, const std::string& To) {
  if (const auto Listings = RunFolderListings()) Listings->Renamed(From, To);
}

}  // namespace plat::detail

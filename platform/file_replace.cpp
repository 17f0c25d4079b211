#include "platform/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <ios>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/folder_listings.h"
#include "platform/host_file.h"
#include "platform/prefix_lock.h"
#include "platform/scope_guard.h"

namespace plat {
namespace {

TReplaceHook CurrentHook = nullptr;

// Whether the hook lets the step go on; Err is its fault when not.
bool Step(const char* Name, int& Err) {
  const int Fault = CurrentHook ? CurrentHook(Name) : 0;
  if (Fault != 0) Err = Fault;
  return Fault == 0;
}

// Whether the open file Fd can be made Size bytes long: within the process's
// file-size limit (beyond it a write raises SIGXFSZ, or fails once that is
// ignored) and within the free space of its file system for what it grows by.
// Checked before the first byte is written; Why says what does not hold.
bool RoomFor(int Fd, std::uint64_t Size, int& Err, std::string& Why) {
  rlimit Limit{};
  if (::getrlimit(RLIMIT_FSIZE, &Limit) == 0 && Limit.rlim_cur != RLIM_INFINITY && Size > Limit.rlim_cur) {
    Err = EFBIG;
    Why = "the new text (" + std::to_string(Size) + " bytes) is larger than the file size limit of this process (" +
          std::to_string(Limit.rlim_cur) + " bytes)";
    return false;
  }
  struct stat St;
  struct statvfs Fs;
  // A file system that reports no size (some virtual ones) cannot be judged.
  if (::fstat(Fd, &St) != 0 || ::fstatvfs(Fd, &Fs) != 0 || Fs.f_blocks == 0 || Fs.f_frsize == 0) return true;
  const std::uint64_t Block = Fs.f_frsize;
  const std::uint64_t Needed = (Size + Block - 1) / Block * Block;
  const std::uint64_t Held = static_cast<std::uint64_t>(St.st_blocks) * 512;
  const std::uint64_t Free = static_cast<std::uint64_t>(Fs.f_bavail) * Block;
  if (Needed > Held && Needed - Held > Free) {
    Err = ENOSPC;
    Why = "its file system has " + std::to_string(Free) + " bytes free, the new text needs " +
          std::to_string(Needed - Held) + " more";
    return false;
  }
  return true;
}

// The copy of an in-place write: its first line, then the old bytes.
constexpr std::string_view kInPlaceCopyMark = "in-place write of ";
const std::string kInPlaceCopyTempPrefix = TemporaryStem("quillet-setup.hive-copy", ".new");
std::string InPlaceCopyHeader(const std::string& Target, std::size_t Size) {
  return std::string(kInPlaceCopyMark) + std::to_string(Size) + " " + Target + "\n";
}

TReplaceResult Failed(TReplaceResult R, TReplaceResult::TStage Stage, int Err) {
  R.Stage = Stage;
  R.Err = Err;
  return R;
}

// Writes Bytes into the file itself, keeping its inode (and so its other
// hard links); a text that cannot fit is refused before the first byte, and
// on a write that fails all the same the old bytes are put back.
TReplaceResult ReplaceInPlace(TReplaceResult R, std::string_view Bytes, const TReplaceRules& Rules) {
  std::string Old;
  {
    std::ifstream In(R.Target, std::ios::binary);
    std::ostringstream Copy;
    Copy << In.rdbuf();
    if (!In) return Failed(std::move(R), TReplaceResult::Reread, EIO);
    Old = Copy.str();
  }
  const TUniqueFd Fd(::open(R.Target.c_str(), O_WRONLY | O_CLOEXEC));
  if (!Fd.Valid()) return Failed(std::move(R), TReplaceResult::Write, errno);
  if (Rules.MayReplace && !Rules.MayReplace()) return Failed(std::move(R), TReplaceResult::Refused, 0);
  // A write cut off by the size limit or a full disk would leave the file
  // short of its end.
  if (!RoomFor(Fd.Get(), Bytes.size(), R.Err, R.Why)) return Failed(std::move(R), TReplaceResult::Room, R.Err);
  // A kill during the write can cut the file anywhere: the old bytes are kept
  // on disk first, so that the next run puts them back.
  if (!Rules.InPlaceCopy.empty()) {
    TReplaceRules CopyRules;
    CopyRules.TempPrefix = kInPlaceCopyTempPrefix;
    const std::string Copy = InPlaceCopyHeader(R.Target, Old.size()) + Old;
    if (const TReplaceResult Kept = ReplaceHostFile(Rules.InPlaceCopy, Copy, CopyRules); !Kept.Ok())
      return Failed(std::move(R), TReplaceResult::Write, Kept.Err);
  }
  auto RemoveCopy = ScopeGuard([&Rules] {
    if (Rules.InPlaceCopy.empty()) return;
    if (::unlink(Rules.InPlaceCopy.c_str()) == 0) detail::NoteRemoved(Rules.InPlaceCopy);
    SyncFolder(HostFolderOf(Rules.InPlaceCopy));
  });
  const auto Put = [&Fd](std::string_view Text, bool Hooked, int& Err) {
    return (::lseek(Fd.Get(), 0, SEEK_SET) == 0 || ((Err = errno), false)) && (!Hooked || Step("write", Err)) &&
           WriteAll(Fd.Get(), Text, Err) &&
           (::ftruncate(Fd.Get(), static_cast<off_t>(Text.size())) == 0 || ((Err = errno), false)) &&
           (!Hooked || Step("sync", Err)) && (::fsync(Fd.Get()) == 0 || ((Err = errno), false));
  };
  int Err = 0;
  if (Put(Bytes, true, Err)) return R;
  // A write that still fails (the disk filled meanwhile) puts the old bytes back.
  if (!Put(Old, false, R.RestoreErr) && R.RestoreErr == 0) R.RestoreErr = EIO;
  // Old bytes that could not be put back stay in the copy for the next run.
  if (R.RestoreErr != 0) RemoveCopy.Dismiss();
  return Failed(std::move(R), TReplaceResult::Write, Err);
}

}  // namespace

std::string TemporaryStem(std::string_view Name, std::string_view Tag) {
  return "." + std::string(Name) + std::string(Tag);
}

TReplaceResult ReplaceHostFile(const std::string& HostPath, std::string_view Bytes, const TReplaceRules& Rules) {
  TReplaceResult R;
  R.Target = RealPath(HostPath);
  if (R.Target.empty()) R.Target = HostPath;  // a new file
  R.Folder = HostFolderOf(R.Target);
  if (Rules.RemoveStale) RemoveStaleTemporaries(R.Folder, Rules.TempPrefix);
  struct stat Old {};
  const bool Exists = ::stat(R.Target.c_str(), &Old) == 0;
  if (Rules.AsWriter && Exists && ::access(R.Target.c_str(), W_OK) != 0)
    return Failed(std::move(R), TReplaceResult::Write, errno);
  if (Rules.InPlaceWhenLinked && Exists && Old.st_nlink > 1) return ReplaceInPlace(std::move(R), Bytes, Rules);

  std::string Temp = R.Folder + "/" + Rules.TempPrefix + "XXXXXX";
  TUniqueFd Fd(::mkostemp(Temp.data(), O_CLOEXEC));
  if (!Fd.Valid()) return Failed(std::move(R), TReplaceResult::Temporary, errno);
  // Unlinked before the descriptor closes, so that no one takes it for stale.
  auto RemoveTemp = ScopeGuard([&Temp] { ::unlink(Temp.c_str()); });
  // Held while the file is written: a later replacement takes only unlocked ones for stale.
  ::flock(Fd.Get(), LOCK_EX);
  if (!RoomFor(Fd.Get(), Bytes.size(), R.Err, R.Why)) return Failed(std::move(R), TReplaceResult::Room, R.Err);
  if (Rules.AsWriter && Exists && ::fchown(Fd.Get(), Old.st_uid, Old.st_gid) != 0) {
    // Not permitted for an ordinary user: the file then belongs to its writer.
  }
  const mode_t Mode = Exists ? Old.st_mode & 07777 : 0644;
  int Err = 0;
  const bool Written = (::fchmod(Fd.Get(), Mode) == 0 || ((Err = errno), false)) && Step("write", Err) &&
                       WriteAll(Fd.Get(), Bytes, Err) && Step("sync", Err) &&
                       (::fsync(Fd.Get()) == 0 || ((Err = errno), false));
  if (!Written) return Failed(std::move(R), TReplaceResult::Write, Err);
  if (Rules.MayReplace && !Rules.MayReplace()) return Failed(std::move(R), TReplaceResult::Refused, 0);
  if (!Step("rename", Err) || (::rename(Temp.c_str(), R.Target.c_str()) != 0 && ((Err = errno), true)))
    return Failed(std::move(R), TReplaceResult::Write, Err);
  RemoveTemp.Dismiss();
  // The run's listings learn the change as a whole: the temporary name is
  // gone again, the target's is there.
  detail::NoteRenamed(Temp, R.Target);
  if (R.Target != HostPath) detail::NoteAdded(HostPath);  // the folder may be listed under the path given
  // Closed after the rename, so that the file stays locked; fsync has
  // reported any write error.
  Fd.Close();
  SyncFolder(R.Folder);
  return R;
}

void RemoveStaleTemporaries(const std::string& Folder, std::string_view TempPrefix) {
  if (TempPrefix.empty() || !PrefixLockHeld()) return;
  std::unique_ptr<DIR, int (*)(DIR*)> D(::opendir(Folder.c_str()), ::closedir);
  if (!D) return;
  while (const dirent* E = ::readdir(D.get())) {
    const std::string_view Name = E->d_name;
    if (!Name.starts_with(TempPrefix) || Name.size() != TempPrefix.size() + 6) continue;
    const std::string Path = Folder + "/" + std::string(Name);
    const TUniqueFd Fd(::open(Path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!Fd.Valid()) continue;
    struct stat St;
    if (::fstat(Fd.Get(), &St) == 0 && S_ISREG(St.st_mode) && ::flock(Fd.Get(), LOCK_EX | LOCK_NB) == 0 &&
        ::unlink(Path.c_str()) == 0)
      detail::NoteRemoved(Path);
  }
}

bool PutBackInterruptedInPlaceWrite(const std::string& CopyPath, const std::vector<std::string>& Targets) {
  if (!PrefixLockHeld()) return false;
  RemoveStaleTemporaries(HostFolderOf(CopyPath), kInPlaceCopyTempPrefix);
  std::string Copy;
  {
    const TUniqueFd Fd(::open(CopyPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat St;
    if (!Fd.Valid() || ::fstat(Fd.Get(), &St) != 0 || !S_ISREG(St.st_mode)) return false;
    char Buffer[8192];
    for (ssize_t Got; (Got = ::read(Fd.Get(), Buffer, sizeof Buffer)) > 0;) Copy.append(Buffer, static_cast<std::size_t>(Got));
  }
  bool PutBack = false;
  const std::size_t End = Copy.find('\n');
  if (End != std::string::npos && Copy.compare(0, kInPlaceCopyMark.size(), kInPlaceCopyMark) == 0) {
    const std::string Line = Copy.substr(kInPlaceCopyMark.size(), End - kInPlaceCopyMark.size());
    const std::size_t Space = Line.find(' ');
    const std::string Size = Line.substr(0, Space);
    const std::string Target = Space == std::string::npos ? std::string() : Line.substr(Space + 1);
    const std::string_view Old = std::string_view(Copy).substr(End + 1);
    bool Known = false;
    for (const std::string& T : Targets) Known = Known || (!T.empty() && RealPath(T) == Target);
    if (Known && !Size.empty() && Size.find_first_not_of("0123456789") == std::string::npos &&
        Size == std::to_string(Old.size())) {
      const TUniqueFd Fd(::open(Target.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
      int Err = 0;
      PutBack = Fd.Valid() && WriteAll(Fd.Get(), Old, Err) &&
                ::ftruncate(Fd.Get(), static_cast<off_t>(Old.size())) == 0 && ::fsync(Fd.Get()) == 0;
      if (!PutBack) return false;  // the copy stays for a later attempt
    }
  }
  if (::unlink(CopyPath.c_str()) == 0) detail::NoteRemoved(CopyPath);
  SyncFolder(HostFolderOf(CopyPath));
  return PutBack;
}

void SetReplaceHook(TReplaceHook Hook) { CurrentHook = Hook; }

}  // namespace plat

// File and folder functions on Windows paths. Each looks the path up through
// the prefix, then calls the host; failures set the thread's last error.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/dos_time.h"
#include "platform/folder_listings.h"
#include "platform/path_lookup.h"

namespace plat {

using detail::ErrorForPath;
using detail::Lookup;
using detail::LookupWindowsPath;

namespace {

// Sets the thread's last error to code and answers false, so a caller can fail and return in one
// statement.
bool Fail(WinError code) {
  SetLastError(code);
  return false;
}

// Looks a path up; false (last error set) when it cannot name anything.
bool LookUp(const std::string& path, Lookup& L) {
  L = LookupWindowsPath(path);
  // Only a failed resolution stops here; a path that resolves to a name that is not there still
  // answers true, and L.Missing then tells the caller.
  if (L.Resolved.Error != kErrSuccess) return Fail(L.Resolved.Error);
  return true;
}

// The text after the last '/', or the whole host path when it has none: "/a/.profile" gives
// ".profile".
std::string LastComponent(const std::string& host) {
  std::size_t slash = host.rfind('/');
  return slash == std::string::npos ? host : host.substr(slash + 1);
}

// Names is cleared first, so it is empty on every failure; folders chooses between listing
// subfolders (true) and files (false).
bool ListEntries(const std::string& Path, bool folders, std::vector<std::string>& Names) {
  Names.clear();
  Lookup L;
  if (!LookUp(Path, L)) return false;
  // A device name is not a folder, so listing it fails with the directory-name error.
  if (L.Resolved.IsDevice) return Fail(kErrDirectoryName);
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(L.Resolved.Host.c_str()), ::closedir);
  // opendir on a file gives ENOTDIR, which becomes the directory-name error; any other errno goes
  // through ErrorForPath with the lookup.
  if (!d) return Fail(errno == ENOTDIR ? kErrDirectoryName : ErrorForPath(errno, L));
  std::vector<std::pair<std::string, std::string>> found;  // (upper-cased, name)
  while (dirent* e = ::readdir(d.get())) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st{};
    // stat follows links, so a link to a folder is listed among the folders and a link to a file
    // among the files.
    if (::stat((L.Resolved.Host + "/" + name).c_str(), &st) != 0) continue;  // a dangling link
    if (S_ISDIR(st.st_mode) != folders) continue;
    // A name without an ANSI form is listed with '?' for the characters the
    // code page lacks: such a name cannot be opened, and never means another.
    std::string ansi;
    Utf8ToAnsiExact(name, ansi);
    found.emplace_back(AnsiUpper(ansi), ansi);
  }
  // Pairs sort by the upper-cased form first, which gives the case-insensitive order; two names
  // equal in that form fall back to their ANSI form, so "B" comes before "b".
  std::sort(found.begin(), found.end());
  for (auto& f : found) Names.push_back(std::move(f.second));
  // A successful listing replaces whatever last error came before.
  SetLastError(kErrSuccess);
  return true;
}

}  // namespace

std::uint32_t GetFileAttributes(const std::string& Path) {
  Lookup L;
  if (!LookUp(Path, L)) return kInvalidFileAttributes;
  if (L.Resolved.IsDevice) return kAttrArchive;  // its folder exists, or the lookup failed
  if (L.Missing) {
    SetLastError(ErrorForPath(ENOENT, L));
    return kInvalidFileAttributes;
  }
  // What the lookup found is used unless it is a link, which is followed.
  struct stat st = L.LinkStat;
  // When L.Stated, L.LinkStat holds the lstat the lookup made; an entry never stated, or a link,
  // is stat'ed here, so a dangling link fails with stat's errno.
  if ((!L.Stated || S_ISLNK(st.st_mode)) && ::stat(L.Resolved.Host.c_str(), &st) != 0) {
    SetLastError(ErrorForPath(errno, L));
    return kInvalidFileAttributes;
  }
  // Only these attributes come from the host mode: a folder or an archive, read-only when the
  // owner's write bit is clear, and hidden.
  std::uint32_t attrs = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if ((st.st_mode & S_IWUSR) == 0) attrs |= kAttrReadOnly;
  std::string name = LastComponent(L.Resolved.Host);
  // A name beginning with '.' is hidden, as ".git" is, but "." (one character) and ".." are not.
  if (name.size() > 1 && name[0] == '.' && name != "..") attrs |= kAttrHidden;
  return attrs;
}

bool FileExists(const std::string& Path) {
  std::uint32_t a = GetFileAttributes(Path);
  return a != kInvalidFileAttributes && (a & kAttrDirectory) == 0;
}

bool DirectoryExists(const std::string& Path) {
  std::uint32_t a = GetFileAttributes(Path);
  return a != kInvalidFileAttributes && (a & kAttrDirectory) != 0;
}

TEntryKind GetEntryKind(const std::string& Path) {
  Lookup L;
  if (!LookUp(Path, L)) return TEntryKind::None;
  return detail::EntryKindOf(L);
}

TEntryKind detail::EntryKindOf(const Lookup& L) {
  // Unlike GetEntryKind, this takes a Lookup as it is given, so a failed resolution is checked
  // here as well.
  if (L.Resolved.Error != kErrSuccess) {
    SetLastError(L.Resolved.Error);
    return TEntryKind::None;
  }
  if (L.Resolved.IsDevice) return TEntryKind::File;
  struct stat st = L.LinkStat;
  // lstat, not stat, so that a link is reported as itself; the lookup's own stat is reused when it
  // already made one.
  if (L.Missing || (!L.Stated && ::lstat(L.Resolved.Host.c_str(), &st) != 0)) {
    SetLastError(ErrorForPath(L.Missing ? ENOENT : errno, L));
    return TEntryKind::None;
  }
  if (S_ISLNK(st.st_mode)) return TEntryKind::SymbolicLink;
  return S_ISDIR(st.st_mode) ? TEntryKind::Folder : TEntryKind::File;
}

bool IsSymbolicLink(const std::string& Path) { return GetEntryKind(Path) == TEntryKind::SymbolicLink; }

bool CreateDirectory(const std::string& Path) {
  Lookup L;
  if (!LookUp(Path, L)) return false;
  // A device name always exists, so a folder by that name fails as already existing.
  if (L.Resolved.IsDevice) return Fail(kErrAlreadyExists);
  // The lookup reuses an existing folder's spelling, so a folder that differs
  // only in case is found here and never created a second time.
  if (::mkdir(L.Resolved.Host.c_str(), 0777) != 0)
    return Fail(errno == EEXIST ? kErrAlreadyExists : ErrorForPath(errno, L));
  // The run's listings learn of the new name, so a later case-insensitive lookup in the parent
  // finds it without reading the parent again.
  detail::NoteAdded(L.Resolved.Host);
  SetLastError(kErrSuccess);
  return true;
}

bool RemoveDirectory(const std::string& Path) {
  Lookup L;
  if (!LookUp(Path, L)) return false;
  if (L.Resolved.IsDevice) return Fail(kErrDirectoryName);
  // rmdir on a file gives ENOTDIR, reported as the directory-name error.
  if (::rmdir(L.Resolved.Host.c_str()) != 0) return Fail(errno == ENOTDIR ? kErrDirectoryName : ErrorForPath(errno, L));
  detail::NoteRemoved(L.Resolved.Host);
  SetLastError(kErrSuccess);
  return true;
}

bool DeleteFile(const std::string& Path) {
  Lookup L;
  if (!LookUp(Path, L)) return false;
  if (L.Resolved.IsDevice) return Fail(kErrAccessDenied);
  // unlink removes a link itself, not what it points to.
  if (::unlink(L.Resolved.Host.c_str()) != 0) return Fail(ErrorForPath(errno, L));
  detail::NoteRemoved(L.Resolved.Host);
  SetLastError(kErrSuccess);
  return true;
}

bool MoveFile(const std::string& From, const std::string& To) {
  Lookup src;
  Lookup dst;
  if (!LookUp(From, src) || !LookUp(To, dst)) return false;
  if (src.Resolved.IsDevice || dst.Resolved.IsDevice) return Fail(kErrAccessDenied);
  struct stat st{};
  // The source is lstat'ed first, so a missing From is reported through its own lookup before the
  // rename reports errors against To.
  if (::lstat(src.Resolved.Host.c_str(), &st) != 0) return Fail(ErrorForPath(errno, src));
  // A move never replaces an existing target.
  if (::renameat2(AT_FDCWD, src.Resolved.Host.c_str(), AT_FDCWD, dst.Resolved.Host.c_str(), RENAME_NOREPLACE) != 0) {
    int err = errno;
    // EINVAL or ENOSYS come where the call or the RENAME_NOREPLACE flag is not supported; then any
    // entry at To, a dangling link included (lstat), is refused before a plain rename.
    if (err == EINVAL || err == ENOSYS) {
      if (::lstat(dst.Resolved.Host.c_str(), &st) == 0) return Fail(kErrAlreadyExists);
      if (::rename(src.Resolved.Host.c_str(), dst.Resolved.Host.c_str()) == 0) {
        detail::NoteRenamed(src.Resolved.Host, dst.Resolved.Host);
        SetLastError(kErrSuccess);
        return true;
      }
      err = errno;
    }
    // EEXIST from renameat2 means something is already at To.
    return Fail(err == EEXIST ? kErrAlreadyExists : ErrorForPath(err, dst));
  }
  detail::NoteRenamed(src.Resolved.Host, dst.Resolved.Host);
  SetLastError(kErrSuccess);
  return true;
}

bool MoveFileReplacing(const std::string& From, const std::string& To) {
  Lookup src;
  Lookup dst;
  if (!LookUp(From, src) || !LookUp(To, dst)) return false;
  if (src.Resolved.IsDevice || dst.Resolved.IsDevice) return Fail(kErrAccessDenied);
  struct stat st{};
  if (::lstat(src.Resolved.Host.c_str(), &st) != 0) return Fail(ErrorForPath(errno, src));
  // The source must not be a folder; a file or a link moves.
  if (S_ISDIR(st.st_mode)) return Fail(kErrAccessDenied);  // files only
  // What is at To is looked at itself, a link never followed.
  if (::lstat(dst.Resolved.Host.c_str(), &st) == 0 &&
      (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0)))
    return Fail(kErrAccessDenied);
  // rename replaces a file or link at To in one step.
  if (::rename(src.Resolved.Host.c_str(), dst.Resolved.Host.c_str()) != 0) return Fail(ErrorForPath(errno, dst));
  detail::NoteRenamed(src.Resolved.Host, dst.Resolved.Host);
  SetLastError(kErrSuccess);
  return true;
}

bool SetFileDosDateTime(const std::string& Path, std::uint16_t DosDate, std::uint16_t DosTime) {
  Lookup L;
  if (!LookUp(Path, L)) return false;
  if (L.Resolved.IsDevice) return Fail(kErrAccessDenied);
  std::optional<std::time_t> t = DosDateTimeToTime(DosDate, DosTime);
  // DosDateTimeToTime answers nothing for a date and time it cannot convert, which is an invalid
  // parameter.
  if (!t) return Fail(kErrInvalidParameter);
  struct timespec times[2];
  // times[0] is the access time, left as it is by UTIME_OMIT; times[1] is the modification time,
  // in whole seconds. Flag 0 follows a link, so its target is stamped.
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = *t;
  times[1].tv_nsec = 0;
  if (::utimensat(AT_FDCWD, L.Resolved.Host.c_str(), times, 0) != 0) return Fail(ErrorForPath(errno, L));
  SetLastError(kErrSuccess);
  return true;
}

bool ListSubfolders(const std::string& Path, std::vector<std::string>& Names) { return ListEntries(Path, true, Names); }
bool ListFiles(const std::string& Path, std::vector<std::string>& Names) { return ListEntries(Path, false, Names); }

std::string GetSystemDirectory(std::size_t Room) {
  // The Windows text is what is returned; the host path only shows that the folder exists.
  static const std::string kSystem = "C:\\windows\\system32";
  // The lookup applies the win64 prefix's 32-bit view (syswow64).
  Lookup L;
  if (!LookUp(kSystem, L)) return {};
  struct stat st{};
  if (::stat(L.Resolved.Host.c_str(), &st) != 0) {
    SetLastError(ErrorForPath(errno, L));
    return {};
  }
  if (!S_ISDIR(st.st_mode)) {
    SetLastError(kErrPathNotFound);
    return {};
  }
  // The 19 characters of kSystem need Room of at least 20: Room 19 fails with the
  // insufficient-buffer error.
  if (kSystem.size() + 1 > Room) {  // the text and its terminating NUL
    SetLastError(kErrInsufficientBuffer);
    return {};
  }
  SetLastError(kErrSuccess);
  return kSystem;
}

namespace {

// The nearest existing folder of a Windows path's host form, the path itself
// included; empty (last error set) when the path does not resolve.
std::string NearestExistingFolder(const std::string& Path) {
  const ResolvedPath Resolved = ResolveWindowsPath(Path);
  // A path that is not found still has a host form to walk up from; any other error stops the
  // walk.
  if (Resolved.Error != kErrSuccess && Resolved.Error != kErrFileNotFound && Resolved.Error != kErrPathNotFound) {
    SetLastError(Resolved.Error);
    return {};
  }
  std::string Host = Resolved.Host;
  for (;;) {
    struct stat St {};
    // For "/p/drive_c/a/b" with only "/p/drive_c" existing, "/p/drive_c/a/b" and "/p/drive_c/a"
    // fail and "/p/drive_c" is returned; a file at the path itself sends the walk to its folder.
    if (::stat(Host.c_str(), &St) == 0 && S_ISDIR(St.st_mode)) return Host;
    const std::size_t Slash = Host.rfind('/');
    // A relative name without a slash, or the root that is not a folder, ends the walk with path
    // not found.
    if (Slash == std::string::npos || Host == "/") {
      SetLastError(kErrPathNotFound);
      return {};
    }
    // A slash at index 0 leaves "/" instead of empty text.
    Host = Slash == 0 ? "/" : Host.substr(0, Slash);
  }
}

}  // namespace

bool GetDiskFreeSpace(const std::string& Path, std::uint64_t& FreeBytes, std::uint64_t& DiskId) {
  const std::string Folder = NearestExistingFolder(Path);
  if (Folder.empty()) return false;
  struct statvfs Vfs {};
  struct stat St {};
  // statvfs gives the free room and stat the device; the errno is that of whichever call failed.
  if (::statvfs(Folder.c_str(), &Vfs) != 0 || ::stat(Folder.c_str(), &St) != 0) {
    SetLastError(WinErrorFromErrno(errno));
    return false;
  }
  // f_bavail counts the blocks free to unprivileged users, in units of f_frsize: 1000 blocks of
  // 4096 bytes give 4,096,000. The cast is made before the multiplication.
  FreeBytes = static_cast<std::uint64_t>(Vfs.f_bavail) * Vfs.f_frsize;
  // Two paths on one file system share st_dev, so they give the same DiskId.
  DiskId = static_cast<std::uint64_t>(St.st_dev);
  return true;
}

bool FolderWritable(const std::string& Path) {
  const std::string Folder = NearestExistingFolder(Path);
  if (Folder.empty()) return false;
  // The effective identity and capabilities decide, as they do for the writes.
  if (::faccessat(AT_FDCWD, Folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    SetLastError(WinErrorFromErrno(errno));
    return false;
  }
  return true;
}

}  // namespace plat

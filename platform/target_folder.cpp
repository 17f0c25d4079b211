// The target folder of a written file: one lookup of the target, its folder
// opened in one call that refuses a symbolic link anywhere on the way, and
// the temporary file made, looked at and renamed relative to that folder.
#include "platform/target_folder.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/codepage.h"
#include "platform/folder_listings.h"
#include "platform/path_lookup.h"

namespace plat {
namespace {

// The folder, opened only to name files relative to it; -1 when something
// on its path is a symbolic link, it is missing, or the kernel cannot say.
int OpenFolderWithoutLinks(const std::string& Host) {
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  long fd;
  do {
    fd = ::syscall(SYS_openat2, AT_FDCWD, Host.c_str(), &how, sizeof how);
  } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
  return fd < 0 ? -1 : static_cast<int>(fd);
}

// The host name of the last component of a Windows path.
std::string HostName(const std::string& WindowsPath) {
  return AnsiToUtf8(WindowsPath.substr(WindowsPath.rfind('\\') + 1));
}

bool Fail(WinError Code) {
  SetLastError(Code);
  return false;
}

// Whether a Windows path names a folder by its trailing separator.
bool NamesFolder(const std::string& Path) { return !Path.empty() && (Path.back() == '\\' || Path.back() == '/'); }

}  // namespace

TTargetFolder::TTargetFolder(const std::string& Target) : FTarget(Target) {
  if (!NamesFolder(Target)) {
    const std::string Host = LiteralHostPath(Target);
    const std::size_t Slash = Host.rfind('/');
    if (Slash != std::string::npos && Slash + 1 < Host.size()) {
      FFolderHost = HostFolderOf(Host);
      FFolder.Reset(OpenFolderWithoutLinks(FFolderHost));
      if (Opened()) {
        FTargetName = Host.substr(Slash + 1);
        FKindKnown = false;
        return;
      }
    }
  }
  const detail::Lookup L = detail::LookupWindowsPath(Target);
  FKind = detail::EntryKindOf(L);
  if (L.Resolved.Error != kErrSuccess || L.Resolved.IsDevice || !L.ParentExists) return;
  FFolderHost = L.HostParent;
  FFolder.Reset(OpenFolderWithoutLinks(FFolderHost));
  FTargetName = L.Resolved.Host.substr(L.Resolved.Host.rfind('/') + 1);
}

TTargetFolder::~TTargetFolder() = default;

std::string TTargetFolder::InFolder(const std::string& Name) const { return detail::JoinHost(FFolderHost, Name); }

TEntryKind TTargetFolder::Kind() const {
  if (!FKindKnown) {
    FKind = KindInFolder(FTargetName);
    FKindKnown = true;
  }
  return FKind;
}

TEntryKind TTargetFolder::KindOf(const std::string& Path) const {
  if (!Opened()) return GetEntryKind(Path);
  return KindInFolder(HostName(Path));
}

TEntryKind TTargetFolder::TargetKind() const {
  if (!Opened()) return GetEntryKind(FTarget);
  return KindInFolder(FTargetName);
}

TEntryKind TTargetFolder::KindInFolder(const std::string& Name) const {
  struct stat st{};
  if (::fstatat(FFolder.Get(), Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    SetLastError(WinErrorFromErrno(errno));
    return TEntryKind::None;
  }
  if (S_ISLNK(st.st_mode)) return TEntryKind::SymbolicLink;
  return S_ISDIR(st.st_mode) ? TEntryKind::Folder : TEntryKind::File;
}

std::unique_ptr<TFileStream> TTargetFolder::CreateInFolder(const std::string& Path, const std::string& Name) const {
  // Made new, never opened: a regular file that cannot make the open wait,
  // and nothing that was there, not even a link.
  int fd;
  do {
    fd = ::openat(FFolder.Get(), Name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw EFCreateError(Path, errno == ENOENT ? kErrPathNotFound : WinErrorFromErrno(errno));
  detail::NoteAdded(InFolder(Name));
  return std::unique_ptr<TFileStream>(new TFileStream(fd, Path, fmCreateNew));
}

std::unique_ptr<TFileStream> TTargetFolder::CreateNew(const std::string& Path) const {
  if (!Opened()) return std::make_unique<TFileStream>(Path, fmCreateNew);
  return CreateInFolder(Path, HostName(Path));
}

std::unique_ptr<TFileStream> TTargetFolder::CreateTarget() const {
  if (!Opened()) return std::make_unique<TFileStream>(FTarget, fmCreateNew);
  return CreateInFolder(FTarget, FTargetName);
}

std::unique_ptr<TFileStream> TTargetFolder::CreateIfFree() const {
  if (NamesFolder(FTarget) || (FKindKnown && FKind != TEntryKind::None)) return nullptr;
  try {
    auto File = CreateTarget();
    FKind = TEntryKind::None;
    FKindKnown = true;
    return File;
  } catch (const EFCreateError& E) {
    if (E.OSErrorCode != kErrFileExists) throw;
    // Taken since the lookup, or never looked at: Kind asks what is there.
    if (Opened()) FKindKnown = false;
    else FKind = GetEntryKind(FTarget);
    return nullptr;
  }
}

void TTargetFolder::RemoveCreatedTarget() const {
  if (!Opened()) {
    DeleteFile(FTarget);
    return;
  }
  if (::unlinkat(FFolder.Get(), FTargetName.c_str(), 0) == 0) detail::NoteRemoved(InFolder(FTargetName));
}

bool TTargetFolder::ReplaceTargetWith(const std::string& Path) const {
  if (!Opened()) return MoveFileReplacing(Path, FTarget);
  // What is at the target is looked at itself, a link never followed: a
  // folder, or a read-only file as Windows refuses to replace one, stays.
  struct stat st{};
  if (::fstatat(FFolder.Get(), FTargetName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0)))
    return Fail(kErrAccessDenied);
  const std::string Name = HostName(Path);
  if (::renameat(FFolder.Get(), Name.c_str(), FFolder.Get(), FTargetName.c_str()) != 0)
    return Fail(WinErrorFromErrno(errno));
  detail::NoteRenamed(InFolder(Name), InFolder(FTargetName));
  SetLastError(kErrSuccess);
  return true;
}

}  // namespace plat

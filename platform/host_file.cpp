/*
 * Owns descriptors, writes whole buffers, flushes folders and resolves host paths through their
 * links. TUniqueFd closes its descriptor on Reset, Close or destruction, and gives it up untouched
 * on Release; SyncFolder holds the folder it opens in one. RealPathOfAnyPath calls RealPath on
 * ever shorter heads of a path and appends the parts that did not resolve.
 */
#include "platform/host_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

namespace plat {

void TUniqueFd::Reset(int Fd) {
  // Resetting to the descriptor already held leaves it open.
  if (FFd >= 0 && FFd != Fd) ::close(FFd);
  FFd = Fd;
}

int TUniqueFd::Close() {
  const int Fd = Release();
  // Release comes first, so the object holds nothing even when close fails.
  return Fd < 0 || ::close(Fd) == 0 ? 0 : errno;
}

bool WriteAll(int Fd, std::string_view Bytes, int& Err) {
  std::size_t Done = 0;
  while (Done < Bytes.size()) {
    const ssize_t Put = ::write(Fd, Bytes.data() + Done, Bytes.size() - Done);
    if (Put < 0) {
      // An interrupted write is tried again from the same offset; a short one advances Done.
      if (errno == EINTR) continue;
      Err = errno;
      return false;
    }
    Done += static_cast<std::size_t>(Put);
  }
  return true;
}

std::string HostFolderOf(const std::string& Path) {
  const std::size_t Slash = Path.rfind('/');
  if (Slash == std::string::npos) return ".";
  if (Slash == 0) return "/";
  return Path.substr(0, Slash);
}

void SyncFolder(const std::string& Folder) {
  const TUniqueFd Dir(::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (Dir.Valid()) ::fsync(Dir.Get());
}

std::string RealPath(const std::string& Path, int* Err) {
  char* Real = ::realpath(Path.c_str(), nullptr);
  if (Real == nullptr) {
    if (Err) *Err = errno;
    return {};
  }
  std::string Resolved(Real);
  std::free(Real);
  return Resolved;
}

std::string RealPathOfAnyPath(const std::string& Path) {
  std::string Head = Path;
  std::string Tail;
  for (;;) {
    const std::string Real = RealPath(Head);
    if (!Real.empty()) {
      if (Tail.empty()) return Real;
      // "/a/b/c" with only "/a" existing gives Tail "b/c" and "/a/b/c"; a Real of "/" takes no
      // second slash.
      return Real.back() == '/' ? Real + Tail : Real + "/" + Tail;
    }
    const std::size_t Slash = Head.rfind('/');
    if (Slash == std::string::npos || Head == "/") return {};
    const std::string Last = Head.substr(Slash + 1);
    Tail = Tail.empty() ? Last : Last + "/" + Tail;
    Head = Slash == 0 ? "/" : Head.substr(0, Slash);
  }
}

}  // namespace plat

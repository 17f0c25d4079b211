#pragma once
// Host files by descriptor: the owner of an open descriptor, the write of a
// whole buffer, the sync of a folder after a rename or unlink in it, and the
// real path of a host path through its symbolic links.
#include <string>
#include <string_view>

namespace plat {

// Owns an open file descriptor and closes it when it goes; -1 owns nothing.
class TUniqueFd {
 public:
  TUniqueFd() = default;
  explicit TUniqueFd(int Fd) : FFd(Fd) {}
  ~TUniqueFd() { Reset(); }
  TUniqueFd(TUniqueFd&& Other) noexcept : FFd(Other.Release()) {}
  TUniqueFd& operator=(TUniqueFd&& Other) noexcept {
    if (this != &Other) Reset(Other.Release());
    return *this;
  }
  TUniqueFd(const TUniqueFd&) = delete;
  TUniqueFd& operator=(const TUniqueFd&) = delete;

  int Get() const { return FFd; }
  bool Valid() const { return FFd >= 0; }
  // Gives the descriptor up without closing it.
  int Release() {
    const int Fd = FFd;
    FFd = -1;
    return Fd;
  }
  // Closes the descriptor held (if any) and takes Fd.
  void Reset(int Fd = -1);
  // Closes the descriptor now; the errno of a failed close, else 0.
  int Close();

 private:
  int FFd = -1;
};

// Writes all of Bytes to Fd, going on after short and interrupted writes;
// false with Err set to the errno of the write that failed.
bool WriteAll(int Fd, std::string_view Bytes, int& Err);

// Flushes a folder's entries to disk, so that a rename or removal in it
// survives a power loss; a folder that cannot be opened is left alone.
void SyncFolder(const std::string& Folder);
// The folder of a host path: "." for a bare name, "/" for one in the root.
std::string HostFolderOf(const std::string& Path);

// The canonical absolute form of an existing host path, through every
// symbolic link; empty text when it cannot be resolved, with Err (when given)
// set to the reason.
std::string RealPath(const std::string& Path, int* Err = nullptr);
// The canonical form of an absolute path that may not exist yet: its longest
// existing ancestor resolved, the missing rest appended as given; empty text
// when not even the root resolves.
std::string RealPathOfAnyPath(const std::string& Path);

}  // namespace plat

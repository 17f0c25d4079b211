#pragma once
// A fresh host folder for one test, removed with everything in it when the
// object goes. Paths inside it come in host and Windows form.
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/paths.h"
#include "support/host_files.h"

namespace testsupport {

class TempDir {
 public:
  // Below the temporary folder ($TMPDIR, else /tmp), or below Parent when
  // given; Tag starts the folder's name so that a folder left by a crashed
  // run says which suite made it.
  explicit TempDir(const std::string& Tag = "quillet-test", const std::string& Parent = "") {
    const std::filesystem::path Base =
        Parent.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(Parent);
    std::string Pattern = (Base / (Tag + "-XXXXXX")).string();
    if (::mkdtemp(Pattern.data()) == nullptr)
      throw std::runtime_error("cannot make the temporary folder " + Pattern + ": " + std::strerror(errno));
    FPath = Pattern;
  }
  ~TempDir() {
    std::error_code Error;
    // Folders a test made read-only must be writable again to be emptied.
    for (auto It = std::filesystem::recursive_directory_iterator(FPath, Error);
         !Error && It != std::filesystem::end(It); It.increment(Error))
      if (It->is_directory(Error) && !It->is_symlink(Error))
        std::filesystem::permissions(It->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, Error);
    std::filesystem::remove_all(FPath, Error);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return FPath; }
  std::string Path(const std::string& Rel) const { return FPath + "/" + Rel; }
  std::string Win() const { return plat::WindowsFormOfHostPath(FPath); }
  std::string Win(const std::string& Rel) const { return Win() + "\\" + Rel; }

  // A file below the folder, with the folders above it made as needed.
  void Write(const std::string& Rel, const Bytes& Data) const {
    std::filesystem::create_directories(std::filesystem::path(Path(Rel)).parent_path());
    WriteHostFile(Path(Rel), Data);
  }
  Bytes Read(const std::string& Rel) const { return ReadHostBytes(Path(Rel)); }
  bool Exists(const std::string& Rel) const { return std::filesystem::exists(Path(Rel)); }

 private:
  std::string FPath;
};

}  // namespace testsupport

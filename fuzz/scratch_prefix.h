#pragma once
// A throw-away Wine prefix for the targets that touch files, made once per
// fuzzing process in a temporary folder:
//
//   prefix/              C: is prefix/drive_c; the current folder is C:\cwd;
//                        C:\out is a folder for a target's output
//   prefix/dosdevices/   c: -> ../drive_c, d: -> the folder "elsewhere" beside
//                        the prefix, e: -> ../drive_c/shared (a drive inside C:)
//   elsewhere/           D:'s folder
//
// What the folder held when it was made is its skeleton; Strays lists every
// path made since that lies outside the folders a target may write to.
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/prefix.h"
#include "support/temp_dir.h"
#include "support/wine_prefix.h"

namespace fuzzing {

class ScratchPrefix {
 public:
  ScratchPrefix() : FRoot("quillet-fuzz") {
    namespace fs = std::filesystem;
    const std::string Prefix = FRoot.Path("prefix");
    testsupport::WriteWinePrefix(Prefix);
    fs::create_directories(FRoot.Path("elsewhere"));
    fs::create_directories(Prefix + "/drive_c/shared");
    fs::create_directories(Prefix + "/drive_c/cwd");
    fs::create_directories(Prefix + "/drive_c/out");
    testsupport::LinkDrive(Prefix, 'd', FRoot.Path("elsewhere"));
    testsupport::LinkDrive(Prefix, 'e', "../drive_c/shared");
    plat::UsePrefix(Prefix);
    plat::SetCurrentDirectory("C:\\cwd");
    for (const std::string& P : Walk()) FSkeleton.insert(P);
  }
  ScratchPrefix(const ScratchPrefix&) = delete;
  ScratchPrefix& operator=(const ScratchPrefix&) = delete;

  // Host path of a file or folder relative to the temporary folder.
  std::string Host(const std::string& Rel) const { return FRoot.Path(Rel); }
  // Host path of a path below drive C:.
  std::string DriveC(const std::string& Rel) const { return FRoot.Path("prefix/drive_c/" + Rel); }

  // Paths made since the prefix was, outside every folder of Allowed (host
  // paths); an allowed folder itself is no stray.
  std::vector<std::string> Strays(const std::vector<std::string>& Allowed) const {
    std::vector<std::string> Out;
    for (const std::string& P : Walk()) {
      if (FSkeleton.count(P) != 0) continue;
      const bool Inside = std::any_of(Allowed.begin(), Allowed.end(), [&](const std::string& A) {
        return P == A || P.compare(0, A.size() + 1, A + "/") == 0;
      });
      if (!Inside) Out.push_back(P);
    }
    return Out;
  }

  // Removes everything below the host folder Folder, which stays.
  static void Empty(const std::string& Folder) {
    std::error_code Error;
    for (const auto& Entry : std::filesystem::directory_iterator(Folder, Error))
      std::filesystem::remove_all(Entry.path(), Error);
  }

 private:
  std::vector<std::string> Walk() const {
    std::vector<std::string> Out;
    std::error_code Error;
    for (auto It = std::filesystem::recursive_directory_iterator(FRoot.Path(), Error);
         !Error && It != std::filesystem::end(It); It.increment(Error))
      Out.push_back(It->path().string());
    return Out;
  }

  testsupport::TempDir FRoot;
  std::set<std::string> FSkeleton;
};

}  // namespace fuzzing

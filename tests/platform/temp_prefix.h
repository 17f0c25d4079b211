#pragma once
// Test helpers: a temporary host folder, and a small Wine prefix built in it
// (dosdevices links, a drive_c tree, a system.reg header) that the platform
// layer is pointed at for the duration of a test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/prefix.h"

namespace testutil {

namespace fs = std::filesystem;

class TempFolder {
 public:
  TempFolder() {
    std::string base = fs::temp_directory_path() / "quillet-platform-XXXXXX";
    if (::mkdtemp(base.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = base;
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(FPath, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

inline void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A prefix in Folder/prefix: drive C: is drive_c, drive D: an absolute link
// to Folder/ddrive, and C:\windows\system32 exists (plus syswow64 for win64).
inline std::string MakePrefix(const std::string& folder, bool win64) {
  std::string root = folder + "/prefix";
  fs::create_directories(root + "/dosdevices");
  fs::create_directories(root + "/drive_c/windows/system32");
  fs::create_directories(root + "/drive_c/Program Files");
  if (win64) fs::create_directories(root + "/drive_c/windows/syswow64");
  fs::create_directories(folder + "/ddrive");
  fs::create_directory_symlink("../drive_c", root + "/dosdevices/c:");
  fs::create_directory_symlink(folder + "/ddrive", root + "/dosdevices/d:");
  WriteFile(root + "/system.reg", std::string("WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=") +
                                      (win64 ? "win64" : "win32") + "\n\n");
  return root;
}

// Points the layer at a fresh prefix for one test and forgets it afterwards.
class PrefixTest : public ::testing::Test {
 protected:
  void SetUp() override { UsePrefixOf(false); }
  void TearDown() override { plat::UsePrefix(""); }
  void UsePrefixOf(bool win64) {
    Root = MakePrefix(Temp.Path(), win64);
    plat::UsePrefix(Root);
    ASSERT_NE(plat::CurrentPrefix(), nullptr) << plat::PrefixError();
  }
  std::string DriveC() const { return Root + "/drive_c"; }
  std::string DriveD() const { return Temp.Path() + "/ddrive"; }

  TempFolder Temp;
  std::string Root;
};

}  // namespace testutil

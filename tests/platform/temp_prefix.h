#pragma once
// A small Wine prefix in a temporary folder (drives C: and D:, a win32 or
// win64 system.reg) that the platform layer is pointed at for one test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/prefix.h"
#include "support/temp_dir.h"
#include "support/wine_prefix.h"

namespace testutil {

namespace fs = std::filesystem;

// A prefix in Folder/prefix: drive C: is drive_c, drive D: an absolute link
// to Folder/ddrive, and C:\windows\system32 exists (plus syswow64 for win64).
inline std::string MakePrefix(const std::string& folder, bool win64) {
  const std::string root = folder + "/prefix";
  testsupport::PrefixLayout layout;
  layout.Win64 = win64;
  testsupport::WriteWinePrefix(root, layout);
  fs::create_directories(root + "/drive_c/Program Files");
  fs::create_directories(folder + "/ddrive");
  testsupport::LinkDrive(root, 'd', folder + "/ddrive");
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

  testsupport::TempDir Temp{"quillet-platform"};
  std::string Root;
};

}  // namespace testutil

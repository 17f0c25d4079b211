// The demo prefix maker: hives in exactly the form Wine writes, and no
// overwriting of an existing prefix.
#include <gtest/gtest.h>

#include <filesystem>

#include "demo_prefix.h"
#include "install_support.h"
#include "platform/registry_hive.h"

namespace {

TEST(DemoPrefixTest, HivesAreWhatWineWouldWriteForTheirKeys) {
  itest::TempDir Dir;
  demo::MakeDemoPrefix(Dir.Path() + "/prefix");
  for (const char* Name : {"system.reg", "user.reg", "userdef.reg"}) {
    const std::string Text = itest::ReadHostFile(Dir.Path() + "/prefix/" + Name);
    plat::hive::Hive Parsed;
    std::string Error;
    ASSERT_TRUE(plat::hive::ParseHive(Text, 0, Parsed, Error)) << Name << ": " << Error;
    // Written afresh from the key tree: same order, escapes and layout.
    EXPECT_EQ(plat::hive::SerializeHive(Parsed, /*FromTree=*/true), Text) << Name;
  }
  EXPECT_EQ(std::filesystem::read_symlink(Dir.Path() + "/prefix/dosdevices/c:"), "../drive_c");
  EXPECT_TRUE(std::filesystem::is_directory(Dir.Path() + "/prefix/drive_c/windows/syswow64"));
}

TEST(DemoPrefixTest, RefusesAFolderThatIsNotEmpty) {
  itest::TempDir Dir;
  itest::WriteHostFile(Dir.Path() + "/system.reg", "mine");
  EXPECT_THROW(demo::MakeDemoPrefix(Dir.Path()), demo::PrefixError);
  EXPECT_EQ(itest::ReadHostFile(Dir.Path() + "/system.reg"), "mine");
  EXPECT_EQ(itest::FolderEntries(Dir.Path()), std::vector<std::string>{"system.reg"});
}

}  // namespace

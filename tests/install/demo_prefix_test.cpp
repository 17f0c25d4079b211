// The demo prefix maker: hives in exactly the form Wine writes, and no
// overwriting of an existing prefix.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <vector>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "demo_prefix.h"
#include "install_support.h"
#include "platform/registry_hive.h"

namespace {

TEST(DemoPrefixTest, HivesAreWhatWineWouldWriteForTheirKeys) {
  testsupport::TempDir Dir;
  demo::MakeDemoPrefix(Dir.Path() + "/prefix");
  for (const char* Name : {"system.reg", "user.reg", "userdef.reg"}) {
    const std::string Text = testsupport::ReadHostFile(Dir.Path() + "/prefix/" + Name);
    plat::hive::Hive Parsed;
    std::string Error;
    ASSERT_TRUE(plat::hive::ParseHive(Text, 0, Parsed, Error)) << Name << ": " << Error;
    // Written afresh from the key tree: same order, escapes and layout.
    EXPECT_EQ(plat::hive::SerializeHive(Parsed, /*FromTree=*/true), Text) << Name;
  }
  // The c: drive link must be exactly the relative path ../drive_c.
  EXPECT_EQ(std::filesystem::read_symlink(Dir.Path() + "/prefix/dosdevices/c:"), "../drive_c");
  EXPECT_TRUE(std::filesystem::is_directory(Dir.Path() + "/prefix/drive_c/windows/syswow64"));
}

TEST(DemoPrefixTest, RefusesAFolderThatIsNotEmpty) {
  testsupport::TempDir Dir;
  testsupport::WriteHostFile(Dir.Path() + "/system.reg", "mine");
  // The maker throws PrefixError for a folder that already holds a file, and the file keeps its
  // content with nothing added beside it.
  EXPECT_THROW(demo::MakeDemoPrefix(Dir.Path()), demo::PrefixError);
  EXPECT_EQ(testsupport::ReadHostFile(Dir.Path() + "/system.reg"), "mine");
  EXPECT_EQ(itest::FolderEntries(Dir.Path()), std::vector<std::string>{"system.reg"});
}

TEST(DemoPrefixTest, AFailureHalfWayLeavesNothingBehind) {
  testsupport::TempDir Dir;
  const std::string Fresh = Dir.Path() + "/fresh";
  const std::string Empty = Dir.Path() + "/empty";
  std::filesystem::create_directory(Empty);
  // A file-size limit lets the small files through and stops a larger hive.
  const pid_t Child = ::fork();
  ASSERT_GE(Child, 0);
  // Only the forked child runs under the file-size limit, so the test process itself is not
  // limited.
  if (Child == 0) {
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
    // child, so the maker sees the failure and throws.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit Limit{2048, 2048};
    ::setrlimit(RLIMIT_FSIZE, &Limit);
    int Refused = 0;
    // Fresh does not exist yet and Empty does, so a failed maker must remove a folder it created
    // but keep an empty one it was given.
    for (const std::string& Root : {Fresh, Empty}) {
      try {
        demo::MakeDemoPrefix(Root);
      } catch (const demo::PrefixError&) {
        ++Refused;
      }
    }
    ::_exit(Refused == 2 ? 0 : 1);
  }
  int Status = 0;
  ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
  ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "the limit did not stop the maker";
  EXPECT_FALSE(std::filesystem::exists(Fresh));
  EXPECT_TRUE(std::filesystem::is_empty(Empty));
}

}  // namespace

// Discovery of the prefix from the environment, and what happens without one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/prefix.h"
#include "platform/registry.h"
#include "platform/streams.h"
#include "support/environment.h"
#include "temp_prefix.h"

namespace {

namespace fs = testutil::fs;

// Saves and restores WINEPREFIX and HOME around each test.
class PrefixDiscovery : public ::testing::Test {
 protected:
  // Runs after each test body and before the members are destroyed, so the layer drops whatever
  // prefix the test found while the temporary folder still exists. An empty argument makes the
  // layer look at the environment again, as the tests below rely on.
  void TearDown() override { plat::UsePrefix(""); }
  // Members are built in declaration order, so WINEPREFIX and HOME are saved before any test
  // changes them; they are restored in reverse order on destruction.
  testsupport::ScopedEnv FPrefixVar{"WINEPREFIX"};
  testsupport::ScopedEnv FHomeVar{"HOME"};
  testsupport::TempDir Temp;
};

TEST_F(PrefixDiscovery, WineprefixWinsAndTheArchitectureComesFromSystemReg) {
  // Passing true writes a win64 system.reg, which is where Win64 is read from.
  std::string root = testutil::MakePrefix(Temp.Path(), true);
  ::setenv("WINEPREFIX", (root + "/").c_str(), 1);
  // The value set above ends in a slash, yet Root is expected without it.
  plat::UsePrefix("");
  ASSERT_NE(plat::CurrentPrefix(), nullptr) << plat::PrefixError();
  EXPECT_EQ(plat::CurrentPrefix()->Root, root);
  EXPECT_TRUE(plat::CurrentPrefix()->Win64);
  EXPECT_EQ(plat::PrefixError(), "");
}

TEST_F(PrefixDiscovery, HomeWineIsTheFallback) {
  // Only drive_c is created: there is no system.reg and no dosdevices folder, and with WINEPREFIX
  // unset the prefix must come from HOME/.wine.
  fs::create_directories(Temp.Path() + "/.wine/drive_c");
  ::unsetenv("WINEPREFIX");
  ::setenv("HOME", Temp.Path().c_str(), 1);
  plat::UsePrefix("");
  ASSERT_NE(plat::CurrentPrefix(), nullptr) << plat::PrefixError();
  EXPECT_EQ(plat::CurrentPrefix()->Root, Temp.Path() + "/.wine");
  EXPECT_FALSE(plat::CurrentPrefix()->Win64);  // no system.reg yet
  // Without dosdevices/ the C: drive is drive_c.
  EXPECT_EQ(plat::ResolveWindowsPath("C:\\x").Host, Temp.Path() + "/.wine/drive_c/x");
}

TEST_F(PrefixDiscovery, NoPrefixIsReportedAndNothingIsCreated) {
  const std::string missing = Temp.Path() + "/none";
  const std::string empty = Temp.Path() + "/empty";
  fs::create_directory(empty);
  // A folder that does not exist and an empty one are both refused, and each error must name the
  // folder and both ways to make a prefix.
  for (const std::string& root : {missing, empty}) {
    ::setenv("WINEPREFIX", root.c_str(), 1);
    plat::UsePrefix("");
    EXPECT_EQ(plat::CurrentPrefix(), nullptr);
    const std::string& error = plat::PrefixError();
    EXPECT_NE(error.find(root), std::string::npos) << error;
    EXPECT_NE(error.find("wineboot -i"), std::string::npos) << error;
    EXPECT_NE(error.find("make-demo-prefix"), std::string::npos) << error;
  }
  // Discovery only looks: the missing folder is not created and the empty one gets no files.
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_TRUE(fs::is_empty(empty));
  // A relative prefix is refused, as Wine refuses it, with its absolute form.
  const std::string cwd = fs::current_path().string();
  // Each relative value with the absolute form the message must suggest. For "./a/../b/" the dot,
  // the a/.. pair and the trailing slash all drop out, leaving cwd + "/b".
  const struct {
    const char* Given;
    std::string Absolute;
  } relatives[] = {
      {"relative/prefix", cwd + "/relative/prefix"},
      {"./a/../b/", cwd + "/b"},
      {"build/demo-prefix", cwd + "/build/demo-prefix"},
  };
  for (const auto& r : relatives) {
    ::setenv("WINEPREFIX", r.Given, 1);
    plat::UsePrefix("");
    EXPECT_EQ(plat::CurrentPrefix(), nullptr);
    EXPECT_NE(plat::PrefixError().find("not an absolute path"), std::string::npos) << plat::PrefixError();
    EXPECT_NE(plat::PrefixError().find("WINEPREFIX=" + r.Absolute + "."), std::string::npos) << plat::PrefixError();
  }
}

TEST_F(PrefixDiscovery, APrefixOfAnotherUserIsRefusedBeforeAnythingIsTouched) {
  // Skipped unless run as root, since only root can chown the prefix to a different uid.
  if (::getuid() != 0) GTEST_SKIP() << "needs root to give a prefix to another user";
  const std::string root = testutil::MakePrefix(Temp.Path(), true);
  const std::string before = testsupport::ReadHostFile(root + "/system.reg");
  // Hands the prefix root to uid 65534, so it no longer belongs to the running user.
  ASSERT_EQ(::chown(root.c_str(), 65534, 65534), 0);
  ::setenv("WINEPREFIX", root.c_str(), 1);
  plat::UsePrefix("");
  EXPECT_EQ(plat::CurrentPrefix(), nullptr);
  const std::string& error = plat::PrefixError();
  EXPECT_NE(error.find(root), std::string::npos) << error;
  EXPECT_NE(error.find("uid 65534"), std::string::npos) << error;
  // Creating a key must fail and system.reg must stay byte for byte as it was, so the refusal
  // comes before any hive is read or written.
  plat::RegistryKey key;
  EXPECT_NE(plat::RegCreateKey(plat::RootKey::LocalMachine, "Software\\Kelverin", key), plat::kErrSuccess);
  EXPECT_EQ(testsupport::ReadHostFile(root + "/system.reg"), before);
  // Given back to its user, the same folder is a prefix again.
  ASSERT_EQ(::chown(root.c_str(), 0, 0), 0);
  // After the chown back to uid 0, the same environment finds the prefix again.
  plat::UsePrefix("");
  EXPECT_NE(plat::CurrentPrefix(), nullptr) << plat::PrefixError();
}

TEST_F(PrefixDiscovery, RawUnixPathsWorkWithoutAPrefix) {
  // An explicit path that does not exist leaves the layer with no prefix and no drives.
  plat::UsePrefix(Temp.Path() + "/none");
  ASSERT_EQ(plat::CurrentPrefix(), nullptr);
  EXPECT_EQ(plat::ResolveWindowsPath("C:\\x").Error, plat::kErrPathNotFound);
  EXPECT_TRUE(plat::ListDrives().empty());
  // Host paths still work without a prefix: the temporary folder's Windows form is used to create
  // a folder and a file whose bytes land at the host path.
  std::string folder = plat::WindowsFormOfHostPath(Temp.Path());
  ASSERT_TRUE(plat::CreateDirectory(folder + "\\Out"));
  {
    plat::TFileStream f(folder + "\\Out\\a.bin", plat::fmCreate);
    f.WriteBuffer("abc", 3);
  }
  EXPECT_EQ(testsupport::ReadHostFile(Temp.Path() + "/Out/a.bin"), "abc");
  // nul is reported as existing inside any existing folder, here Out.
  EXPECT_TRUE(plat::FileExists(folder + "\\Out\\nul"));
}

}  // namespace

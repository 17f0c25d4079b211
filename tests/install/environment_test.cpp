// Environment discovery, the folder tree and the system folder lookup.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "install/globalstrings.h"
#include "install/install_run.h"
#include "install_support.h"
#include "platform/desktop.h"
#include "platform/files.h"

namespace {

using namespace install;

// The steps run on their own, outside an installation run: nothing is journaled.
TRunContext NoRun;

// Machine registry text with one section per Delphi version, each holding a RootDir; each case
// below joins it with kCurrentVersion or swaps in its own sections.
const char kBothIdes[] = R"(
[Software\\Borland\\Delphi\\3.0] 1700000000
"RootDir"="C:\\D3"

[Software\\Borland\\Delphi\\4.0] 1700000000
"RootDir"="C:\\D4"
)";
// Supplies ProgramFilesDir: with the whole key gone the case expects "", but with the key present
// and the value missing it expects "Empty".
const char kCurrentVersion[] = R"(
[Software\\Microsoft\\Windows\\CurrentVersion] 1700000000
"ProgramFilesDir"="C:\\Program Files"
)";

class EnvironmentTest : public itest::PrefixTest {};

// The cases fix the rules of ReadEnvironment: an IDE flag left false stays false and its root
// stays ""; a chosen IDE whose key is absent turns false with root ""; a key without RootDir turns
// the flag false but sets the root to "Empty"; the database sub-path defaults to
// \Kelverin\Common\Databases unless [Common] Databases overrides it.
TEST_F(EnvironmentTest, DiscoveryReadsTheIdesAndFolders) {
  // In flags are set before ReadEnvironment and Out flags are expected after it, while the strings
  // are the values expected afterwards.
  struct Case {
    const char* What;
    std::string Machine;
    bool Delphi3In, Delphi4In;
    bool Delphi3Out, Delphi4Out;
    const char* Delphi3Root;
    const char* ProgramFiles;
    const char* SubPath;
  } Cases[] = {
      {"both found", std::string(kBothIdes) + kCurrentVersion, true, true, true, true, "C:\\D3",
       "C:\\Program Files", "\\Kelverin\\Common\\Databases"},
      {"an IDE not chosen is not read", std::string(kBothIdes) + kCurrentVersion, false, true, false,
       true, "", "C:\\Program Files", "\\Kelverin\\Common\\Databases"},
      {"Delphi 3 key absent", std::string(kCurrentVersion) + R"(
[Software\\Borland\\Delphi\\4.0] 1700000000
"RootDir"="C:\\D4"
)",
       true, true, false, true, "", "C:\\Program Files", "\\Kelverin\\Common\\Databases"},
      {"RootDir absent", std::string(kCurrentVersion) + R"(
[Software\\Borland\\Delphi\\3.0] 1700000000
"Other"="x"
)",
       true, false, false, false, "Empty", "C:\\Program Files", "\\Kelverin\\Common\\Databases"},
      {"override of the database sub-path", std::string(kCurrentVersion) + R"(
[Common] 1700000000
"Databases"="\\Shared\\Db"
)",
       false, false, false, false, "", "C:\\Program Files", "\\Shared\\Db"},
      {"override key without its value", std::string(kCurrentVersion) + R"(
[Common] 1700000000
"Other"="x"
)",
       false, false, false, false, "", "C:\\Program Files", "Empty"},
      {"CurrentVersion absent", "\n[Software\\\\Other] 1700000000\n", false, false, false, false, "", "",
       "\\Kelverin\\Common\\Databases"},
      {"ProgramFilesDir absent", R"(
[Software\\Microsoft\\Windows\\CurrentVersion] 1700000000
"Other"="x"
)",
       false, false, false, false, "", "Empty", "\\Kelverin\\Common\\Databases"},
  };
  int N = 0;
  for (const Case& C : Cases) {
    // Clears the globals left by the previous case, so no value carries over into the next
    // expectation.
    ResetSettings();
    itest::WriteMinimalPrefix(FDir.Path() + "/p" + std::to_string(++N), C.Machine, "");
    plat::UsePrefix(FDir.Path() + "/p" + std::to_string(N));
    b_Delphi3 = C.Delphi3In;
    b_Delphi4 = C.Delphi4In;
    ReadEnvironment();
    EXPECT_EQ(b_Delphi3, C.Delphi3Out) << C.What;
    EXPECT_EQ(b_Delphi4, C.Delphi4Out) << C.What;
    EXPECT_EQ(st_Delphi3Root, C.Delphi3Root) << C.What;
    EXPECT_EQ(st_ProgramFilesDir, C.ProgramFiles) << C.What;
    EXPECT_EQ(st_DatabaseSubPath, C.SubPath) << C.What;
  }
}

// Every expected path lies under Program Files (x86), while GetSystemFolder still names system32.
TEST_F(EnvironmentTest, DemoPrefixIsSeenThroughTheThirtyTwoBitView) {
  UseDemoPrefix();
  b_Delphi3 = b_Delphi4 = true;
  ReadEnvironment();
  EXPECT_TRUE(b_Delphi3);
  EXPECT_TRUE(b_Delphi4);
  EXPECT_EQ(st_Delphi3Root, "C:\\Program Files (x86)\\Borland\\Delphi 3");
  EXPECT_EQ(st_Delphi4Root, "C:\\Program Files (x86)\\Borland\\Delphi4");
  EXPECT_EQ(st_ProgramFilesDir, "C:\\Program Files (x86)");
  EXPECT_EQ(GetSystemFolder(), "C:\\windows\\system32");
}

// Without a system folder in the prefix, GetSystemFolder gives an empty string rather than a
// default path.
TEST_F(EnvironmentTest, SystemFolderIsEmptyWhenThePrefixHasNone) {
  UseMinimalPrefix(kCurrentVersion, "", /*WithSystemFolder=*/false);
  EXPECT_EQ(GetSystemFolder(), "");
}

// Each test starts from a minimal prefix with a real drive_c/Program Files folder, and
// st_ProgramFilesDir names it so the Kelverin folders can be made beneath it.
class FolderTreeTest : public itest::PrefixTest {
 protected:
  void SetUp() override {
    PrefixTest::SetUp();
    UseMinimalPrefix(kCurrentVersion, "");
    std::filesystem::create_directories(PrefixRoot() + "/drive_c/Program Files");
    st_ProgramFilesDir = "C:\\Program Files";
  }
  // Maps a path below C: to its host path inside the prefix's drive_c.
  std::string Drive(const std::string& Rest) { return PrefixRoot() + "/drive_c/" + Rest; }
  // Each folder failure must show exactly one error box with this text and end the program exactly
  // once.
  void ExpectFolderFailure() {
    ASSERT_EQ(FDesktop.Boxes.size(), 1u);
    EXPECT_EQ(FDesktop.Boxes[0].Text, "Unable to create destination folders.  Contact technical support.");
    EXPECT_EQ(FDesktop.Boxes[0].Caption, "Error");
    // Only the low four bits of Style are compared, so other style flags do not affect the check.
    EXPECT_EQ(FDesktop.Boxes[0].Style & 0x0F, plat::mbOK);
    EXPECT_EQ(FView.EndProgramCalls, 1);
  }
};

// Redist and its ZipTable are made even with no part chosen, and Demo gets a BDE subfolder only
// when the demo is chosen.
TEST_F(FolderTreeTest, CreatesTheFoldersOfTheChosenParts) {
  struct Case {
    bool D3, D4, Help, Demo, Utility;
    std::vector<std::string> Top, Redist;
  } Cases[] = {
      {true, true, true, true, true, {"D3", "D4", "Demo", "Help", "Redist"}, {"Utility", "ZipTable"}},
      {false, false, false, false, false, {"Redist"}, {"ZipTable"}},
      {false, true, false, true, false, {"D4", "Demo", "Redist"}, {"ZipTable"}},
  };
  int N = 0;
  for (const Case& C : Cases) {
    // A separate destination per case keeps earlier cases' folders out of each listing.
    st_DestDir = "C:\\Dest" + std::to_string(++N);
    b_Delphi3 = C.D3, b_Delphi4 = C.D4, b_Help = C.Help, b_Demo = C.Demo, b_Utility = C.Utility;
    ASSERT_TRUE(CreateFolders(NoRun));
    EXPECT_EQ(itest::FolderEntries(Drive("Dest" + std::to_string(N))), C.Top) << N;
    EXPECT_EQ(itest::FolderEntries(Drive("Dest" + std::to_string(N) + "/Redist")), C.Redist) << N;
    EXPECT_EQ(itest::FolderEntries(Drive("Dest" + std::to_string(N) + "/Demo")),
              C.Demo ? std::vector<std::string>{"BDE"} : std::vector<std::string>{});
  }
  // The maker folder is st_ProgramFilesDir joined with the default database sub-path.
  EXPECT_TRUE(std::filesystem::is_directory(Drive("Program Files/Kelverin/Common/Databases")));
  EXPECT_TRUE(FDesktop.Boxes.empty());
  EXPECT_EQ(FView.EndProgramCalls, 0);
}

TEST_F(FolderTreeTest, AnExistingTreeIsLeftAloneSilently) {
  st_DestDir = "C:\\Quillet";
  b_Delphi3 = b_Help = true;
  ASSERT_TRUE(CreateFolders(NoRun));
  testsupport::WriteHostFile(Drive("Quillet/D3/keep.txt"), "kept");
  // A destination typed with a trailing backslash names the same folders.
  st_DestDir = "C:\\quillet\\";
  // The second call must reuse the existing tree, keeping keep.txt and creating no new folder.
  ASSERT_TRUE(CreateFolders(NoRun));
  EXPECT_EQ(testsupport::ReadHostFile(Drive("Quillet/D3/keep.txt")), "kept");
  // A second folder created under the lower-case name would show here as a fourth entry; "windows"
  // comes from the prefix.
  EXPECT_EQ(itest::FolderEntries(Drive("")), (std::vector<std::string>{"Program Files", "Quillet", "windows"}));
  EXPECT_TRUE(FDesktop.Boxes.empty());
}

TEST_F(FolderTreeTest, MissingParentStopsTheTreeWithTheFolderFailure) {
  st_DestDir = "C:\\NoSuchParent\\Quillet";
  EXPECT_FALSE(CreateFolders(NoRun));
  ExpectFolderFailure();
  // The remaining folders were not attempted.
  EXPECT_FALSE(std::filesystem::exists(Drive("Program Files/Kelverin")));
  // Intermediate parents are not created: the failure leaves the drive as it was.
  EXPECT_FALSE(std::filesystem::exists(Drive("NoSuchParent")));
}

// "Empty" is what ReadEnvironment stores for a key without its value.
TEST_F(FolderTreeTest, ProgramFilesReadAsEmptyFailsAtTheMakerFolders) {
  st_DestDir = "C:\\Quillet";
  st_ProgramFilesDir = "Empty";
  EXPECT_FALSE(CreateFolders(NoRun));
  ExpectFolderFailure();
  // The destination tree is complete, so the destination folders are made before the Kelverin
  // folders under Program Files.
  EXPECT_TRUE(std::filesystem::is_directory(Drive("Quillet/Redist/ZipTable")));
}

TEST_F(FolderTreeTest, ReadOnlyParentEndsTheRunWithTheFolderFailure) {
  std::filesystem::create_directories(Drive("Locked"));
  ::chmod(Drive("Locked").c_str(), 0555);
  itest::ObeyPermissions Obey;
  // If this process is not stopped by the permissions, the failure cannot happen and the test is
  // skipped.
  if (!Obey.Works()) GTEST_SKIP() << "file permissions cannot be enforced for this process";
  RunInstall(itest::Everything("C:\\Locked\\Quillet"));
  ExpectFolderFailure();
  // Nothing was made inside the read-only folder.
  EXPECT_EQ(itest::FolderEntries(Drive("Locked")), std::vector<std::string>{});
  // No step after the folder tree ran: the database location was not recorded.
  EXPECT_FALSE(itest::KeyExists(plat::RootKey::LocalMachine, "Software\\Kelverin"));
}

}  // namespace

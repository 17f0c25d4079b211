// The built program end to end, without a display: an unattended installation
// of the payload appended to it on a fresh demo prefix, checked file by file
// against the payload folder and value by value in the hives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "install_support.h"

namespace {

namespace fs = std::filesystem;
using plat::RootKey;

const char kDatabases[] = "C:\\Program Files (x86)\\Kelverin\\Common\\Databases";
const char kD3Help[] = "C:\\Program Files (x86)\\Borland\\Delphi 3\\Help\\Delphi3.Cnt";
const char kD4Help[] = "C:\\Program Files (x86)\\Borland\\Delphi4\\Help\\Delphi4.Cnt";

// Where each folder of the payload goes with all five parts chosen.
const struct {
  const char* PayloadFolder;
  std::vector<std::string> Targets;
} kPlacement[] = {
    {"redist/ziptable", {"C:\\Quillet\\Redist\\ZipTable", kDatabases}},
    {"d3", {"C:\\Quillet\\D3"}},
    {"windows/system/d3", {"C:\\windows\\system32"}},
    {"d4", {"C:\\Quillet\\D4"}},
    {"windows/system/d4", {"C:\\windows\\system32"}},
    {"help", {"C:\\Quillet\\Help"}},
    {"demo/BDE", {"C:\\Quillet\\Demo\\BDE"}},
    {"redist/utility", {"C:\\Quillet\\Redist\\Utility"}},
};

class EndToEndTest : public itest::PrefixTest {
 protected:
  void SetUp() override {
    itest::PrefixTest::SetUp();
    FSetup = itest::BuiltSetup();
    if (FSetup.empty()) GTEST_SKIP() << "setup is not built";
    UseDemoPrefix();
  }
  int Setup(const std::vector<std::string>& Args) {
    FOutput.clear();
    return itest::RunProgram(FSetup, Args, PrefixRoot(), FOutput);
  }
  // Everything the installation can touch: the hives without their times, and
  // every file below drive C: with its bytes, except the uninstall record.
  std::vector<std::string> Snapshot() const {
    std::vector<std::string> Lines{itest::HiveWithoutTimes(PrefixRoot() + "/system.reg"),
                                   itest::HiveWithoutTimes(PrefixRoot() + "/user.reg")};
    const std::string Drive = PrefixRoot() + "/drive_c";
    for (const auto& Entry : fs::recursive_directory_iterator(Drive)) {
      const std::string Rel = fs::relative(Entry.path(), Drive).generic_string();
      if (Entry.path().filename() == "Uninstall.txt") continue;
      Lines.push_back(Entry.is_directory() ? Rel + "/" : Rel + " = " + testsupport::ReadHostFile(Entry.path()));
    }
    std::sort(Lines.begin(), Lines.end());
    return Lines;
  }

  std::string FSetup;
  std::string FOutput;
};

TEST_F(EndToEndTest, UnattendedInstallPutsThePayloadInPlaceAndRegistersItAndARepeatChangesNothing) {
  const std::string D3Contents = testsupport::ReadHostFile(itest::HostPath(kD3Help));
  ASSERT_EQ(Setup({"--unattended"}), 0) << FOutput;

  // Every file of the payload, byte for byte, where its row puts it.
  const std::string Payload = QUILLET_PAYLOAD_DIR;
  int Files = 0;
  for (const auto& Entry : fs::recursive_directory_iterator(Payload)) {
    if (Entry.is_directory()) continue;
    const std::string Folder = fs::relative(Entry.path().parent_path(), Payload).generic_string();
    const auto Row = std::find_if(std::begin(kPlacement), std::end(kPlacement),
                                  [&](const auto& P) { return Folder == P.PayloadFolder; });
    ASSERT_NE(Row, std::end(kPlacement)) << Entry.path() << " lies in no folder the installation extracts";
    for (const std::string& Target : Row->Targets) {
      const std::string Windows = Target + "\\" + Entry.path().filename().string();
      EXPECT_TRUE(testsupport::ReadHostFile(itest::HostPath(Windows)) == testsupport::ReadHostFile(Entry.path()))
          << Windows << " is not the payload's " << Entry.path();
      ++Files;
    }
  }
  EXPECT_GT(Files, 20);
  // The run-time packages went to the system folder as a 32-bit program sees it.
  EXPECT_TRUE(fs::exists(PrefixRoot() + "/drive_c/windows/syswow64/qub102r3.dpl"));
  EXPECT_TRUE(fs::exists(PrefixRoot() + "/drive_c/windows/syswow64/qub102r4.bpl"));

  // The registry, as the hive files hold it.
  itest::ExpectIdesRegistered();
  for (const char* Name : {"QUILLETB.HLP", "QUILLETB.CNT"})
    EXPECT_EQ(itest::ReadString(RootKey::LocalMachine, "Software\\Microsoft\\Windows\\Help", Name), "C:\\Quillet\\Help");
  EXPECT_EQ(itest::ReadString(RootKey::LocalMachine, "Software\\Kelverin\\Common", "Databases"), kDatabases);

  // Both contents files carry the two directives before their last line.
  const std::string Directives = ":Link QUILLETB.HLP\r\n:Include QUILLETB.CNT\r\n";
  for (const char* Contents : {kD3Help, kD4Help}) {
    const std::string Text = testsupport::ReadHostFile(itest::HostPath(Contents));
    const std::size_t LastLine = Text.rfind("\r\n", Text.size() - 3) + 2;
    ASSERT_GE(LastLine, Directives.size()) << Contents;
    EXPECT_EQ(Text.substr(LastLine - Directives.size(), Directives.size()), Directives) << Contents;
  }
  EXPECT_EQ(testsupport::ReadHostFile(itest::HostPath(kD3Help)).size(), D3Contents.size() + Directives.size());

  // A reinstall writes the same files and values again: nothing differs.
  const std::vector<std::string> First = Snapshot();
  ASSERT_EQ(Setup({"--unattended"}), 0) << FOutput;
  EXPECT_TRUE(Snapshot() == First) << "the reinstall changed the prefix";
}

TEST_F(EndToEndTest, ArchiveBesideTheProgramWinsOverTheAppendedOne) {
  // A copy of the program with an archive of the tables and the demo alone beside it.
  testsupport::TempDir Bin("setup-copy");
  fs::copy_file(FSetup, Bin.Path("setup"));
  std::vector<testsupport::ZipEntry> Fewer;
  for (const testsupport::ZipEntry& E : itest::SmallPayloadEntries())
    if (E.Name.rfind("redist/ziptable/", 0) == 0 || E.Name.rfind("demo/", 0) == 0) Fewer.push_back(E);
  Bin.Write("bdeinstall.zip", testsupport::BuildZip(Fewer));
  FSetup = Bin.Path("setup");

  ASSERT_EQ(Setup({"--unattended", "--components=demo"}), 0) << FOutput;
  EXPECT_EQ(testsupport::ReadHostFile(itest::HostPath(std::string(kDatabases) + "\\ZIPCODES.DBF")),
            "content of redist/ziptable/ZIPCODES.DBF");
  EXPECT_EQ(testsupport::ReadHostFile(itest::HostPath("C:\\Quillet\\Demo\\BDE\\ZipDemo.dpr")),
            "content of demo/BDE/ZipDemo.dpr");
  // The appended payload carries Delphi 3: the one beside, which was read, does not.
  EXPECT_EQ(Setup({"--unattended", "--components=d3"}), 2) << FOutput;
  EXPECT_NE(FOutput.find("this setup's payload does not carry \"d3\" (Delphi 3); it carries demo"), std::string::npos)
      << FOutput;
}

TEST_F(EndToEndTest, ACorruptPayloadEntryIsRefusedBeforeAnyChangeNamingIt) {
  testsupport::TempDir Bin("setup-copy");
  fs::copy_file(FSetup, Bin.Path("setup"));
  std::vector<testsupport::ZipEntry> Entries = itest::SmallPayloadEntries();
  for (testsupport::ZipEntry& E : Entries)
    if (E.Name == "d4/qub102d4.bpl") E.Data[3] ^= 0x20;  // the stored CRC no longer fits
  Bin.Write("bdeinstall.zip", testsupport::BuildZip(Entries));
  FSetup = Bin.Path("setup");

  EXPECT_EQ(Setup({"--unattended"}), 4) << FOutput;
  EXPECT_NE(FOutput.find("The setup files are damaged: d4/qub102d4.bpl (Failed CRC Check). Obtain a new copy of "
                         "the setup program."),
            std::string::npos)
      << FOutput;
  EXPECT_FALSE(fs::exists(itest::HostPath("C:\\Quillet")));
  EXPECT_FALSE(itest::KeyExists(RootKey::LocalMachine, "Software\\Kelverin"));
}

}  // namespace

// The product's entry in the prefix's list of installed programs, the
// uninstaller copy it starts, and the uninstall's wait for the prefix's
// programs to close.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/unzipper.h"
#include "fake_wineserver.h"
#include "install/extract_payload.h"
#include "install/install_run.h"
#include "install/run_log.h"
#include "install/unattended.h"
#include "install/uninstall.h"
#include "install/uninstall_command.h"
#include "install/uninstall_entry.h"
#include "install/uninstaller_copy.h"
#include "install_support.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "support/host_files.h"

namespace {

namespace fs = std::filesystem;
using plat::RootKey;

const std::string kEntry = install::kUninstallEntryKey;

std::optional<std::uint32_t> ReadDword(const std::string& Name) {
  plat::RegistryKey Key;
  if (plat::RegOpenKey(RootKey::LocalMachine, kEntry, false, Key) != plat::kErrSuccess) return std::nullopt;
  plat::RegValue Value;
  if (Key.QueryValue(Name, Value) != plat::kErrSuccess || Value.Type != plat::kRegDword ||
      Value.Data.size() != 4)
    return std::nullopt;
  return Value.Data[0] | Value.Data[1] << 8 | Value.Data[2] << 16 | static_cast<std::uint32_t>(Value.Data[3]) << 24;
}

class UninstallEntryTest : public itest::PrefixTest {
 protected:
  std::string Host(const std::string& Rest) const { return PrefixRoot() + "/drive_c/" + Rest; }

  // The hives (key times aside) and every file below drive C with its bytes.
  std::string Snapshot() const {
    std::string Text;
    for (const char* Name : {"system.reg", "user.reg", "userdef.reg"})
      Text += itest::HiveWithoutTimes(PrefixRoot() + "/" + Name);
    std::vector<std::string> Lines;
    for (auto It = fs::recursive_directory_iterator(PrefixRoot() + "/drive_c");
         It != fs::recursive_directory_iterator(); ++It)
      Lines.push_back(It->path().string() + (It->is_regular_file() ? " = " + testsupport::ReadHostFile(It->path()) : ""));
    std::sort(Lines.begin(), Lines.end());
    for (const std::string& Line : Lines) Text += Line + "\n";
    return Text;
  }

  // "setup Args"; Printed gets what it printed, standard error last.
  static int Setup(std::vector<std::string> Args, std::string& Printed) {
    std::string Err;
    const int Code = itest::RunSetup(std::move(Args), &Printed, &Err);
    Printed += Err;
    return Code;
  }
};

TEST_F(UninstallEntryTest, TheEntryNamesTheInstallationAndGoesWithIt) {
  UseDemoPrefixAndPayload();
  const bool ListHadKey = itest::KeyExists(RootKey::LocalMachine, kEntry.substr(0, kEntry.rfind('\\')));
  std::uint64_t Extracted = 0;
  install::SetPayloadListener([&](const install::PayloadEntry& Entry) { Extracted += Entry.Written ? Entry.Size : 0; });
  // A second installation into the same folder updates the entry in place.
  for (int Run = 0; Run < 2; ++Run) {
    Extracted = 0;
    ASSERT_TRUE(install::RunInstall(itest::Everything()));
  }

  const std::string Copy = Host("Quillet/Uninstall-Quillet");
  struct {
    const char* Name;
    std::string Data;
  } const Texts[] = {
      {"DisplayName", "Quilmark Editor Component (Demo)"},
      {"DisplayVersion", QUILLET_VERSION},
      {"Publisher", "Kelverin"},
      {"InstallLocation", "C:\\Quillet"},
      {"UninstallString", "C:\\windows\\system32\\start.exe /unix \"" + Copy + "\" --uninstall \"--dir=C:\\Quillet\" \"--prefix=" +
                              PrefixRoot() + "\""},
  };
  for (const auto& [Name, Data] : Texts) EXPECT_EQ(itest::ReadString(RootKey::LocalMachine, kEntry, Name), Data) << Name;
  ASSERT_GT(Extracted, 0u);
  EXPECT_EQ(ReadDword("EstimatedSize"), (Extracted + 1023) / 1024);
  EXPECT_EQ(ReadDword("NoModify"), 1u);
  EXPECT_EQ(ReadDword("NoRepair"), 1u);
  EXPECT_EQ(install::NewestInstallation(), "C:\\Quillet");
  // The copy of the program (here the tests' stand-in), runnable.
  EXPECT_EQ(testsupport::ReadHostFile(Copy), testsupport::ReadHostFile(FDir.Path("uninstaller-source")));
  struct stat St {};
  ASSERT_EQ(::stat(Copy.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 07777, 0755u);

  const install::TUninstallReport Report = install::Uninstall("C:\\Quillet");
  EXPECT_TRUE(Report.RecordRemoved) << Report.NotTakenBack();
  // The copy goes after every other change, just before the record (and
  // then the folder that held the record).
  ASSERT_GE(Report.Lines.size(), 2u);
  EXPECT_EQ(Report.Lines[Report.Lines.size() - 2].Text, "removed file C:\\Quillet\\Uninstall-Quillet");
  EXPECT_EQ(Report.Lines.back().Text, "removed folder C:\\Quillet");
  EXPECT_FALSE(itest::KeyExists(RootKey::LocalMachine, kEntry));
  EXPECT_EQ(itest::KeyExists(RootKey::LocalMachine, kEntry.substr(0, kEntry.rfind('\\'))), ListHadKey);
  EXPECT_EQ(install::NewestInstallation(), "");
  EXPECT_FALSE(fs::exists(Host("Quillet")));
}

TEST_F(UninstallEntryTest, TheCommandQuotesEveryArgumentThatMayHoldSpaces) {
  EXPECT_EQ(install::UninstallEntryCommand("/home/a b/C:\\Q/Uninstall-Quillet", "C:\\Program Files\\Quillet\\",
                                           "/home/a b/.wine \"x\""),
            "C:\\windows\\system32\\start.exe /unix \"/home/a b/C:\\Q/Uninstall-Quillet\" --uninstall "
            "\"--dir=C:\\Program Files\\Quillet\\\\\" \"--prefix=/home/a b/.wine \\\"x\\\"\"");
}

// An uninstall started while the prefix's wineserver runs waits for it: one
// server ends while the uninstall waits, the other outlives the bound.
TEST_F(UninstallEntryTest, TheUninstallWaitsForThePrefixsProgramsToClose) {
  UseDemoPrefixAndPayload();
  ASSERT_TRUE(install::RunInstall(itest::Everything()));
  const std::string Installed = Snapshot();

  {
    // Never ends while the uninstall waits.
    itest::FakeWineserver Server(PrefixRoot(), FDir.Path() + "/wine-server");
    ASSERT_TRUE(Server.Locked());
    std::string Printed;
    EXPECT_EQ(Setup({"--uninstall", "--wait=1", "--prefix=" + PrefixRoot()}, Printed), 4) << Printed;
    EXPECT_NE(Printed.find(install::kServerWaitText), std::string::npos) << Printed;
    EXPECT_NE(Printed.find("did not close within 1 second. Nothing was changed."), std::string::npos) << Printed;
  }
  fs::remove(PrefixRoot() + "/wineserver");
  EXPECT_EQ(Snapshot(), Installed);

  // Ends once the uninstall said that it waits (the log tells the test when).
  auto Server = std::make_unique<itest::FakeWineserver>(PrefixRoot(), FDir.Path() + "/wine-server");
  ASSERT_TRUE(Server->Locked());
  const std::string Log = FDir.Path("uninstall.log");
  std::thread Closer([&] {
    for (int Tries = 0; Tries < 3000; ++Tries) {
      if (fs::exists(Log) && testsupport::ReadHostFile(Log).find(install::kServerWaitText) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Server.reset();
  });
  std::string Printed;
  install::OpenRunLog(Log);
  const int Code = Setup({"--uninstall", "--wait=600"}, Printed);
  install::CloseRunLog();
  Closer.join();
  EXPECT_EQ(Code, 0) << Printed;
  EXPECT_NE(Printed.find(install::kServerWaitText), std::string::npos) << Printed;
  EXPECT_NE(Printed.find("everything taken back"), std::string::npos) << Printed;
  EXPECT_FALSE(fs::exists(Host("Quillet")));
}

TEST_F(UninstallEntryTest, WaitAndPrefixOptionsAreChecked) {
  UseDemoPrefix();
  struct {
    std::string Option, Complaint;
  } const Cases[] = {
      {"--wait=", "--wait: \"\" is not a number of seconds"},
      {"--wait=-1", "--wait: \"-1\" is not a number of seconds"},
      {"--wait=86401", "--wait: \"86401\" is not a number of seconds"},
      {"--wait=2s", "--wait: \"2s\" is not a number of seconds"},
      {"--prefix=", "--prefix needs the folder of the Wine prefix"},
      {"--prefix=relative/prefix", "is not an absolute path"},
  };
  for (const auto& [Option, Complaint] : Cases) {
    std::string Printed;
    EXPECT_EQ(Setup({"--uninstall", Option}, Printed), 2) << Option;
    EXPECT_NE(Printed.find(Complaint), std::string::npos) << Option << ": " << Printed;
  }
}

// The copy that the built setup leaves holds exactly its bytes before the
// appended archive (the stub it was packed onto), runs, and uninstalls after
// the setup program is gone.
TEST_F(UninstallEntryTest, TheBuiltSetupLeavesItsStubAsTheUninstaller) {
  const std::string Built = itest::BuiltSetup();
  if (Built.empty()) GTEST_SKIP() << "the setup program is not built";
  UseDemoPrefix();
  const std::string Setup = FDir.Path("bin/setup");
  fs::create_directories(FDir.Path("bin"));
  fs::copy_file(Built, Setup);
  std::string Output;
  ASSERT_EQ(itest::RunProgram(Setup, {"--unattended", "--dir=C:\\Quillet"}, PrefixRoot(), Output), 0) << Output;

  const std::string Copy = testsupport::ReadHostFile(Host("Quillet/Uninstall-Quillet"));
  const std::string Whole = testsupport::ReadHostFile(Setup);
  ar::TArUnZipper Zip;
  Zip.SetFileName(plat::WindowsFormOfHostPath(Setup));
  ASSERT_NE(Zip.Archive(), nullptr);
  const std::uint32_t ArchiveStart = Zip.Archive()->FStubSize;
  Zip.SetFileName("");
  ASSERT_GT(ArchiveStart, 0u);
  EXPECT_EQ(Copy.size(), ArchiveStart);
  EXPECT_TRUE(Copy == Whole.substr(0, ArchiveStart));
  EXPECT_TRUE(Copy == testsupport::ReadHostFile(std::string(QUILLET_BIN_DIR) + "/setup-stub"));

  fs::remove(Setup);
  const std::string Uninstaller = Host("Quillet/Uninstall-Quillet");
  EXPECT_EQ(itest::RunProgram(Uninstaller, {"--version"}, PrefixRoot(), Output), 0) << Output;
  EXPECT_EQ(Output, "Quillet Setup " QUILLET_VERSION "\n");
  // As Wine's list of programs starts it: the prefix named by --prefix.
  EXPECT_EQ(itest::RunProgram(Uninstaller, {"--uninstall", "--dir=C:\\Quillet", "--prefix=" + PrefixRoot()},
                              FDir.Path("no-prefix-here"), Output),
            0)
      << Output;
  EXPECT_FALSE(fs::exists(Host("Quillet")));
}

}  // namespace

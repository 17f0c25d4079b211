// The product's entry in the prefix's list of installed programs, the
// uninstaller copy it starts, and the uninstall's wait for the prefix's
// programs to close.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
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

// A Windows command line split into its arguments as Windows programs split
// theirs (and Wine the arguments of a host program it starts): blanks
// separate arguments outside quotes; 2N backslashes before a quote give N and
// the quote opens or closes; 2N+1 give N and a literal quote; other
// backslashes are literal.
std::vector<std::string> SplitCommandLine(const std::string& Line) {
  std::vector<std::string> Arguments;
  std::string Current;
  bool InArgument = false, Quoted = false;
  for (std::size_t I = 0; I < Line.size(); ++I) {
    const char C = Line[I];
    if ((C == ' ' || C == '\t') && !Quoted) {
      if (InArgument) Arguments.push_back(Current);
      Current.clear();
      InArgument = false;
      continue;
    }
    InArgument = true;
    if (C == '\\') {
      std::size_t Backslashes = 0;
      while (I < Line.size() && Line[I] == '\\') ++Backslashes, ++I;
      if (I < Line.size() && Line[I] == '"') {
        Current.append(Backslashes / 2, '\\');
        if (Backslashes % 2)
          Current += '"';
        else
          Quoted = !Quoted;
      } else {
        Current.append(Backslashes, '\\');
        --I;
      }
    } else if (C == '"') {
      Quoted = !Quoted;
    } else {
      Current += C;
    }
  }
  if (InArgument) Arguments.push_back(Current);
  return Arguments;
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
      // No host path: the program by its Windows path, the prefix from Wine.
      {"UninstallString", "\"C:\\Quillet\\Uninstall-Quillet\" --uninstall \"--dir=C:\\Quillet\""},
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

// The command names the uninstaller by its Windows path and the destination
// as it is, in UTF-8, without a trailing separator; nothing in it is a host
// path, and "%" stays as it is (the command goes to CreateProcess, which
// expands nothing).
TEST_F(UninstallEntryTest, TheCommandQuotesTheProgramAndTheDestination) {
  struct {
    std::string DestDir, Command;
  } const Cases[] = {
      {"C:\\Quillet", "\"C:\\Quillet\\Uninstall-Quillet\" --uninstall \"--dir=C:\\Quillet\""},
      {"C:\\Program Files\\Quillet\\",
       "\"C:\\Program Files\\Quillet\\Uninstall-Quillet\" --uninstall \"--dir=C:\\Program Files\\Quillet\""},
      {"D:\\Q%PATH%x;&$(id)`id` 'q'\\\\",
       "\"D:\\Q%PATH%x;&$(id)`id` 'q'\\Uninstall-Quillet\" --uninstall \"--dir=D:\\Q%PATH%x;&$(id)`id` 'q'\""},
      {"C:\\Caf\xE9", "\"C:\\Caf\xC3\xA9\\Uninstall-Quillet\" --uninstall \"--dir=C:\\Caf\xC3\xA9\""},
  };
  for (const auto& [DestDir, Command] : Cases) EXPECT_EQ(install::UninstallEntryCommand(DestDir), Command) << DestDir;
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

// A view that counts the wait's pauses instead of letting time pass, and
// gives up after a number of them when it has a Cancel button.
class CountingView : public install::TUninstallView {
 public:
  CountingView(bool UntilCancelled, int CancelAfter) : FUntilCancelled(UntilCancelled), FCancelAfter(CancelAfter) {}
  void BeginWaiting(const std::string& Text) override { Shown = Text; }
  bool Pause(int Milliseconds) override {
    ++Pauses;
    Waited += Milliseconds;
    return Pauses != FCancelAfter;
  }
  bool WaitsUntilCancelled() const override { return FUntilCancelled; }
  void EndWaiting() override {}
  void ShowResult(int, const std::string&) override {}

  std::string Shown;
  int Pauses = 0;
  long long Waited = 0;

 private:
  bool FUntilCancelled;
  int FCancelAfter;
};

// The wait names the window to close. In the window it goes on until the
// programs close or Cancel is pressed, past the console's 120 seconds;
// --wait bounds it there too, and the console keeps its 120 seconds.
TEST_F(UninstallEntryTest, TheWaitNamesAddRemoveProgramsAndEndsAsTheViewWaits) {
  UseDemoPrefixAndPayload();
  ASSERT_TRUE(install::RunInstall(itest::Everything()));
  const std::string Installed = Snapshot();
  EXPECT_NE(std::string(install::kServerWaitText)
                .find("close Add/Remove Programs and every other program of this Wine prefix; the removal continues "
                      "by itself"),
            std::string::npos);
  auto Server = std::make_unique<itest::FakeWineserver>(PrefixRoot(), FDir.Path() + "/wine-server");
  ASSERT_TRUE(Server->Locked());
  struct {
    const char* Name;
    bool Window;
    std::vector<std::string> Wait;
    long long WaitedMilliseconds;
    std::string Refusal;
  } const Cases[] = {
      {"window, cancelled after 1000 s",
       true,
       {},
       1000000,
       "The wait for the programs of this Wine prefix was cancelled"},
      {"window with --wait=3", true, {"--wait=3"}, 3000, "did not close within 3 seconds"},
      {"console", false, {}, 120000, "did not close within 120 seconds"},
      {"console with --wait=1", false, {"--wait=1"}, 1000, "did not close within 1 second."},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    CountingView View(C.Window, 5000);
    install::SetUninstallView(&View);
    std::vector<std::string> Args = {"--uninstall", "--prefix=" + PrefixRoot()};
    Args.insert(Args.end(), C.Wait.begin(), C.Wait.end());
    std::string Printed;
    const int Status = Setup(Args, Printed);
    install::SetUninstallView(nullptr);
    EXPECT_EQ(Status, 4) << Printed;
    EXPECT_EQ(View.Shown, install::kServerWaitText);
    EXPECT_NE(Printed.find(std::string("Quillet Setup: ") + install::kServerWaitText), std::string::npos) << Printed;
    EXPECT_EQ(View.Waited, C.WaitedMilliseconds);
    EXPECT_NE(Printed.find(C.Refusal), std::string::npos) << Printed;
  }
  Server.reset();
  fs::remove(PrefixRoot() + "/wineserver");
  EXPECT_EQ(Snapshot(), Installed);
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

// A value follows its option after '=' or as the next argument alike, and a
// wrong one is said in the one style of the programs, without the usage.
TEST_F(UninstallEntryTest, OptionValuesMayFollowABlankAndErrorsTakeOneStyle) {
  UseDemoPrefix();
  struct {
    std::vector<std::string> Arguments;
    std::string Complaint;
  } const Cases[] = {
      {{"--uninstall", "--wait", "2s"}, "setup: --wait: \"2s\" is not a number of seconds (0 to 86400); see setup --help\n"},
      {{"--uninstall", "--prefix", ""}, "setup: --prefix needs the folder of the Wine prefix; see setup --help\n"},
      {{"--uninstall", "--dir"}, "setup: the option \"--dir\" needs a value; see setup --help\n"},
      {{"--uninstall", "--bogus"}, "setup: option \"--bogus\" does not go with --uninstall; see setup --help\n"},
      {{"--verify", "--dir", ""}, "setup: --dir needs the destination folder to verify; see setup --help\n"},
      {{"--unattended", "--components", "d5"}, "setup: --components: unknown component \"d5\""},
  };
  for (const auto& [Arguments, Complaint] : Cases) {
    SCOPED_TRACE(Arguments.back());
    std::string Printed;
    EXPECT_EQ(Setup(Arguments, Printed), 2);
    EXPECT_NE(Printed.find(Complaint), std::string::npos) << Printed;
    EXPECT_EQ(Printed.find("usage:"), std::string::npos) << Printed;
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

TEST(WindowsCommandLine, SplitsAsWindowsProgramsDo) {
  EXPECT_EQ(SplitCommandLine("\"C:\\A B\\p\" --x \"--dir=C:\\A B\\\\\" plain"),
            (std::vector<std::string>{"C:\\A B\\p", "--x", "--dir=C:\\A B\\", "plain"}));
  EXPECT_EQ(SplitCommandLine("a\\\\b \"q\\\"q\""), (std::vector<std::string>{"a\\\\b", "q\"q"}));
}

// What Wine's list of programs does with the entry, without Wine: the
// command split as Wine splits it, the program found by its Windows path in
// the prefix as it is now, started with the prefix Wine passes on. After the
// prefix folder was renamed or moved, with "%" in the destination and in the
// prefix's path, and without WINEPREFIX (the prefix is then the one the
// uninstaller lies in), the uninstall takes everything back.
TEST_F(UninstallEntryTest, TheEntryStartsTheUninstallerAfterThePrefixIsMoved) {
  const std::string Built = itest::BuiltSetup();
  if (Built.empty()) GTEST_SKIP() << "the setup program is not built";
  struct {
    const char* Name;
    std::string DestDir, MovedTo;
    bool PrefixInEnvironment;
  } const Cases[] = {
      {"renamed", "C:\\Quillet", "renamed prefix", true},
      {"% in the destination and in the prefix's path", "C:\\Q%PATH%x", "moved/p%PATH%b", true},
      {"no WINEPREFIX, no ~/.wine", "C:\\Quillet Test", "elsewhere/p", false},
  };
  fs::create_directories(FDir.Path("home"));
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    UseDemoPrefix();
    std::string Output;
    ASSERT_EQ(itest::RunProgram(Built, {"--unattended", "--dir=" + C.DestDir}, PrefixRoot(), Output), 0) << Output;
    const std::string Moved = FDir.Path(C.MovedTo);
    fs::create_directories(fs::path(Moved).parent_path());
    fs::rename(PrefixRoot(), Moved);
    plat::UsePrefix(Moved);

    const std::optional<std::string> Command = itest::ReadString(RootKey::LocalMachine, kEntry, "UninstallString");
    ASSERT_TRUE(Command);
    EXPECT_EQ(Command->find('/'), std::string::npos) << *Command;
    std::vector<std::string> Arguments = SplitCommandLine(*Command);
    ASSERT_EQ(Arguments.size(), 3u) << *Command;
    EXPECT_EQ(Arguments[2], "--dir=" + C.DestDir);
    const std::string Program = plat::ResolveWindowsPath(Arguments[0]).Host;
    ASSERT_TRUE(fs::exists(Program)) << Program;
    Arguments.erase(Arguments.begin());
    const int Status =
        itest::RunProgram(Program, Arguments, C.PrefixInEnvironment ? Moved : std::string(), Output, FDir.Path("home"));
    EXPECT_EQ(Status, 0) << Output;
    EXPECT_NE(Output.find("(Wine prefix " + Moved + ")"), std::string::npos) << Output;
    EXPECT_FALSE(fs::exists(plat::ResolveWindowsPath(C.DestDir).Host)) << Output;
    EXPECT_FALSE(itest::KeyExists(RootKey::LocalMachine, kEntry));
    plat::UsePrefix("");
    fs::remove_all(Moved);
  }
}

}  // namespace

// Whole installation runs on the demo prefix, directly and through the
// unattended entry.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "demo_prefix.h"
#include "fake_wineserver.h"
#include "install/globalstrings.h"
#include "install/install_run.h"
#include "install/install_view.h"
#include "install/registry_wrapper.h"
#include "install/unattended.h"
#include "install_support.h"
#include "platform/exceptions.h"
#include "platform/prefix.h"
#include "platform/prefix_lock.h"
#include "support/environment.h"

namespace {

using namespace install;
using plat::RootKey;

const char kD3Help[] = "Program Files (x86)/Borland/Delphi 3/Help/Delphi3.Cnt";
const char kD4Help[] = "Program Files (x86)/Borland/Delphi4/Help/Delphi4.Cnt";

class RunTest : public itest::PrefixTest {
 protected:
  // Maps a path below drive C to its host location inside the fixture's prefix, e.g.
  // Host("Quillet") gives PrefixRoot() + "/drive_c/Quillet".
  std::string Host(const std::string& Rest) { return PrefixRoot() + "/drive_c/" + Rest; }
  // Both hives and both IDE contents files, compared as a whole to check that a run changed
  // nothing.
  struct Snapshot {
    std::string Machine, User, D3Help, D4Help;
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot Take() {
    // Hives are read through HiveWithoutTimes, so key times are not part of the comparison.
    return {itest::HiveWithoutTimes(PrefixRoot() + "/system.reg"),
            itest::HiveWithoutTimes(PrefixRoot() + "/user.reg"), testsupport::ReadHostFile(Host(kD3Help)),
            testsupport::ReadHostFile(Host(kD4Help))};
  }
};

// The first run must install everything without any message box; the second identical run must
// leave registry and contents files exactly as the first left them.
TEST_F(RunTest, WholeRunOnTheDemoPrefixAndARepeatThatChangesNothing) {
  UseDemoPrefixAndPayload();
  const std::string D3Before = testsupport::ReadHostFile(Host(kD3Help));
  // The destination folder holds one subfolder per chosen component plus Help, Redist and the
  // uninstaller copy with its text, listed in sorted order.
  RunInstall(itest::Everything());

  EXPECT_TRUE(FDesktop.Boxes.empty());
  EXPECT_EQ(itest::FolderEntries(Host("Quillet")),
            (std::vector<std::string>{"D3", "D4", "Demo", "Help", "Redist", "Uninstall-Quillet", "Uninstall.txt"}));
  EXPECT_TRUE(std::filesystem::is_directory(Host("Program Files (x86)/Kelverin/Common/Databases")));

  EXPECT_EQ(itest::ReadString(RootKey::LocalMachine, "Software\\Kelverin\\Common", "Databases"),
            "C:\\Program Files (x86)\\Kelverin\\Common\\Databases");
  EXPECT_EQ(itest::ReadString(RootKey::LocalMachine, "Software\\Microsoft\\Windows\\Help", "QUILLETB.HLP"),
            "C:\\Quillet\\Help");
  // What a 32-bit program writes below Software lands in the 32-bit view.
  EXPECT_NE(itest::HiveWithoutTimes(PrefixRoot() + "/system.reg").find("[Software\\\\Wow6432Node\\\\Kelverin\\\\Common]"),
            std::string::npos);

  // Checks the IDE registrations that a run with every component selected performs.
  itest::ExpectIdesRegistered();

  // Finds the start of the contents file's last line, assuming the file ends in CRLF: searching
  // from size - 3 skips that final CRLF, and + 2 steps past the one before it. For "A\r\nB\r\n"
  // (size 6), rfind from 3 finds 1, so LastLine is 3 and the new lines go before "B\r\n".
  const std::size_t LastLine = D3Before.rfind("\r\n", D3Before.size() - 3) + 2;
  // The two Quillet lines are inserted just before the original last line; everything else in the
  // file stays byte for byte.
  EXPECT_EQ(testsupport::ReadHostFile(Host(kD3Help)), D3Before.substr(0, LastLine) +
                                                    ":Link QUILLETB.HLP\r\n:Include QUILLETB.CNT\r\n" +
                                                    D3Before.substr(LastLine));

  const Snapshot AfterFirst = Take();
  RunInstall(itest::Everything());
  // Idempotence check: a repeat run adds no second Link/Include pair and no changed registry
  // value.
  EXPECT_TRUE(Take() == AfterFirst) << "the second run changed the registry or a contents file";
  EXPECT_TRUE(FDesktop.Boxes.empty());
}

TEST_F(RunTest, NoIdeFoundStillMakesTheSharedFoldersAndTouchesNoIde) {
  // A prefix whose machine hive names only "C:\Program Files" and one help entry, with an empty
  // user hive and no Delphi keys at all.
  itest::WriteMinimalPrefix(PrefixRoot(), R"(
[Software\\Microsoft\\Windows\\CurrentVersion] 1700000000
"ProgramFilesDir"="C:\\Program Files"

[Software\\Microsoft\\Windows\\Help] 1700000000
"x.hlp"="C:\\x"
)",
                            "");
  plat::UsePrefix(PrefixRoot());
  // Creates the Program Files folder, since the shared Databases folder is expected below it.
  std::filesystem::create_directories(Host("Program Files"));
  UsePayloadArchive(itest::SmallPayload());
  // All three components are requested although neither IDE can be found.
  RunInstall({.DestDir = "C:\\Quillet", .Delphi3 = true, .Delphi4 = true, .Help = true});
  // The component flags are cleared when their IDE is absent, so no D3 or D4 folder is made.
  EXPECT_FALSE(b_Delphi3);
  EXPECT_FALSE(b_Delphi4);
  EXPECT_EQ(itest::FolderEntries(Host("Quillet")), (std::vector<std::string>{"Help", "Redist", "Uninstall-Quillet", "Uninstall.txt"}));
  EXPECT_EQ(itest::FolderEntries(Host("Quillet/Redist")), std::vector<std::string>{"ZipTable"});
  // The shared folder follows the prefix's ProgramFilesDir, here without "(x86)".
  EXPECT_EQ(itest::ReadString(RootKey::LocalMachine, "Software\\Kelverin\\Common", "Databases"),
            "C:\\Program Files\\Kelverin\\Common\\Databases");
  // The Help key keeps its single existing value and gains nothing.
  EXPECT_EQ(itest::StringValues(RootKey::LocalMachine, "Software\\Microsoft\\Windows\\Help"),
            std::vector<std::string>{"x.hlp=C:\\x"});
  // No Borland key is created under the current user when no IDE was found.
  EXPECT_FALSE(itest::KeyExists(RootKey::CurrentUser, "Software\\Borland"));
}

TEST_F(RunTest, RunningWineserverRefusesTheRunAndLeavesTheHivesAlone) {
  UseDemoPrefixAndPayload();
  // Holds the prefix's server lock as a running wineserver would; the assert makes sure the
  // refusal below is really caused by it.
  itest::FakeWineserver Server(PrefixRoot(), FDir.Path() + "/wine-server");
  ASSERT_TRUE(Server.Locked());
  const std::string Machine = testsupport::ReadHostFile(PrefixRoot() + "/system.reg");
  const std::string User = testsupport::ReadHostFile(PrefixRoot() + "/user.reg");
  try {
    RunInstall(itest::Everything());
    // Reached only if RunInstall returned instead of throwing ERunRefused.
    FAIL() << "the run wrote past a running wineserver";
  } catch (const ERunRefused& E) {
    EXPECT_EQ(E.Message(), std::string("Nothing was changed. ") + kServerRunningAdvice);
  }
  // Both hives are compared byte for byte with their state before the attempt.
  EXPECT_EQ(testsupport::ReadHostFile(PrefixRoot() + "/system.reg"), Machine);
  EXPECT_EQ(testsupport::ReadHostFile(PrefixRoot() + "/user.reg"), User);
  EXPECT_FALSE(std::filesystem::exists(Host("Quillet")));
}

TEST_F(RunTest, UnreadableUserHiveIsRefusedBeforeAnyChange) {
  UseDemoPrefixAndPayload();
  // A byte-order mark makes the whole file invalid for Wine as well.
  const std::string User = "\xEF\xBB\xBF" + testsupport::ReadHostFile(PrefixRoot() + "/user.reg");
  testsupport::WriteHostFile(PrefixRoot() + "/user.reg", User);
  try {
    // Only Delphi 3 is chosen, which needs the user hive that was just made unreadable.
    RunInstall({.DestDir = "C:\\Quillet", .Delphi3 = true});
    FAIL() << "the run ended as if Delphi 3 had been registered";
  } catch (const ERunRefused& E) {
    // Which file, which line.
    EXPECT_EQ(E.Message(), "The registry of the Wine prefix cannot be read: " + PrefixRoot() +
                               "/user.reg is not a valid registry file: line 1: not a registry file (the first "
                               "line must be \"WINE REGISTRY Version 2\")");
  }
  // The file still carries the byte-order mark; the refused run did not rewrite it.
  EXPECT_EQ(testsupport::ReadHostFile(PrefixRoot() + "/user.reg"), User);
  EXPECT_FALSE(std::filesystem::exists(Host("Quillet")));
}

// Runs the unattended entry with the given arguments; answers its exit code.
int Unattended(std::vector<std::string> Args) {
  // Prepends a program name, since the entry reads its options after argv[0].
  Args.insert(Args.begin(), "setup");
  std::vector<char*> Argv;
  // The pointers refer into Args, which is this function's own copy and outlives the call below.
  for (std::string& A : Args) Argv.push_back(A.data());
  // Ends the array with a null pointer as main's argv does; the count passed excludes it.
  Argv.push_back(nullptr);
  return RunUnattended(static_cast<int>(Args.size()), Argv.data());
}

TEST_F(RunTest, UnattendedRunInstallsTheChosenComponents) {
  const std::string Setup = itest::BuiltSetup();
  // BuiltSetup gives an empty path when the program is absent, and the test is then skipped.
  if (Setup.empty()) GTEST_SKIP() << "setup is not built";
  UseDemoPrefix();
  std::filesystem::create_directories(Host("Apps"));
  std::string Output;
  // Runs the built program as its own process in the demo prefix; its output is shown if the exit
  // code is not 0.
  EXPECT_EQ(itest::RunProgram(Setup, {"--unattended", "--dir=C:\\Apps\\Q", "--components=d4,help"}, PrefixRoot(),
                              Output),
            0)
      << Output;
  EXPECT_NE(Output.find("Delphi 4: found"), std::string::npos) << Output;
  EXPECT_EQ(itest::FolderEntries(Host("Apps/Q")), (std::vector<std::string>{"D4", "Help", "Redist", "Uninstall-Quillet", "Uninstall.txt"}));
  EXPECT_EQ(itest::ReadString(RootKey::CurrentUser, "Software\\Borland\\Delphi\\4.0\\Palette", "Quillet BDE"),
            "TQuilletBDE;TDBQuilletBDE");
  // Only d4 and help were chosen, so Delphi 3's palette gets no entry.
  EXPECT_EQ(itest::ReadString(RootKey::CurrentUser, "Software\\Borland\\Delphi\\3.0\\Palette", "Quillet BDE"),
            std::nullopt);
  EXPECT_NE(testsupport::ReadHostFile(Host(kD4Help)).find(":Link QUILLETB.HLP"), std::string::npos);
  EXPECT_EQ(testsupport::ReadHostFile(Host(kD3Help)).find(":Link QUILLETB.HLP"), std::string::npos);
}

TEST_F(RunTest, UnattendedRunIntoAMissingParentEndsWithTheFolderFailure) {
  UseDemoPrefix();
  // Standard output is captured only to keep it out of the test log and is then discarded.
  testing::internal::CaptureStdout();
  EXPECT_EQ(Unattended({"--unattended", "--dir=C:\\NoSuchParent\\Q"}), kEndProgramExitCode);
  testing::internal::GetCapturedStdout();
  // A folder failure ends the program through the view exactly once, with a single error box.
  EXPECT_EQ(FView.EndProgramCalls, 1);
  ASSERT_EQ(FDesktop.Boxes.size(), 1u);
  EXPECT_EQ(FDesktop.Boxes[0].Caption, "Error");
  // The failure comes before any registry change.
  EXPECT_FALSE(itest::KeyExists(RootKey::LocalMachine, "Software\\Kelverin"));
}

// Without windows the fixed message is followed by the folder that failed
// and the system's reason; the message box itself keeps the fixed text.
TEST_F(RunTest, UnattendedFolderFailureNamesTheFolderAndTheReason) {
  UseDemoPrefix();
  // Runs inside the death test's child process, where view and desktop are cleared so the message
  // goes to the console.
  const auto Run = [] {
    install::SetInstallView(nullptr);
    plat::SetDesktop(nullptr);
    // std::exit carries the entry's return code out of the child so it can be checked.
    std::exit(Unattended({"--unattended", "--dir=C:\\NoSuchParent\\Q"}));
  };
  // Matched against the child's standard error; each unescaped "." in "C:.NoSuchParent.Q" stands
  // for one backslash.
  EXPECT_EXIT(Run(), testing::ExitedWithCode(kEndProgramExitCode),
              "Unable to create destination folders\\.  Contact technical support\\.[^\n]*\n"
              "The folder C:.NoSuchParent.Q could not be created: The system cannot find the path specified\\.\n");
  // The process ends through the run's own return, which releases the lock.
  EXPECT_FALSE(std::filesystem::exists(plat::PrefixLockPath()));

  // The boxes of the windows carry the fixed text alone.
  testing::internal::CaptureStdout();
  // In the parent, with view and desktop still set, the same failure is repeated to check the box
  // text.
  EXPECT_EQ(Unattended({"--unattended", "--dir=C:\\NoSuchParent\\Q"}), kEndProgramExitCode);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(FDesktop.Boxes.size(), 1u);
  EXPECT_EQ(FDesktop.Boxes[0].Text, "Unable to create destination folders.  Contact technical support.");
}

// The destination comes in UTF-8 and reaches the Windows side in ANSI; one
// that ANSI cannot hold is refused before anything is done.
TEST_F(RunTest, UnattendedDestinationIsConvertedToAnsiOrRefused) {
  const std::string Setup = itest::BuiltSetup();
  if (Setup.empty()) GTEST_SKIP() << "setup is not built";
  UseDemoPrefix();
  // A whole run extracts the payload appended to the program itself.
  std::string Output;
  // The destination is given in UTF-8, é as the bytes C3 A9.
  EXPECT_EQ(itest::RunProgram(Setup, {"--unattended", "--dir=C:\\Caf\xC3\xA9", "--components=d3"}, PrefixRoot(),
                              Output),
            0)
      << Output;
  EXPECT_NE(Output.find("installing into C:\\Caf\xC3\xA9 "), std::string::npos) << Output;
  EXPECT_TRUE(std::filesystem::is_directory(Host("Caf\xC3\xA9/D3")));
  // The doubly encoded name must not appear, so the conversion happened exactly once.
  EXPECT_FALSE(std::filesystem::exists(Host("Caf\xC3\x83\xC2\xA9")));
  // In the registry the folder appears in ANSI form, é as the single byte E9.
  EXPECT_EQ(itest::ReadString(RootKey::CurrentUser, "Software\\Borland\\Delphi\\3.0\\Library", "SearchPath"),
            "$(DELPHI)\\Lib;$(DELPHI)\\Bin;$(DELPHI)\\Imports;C:\\Caf\xE9\\D3");

  // State taken before the three refused runs, to show afterwards that they changed nothing.
  const std::string Before = itest::HiveWithoutTimes(PrefixRoot() + "/user.reg");
  const std::vector<std::string> Entries = itest::FolderEntries(Host(""));
  for (const char* Dir : {"--dir=C:\\b\xE2\x88\x95..\xE2\x88\x95x",  // U+2215 would become "/"
                          "--dir=C:\\\xE6\x97\xA5",                     // no CP1252 form at all
                          "--dir=C:\\Caf\xE9"}) {                        // not UTF-8
    testing::internal::CaptureStderr();
    // Each destination is refused with exit code 2 and a message naming code page 1252.
    EXPECT_EQ(Unattended({"--unattended", Dir}), 2) << Dir;
    EXPECT_NE(testing::internal::GetCapturedStderr().find("code page 1252"), std::string::npos) << Dir;
  }
  EXPECT_EQ(itest::FolderEntries(Host("")), Entries);
  EXPECT_EQ(itest::HiveWithoutTimes(PrefixRoot() + "/user.reg"), Before);
}

TEST_F(RunTest, UnattendedArgumentsAndMissingPrefix) {
  testing::internal::CaptureStdout();
  // --help prints the usage on standard output, ending in a newline, and returns 0.
  EXPECT_EQ(Unattended({"--help"}), 0);
  const std::string Help = testing::internal::GetCapturedStdout();
  EXPECT_NE(Help.find("--components=LIST"), std::string::npos);
  EXPECT_EQ(Help.back(), '\n');

  testing::internal::CaptureStderr();
  // An unknown component or option is an argument error with exit code 2.
  EXPECT_EQ(Unattended({"--unattended", "--components=d3,d5"}), 2);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("unknown component \"d5\""), std::string::npos);

  testing::internal::CaptureStderr();
  EXPECT_EQ(Unattended({"--unattended", "--bogus"}), 2);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("unknown option \"--bogus\""), std::string::npos);

  const std::string Missing = FDir.Path() + "/no-such-prefix";
  int Code = 0;
  std::string Err;
  {
    // WINEPREFIX points at a folder that does not exist for this block only; UsePrefix("") drops
    // the fixture's prefix so it does not take over.
    const testsupport::ScopedEnv PrefixVar("WINEPREFIX", Missing.c_str());
    plat::UsePrefix("");
    testing::internal::CaptureStderr();
    Code = Unattended({"--unattended"});
    Err = testing::internal::GetCapturedStderr();
  }
  // Cleared again after the environment is restored so the missing path is not kept for later
  // tests.
  plat::UsePrefix("");
  EXPECT_EQ(Code, 2);
  EXPECT_NE(Err.find(Missing), std::string::npos) << Err;
  // The missing prefix is named in the error and is not created.
  EXPECT_FALSE(std::filesystem::exists(Missing));

  // Only an argument list containing --unattended selects the unattended entry.
  EXPECT_TRUE(WantsUnattended(2, std::vector<char*>{const_cast<char*>("setup"), const_cast<char*>("--unattended")}.data()));
  EXPECT_FALSE(WantsUnattended(1, std::vector<char*>{const_cast<char*>("setup")}.data()));
}

}  // namespace

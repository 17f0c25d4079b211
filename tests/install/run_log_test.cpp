// The built program's run log (--log FILE) and the last lines of its console:
// one whole installation and uninstall in the log, logs that cannot be
// written, the uninstall command the console offers pasted into a shell, and
// an uninstall right after an interrupted run.
#include <gtest/gtest.h>

#include "install/installation_scope.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "demo_prefix.h"
#include "install/extract_payload.h"
#include "install/install_run.h"
#include "install/run_journal.h"
#include "install/uninstall_command.h"
#include "install/uninstall_record.h"
#include "install_support.h"
#include "support/hang_guard.h"
#include "support/host_files.h"

namespace {

namespace fs = std::filesystem;

// Splits Text at each line break with getline, so a final line break adds no empty last element
// and empty text gives no lines; used both for log files and for the console output the program
// leaves in FOutput.
std::vector<std::string> LinesOf(const std::string& Text) {
  std::vector<std::string> Lines;
  std::istringstream In(Text);
  for (std::string Line; std::getline(In, Line);) Lines.push_back(Line);
  return Lines;
}

// Each test runs the built setup program as a separate process against the fixture's prefix,
// except the interrupted-run test, which also runs an installation in this process and in a forked
// child.
class RunLogTest : public itest::PrefixTest {
 protected:
  // The base set-up runs first so that PrefixRoot and FDir are ready; when no built program is
  // found, the whole test is skipped rather than failed.
  void SetUp() override {
    itest::PrefixTest::SetUp();
    FSetup = itest::BuiltSetup();
    if (FSetup.empty()) GTEST_SKIP() << "setup is not built";
  }
  // Clears the run point hook before the base tear-down, so no test can leave one set for the
  // next.
  void TearDown() override {
    install::SetRunPointHook(nullptr);
    itest::PrefixTest::TearDown();
  }
  // Runs the program with Args, with the fixture's prefix as the third argument of RunProgram,
  // which the shell test shows is the WINEPREFIX the program sees; the combined output replaces
  // FOutput and the exit status is returned.
  int Setup(const std::vector<std::string>& Args) { return itest::RunProgram(FSetup, Args, PrefixRoot(), FOutput); }
  // The log's lines with their time stamps cut off; each must have one.
  static std::vector<std::string> Unstamped(const std::string& Log) {
    // Matches the stamp and its trailing space: 4+1+2+1+2+1+2+1+2+1+2+1 = 20 characters, which is
    // why the line below cuts at 20.
    static const std::regex Stamp(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} )");
    std::vector<std::string> Lines;
    for (const std::string& Line : LinesOf(Log)) {
      EXPECT_TRUE(std::regex_search(Line, Stamp)) << "no time stamp: " << Line;
      // A line of exactly 20 characters, a stamp with nothing after it, becomes an empty string; a
      // shorter line has already failed the expectation above.
      Lines.push_back(Line.size() > 20 ? Line.substr(20) : std::string());
    }
    return Lines;
  }

  std::string FSetup;
  std::string FOutput;
};

// Two runs append to one log, the first with "--log FILE" and the second with "--log=FILE", so
// both spellings are covered.
TEST_F(RunLogTest, OneInstallationAndItsUninstallAreInTheLogLineByLine) {
  UseDemoPrefix();
  const std::string Log = FDir.Path("support.log");
  testsupport::WriteHostFile(Log, "");  // appended to, never replaced
  ASSERT_EQ(Setup({"--unattended", "--log", Log}), 0) << FOutput;
  // Read between the runs, because the uninstall removes the record.
  const std::string Record = testsupport::ReadHostFile(itest::HostPath("C:\\Quillet\\Uninstall.txt"));
  ASSERT_EQ(Setup({"--uninstall", "--log=" + Log}), 0) << FOutput;
  const std::vector<std::string> Lines = Unstamped(testsupport::ReadHostFile(Log));

  // What the run says, in this order (each the start of a line).
  const char* const Milestones[] = {
      "Quillet Setup ",  // the version and the command line
      "installation into C:\\Quillet, parts: d3,d4,help,utility,demo",
      "checks: running",
      "checks: passed",
      "change: created folder \"C:\\Quillet\"",
      "entry extracted: d3/qub102d3.dpl to C:\\Quillet\\D3\\qub102d3.dpl (",
      "change: set value ",
      "installation completed",
      "result: exit status 0 (done)",
      "Quillet Setup ",
      "uninstalling from C:\\Quillet (Wine prefix ",
      "take back done: ",
      "everything taken back; the uninstall record is removed",
      "result: exit status 0 (everything taken back)",
  };
  // Each search starts just past the previous match, so the milestones must appear in the listed
  // order. "Quillet Setup " occurs twice, and the second occurrence can only match the uninstall's
  // first line.
  auto At = Lines.begin();
  for (const char* Milestone : Milestones) {
    At = std::find_if(At, Lines.end(), [&](const std::string& L) { return L.rfind(Milestone, 0) == 0; });
    ASSERT_NE(At, Lines.end()) << "missing or out of order: " << Milestone << "\n" << testsupport::ReadHostFile(Log);
    ++At;
  }

  // Every change of the record, in its order; every extracted entry with its
  // file written; one line taken back per change, none kept or failed.
  std::vector<std::string> RecordChanges, LoggedChanges;
  // Filled by IsDestinationLine as an out parameter; its value is not used here.
  std::string Owner;
  // Keeps the record's change lines except its destination line, each with "change: " in front, so
  // that they compare directly with the log's lines.
  for (const std::string& Line : LinesOf(Record))
    if (install::IsChangeLine(Line) && !install::IsDestinationLine(Line, Owner)) RecordChanges.push_back("change: " + Line);
  // Each bool comparison below adds 1 or 0 to its counter.
  int Written = 0, Extracted = 0, TakenBack = 0;
  for (const std::string& Line : Lines) {
    if (Line.rfind("change: ", 0) == 0) LoggedChanges.push_back(Line);
    // Every file written is an extracted entry, but the uninstaller copy.
    Written += Line.rfind("change: wrote file ", 0) == 0 && Line.find("Uninstall-Quillet") == std::string::npos;
    Extracted += Line.rfind("entry extracted: ", 0) == 0;
    TakenBack += Line.rfind("take back done: ", 0) == 0;
    EXPECT_EQ(Line.rfind("entry failed", 0), std::string::npos) << Line;
    EXPECT_EQ(Line.rfind("take back KEPT", 0), std::string::npos) << Line;
  }
  // The two lists must match exactly and in the same order, so the uninstall part of the log may
  // contain no change line of its own.
  EXPECT_EQ(LoggedChanges, RecordChanges);
  EXPECT_GT(Extracted, 20);
  EXPECT_EQ(Extracted, Written);
  // At least one "take back done" line per recorded change; more are allowed.
  EXPECT_GE(TakenBack, static_cast<int>(RecordChanges.size()));
}

// A copy of the program is placed beside a bdeinstall.zip that lacks one entry; the checks then
// refuse the run before anything is changed.
TEST_F(RunLogTest, ARefusedRunLogsTheRefusalAndItsStatus) {
  UseDemoPrefix();
  testsupport::TempDir Bin("setup-copy");
  fs::copy_file(FSetup, Bin.Path("setup"));
  std::vector<testsupport::ZipEntry> Entries;
  for (const testsupport::ZipEntry& E : itest::SmallPayloadEntries())
    if (E.Name != "d4/qub102d4.bpl") Entries.push_back(E);  // Delphi 4's design-time package is missing
  Bin.Write("bdeinstall.zip", testsupport::BuildZip(Entries));
  // The fixture is made afresh for each test, so redirecting Setup() to the copy affects only this
  // test.
  FSetup = Bin.Path("setup");
  const std::string Log = FDir.Path("refused.log");

  ASSERT_EQ(Setup({"--unattended", "--log", Log}), 4) << FOutput;
  const std::vector<std::string> Lines = Unstamped(testsupport::ReadHostFile(Log));
  const char* const Expected[] = {"checks: running", "checks: refused: The setup program is incomplete: ",
                                  "error: The setup program is incomplete: ",
                                  "result: exit status 4 (refused with nothing changed)"};
  for (const char* Line : Expected)
    EXPECT_NE(std::find_if(Lines.begin(), Lines.end(), [&](const std::string& L) { return L.rfind(Line, 0) == 0; }),
              Lines.end())
        << Line << "\n" << testsupport::ReadHostFile(Log);
  // A refused run logs no change line at all.
  for (const std::string& Line : Lines) EXPECT_NE(Line.rfind("change: ", 0), 0u) << Line;
}

// Covers three logs that cannot be written: a path whose folder is missing, a path that is a
// folder, and a device that fails every write. Both modes must still exit with 0.
TEST_F(RunLogTest, ALogThatCannotBeWrittenIsAWarningAndTheRunsSucceed) {
  UseDemoPrefix();
  const struct {
    const char* Name;
    std::string Path;
    const char* Warning;
  } Cases[] = {
      {"a missing folder", FDir.Path("no-such-folder/setup.log"), "cannot open the log"},
      {"a folder", FDir.Path(), "cannot open the log"},
      {"a full disk", "/dev/full", "cannot write the log"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Skips the full-device case on hosts without /dev/full.
    if (C.Path == "/dev/full" && !fs::exists(C.Path)) continue;  // a system without the full device
    for (const char* Mode : {"--unattended", "--uninstall"}) {
      EXPECT_EQ(Setup({Mode, "--log", C.Path}), 0) << FOutput;
      EXPECT_NE(FOutput.find("setup: warning: " + std::string(C.Warning) + " " + C.Path + ": "), std::string::npos)
          << FOutput;
      EXPECT_NE(FOutput.find("the run goes on without it"), std::string::npos) << FOutput;
    }
    // After the install and then the uninstall, the folder is gone, so both runs went through
    // despite the log.
    EXPECT_FALSE(fs::exists(itest::HostPath("C:\\Quillet")));
  }
}

// An empty value after "=" counts as a missing file, and a second --log counts as given twice even
// when the two spellings differ; each case exits with status 2.
TEST_F(RunLogTest, ALogOptionWithoutItsFileIsABadArgument) {
  UseDemoPrefix();
  const struct {
    std::vector<std::string> Args;
    const char* Error;
  } Cases[] = {
      {{"--unattended", "--log"}, "--log needs the file to write the log to"},
      {{"--uninstall", "--log="}, "--log needs the file to write the log to"},
      {{"--unattended", "--log=a.log", "--log", "b.log"}, "--log is given twice"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Error);
    EXPECT_EQ(Setup(C.Args), 2) << FOutput;
    EXPECT_NE(FOutput.find(std::string("setup: ") + C.Error + "; see setup --help"), std::string::npos) << FOutput;
  }
  EXPECT_FALSE(fs::exists(itest::HostPath("C:\\Quillet")));
  // The help text must list the log option and the version option.
  ASSERT_EQ(Setup({"--help"}), 0);
  for (const char* Option : {"--log FILE", "--version"}) EXPECT_NE(FOutput.find(Option), std::string::npos) << Option;
}

// The console's last lines name the files on the host and an uninstall
// command that works when pasted into a shell, whatever the folders are called.
TEST_F(RunLogTest, TheConsoleEndsWithTheFilesAndACommandThatTakesThemBack) {
  // Each expected command leaves plain words bare and puts any word with a space, an apostrophe or
  // a $ in single quotes; an apostrophe inside becomes '\'' , so "Kelverin's prefix" is written
  // 'Kelverin'\''s prefix'.
  const struct {
    const char* PrefixFolder;
    const char* ProgramFolder;
    const char* DestDir;
    const char* HostDest;  // below drive_c
    const char* Command;   // {T} stands for the test's folder
  } Cases[] = {
      {"prefix", "bin", "C:\\Quillet", "Quillet",
       "WINEPREFIX={T}/prefix {T}/bin/setup --uninstall --dir='C:\\Quillet'"},
      {"wine prefix", "my setups", "C:\\Program Files\\Quillet", "Program Files/Quillet",
       "WINEPREFIX='{T}/wine prefix' '{T}/my setups/setup' --uninstall --dir='C:\\Program Files\\Quillet'"},
      {"Kelverin's prefix", "a $HOME", "C:\\Kelverin's Quillet", "Kelverin's Quillet",
       "WINEPREFIX='{T}/Kelverin'\\''s prefix' '{T}/a $HOME/setup' --uninstall --dir='C:\\Kelverin'\\''s Quillet'"},
  };
  const std::string T = FDir.Path();
  // The exact text is compared only when the test's own folder needs no quoting. Otherwise the
  // quotes would also cover {T} in ways the templates do not show.
  const bool PlainFolder = T.find_first_of(" '\"$\\`!*?[]{}()&;|<>~#") == std::string::npos;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.DestDir);
    const std::string Prefix = FDir.Path(C.PrefixFolder);
    // Each case makes its own prefix and its own program folder inside FDir, so their names are
    // the ones the case quotes.
    demo::MakeDemoPrefix(Prefix);
    fs::create_directories(FDir.Path(C.ProgramFolder));
    const std::string Program = FDir.Path(C.ProgramFolder) + "/setup";
    fs::copy_file(FSetup, Program);

    ASSERT_EQ(itest::RunProgram(Program, {"--unattended", std::string("--dir=") + C.DestDir}, Prefix, FOutput), 0)
        << FOutput;
    const std::vector<std::string> Lines = LinesOf(FOutput);
    ASSERT_GE(Lines.size(), 3u) << FOutput;
    // The console must end with exactly three lines: done, where the files are, and the take-back
    // command.
    EXPECT_EQ(Lines[Lines.size() - 3], "Quillet Setup: done");
    const std::string Host = Prefix + "/drive_c/" + C.HostDest;
    EXPECT_EQ(Lines[Lines.size() - 2], "The files are in " + Host);
    ASSERT_TRUE(fs::is_directory(Host));
    const std::string Prompt = "To take the installation back: ";
    ASSERT_EQ(Lines.back().rfind(Prompt, 0), 0u) << Lines.back();
    const std::string Command = Lines.back().substr(Prompt.size());
    if (PlainFolder) {
      std::string Expected = C.Command;
      // Replaces every {T}. The loop ends because a PlainFolder path has no '{', so no replacement
      // can bring back a "{T}".
      for (std::size_t At; (At = Expected.find("{T}")) != std::string::npos;) Expected.replace(At, 3, T);
      EXPECT_EQ(Command, Expected);
    }

    // Pasted into a shell whose WINEPREFIX names no prefix, it takes the
    // installation back.
    std::string Shell;
    // The third argument points RunProgram at a folder that holds no prefix, so the uninstall can
    // reach the right prefix only through the WINEPREFIX= inside the pasted command.
    EXPECT_EQ(itest::RunProgram("/bin/sh", {"-c", Command}, FDir.Path("no-prefix"), Shell), 0) << Shell;
    EXPECT_NE(Shell.find("everything taken back"), std::string::npos) << Shell;
    EXPECT_FALSE(fs::exists(Host));
  }
}

// The run in a child process killed at its Nth point (a journal flush or a
// change about to be made).
int KillAt = 0;
// Each run point calls the hook. It counts KillAt down and kills its own process with SIGKILL when
// the count reaches 0: with KillAt at 8, that is the eighth point.
void KillAtPoint(const char*) {
  if (--KillAt == 0) ::raise(SIGKILL);
}

TEST_F(RunLogTest, AnUninstallRightAfterAnInterruptedRunTakesItBackAndSaysSo) {
  const struct {
    const char* Name;
    bool EarlierInstallation;
    const char* LastLine;
  } Cases[] = {
      {"nothing installed before", false,
       "Quillet Setup: the interrupted run was taken back; nothing else was installed in C:\\Quillet (it has no "
       "uninstall record)"},
      {"an earlier installation", true, "Quillet Setup: everything taken back; the uninstall record is removed"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    fs::remove_all(PrefixRoot());
    UseDemoPrefixAndPayload();
    if (C.EarlierInstallation) {
      // The earlier installation runs in this process before the fork, so it is complete before
      // the interrupted run starts.
      ASSERT_TRUE(install::RunInstall(itest::Everything()));
    }
    install::ResetPayloadUnzipper();
    // Only the child sets the hook and runs the installation. The empty catch and _exit(0) keep it
    // from going back into the test framework. A child that is never killed exits with 0, and the
    // check below fails.
    const pid_t Child = ::fork();
    if (Child == 0) {
      KillAt = 8;
      install::SetRunPointHook(KillAtPoint);
      try {
        install::RunInstall(itest::Everything());
      } catch (...) {
      }
      ::_exit(0);
    }
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    // The child must have died by SIGKILL, showing that it reached its eighth point.
    ASSERT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL) << Status;
    // The killed run must have left its journal behind for the uninstall to find.
    ASSERT_TRUE(fs::exists(install::JournalHostPath()));

    const std::string Log = FDir.Path("uninstall.log");
    EXPECT_EQ(Setup({"--uninstall", "--log", Log}), 0) << FOutput;
    EXPECT_NE(FOutput.find("Quillet Setup: An earlier run of Quillet Setup on this Wine prefix was interrupted; "
                           "every change it made was taken back."),
              std::string::npos)
        << FOutput;
    // Even with nothing installed before, the uninstall must not report a missing uninstall
    // record.
    EXPECT_EQ(FOutput.find("There is no uninstall record"), std::string::npos) << FOutput;
    const std::vector<std::string> Lines = LinesOf(FOutput);
    ASSERT_FALSE(Lines.empty());
    // The last line depends on the case: with no earlier installation only the interrupted run is
    // taken back; with one, the earlier record is taken back as well.
    EXPECT_EQ(Lines.back(), C.LastLine);
    EXPECT_NE(testsupport::ReadHostFile(Log).find("result: exit status 0 (everything taken back)"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(install::JournalHostPath()));
    EXPECT_FALSE(fs::exists(itest::HostPath("C:\\Quillet")));
    // Removed so that the next case's check reads only its own run's log.
    fs::remove(Log);
  }
}

// The run itself writes the prefix folder's files (its hives, journal, lock,
// the record on drive_c): a log there, by whatever path, would damage them.
TEST_F(RunLogTest, ALogInThePrefixFolderIsRefusedAndTheRunGoesOnWithoutIt) {
  UseDemoPrefix();
  const std::string P = PrefixRoot();
  // Links made outside the prefix that lead into it: one to a hive, one to drive C.
  fs::create_symlink(P + "/system.reg", FDir.Path("hive-link"));
  fs::create_symlink(P + "/dosdevices/c:", FDir.Path("drive-link"));
  const struct {
    const char* Name;
    std::string Path;
    const char* Why;
  } Cases[] = {
      {"the journal", P + "/.quillet-setup.journal", "lies in the Wine prefix folder "},
      {"the lock", P + "/.quillet-setup.lock", "lies in the Wine prefix folder "},
      {"a hive", P + "/system.reg", "lies in the Wine prefix folder "},
      {"the record", P + "/drive_c/Quillet/Uninstall.txt", "lies in the Wine prefix folder "},
      {"a new file in the prefix folder", P + "/support.log", "lies in the Wine prefix folder "},
      {"a link to a hive", FDir.Path("hive-link"), "lies in the Wine prefix folder "},
      {"a new file through a link to a drive", FDir.Path("drive-link") + "/support.log",
       "lies in the Wine prefix folder "},
      {"the prefix folder reached through its own drive", P + "/dosdevices/z:" + P + "/user.reg",
       "lies in the Wine prefix folder "},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Skips the case that goes through drive Z: when the prefix has no such drive.
    if (C.Path.find("/z:/") != std::string::npos && !fs::exists(P + "/dosdevices/z:")) continue;
    // Hives compares the hives without their time values, so the check below ignores stamps that
    // change on their own.
    const auto Hives = [&P] {
      return itest::HiveWithoutTimes(P + "/system.reg") + itest::HiveWithoutTimes(P + "/user.reg");
    };
    const std::string HivesBefore = Hives();
    for (const char* Mode : {"--unattended", "--uninstall"}) {
      ASSERT_EQ(Setup({Mode, "--log", C.Path}), 0) << FOutput;
      EXPECT_NE(FOutput.find("setup: warning: the log " + C.Path + " " + C.Why), std::string::npos) << FOutput;
      EXPECT_NE(FOutput.find("the run goes on without it"), std::string::npos) << FOutput;
      // No line went anywhere in the prefix.
      for (const char* Hive : {"system.reg", "user.reg"})
        EXPECT_EQ(testsupport::ReadHostFile(P + "/" + Hive).find("started: setup"), std::string::npos) << Hive;
    }
    // The install and the uninstall together must leave both hives as they were.
    EXPECT_EQ(Hives(), HivesBefore);
    EXPECT_FALSE(fs::exists(P + "/support.log"));
    EXPECT_FALSE(fs::exists(P + "/drive_c/support.log"));
    EXPECT_FALSE(fs::exists(P + "/.quillet-setup.journal"));
    EXPECT_FALSE(fs::exists(itest::HostPath("C:\\Quillet")));
  }
}

// A hard link outside the prefix folder to a hive cannot be caught by where its path lies, so a
// log file that has other links is refused instead.
TEST_F(RunLogTest, ALogWithOtherHardLinksIsRefused) {
  UseDemoPrefix();
  const std::string Hive = PrefixRoot() + "/user.reg";
  const std::string Link = FDir.Path("user-twin.reg");
  fs::create_hard_link(Hive, Link);
  ASSERT_EQ(Setup({"--unattended", "--log", Link}), 0) << FOutput;
  EXPECT_NE(FOutput.find("setup: warning: the log " + Link + " has other links"), std::string::npos) << FOutput;
  EXPECT_EQ(testsupport::ReadHostFile(Hive).find("started: setup"), std::string::npos);
  ASSERT_EQ(Setup({"--uninstall", "--log", Link}), 0) << FOutput;
  EXPECT_EQ(testsupport::ReadHostFile(Hive).find("started: setup"), std::string::npos);
}

// PrefixFolderOfRun is called directly with a built argv. The last --prefix wins, and --prefix
// given with --unattended does not change the folder, which then stays WINEPREFIX's.
TEST_F(RunLogTest, TheLogOfAnUninstallIsCheckedAgainstThePrefixItNames) {
  UseDemoPrefix();
  const struct {
    std::vector<const char*> Args;
    std::string Folder;
  } Cases[] = {
      {{"--unattended"}, PrefixRoot()},
      {{"--uninstall"}, PrefixRoot()},
      {{"--uninstall", "--prefix=/elsewhere"}, "/elsewhere"},
      {{"--uninstall", "--prefix=/a", "--prefix=/b"}, "/b"},
      {{"--unattended", "--prefix=/elsewhere"}, PrefixRoot()},  // refused by the run; the log keeps WINEPREFIX's
  };
  for (const auto& C : Cases) {
    // argv starts with the program name and ends with a null pointer; the count passed leaves out
    // the null pointer, as main's argc does.
    std::vector<char*> Argv{const_cast<char*>("setup")};
    for (const char* A : C.Args) Argv.push_back(const_cast<char*>(A));
    Argv.push_back(nullptr);
    EXPECT_EQ(install::PrefixFolderOfRun(static_cast<int>(Argv.size()) - 1, Argv.data()), C.Folder) << C.Args.back();
  }
}

// A log on a FIFO: without a reader it is not opened, with a reader that does
// not keep up the lines that do not fit are left out; the run never waits.
TEST_F(RunLogTest, AFifoLogNeverHoldsTheRunUp) {
  UseDemoPrefix();
  const std::string Fifo = FDir.Path("log.fifo");
  // The FIFO exists before both cases, so the second case reuses it.
  ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
  const struct {
    const char* Name;
    bool Reader;
    const char* Warning;
  } Cases[] = {
      {"no reader", false, "setup: warning: cannot open the log "},
      {"a reader that never reads", true, "cannot take a line at once"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    int Reader = -1;
    if (C.Reader) {
      // Opened without blocking, so the open does not wait for a writer and the reads afterwards
      // end when the pipe is empty.
      Reader = ::open(Fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(Reader, 0);
      ::fcntl(Reader, F_SETPIPE_SZ, 4096);  // full after a few lines
    }
    {
      // The guard's scope covers both runs of the case.
      const testsupport::HangGuard Guard("a run logging to a FIFO (" + std::string(C.Name) + ")");
      for (const char* Mode : {"--unattended", "--uninstall"}) {
        ASSERT_EQ(Setup({Mode, "--log", Fifo}), 0) << FOutput;
        EXPECT_NE(FOutput.find(C.Warning), std::string::npos) << FOutput;
        if (C.Reader) {
          // One warning for the run, however many lines were left out.
          const std::size_t First = FOutput.find(C.Warning);
          EXPECT_EQ(FOutput.find(C.Warning, First + 1), std::string::npos) << FOutput;
        }
      }
    }
    // Drained only after both runs; read returns 0 or -1 once nothing is left, which ends the
    // loop.
    if (Reader >= 0) {
      // What got through is whole lines, each with its time stamp.
      std::string Got;
      char Buffer[4096];
      for (ssize_t N; (N = ::read(Reader, Buffer, sizeof Buffer)) > 0;) Got.append(Buffer, static_cast<std::size_t>(N));
      ::close(Reader);
      ASSERT_FALSE(Got.empty());
      // The last byte must be a line break, so no line was cut part way through.
      EXPECT_EQ(Got.back(), '\n');
      // Unstamped also checks that every line that got through has its time stamp.
      EXPECT_FALSE(Unstamped(Got).empty());
    }
    // After each case's install and uninstall, the destination folder is gone.
    EXPECT_FALSE(fs::exists(itest::HostPath("C:\\Quillet")));
  }
}

}  // namespace

// A run completes or leaves the prefix exactly as it found it: faults found
// before the first change, failures after it taken back, kills at every
// point recovered by the next run, one run per prefix at a time, replaced
// files put back, and the unattended arguments refused before anything.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_wineserver.h"
#include "install/extract_payload.h"
#include "install/registry_wrapper.h"
#include "install/install_run.h"
#include "install/unattended.h"
#include "install/uninstall.h"
#include "install/run_journal.h"
#include "install/run_lock.h"
#include "install/uninstall_record.h"
#include "platform/file_replace.h"
#include "install_support.h"
#include "support/fixtures.h"
#include "support/host_files.h"
#include "support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace install;

class AllOrNothingTest : public itest::PrefixTest {
 protected:
  void TearDown() override {
    SetRunPointHook(nullptr);
    itest::PrefixTest::TearDown();
  }
  // The hives without Wine's key times, and every folder and file below
  // drive_c with its CRC-32.
  std::vector<std::string> State() const {
    std::vector<std::string> Lines;
    for (const char* Hive : {"system.reg", "user.reg"}) {
      const std::string Host = PrefixRoot() + "/" + Hive;
      Lines.push_back(std::string(Hive) + (fs::exists(Host) ? "\n" + itest::HiveWithoutTimes(Host) : " absent"));
    }
    for (const auto& E : fs::recursive_directory_iterator(PrefixRoot() + "/drive_c")) {
      const std::string Name = E.path().string().substr(PrefixRoot().size());
      if (E.is_regular_file())
        Lines.push_back(Name + " " +
                        std::to_string(testsupport::Crc32(testsupport::ReadHostBytes(E.path().string()))));
      else
        Lines.push_back(Name + "/");
    }
    std::sort(Lines.begin(), Lines.end());
    return Lines;
  }
  static std::string Diff(const std::vector<std::string>& A, const std::vector<std::string>& B) {
    std::string Text;
    for (const std::string& L : A)
      if (!std::binary_search(B.begin(), B.end(), L)) Text += "- " + L.substr(0, 200) + "\n";
    for (const std::string& L : B)
      if (!std::binary_search(A.begin(), A.end(), L)) Text += "+ " + L.substr(0, 200) + "\n";
    return Text;
  }
  static bool Install() { return RunInstall(itest::Everything()); }
  // The run in a child process; answers its wait status.
  template <typename Body>
  static int InChild(Body&& Run) {
    const pid_t Child = ::fork();
    if (Child == 0) {
      try {
        Run();
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    return Status;
  }
};

std::vector<testsupport::ZipEntry> Without(const std::string& Prefix) {
  std::vector<testsupport::ZipEntry> Entries;
  for (const testsupport::ZipEntry& E : itest::SmallPayloadEntries())
    if (E.Name.rfind(Prefix, 0) != 0) Entries.push_back(E);
  return Entries;
}

// The file the last row writes: once it is there, the next changes are the registry's.
std::string LastRowFile;
void FailAtChange(const char* Point) {
  if (std::string(Point) == "change" && fs::exists(LastRowFile)) throw std::runtime_error("the registry refused it");
}

TEST_F(AllOrNothingTest, EveryFaultLeavesThePrefixAsItWasAndNamesItsCause) {
  std::vector<testsupport::ZipEntry> Damaged = itest::SmallPayloadEntries();
  for (testsupport::ZipEntry& E : Damaged)
    if (E.Name == "redist/utility/ZipCheck.exe") E.Crc ^= 1;
  std::vector<testsupport::ZipEntry> OneTooMany = itest::SmallPayloadEntries();
  for (testsupport::ZipEntry& E : OneTooMany) E.Name = "payload/" + E.Name;
  testsupport::Bytes Cut = itest::SmallPayload();
  Cut.resize(Cut.size() / 2);
  struct Fault {
    const char* Name;
    testsupport::Bytes Payload;
    bool WithoutSystemHive;
    bool FailAfterFiles;
    const char* Cause;
  };
  const Fault Faults[] = {
      {"a damaged entry in the last row", testsupport::BuildZip(Damaged), false, false,
       "The setup files are damaged: redist/utility/ZipCheck.exe (Failed CRC Check)"},
      {"no Delphi 4 packages", testsupport::BuildZip(Without("d4/")), false, false, "lacks d4/qub102d4.bpl; d4/qub102r4.bpl"},
      {"one folder too many on top", testsupport::BuildZip(OneTooMany), false, false, "lacks d3/qub102d3.dpl"},
      {"a truncated payload", Cut, false, false, "Invalid file - not a PKZip file"},
      {"a missing system.reg", itest::SmallPayload(), true, false, "has no registry file system.reg"},
      {"a registry write that fails after the files are in place", itest::SmallPayload(), false, true,
       "the registry refused it"},
  };
  for (const Fault& F : Faults) {
    SCOPED_TRACE(F.Name);
    TearDown();
    fs::remove_all(PrefixRoot());
    SetUp();
    UseDemoPrefix();
    UsePayloadArchive(F.Payload);
    if (F.WithoutSystemHive) fs::remove(PrefixRoot() + "/system.reg");
    LastRowFile = PrefixRoot() + "/drive_c/Quillet/Redist/Utility/ZipCheck.exe";
    if (F.FailAfterFiles) SetRunPointHook(FailAtChange);
    const std::vector<std::string> Before = State();
    try {
      Install();
      ADD_FAILURE() << "the run completed";
    } catch (const std::exception& E) {
      EXPECT_NE(std::string(E.what()).find(F.Cause), std::string::npos) << E.what();
    }
    SetRunPointHook(nullptr);
    EXPECT_EQ(Diff(Before, State()), "");
    EXPECT_FALSE(fs::exists(JournalHostPath()));
  }
}

TEST_F(AllOrNothingTest, ARunningWineserverIsRefusedWithNothingChanged) {
  UseDemoPrefixAndPayload();
  const std::vector<std::string> Before = State();
  itest::FakeWineserver Server(PrefixRoot(), FDir.Path() + "/wine-server");
  ASSERT_TRUE(Server.Locked());
  EXPECT_THROW(Install(), ERunRefused);
  EXPECT_EQ(Diff(Before, State()), "");
}

TEST_F(AllOrNothingTest, WritesThatFailMidwayAreTakenBack) {
  UseDemoPrefix();
  std::vector<testsupport::ZipEntry> Entries = itest::SmallPayloadEntries();
  Entries.push_back(testsupport::Stored("help/QUILLETB.FTS", testsupport::Bytes(300000, 'f')));
  UsePayloadArchive(testsupport::BuildZip(Entries));
  const std::vector<std::string> Before = State();
  const int Status = InChild([] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit Limit{128 * 1024, 128 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &Limit);
    try {
      Install();
    } catch (const ERunNotTakenBack&) {
      ::_exit(5);
    } catch (const std::exception&) {
      ::_exit(3);  // failed and taken back
    }
  });
  ASSERT_TRUE(WIFEXITED(Status)) << Status;
  EXPECT_EQ(WEXITSTATUS(Status), 3);
  EXPECT_EQ(Diff(Before, State()), "");
}

// The run in a child, killed at its Nth point (a journal flush or a change
// about to be made). Answers false when the run had fewer points.
int KillAt = 0;
void KillAtPoint(const char*) {
  if (--KillAt == 0) ::raise(SIGKILL);
}

TEST_F(AllOrNothingTest, AKillAtAnyPointIsTakenBackByTheNextRun) {
  UseDemoPrefixAndPayload();
  const std::vector<std::string> Before = State();
  for (int Point = 1;; ++Point) {
    SCOPED_TRACE("killed at point " + std::to_string(Point));
    const int Status = InChild([Point] {
      KillAt = Point;
      SetRunPointHook(KillAtPoint);
      Install();
    });
    ResetPayloadUnzipper();
    const bool Killed = WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL;
    if (!Killed) {
      ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
      ASSERT_GT(Point, 10) << "the run has too few points";
      break;
    }
    if (Point % 2 == 0) {
      // The next run takes the interrupted one back first, then installs.
      ASSERT_TRUE(Install());
      const TUninstallReport Report = Uninstall("C:\\Quillet");
      EXPECT_TRUE(Report.RecordRemoved) << Report.NotTakenBack();
    } else {
      // Or an uninstall comes directly after the kill.
      const auto Recovered = RecoverInterruptedRun();
      ASSERT_TRUE(Recovered.has_value());
      EXPECT_TRUE(Recovered->RecordRemoved) << Recovered->NotTakenBack();
    }
    ASSERT_EQ(Diff(Before, State()), "");
  }
}

// The damage a repair puts back: a package file deleted, a help file
// changed, a Known Packages value deleted, a help contents line removed.
void DamageInstallation(const std::string& DriveC) {
  fs::remove(DriveC + "/Quillet/D3/qub102d3.dpl");
  testsupport::WriteHostFile(DriveC + "/Quillet/Help/QUILLETB.HLP", "edited");
  TRegistryWrapper Registry(plat::RootKey::CurrentUser);
  Registry.SelectKey("Software\\Borland\\Delphi\\4.0\\Known Packages");
  Registry.RemoveValue("C:\\Quillet\\D4\\qub102d4.bpl");
  const std::string Contents = DriveC + "/Program Files (x86)/Borland/Delphi4/Help/Delphi4.Cnt";
  std::string Text = testsupport::ReadHostFile(Contents);
  const std::size_t At = Text.find(":Include QUILLETB.CNT");
  ASSERT_NE(At, std::string::npos);
  Text.erase(At, Text.find('\n', At) + 1 - At);
  testsupport::WriteHostFile(Contents, Text);
}

// A repair killed at any of its points is taken back by the next run as an
// installation is: the next repair, or a recovery, leaves a prefix that the
// uninstall takes back to what it was before the installation.
TEST_F(AllOrNothingTest, AKillDuringARepairIsTakenBackByTheNextRun) {
  UseDemoPrefixAndPayload();
  const std::vector<std::string> Before = State();
  for (int Point = 1;; ++Point) {
    SCOPED_TRACE("repair killed at point " + std::to_string(Point));
    ASSERT_TRUE(Install());
    DamageInstallation(PrefixRoot() + "/drive_c");
    const std::vector<std::string> Damaged = State();
    const int Status = InChild([Point] {
      KillAt = Point;
      SetRunPointHook(KillAtPoint);
      if (itest::RunSetup({"--repair", "--unattended"}) != 0) ::_exit(2);
    });
    SetRunPointHook(nullptr);
    ResetPayloadUnzipper();
    std::string Out, Err;
    const bool Killed = WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL;
    if (!Killed) {
      ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
      ASSERT_GT(Point, 5) << "the repair has too few points";
    } else {
      if (Point % 2 == 1) {
        // A recovery on its own takes it back to the damaged installation,
        // unless the repair had completed and only its journal was left. It
        // runs under the prefix's lock, as every entry point runs it.
        const auto Recovered = [] {
          const TRunLock Lock;
          return RecoverInterruptedRun();
        }();
        ASSERT_TRUE(Recovered.has_value());
        EXPECT_TRUE(Recovered->RecordRemoved) << Recovered->NotTakenBack();
        const std::string Left = Diff(Damaged, State());
        EXPECT_TRUE(Left.empty() || itest::RunSetup({"--verify"}, &Out, &Err) == 0) << Left << Out;
      }
      // The next repair (taking the interrupted one back first, when the
      // recovery has not) puts everything back.
      ASSERT_EQ(itest::RunSetup({"--repair", "--unattended"}, &Out, &Err), 0) << Out << Err;
    }
    EXPECT_FALSE(fs::exists(JournalHostPath()));
    ASSERT_EQ(itest::RunSetup({"--verify"}, &Out, &Err), 0) << Out << Err;
    ASSERT_EQ(itest::RunSetup({"--uninstall"}, &Out, &Err), 0) << Out << Err;
    ASSERT_EQ(Diff(Before, State()), "");
    if (!Killed) break;
  }
}

// Kills at each step of every whole-file replacement (the hives, the help
// contents, the record): the next run, or an uninstall right away, removes
// the temporary files the kill left and takes the run back.
int KillAtStep = 0;
int KillAtReplaceStep(const char*) {
  if (--KillAtStep == 0) ::raise(SIGKILL);
  return 0;
}

TEST_F(AllOrNothingTest, AKillInsideAFileReplacementLeavesNoTemporaryFile) {
  UseDemoPrefixAndPayload();
  const std::vector<std::string> Before = State();
  const auto Temporaries = [this] {
    std::string Found;
    for (const auto& E : fs::recursive_directory_iterator(PrefixRoot())) {
      const std::string Name = E.path().filename().string();
      if (Name.find("quillet-") != std::string::npos && Name != ".quillet-setup.lock") Found += Name + " ";
    }
    return Found;
  };
  for (int Step = 1;; ++Step) {
    SCOPED_TRACE("killed at replacement step " + std::to_string(Step));
    const int Status = InChild([Step] {
      KillAtStep = Step;
      plat::SetReplaceHook(KillAtReplaceStep);
      Install();
    });
    ResetPayloadUnzipper();
    if (!WIFSIGNALED(Status)) {
      ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
      ASSERT_GT(Step, 30) << "the run has too few replacement steps";
      break;
    }
    if (Step % 2 == 0) {
      ASSERT_TRUE(Install());
      const TUninstallReport Report = Uninstall("C:\\Quillet");
      EXPECT_TRUE(Report.RecordRemoved) << Report.NotTakenBack();
    } else {
      const TRunLock Lock;
      const auto Recovered = RecoverInterruptedRun();
      ASSERT_TRUE(Recovered.has_value());
      EXPECT_TRUE(Recovered->RecordRemoved) << Recovered->NotTakenBack();
    }
    ASSERT_EQ(Diff(Before, State()), "");
    ASSERT_EQ(Temporaries(), "");
  }
}

// An uninstall killed at any of its steps, the last ones too (the record
// gone, the folder not yet): the next run finishes it, says so, and goes on.
TEST_F(AllOrNothingTest, AnUninstallCutShortIsFinishedByTheNextRun) {
  UseDemoPrefixAndPayload();
  const std::vector<std::string> Before = State();
  const struct {
    const char* Name;
    int Step;  // the replacement step killed; 0: the point named
    const char* Point;
    bool Linked = false;  // the hives have other hard links: they are written in place
  } Cases[] = {
      {"before the record goes", 0, "uninstall record"},
      {"between the record and its folder", 0, "uninstall folder"},
      {"in the first hive save", 1, nullptr},
      {"in a later hive save", 14, nullptr},
      // The copy of the old text is written (3 steps), then the hive in place.
      {"in a linked hive's in-place write, before its flush", 5, nullptr, true},
  };
  for (const auto& C : Cases)
    for (const bool InstallNext : {false, true}) {
      SCOPED_TRACE(std::string(C.Name) + (InstallNext ? ", then an installation" : ", then an uninstall"));
      for (const char* Hive : {"system.reg", "user.reg"}) {
        const std::string Other = FDir.Path(std::string("linked-") + Hive);
        fs::remove(Other);
        if (C.Linked) fs::create_hard_link(PrefixRoot() + "/" + Hive, Other);
      }
      ASSERT_TRUE(Install());
      const int Status = InChild([&C] {
        if (C.Point) {
          static const char* Wanted = nullptr;
          Wanted = C.Point;
          SetRunPointHook([](const char* Point) {
            if (std::string(Point) == Wanted) ::raise(SIGKILL);
          });
        } else {
          KillAtStep = C.Step;
          plat::SetReplaceHook(KillAtReplaceStep);
        }
        Uninstall("C:\\Quillet");
      });
      ASSERT_TRUE(WIFSIGNALED(Status)) << Status;
      ASSERT_TRUE(fs::exists(JournalHostPath()));
      std::string Out, Err;
      if (InstallNext) {
        // The program itself, which carries its payload.
        const std::string Setup = itest::BuiltSetup();
        if (Setup.empty()) GTEST_SKIP() << "setup is not built";
        ASSERT_EQ(itest::RunProgram(Setup, {"--unattended"}, PrefixRoot(), Out), 0) << Out;
        EXPECT_NE(Out.find("An earlier uninstall of Quillet from C:\\Quillet on this Wine prefix was interrupted; it "
                           "was finished."),
                  std::string::npos)
            << Out;
      }
      ASSERT_EQ(itest::RunSetup({"--uninstall"}, &Out, &Err), 0) << Out << Err;
      if (!InstallNext) {
        EXPECT_NE(Out.find("it was finished"), std::string::npos) << Out;
      }
      EXPECT_FALSE(fs::exists(JournalHostPath()));
      ASSERT_EQ(Diff(Before, State()), "");
    }
}

TEST_F(AllOrNothingTest, ARunAfterARecoveryKeepsItsOwnChoices) {
  UseDemoPrefixAndPayload();
  const int Status = InChild([] {
    KillAt = 30;
    SetRunPointHook(KillAtPoint);
    Install();
  });
  ASSERT_TRUE(WIFSIGNALED(Status)) << Status;
  ResetPayloadUnzipper();
  ASSERT_TRUE(RunInstall({.DestDir = "C:\\Quillet", .Delphi4 = true}));
  EXPECT_FALSE(fs::exists(PrefixRoot() + "/drive_c/Quillet/D3"));
  EXPECT_TRUE(fs::exists(PrefixRoot() + "/drive_c/Quillet/D4/qub102d4.bpl"));
}

int PauseFd = -1;
void PauseAtFirstPoint(const char*) {
  if (PauseFd < 0) return;
  char Byte;
  while (::read(PauseFd, &Byte, 1) < 0) {
  }
  PauseFd = -1;
}

TEST_F(AllOrNothingTest, ASecondRunIsRefusedWhileTheFirstHoldsThePrefix) {
  UseDemoPrefixAndPayload();
  const std::vector<std::string> Before = State();
  int Release[2];
  ASSERT_EQ(::pipe(Release), 0);
  const pid_t First = ::fork();
  if (First == 0) {
    ::close(Release[1]);
    PauseFd = Release[0];
    SetRunPointHook(PauseAtFirstPoint);
    try {
      Install();
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  ::close(Release[0]);
  // The first run now holds the lock, paused before its first change.
  for (int Wait = 0; Wait < 500 && !fs::exists(JournalHostPath()); ++Wait) ::usleep(10000);
  try {
    Install();
    ADD_FAILURE() << "two runs at once";
  } catch (const ERunRefused& E) {
    EXPECT_NE(std::string(E.what()).find(plat::PrefixLockPath()), std::string::npos) << E.what();
  }
  EXPECT_EQ(Diff(Before, State()), "");
  ASSERT_EQ(::write(Release[1], "x", 1), 1);
  ::close(Release[1]);
  int Status = 0;
  ::waitpid(First, &Status, 0);
  ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
  EXPECT_TRUE(Uninstall("C:\\Quillet").RecordRemoved);
  EXPECT_EQ(Diff(Before, State()), "");
}

TEST_F(AllOrNothingTest, AReplacedFileComesBackByteForByte) {
  UseDemoPrefixAndPayload();
  fs::create_directories(PrefixRoot() + "/drive_c/Quillet/D3");
  testsupport::WriteHostFile(PrefixRoot() + "/drive_c/Quillet/D3/qub102d3.dpl", "someone else's package");
  const std::vector<std::string> Before = State();
  ASSERT_TRUE(Install());
  EXPECT_EQ(testsupport::ReadHostFile(PrefixRoot() + "/drive_c/Quillet/D3/qub102d3.dpl"),
            "content of d3/qub102d3.dpl");
  // A reinstall over our own files keeps no second copy.
  ASSERT_TRUE(Install());
  EXPECT_EQ(itest::FolderEntries(PrefixRoot() + "/drive_c/Quillet/Uninstall-backups"),
            std::vector<std::string>{"qub102d3.dpl"});
  EXPECT_TRUE(Uninstall("C:\\Quillet").RecordRemoved);
  EXPECT_EQ(Diff(Before, State()), "");
}

TEST_F(AllOrNothingTest, UnattendedArgumentsAreCheckedBeforeAnything) {
  UseDemoPrefixAndPayload();
  const std::vector<std::string> Before = State();
  const struct {
    const char* Argument;
    const char* Named;  // nullptr: accepted
  } Cases[] = {
      {"--dir=/opt/x", "not an absolute Windows path"},
      {"--dir=relative", "not an absolute Windows path"},
      {"--dir=C:", "not an absolute Windows path"},
      {"--dir=C:\\", "root of a drive"},
      {"--dir=Q:\\Quillet", "no drive Q:"},
      {"--dir=C:\\nul", "name of a device"},
      {"--dir=C:\\Apps\\com1.txt", "name of a device"},
      {"--dir=C:\\Quillet.", "ends in a dot or a space"},
      {"--dir=C:\\Quillet \\x", "ends in a dot or a space"},
      {"--dir=C:\\a|b", "not allow"},
      {"--components=", "an empty name"},
      {"--components=d3,,d4", "an empty name"},
      {"--components=d3,d3", "named twice"},
      {"--components=d5", "unknown component \"d5\""},
      {"--frobnicate", "unknown option \"--frobnicate\""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Argument);
    std::string Err;
    const int Code = itest::RunSetup({"--unattended", C.Argument}, nullptr, &Err);
    EXPECT_EQ(Code, 2) << Err;
    EXPECT_NE(Err.find(C.Named), std::string::npos) << Err;
    EXPECT_NE(Err.find("see setup --help"), std::string::npos) << Err;
    EXPECT_EQ(std::count(Err.begin(), Err.end(), '\n'), 1) << Err;
  }
  EXPECT_EQ(Diff(Before, State()), "");
  for (const char* Accepted : {"C:\\Quillet", "C:/Apps/Quillet", "c:\\Quillet\\"})
    EXPECT_EQ(DestinationProblem(Accepted), "") << Accepted;
}

}  // namespace

// Saves of registry hives and help contents files interrupted: killed at a
// varying moment (in the middle of writing, between the write and the flush,
// between the flush and the rename, or after it), or failing to write at any
// offset. Each file is left whole: the old content or the new, never a mix,
// and no temporary file stays after a failed write. Hives that cannot be
// read are refused with a clear error and left as they were.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "install/globalstrings.h"
#include "install/help_integration.h"
#include "install/install_run.h"
#include "install/registry_wrapper.h"
#include "install/run_lock.h"
#include "install/uninstall.h"
#include "platform/file_replace.h"
#include "install_support.h"
#include "support/wine_prefix.h"
#include "platform/exceptions.h"

namespace {

using namespace install;

// The steps run on their own, outside an installation run: nothing is journaled.
TRunContext NoRun;
using plat::RootKey;

// Starts Body in a child process and kills it after Micros microseconds;
// Body should not end by itself before that. Answers whether the child was
// still working when the kill came (a child that failed ends with status 1).
bool KillAfter(long Micros, const std::function<void()>& Body, int& Status) {
  const pid_t Child = ::fork();
  if (Child == 0) {
    Body();
    ::_exit(0);
  }
  const timespec Delay{Micros / 1000000, (Micros % 1000000) * 1000};
  ::nanosleep(&Delay, nullptr);
  ::kill(Child, SIGKILL);
  ::waitpid(Child, &Status, 0);
  return WIFSIGNALED(Status);
}

// Delays spread over the first 20 ms, in a fixed order that is not monotone.
long DelayOfRound(int Round) { return 200 + (Round * 7919L) % 20000; }

class InterruptedSaves : public itest::PrefixTest {
 protected:
  std::string Host(const std::string& Rest) { return PrefixRoot() + "/drive_c/" + Rest; }
};

TEST_F(InterruptedSaves, HiveKilledAtAnyMomentHoldsTheOldOrTheNewValue) {
  // A large hive makes every save take a while.
  const std::string Padding(300000, 'p');
  UseMinimalPrefix("\n[Software\\\\Padding] 1700000000\n\"P\"=\"" + Padding + "\"\n", "");
  const std::string A(100000, 'a'), B(100000, 'b');
  int Killed = 0;
  for (int Round = 0; Round < 20; ++Round) {
    int Status = 0;
    Killed += KillAfter(DelayOfRound(Round), [&] {
      try {
        TRegistryWrapper Registry("MACHINE");
        Registry.SelectKey("Software\\Kelverin");
        for (int I = 0;; ++I) Registry.WriteText("State", I % 2 == 0 ? A : B);
      } catch (...) {
        ::_exit(1);
      }
    }, Status);
    ASSERT_FALSE(WIFEXITED(Status)) << "the saving child failed in round " << Round;
    // The hive reads, its other values are whole, and the value is one of
    // the two written (or not yet there).
    const auto State = itest::ReadString(RootKey::LocalMachine, "Software\\Kelverin", "State");
    EXPECT_TRUE(!State || *State == A || *State == B) << "round " << Round << ": a value of " << State->size()
                                                      << " bytes";
    EXPECT_EQ(itest::ReadString(RootKey::LocalMachine, "Software\\Padding", "P"), Padding) << "round " << Round;
  }
  EXPECT_EQ(Killed, 20);
  // The hive still takes changes.
  TRegistryWrapper Registry("MACHINE");
  Registry.SelectKey("Software\\Kelverin");
  Registry.WriteText("State", "done");
  EXPECT_EQ(itest::ReadString(RootKey::LocalMachine, "Software\\Kelverin", "State"), "done");
}

// A hive with another hard link is written in place, as Wine writes it. A
// kill during that write can leave it cut anywhere: the next run puts its old
// text back in place from the copy kept before the first byte, and the other
// link still sees the same file.
// The second flush: the first is the copy's, the second the hive's own.
int SyncsLeft = 0;
int KillAtSync(const char* Step) {
  if (std::string(Step) == "sync" && --SyncsLeft == 0) ::raise(SIGKILL);
  return 0;
}

TEST_F(InterruptedSaves, AHardLinkedHiveCutDuringItsInPlaceWriteGetsItsOldTextBack) {
  const struct {
    const char* Name;
    double Kept;  // the share of the new text that reached the disk
  } Cases[] = {{"cut in the middle", 0.5}, {"cut at its start", 0}, {"written whole", 1}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::filesystem::remove_all(PrefixRoot());
    UseMinimalPrefix("\n[Software\\\\Kelverin] 1700000000\n\"State\"=\"old\"\n", "");
    const std::string Hive = PrefixRoot() + "/system.reg";
    const std::string Other = FDir.Path("other-link.reg");
    std::filesystem::remove(Other);
    std::filesystem::create_hard_link(Hive, Other);
    const std::string Old = testsupport::ReadHostFile(Hive);
    const pid_t Child = ::fork();
    if (Child == 0) {
      SyncsLeft = 2;
      plat::SetReplaceHook(KillAtSync);
      TRegistryWrapper Registry("MACHINE");
      Registry.SelectKey("Software\\Kelverin");
      Registry.WriteText("State", std::string(5000, 'n'));
      ::_exit(0);
    }
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    ASSERT_TRUE(WIFSIGNALED(Status)) << Status;
    ASSERT_TRUE(std::filesystem::exists(PrefixRoot() + "/.quillet-setup.hive-copy"));
    const std::string New = testsupport::ReadHostFile(Hive);
    std::filesystem::resize_file(Hive, static_cast<std::uintmax_t>(New.size() * C.Kept));
    {
      const TRunLock Lock;
      RecoverInterruptedRun();
    }
    EXPECT_EQ(testsupport::ReadHostFile(Hive), Old);
    EXPECT_EQ(std::filesystem::hard_link_count(Hive), 2u);
    EXPECT_EQ(testsupport::ReadHostFile(Other), Old);
    EXPECT_FALSE(std::filesystem::exists(PrefixRoot() + "/.quillet-setup.hive-copy"));
    EXPECT_EQ(itest::ReadString(RootKey::LocalMachine, "Software\\Kelverin", "State"), "old");
  }
}

// Runs Body in a child whose files may not grow past Limit bytes (a full
// disk at that point of a write); answers the child's exit code.
int WithFileSizeLimit(rlim_t Limit, const std::function<int()>& Body) {
  const pid_t Child = ::fork();
  if (Child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit L{Limit, Limit};
    ::setrlimit(RLIMIT_FSIZE, &L);
    ::_exit(Body());
  }
  int Status = 0;
  ::waitpid(Child, &Status, 0);
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : 100;
}

// A write that fails at any offset of the new file: the hive and the
// contents file keep their old content whole, and no temporary file stays.
TEST_F(InterruptedSaves, WritesFailingAtAnyOffsetKeepTheOldFiles) {
  const std::string Padding(100000, 'p');
  UseMinimalPrefix("\n[Software\\\\Padding] 1700000000\n\"P\"=\"" + Padding + "\"\n", "");
  std::filesystem::create_directories(Host("Help"));
  std::string Contents;
  while (Contents.size() < 100000) Contents += "1 Topic line of the contents file\r\n";
  testsupport::WriteHostFile(Host("Help/d.cnt"), Contents);
  const std::string Hive = testsupport::ReadHostFile(PrefixRoot() + "/system.reg");
  const auto Names = [](const std::string& Folder) {
    std::vector<std::string> N;
    for (const auto& E : std::filesystem::directory_iterator(Folder)) N.push_back(E.path().filename());
    std::sort(N.begin(), N.end());
    return N;
  };
  const std::vector<std::string> PrefixFiles = Names(PrefixRoot());
  for (const rlim_t Limit : {rlim_t{0}, rlim_t{1}, rlim_t{4096}, rlim_t{50000}, rlim_t{99999}}) {
    SCOPED_TRACE("writes fail from byte " + std::to_string(Limit));
    EXPECT_EQ(WithFileSizeLimit(Limit, [] {
      try {
        TRegistryWrapper Registry("MACHINE");
        Registry.SelectKey("Software\\Kelverin");
        Registry.WriteText("Databases", "C:\\x");
        return 0;
      } catch (const ERegistryError& E) {
        return E.ErrorCode == plat::kErrFileTooLarge ? 2 : 3;
      }
    }), 2);
    EXPECT_EQ(testsupport::ReadHostFile(PrefixRoot() + "/system.reg"), Hive);
    EXPECT_EQ(Names(PrefixRoot()), PrefixFiles);
    EXPECT_EQ(WithFileSizeLimit(Limit, [] {
      try {
        AddHelpContents(NoRun, "C:\\Help\\d.cnt");
        return 0;
      } catch (const plat::EFCreateError&) {
        return 2;
      }
    }), 2);
    EXPECT_EQ(testsupport::ReadHostFile(Host("Help/d.cnt")), Contents);
    EXPECT_EQ(Names(Host("Help")), std::vector<std::string>{"d.cnt"});
  }
}

// Hives the reader cannot take are refused with a clear error and never
// written, whichever hive it is and wherever the fault lies.
TEST_F(InterruptedSaves, UnreadableHivesAreRefusedAndLeftAsTheyWere) {
  struct Case {
    const char* What;
    std::string Text;
  };
  const std::string Good = testsupport::HiveText(testsupport::kMachineHive, false,
                                                 "\n[Software\\\\Kelverin] 1700000000\n\"A\"=\"1\"\n");
  static const char kBinary[] = "\x00\x01\x02\xFF\xFE garbage\n";
  const Case Cases[] = {
      {"a byte-order mark", "\xEF\xBB\xBF" + Good},
      {"an older header", "WINE REGISTRY Version 1\n" + Good.substr(Good.find('\n') + 1)},
      {"a header of another program", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software]\n"},
      {"garbage before the header", "garbage\n" + Good},
      {"binary garbage", std::string(kBinary, sizeof kBinary - 1)},
      {"a key line left open", Good + "\n[Software\\\\Open\n\"B\"=\"2\"\n"},
      {"an unknown architecture", "WINE REGISTRY Version 2\n#arch=win128\n"},
  };
  UseMinimalPrefix("", "");
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    testsupport::WriteHostFile(PrefixRoot() + "/system.reg", C.Text);
    try {
      TRegistryWrapper Registry("MACHINE");
      Registry.SelectKey("Software\\Kelverin");
      Registry.WriteText("Databases", "C:\\x");
      ADD_FAILURE() << "the write was accepted";
    } catch (const ERegistryError& E) {
      EXPECT_EQ(E.ErrorCode, plat::kErrBadRegistryFile);
      EXPECT_NE(std::string(E.what()).find("Error Code: 1009"), std::string::npos) << E.what();
      EXPECT_EQ(E.KeyName, "HKEY_LOCAL_MACHINE\\Software\\Kelverin");
    }
    EXPECT_EQ(testsupport::ReadHostFile(PrefixRoot() + "/system.reg"), C.Text);
    std::vector<std::string> Names;
    for (const auto& E : std::filesystem::directory_iterator(PrefixRoot()))
      if (E.is_regular_file()) Names.push_back(E.path().filename());
    std::sort(Names.begin(), Names.end());
    EXPECT_EQ(Names, (std::vector<std::string>{"system.reg", "user.reg", "userdef.reg"}));
  }
}

}  // namespace

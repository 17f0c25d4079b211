#include "install/uninstall_command.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <thread>

#include "install/exit_status.h"
#include "install/footprint.h"
#include "install/registry_wrapper.h"
#include "install/run_lock.h"
#include "install/run_log.h"
#include "install/unattended.h"
#include "install/uninstall.h"
#include "install/uninstall_record.h"
#include "platform/codepage.h"
#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/prefix.h"
#include "platform/registry.h"

namespace install {

namespace {

// Of --uninstall, status 1 says that something was kept.
constexpr int kExitKept = kExitFailed;

const char* OutcomeWord(TTakeBack Outcome) {
  switch (Outcome) {
    case TTakeBack::Done: return "done";
    case TTakeBack::Kept: return "KEPT";
    case TTakeBack::Failed: return "FAILED";
  }
  return "";
}

const char* ExitMeaning(int Code) {
  for (const TExitStatusRow& Row : ExitStatuses())
    if (Row.Status == Code) return *Row.UninstallMeaning ? Row.UninstallMeaning : Row.Meaning;
  return "";
}

// How often the wait asks whether the prefix's wineserver still runs.
constexpr int kServerPollMilliseconds = 200;

class TConsoleUninstallView : public TUninstallView {
 public:
  void BeginWaiting(const std::string&) override {}
  bool Pause(int Milliseconds) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
    return true;
  }
  void EndWaiting() override {}
  void ShowResult(int, const std::string&) override {}
};

TUninstallView*& ViewSlot() {
  static TUninstallView* View = nullptr;
  return View;
}

TUninstallView& View() {
  static TConsoleUninstallView Console;
  return ViewSlot() ? *ViewSlot() : Console;
}

// The run's exit code, with its meaning in the log; the view shows Text.
int Finish(int Code, const std::string& Text) {
  LogResult(Code, ExitMeaning(Code));
  View().ShowResult(Code, Text);
  return Code;
}

// "--wait=SECONDS": a whole number of seconds, at most a day.
bool ParseWait(const std::string& Text, int& Seconds) {
  if (Text.empty() || Text.size() > 5 || Text.find_first_not_of("0123456789") != std::string::npos) return false;
  Seconds = std::stoi(Text);
  return Seconds <= 86400;
}

}  // namespace

// Waits for the prefix's wineserver to end (it ends a few seconds after the
// last program of the prefix, Wine's list of programs among them): up to
// Seconds, or until the user gives up when Seconds is empty. The time waited
// is counted in the view's pauses. True when it is not running; false, the
// refusal said, when it still runs after the bound or the user gave up.
bool WaitedForServer(std::optional<int> Seconds, std::string& Refusal) {
  if (!plat::RegistryServerRunning()) return true;
  const bool Shown = !Seconds || *Seconds > 0;
  if (Shown) {
    SayLine(kServerWaitText);
    View().BeginWaiting(kServerWaitText);
  }
  const long long Bound = Seconds ? *Seconds * 1000LL : -1;
  long long Waited = 0;
  bool GaveUp = false;
  while (plat::RegistryServerRunning() && !GaveUp && (Bound < 0 || Waited < Bound)) {
    GaveUp = !View().Pause(kServerPollMilliseconds);
    Waited += kServerPollMilliseconds;
  }
  if (Shown) View().EndWaiting();
  if (!plat::RegistryServerRunning()) {
    SayLine("the programs of this Wine prefix have closed");
    return true;
  }
  Refusal = GaveUp ? std::string("The wait for the programs of this Wine prefix was cancelled. Nothing was changed.")
                   : "The programs of this Wine prefix did not close within " + std::to_string(*Seconds) +
                         (*Seconds == 1 ? " second" : " seconds") + ". Nothing was changed. " + kServerRunningAdvice;
  return false;
}

namespace {

// Without --prefix and without a prefix where the environment points: the
// prefix that holds the program, as Wine started it (its first argument, a
// path through dosdevices) or as it is on disk. Said when found.
void UsePrefixAroundProgram(const char* Argv0) {
  for (const std::string& Place : {std::string(Argv0 ? Argv0 : ""), plat::ProgramHostPath()}) {
    const std::string Root = plat::PrefixAround(Place);
    if (Root.empty()) continue;
    const std::string Why = plat::PrefixError();
    plat::UsePrefix(Root);
    if (!plat::CurrentPrefix()) {
      plat::UsePrefix("");  // the environment's prefix, and its error, again
      continue;
    }
    LogLine(Why);
    SayLine("using the Wine prefix this program lies in, " + Root);
    return;
  }
}

// The interrupted run was all there was: the folder has no uninstall record.
int OnlyTheInterruptedRun(const TUninstallReport& Recovered, const std::string& DestDir, std::string& Text) {
  const std::string Folder = plat::AnsiToUtf8(DestDir);
  if (Recovered.RolledForward) {
    const bool Whole = Recovered.NotTakenBack().empty();
    Text = Whole ? "nothing else is installed in " + Folder + " (it has no uninstall record)"
                 : "the interrupted uninstall kept what it names above; nothing else is installed in " + Folder;
    std::printf("Quillet Setup: %s\n", Text.c_str());
    LogLine(Text);
    return Whole ? kExitDone : kExitKept;
  }
  if (!Recovered.RecordRemoved) {
    Text = "the interrupted run could not be taken back entirely, and nothing else was installed in " + Folder +
           "; a later setup --uninstall tries again.";
    SayError(Text);
    return kExitKept;
  }
  Text = "the interrupted run was taken back; nothing else was installed in " + Folder + " (it has no uninstall record)";
  std::printf("Quillet Setup: %s\n", Text.c_str());
  LogLine(Text);
  return kExitDone;
}

}  // namespace

bool WantsUninstall(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--uninstall") == 0) return true;
  return false;
}

std::string PrefixFolderOfRun(int argc, char** argv) {
  std::string Given;
  if (WantsUninstall(argc, argv)) {
    for (int i = 1; i < argc; ++i) {
      if (std::strncmp(argv[i], "--prefix=", 9) == 0)
        Given = argv[i] + 9;
      else if (std::strcmp(argv[i], "--prefix") == 0 && i + 1 < argc)
        Given = argv[i + 1];
    }
  }
  if (!Given.empty()) return Given;
  const plat::WinePrefix* Prefix = plat::CurrentPrefix();
  return Prefix ? Prefix->Root : std::string();
}

int RunUninstallCommand(int argc, char** argv, const char* Usage) {
  std::string DestDir = "C:\\Quillet";
  std::optional<int> WaitSeconds;
  bool PrefixGiven = false;
  bool Help = false;
  plat::TCommandLine Line;
  Line.Final({"--help", "-h"}, [&] { Help = true; })
      // the mode itself; --unattended keeps it off the windows
      .Flag({"--uninstall", "--unattended"}, [] {})
      .Value({"--prefix"}, [&](const std::string& V) {
        if (V.empty()) throw plat::EUsage("--prefix needs the folder of the Wine prefix");
        plat::UsePrefix(V);
        PrefixGiven = true;
      })
      .Value({"--wait"}, [&](const std::string& V) {
        int Seconds = 0;
        if (!ParseWait(V, Seconds)) throw plat::EUsage("--wait: \"" + V + "\" is not a number of seconds (0 to 86400)");
        WaitSeconds = Seconds;
      })
      .Value({"--dir"}, [&](const std::string& V) { TakeDirOption(V, "the destination folder to uninstall", DestDir); });
  if (const std::string Error = ModeArgumentProblem(Line, "--uninstall", argc, argv); !Error.empty()) {
    SayUsageError(Error);
    return Finish(kExitUsage, Error);
  }
  if (Help) {
    std::fputs(Usage, stdout);
    return 0;
  }
  if (!PrefixGiven && !plat::CurrentPrefix()) UsePrefixAroundProgram(argc > 0 ? argv[0] : nullptr);
  if (!plat::CurrentPrefix()) {
    SayError(plat::PrefixError());
    return Finish(kExitUsage, plat::PrefixError());
  }
  if (!WaitSeconds && !View().WaitsUntilCancelled()) WaitSeconds = kDefaultServerWait;

  const std::string Start = "uninstalling from " + plat::AnsiToUtf8(DestDir) + " (Wine prefix " +
                            plat::CurrentPrefix()->Root + ")";
  std::printf("Quillet Setup: %s\n", Start.c_str());
  std::fflush(stdout);
  LogLine(Start);
  if (std::string Refusal; !WaitedForServer(WaitSeconds, Refusal)) {
    SayError(Refusal);
    return Finish(kExitRefused, Refusal);
  }
  TUninstallReport Report;
  try {
    // The lock before anything is read; then what an interrupted run left.
    const TRunLock Lock;
    const auto Recovered = RecoverInterruptedRun();
    if (Recovered) SayRecovered(*Recovered);
    if (Recovered && plat::GetEntryKind(UninstallRecordPath(DestDir)) == plat::TEntryKind::None) {
      std::string Text;
      const int Code = OnlyTheInterruptedRun(*Recovered, DestDir, Text);
      return Finish(Code, Text);
    }
    Report = Uninstall(DestDir);
  } catch (const ERunRefused& Refusal) {
    const std::string Text = plat::AnsiToUtf8(Refusal.what()) + ".";
    SayError(Text);
    return Finish(kExitRefused, Text);
  } catch (const std::exception& Failure) {
    SayError(plat::AnsiToUtf8(Failure.what()));
    return Finish(kExitKept, plat::AnsiToUtf8(Failure.what()));
  }
  for (const TUninstallReport::TLine& Line : Report.Lines)
    std::printf("  %-6s %s\n", OutcomeWord(Line.Outcome), plat::AnsiToUtf8(Line.Text).c_str());
  LogReport(Report);
  const int Kept = Report.Count(TTakeBack::Kept), Failed = Report.Count(TTakeBack::Failed);
  if (Kept == 0 && Failed == 0) {
    std::printf("Quillet Setup: everything taken back; the uninstall record is removed\n");
    LogLine("everything taken back; the uninstall record is removed");
    return Finish(kExitDone, "Quillet was removed from " + plat::AnsiToUtf8(DestDir) + ": everything was taken back.");
  }
  std::fflush(stdout);
  const std::string Rest = Report.RecordRemoved
                               ? "nothing is left that a later uninstall could take back"
                               : Report.RecordPath + " keeps what is left to take back";
  const std::string Summary = std::to_string(Kept) + " change" + (Kept == 1 ? "" : "s") + " kept, " +
                              std::to_string(Failed) + " failed; " + plat::AnsiToUtf8(Rest) + ".";
  SayError(Summary);
  return Finish(kExitKept, Summary + "\n\n" + plat::AnsiToUtf8(Report.NotTakenBack()));
}

void SetUninstallView(TUninstallView* NewView) { ViewSlot() = NewView; }

void LogReport(const TUninstallReport& Report) {
  for (const TUninstallReport::TLine& Line : Report.Lines)
    LogLine(std::string("take back ") + OutcomeWord(Line.Outcome) + ": " + plat::AnsiToUtf8(Line.Text));
}

}  // namespace install

#include "install/uninstall_command.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "install/run_lock.h"
#include "install/run_log.h"
#include "install/unattended.h"
#include "install/uninstall.h"
#include "install/uninstall_record.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/prefix.h"

namespace install {

namespace {

constexpr int kExitDone = 0;
constexpr int kExitKept = 1;
constexpr int kExitUsage = 2;
constexpr int kExitRefused = 4;

const char* OutcomeWord(TTakeBack Outcome) {
  switch (Outcome) {
    case TTakeBack::Done: return "done";
    case TTakeBack::Kept: return "KEPT";
    case TTakeBack::Failed: return "FAILED";
  }
  return "";
}

const char* ExitMeaning(int Code) {
  switch (Code) {
    case kExitDone: return "everything taken back";
    case kExitKept: return "something was kept or could not be taken back";
    case kExitUsage: return "bad arguments, or no prefix";
    case kExitRefused: return "refused with nothing changed";
  }
  return "";
}

// The run's exit code, with its meaning in the log.
int Finish(int Code) {
  LogResult(Code, ExitMeaning(Code));
  return Code;
}

// The interrupted run was all there was: the folder has no uninstall record.
int OnlyTheInterruptedRun(const TUninstallReport& Recovered, const std::string& DestDir) {
  const std::string Folder = plat::AnsiToUtf8(DestDir);
  if (!Recovered.RecordRemoved) {
    SayError("the interrupted run could not be taken back entirely, and nothing else was installed in " + Folder +
             "; a later setup --uninstall tries again.");
    return kExitKept;
  }
  const std::string Text =
      "the interrupted run was taken back; nothing else was installed in " + Folder + " (it has no uninstall record)";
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

int RunUninstallCommand(int argc, char** argv, const char* Usage) {
  std::string DestDir = "C:\\Quillet";
  for (int i = 1; i < argc; ++i) {
    const char* Arg = argv[i];
    std::string Error;
    if (std::strcmp(Arg, "--help") == 0 || std::strcmp(Arg, "-h") == 0) {
      std::fputs(Usage, stdout);
      return 0;
    } else if (std::strcmp(Arg, "--uninstall") == 0) {
      // the mode itself
    } else if (std::strncmp(Arg, "--dir=", 6) == 0) {
      const std::string Folder = Arg + 6;
      if (Folder.empty())
        Error = "--dir needs the destination folder to uninstall";
      else if (!plat::Utf8ToAnsiExact(Folder, DestDir))
        Error = "--dir: the folder \"" + Folder +
                "\" has characters that Windows programs cannot use here (outside code page 1252)";
    } else {
      Error = std::string("option \"") + Arg + "\" does not go with --uninstall";
    }
    if (!Error.empty()) {
      SayError(Error);
      std::fprintf(stderr, "\n%s", Usage);
      return Finish(kExitUsage);
    }
  }
  if (!plat::CurrentPrefix()) {
    SayError(plat::PrefixError());
    return Finish(kExitUsage);
  }

  const std::string Start = "uninstalling from " + plat::AnsiToUtf8(DestDir) + " (Wine prefix " +
                            plat::CurrentPrefix()->Root + ")";
  std::printf("Quillet Setup: %s\n", Start.c_str());
  std::fflush(stdout);
  LogLine(Start);
  TUninstallReport Report;
  try {
    // The lock before anything is read; then what an interrupted run left.
    const TRunLock Lock;
    const auto Recovered = RecoverInterruptedRun();
    if (Recovered) SayRecovered(*Recovered);
    if (Recovered && plat::GetEntryKind(UninstallRecordPath(DestDir)) == plat::TEntryKind::None)
      return Finish(OnlyTheInterruptedRun(*Recovered, DestDir));
    Report = Uninstall(DestDir);
  } catch (const ERunRefused& Refusal) {
    SayError(plat::AnsiToUtf8(Refusal.what()) + ".");
    return Finish(kExitRefused);
  } catch (const std::exception& Failure) {
    SayError(plat::AnsiToUtf8(Failure.what()));
    return Finish(kExitKept);
  }
  for (const TUninstallReport::TLine& Line : Report.Lines)
    std::printf("  %-6s %s\n", OutcomeWord(Line.Outcome), plat::AnsiToUtf8(Line.Text).c_str());
  LogReport(Report);
  const int Kept = Report.Count(TTakeBack::Kept), Failed = Report.Count(TTakeBack::Failed);
  if (Kept == 0 && Failed == 0) {
    std::printf("Quillet Setup: everything taken back; the uninstall record is removed\n");
    LogLine("everything taken back; the uninstall record is removed");
    return Finish(kExitDone);
  }
  std::fflush(stdout);
  const std::string Rest = Report.RecordRemoved
                               ? "nothing is left that a later uninstall could take back"
                               : Report.RecordPath + " keeps what is left to take back";
  SayError(std::to_string(Kept) + " change" + (Kept == 1 ? "" : "s") + " kept, " + std::to_string(Failed) +
           " failed; " + plat::AnsiToUtf8(Rest) + ".");
  return Finish(kExitKept);
}

void LogReport(const TUninstallReport& Report) {
  for (const TUninstallReport::TLine& Line : Report.Lines)
    LogLine(std::string("take back ") + OutcomeWord(Line.Outcome) + ": " + plat::AnsiToUtf8(Line.Text));
}

}  // namespace install

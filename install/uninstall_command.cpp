#include "install/uninstall_command.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "install/run_lock.h"
#include "install/unattended.h"
#include "install/uninstall.h"
#include "platform/codepage.h"
#include "platform/prefix.h"

namespace install {

namespace {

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
      std::fprintf(stderr, "setup: %s\n\n%s", Error.c_str(), Usage);
      return kExitUsage;
    }
  }
  if (!plat::CurrentPrefix()) {
    std::fprintf(stderr, "setup: %s\n", plat::PrefixError().c_str());
    return kExitUsage;
  }

  std::printf("Quillet Setup: uninstalling from %s (Wine prefix %s)\n", plat::AnsiToUtf8(DestDir).c_str(),
              plat::CurrentPrefix()->Root.c_str());
  std::fflush(stdout);
  TUninstallReport Report;
  try {
    // The lock before anything is read; then what an interrupted run left.
    const TRunLock Lock;
    if (const auto Recovered = RecoverInterruptedRun()) SayRecovered(*Recovered);
    Report = Uninstall(DestDir);
  } catch (const ERunRefused& Refusal) {
    std::fprintf(stderr, "setup: %s.\n", plat::AnsiToUtf8(Refusal.what()).c_str());
    return kExitRefused;
  } catch (const std::exception& Failure) {
    std::fprintf(stderr, "setup: %s\n", plat::AnsiToUtf8(Failure.what()).c_str());
    return kExitKept;
  }
  for (const TUninstallReport::TLine& Line : Report.Lines)
    std::printf("  %-6s %s\n", OutcomeWord(Line.Outcome), plat::AnsiToUtf8(Line.Text).c_str());
  const int Kept = Report.Count(TTakeBack::Kept), Failed = Report.Count(TTakeBack::Failed);
  if (Kept == 0 && Failed == 0) {
    std::printf("Quillet Setup: everything taken back; the uninstall record is removed\n");
    return 0;
  }
  std::fflush(stdout);
  const std::string Rest = Report.RecordRemoved
                               ? "nothing is left that a later uninstall could take back"
                               : Report.RecordPath + " keeps what is left to take back";
  std::fprintf(stderr, "setup: %d change%s kept, %d failed; %s.\n", Kept, Kept == 1 ? "" : "s", Failed,
               plat::AnsiToUtf8(Rest).c_str());
  return kExitKept;
}

}  // namespace install

#include "install/unattended.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "install/globalstrings.h"
#include "install/install_run.h"
#include "install/install_view.h"
#include "install/registry_wrapper.h"
#include "install/uninstall_command.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/paths.h"
#include "platform/prefix.h"

namespace install {

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: setup [--unattended [--dir=WINDOWS_PATH] [--components=LIST]] | --help\n"
    "       setup --uninstall [--dir=WINDOWS_PATH]\n"
    "\n"
    "Installs Quillet into Delphi 3 and Delphi 4 running under Wine. Without\n"
    "--unattended the setup wizard is shown.\n"
    "\n"
    "  --unattended          install without windows, on the options below\n"
    "  --dir=WINDOWS_PATH    destination folder (default C:\\Quillet)\n"
    "  --components=LIST     comma-separated choice of d3, d4, help, utility, demo\n"
    "                        (default: all five)\n"
    "  --uninstall           take back every change setup recorded in the uninstall\n"
    "                        record of the destination folder (Uninstall.txt), last\n"
    "                        first; files changed since are kept, and values keep\n"
    "                        what others added to them since\n"
    "  --help                show this text\n"
    "\n"
    "The Wine prefix is the one named by WINEPREFIX, else $HOME/.wine. Close every\n"
    "program of that prefix first (wineserver -k): while its wineserver runs,\n"
    "registry changes are refused.\n"
    "Exit status: 0 installed, 1 the installation failed, 2 bad arguments or no\n"
    "prefix, 3 the destination folders could not be created.\n"
    "Exit status of --uninstall: 0 everything taken back, 1 something was kept or\n"
    "could not be taken back, 2 bad arguments or no prefix, 4 refused with nothing\n"
    "changed (no record, an unreadable record, a running wineserver).\n";

struct Options {
  bool ShowHelp = false;
  std::string DestDir = "C:\\Quillet";
  bool Delphi3 = true, Delphi4 = true, HelpFiles = true, Utility = true, Demo = true;
};

bool StartsWith(const char* Text, const char* Prefix) {
  return std::strncmp(Text, Prefix, std::strlen(Prefix)) == 0;
}

// Fills Opts from the arguments; on a bad one, Error says which.
bool ParseArguments(int argc, char** argv, Options& Opts, std::string& Error) {
  for (int i = 1; i < argc; ++i) {
    const char* Arg = argv[i];
    if (std::strcmp(Arg, "--help") == 0 || std::strcmp(Arg, "-h") == 0) {
      Opts.ShowHelp = true;
    } else if (std::strcmp(Arg, "--unattended") == 0) {
      // the mode itself
    } else if (StartsWith(Arg, "--dir=")) {
      const std::string Folder = Arg + std::strlen("--dir=");
      if (Folder.empty()) {
        Error = "--dir needs a destination folder";
        return false;
      }
      // Arguments come in UTF-8; a folder without an exact ANSI form would name another one.
      if (!plat::Utf8ToAnsiExact(Folder, Opts.DestDir)) {
        Error = "--dir: the folder \"" + Folder +
                "\" has characters that Windows programs cannot use here (outside code page 1252)";
        return false;
      }
    } else if (StartsWith(Arg, "--components=")) {
      Opts.Delphi3 = Opts.Delphi4 = Opts.HelpFiles = Opts.Utility = Opts.Demo = false;
      const std::string List = Arg + std::strlen("--components=");
      std::size_t Start = 0;
      while (Start <= List.size()) {
        std::size_t End = List.find(',', Start);
        if (End == std::string::npos) End = List.size();
        const std::string Name = List.substr(Start, End - Start);
        if (Name == "d3") Opts.Delphi3 = true;
        else if (Name == "d4") Opts.Delphi4 = true;
        else if (Name == "help") Opts.HelpFiles = true;
        else if (Name == "utility") Opts.Utility = true;
        else if (Name == "demo") Opts.Demo = true;
        else if (!Name.empty()) {
          Error = "unknown component \"" + Name + "\" (choose from d3, d4, help, utility, demo)";
          return false;
        }
        Start = End + 1;
      }
    } else {
      Error = std::string("unknown option \"") + Arg + "\"";
      return false;
    }
  }
  return true;
}

// The message as the application's error handler shows it: ending in a full stop.
std::string WithFullStop(std::string Message) {
  if (Message.empty() || Message.back() != '.') Message += '.';
  return Message;
}

void Report(const char* Ide, bool Chosen, bool Found, const std::string& Root) {
  if (!Chosen) return;
  if (Found)
    std::printf("%s: found in %s, registered\n", Ide, plat::AnsiToUtf8(Root).c_str());
  else
    std::printf("%s: not found in this prefix, skipped\n", Ide);
}

}  // namespace

bool WantsUnattended(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--unattended") == 0 || std::strcmp(argv[i], "--help") == 0 ||
        std::strcmp(argv[i], "-h") == 0)
      return true;
  return WantsUninstall(argc, argv);
}

int RunUnattended(int argc, char** argv) {
  if (WantsUninstall(argc, argv)) return RunUninstallCommand(argc, argv, kUsage);
  Options Opts;
  std::string Error;
  if (!ParseArguments(argc, argv, Opts, Error)) {
    std::fprintf(stderr, "setup: %s\n\n%s", Error.c_str(), kUsage);
    return kExitUsage;
  }
  if (Opts.ShowHelp) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!plat::CurrentPrefix()) {
    std::fprintf(stderr, "setup: %s\n", plat::PrefixError().c_str());
    return kExitUsage;
  }
  if (const std::string Problem = plat::ProgramPathProblem(); !Problem.empty()) {
    std::fprintf(stderr, "setup: %s\n", Problem.c_str());
    return kExitUsage;
  }

  std::printf("Quillet Setup: installing into %s (Wine prefix %s)\n", plat::AnsiToUtf8(Opts.DestDir).c_str(),
              plat::CurrentPrefix()->Root.c_str());
  std::fflush(stdout);
  try {
    st_SourceDir = plat::ProgramFolder();
    if (!RunInstall(Opts.DestDir, Opts.Delphi3, Opts.Delphi4, Opts.HelpFiles, Opts.Utility, Opts.Demo))
      return kEndProgramExitCode;  // the folder-failure message was shown
  } catch (const ERegistryError& Failure) {
    std::fflush(stdout);
    std::fprintf(stderr, "setup: %s\nKey: %s\n", plat::AnsiToUtf8(WithFullStop(Failure.what())).c_str(),
                 plat::AnsiToUtf8(Failure.KeyName).c_str());
    if (Failure.ErrorCode == plat::kErrBusy)
      std::fprintf(stderr, "%s\n", kServerRunningAdvice);
    return kExitFailed;
  } catch (const std::exception& Failure) {
    std::fflush(stdout);
    std::fprintf(stderr, "setup: %s\n", plat::AnsiToUtf8(WithFullStop(Failure.what())).c_str());
    return kExitFailed;
  }
  Report("Delphi 3", Opts.Delphi3, b_Delphi3, st_Delphi3Root);
  Report("Delphi 4", Opts.Delphi4, b_Delphi4, st_Delphi4Root);
  std::printf("Shared database folder: %s\n", plat::AnsiToUtf8(st_ProgramFilesDir + st_DatabaseSubPath).c_str());
  std::printf("Quillet Setup: done\n");
  return 0;
}

}  // namespace install
